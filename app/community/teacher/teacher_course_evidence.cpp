/*
 * Goes through a timetable's courses, splits the teacher text of each into single names and keeps
 * the courses where one of them matches the directory person.
 */
#include "app/community/teacher/teacher_course_evidence.h"

#include "app/campus/directory/name_matching.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QRegularExpression>

#include <algorithm>

namespace zota {

QList<CourseEvidence> courseEvidenceFor(const DirectoryPerson& person, const TimetableSnapshot* timetable) {
  QList<CourseEvidence> evidence;
  if (!timetable) return evidence;
  // Spaces around a separator go with it: "A ; B/C" gives "A", "B" and "C".
  static const QRegularExpression separators(QStringLiteral("\\s*(?:;|；|,|，|、|&|/)\\s*"));
  for (const TimetableCourse& course : timetable->courses) {
    QStringList names;
    // Doubled or trailing separators leave empty parts ("A;;B" has one between), which must not
    // reach the name matching.
    for (const QString& part : course.teacher.split(separators)) {
      const QString name = part.trimmed();
      if (!name.isEmpty()) names.append(name);
    }
    const bool teaches =
        std::any_of(names.begin(), names.end(), [&](const QString& name) { return teacherNameMatches(person, name); });
    if (!teaches) continue;
    evidence.append({.courseCode = course.code,
                     .courseName = course.name,
                     .semesterId = timetable->selectedSemesterId,
                     .semesterName = timetable->selectedSemesterName});
    if (evidence.size() >= kMaxCourseEvidence) break;
  }
  return evidence;
}

}  // namespace zota
