#include "app/schedule/model/timetable_snapshot.h"

#include "app/base/json_helpers.h"
#include "app/base/sha256.h"

namespace zota {
namespace {

// Lossless for every text a page yields; a lone surrogate becomes a replacement, never an error.
std::string jsonText(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

QString courseStableKey(const TimetableSnapshot& timetable, const TimetableCourse& course) {
  const Json list = Json::array({jsonText(timetable.selectedSemesterId), jsonText(course.code),
                                 jsonText(course.section), jsonText(course.name)});
  return sha256Hex(toJsonBytes(list));
}

QString courseDisplayName(const TimetableCourse& course) { return course.code.isEmpty() ? course.name : course.code; }

QStringList courseStableKeys(const TimetableSnapshot& timetable) {
  QStringList keys;
  keys.reserve(timetable.courses.size());
  for (const TimetableCourse& course : timetable.courses) keys.append(courseStableKey(timetable, course));
  return keys;
}

const TimetableCourse* linkedCourseSection(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable,
                                           const QStringList& stableKeys) {
  if (!timetable || entry.kind != FixedScheduleKind::ta || entry.semesterId != timetable->selectedSemesterId) {
    return nullptr;
  }
  const TimetableCourse* found = nullptr;
  for (qsizetype i = 0; i < timetable->courses.size() && i < stableKeys.size(); ++i) {
    if (stableKeys[i] != entry.courseKey) continue;
    if (found) return nullptr;  // ambiguous: the entry cannot tell which section it meant
    found = &timetable->courses[i];
  }
  return found;
}

const TimetableCourse* linkedCourseSection(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable) {
  if (!timetable || entry.kind != FixedScheduleKind::ta || entry.semesterId != timetable->selectedSemesterId) {
    return nullptr;
  }
  return linkedCourseSection(entry, timetable, courseStableKeys(*timetable));
}

}  // namespace zota
