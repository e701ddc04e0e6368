// The parts of the assistant's context snapshot that come from the student's own data: the academic
// profile, the courses, the term, the deadlines, the next week's schedule, the exam timetable, the TA
// courses and the fixed-schedule courses. Each builder reads the values of AssistantLocalData only, cleans
// every text (trimmed, white space collapsed, cut to its limit) and never fails for missing data: no
// timetable gives empty lists, none, or an "unavailable" exam part. Only the TA-course builder fails, for
// entries with active weeks. Pure; any thread.
#pragma once

#include "app/assistant/service/assistant_context_snapshot.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

// What the builders read, taken from the school session and the fixed schedule store at one moment.
struct AssistantLocalData {
  const TimetableSnapshot* timetable = nullptr;
  QList<MoodleCourse> enrolledCourses;
  QList<LernioActivityItem> timeline;
  std::optional<QString> portalDepartment;  // none without a portal profile
  QList<FixedScheduleEntry> fixedEntries;
  qint64 fixedRevision = 0;
  bool fixedScheduleVersion2 = false;
  Instant now;
  const CalendarDayRule* dayRule = nullptr;  // null: every date holds its own weekday
};

// The refusal of buildTaCourses while an entry has active weeks.
inline constexpr char16_t kTaCoursesActiveWeeksText[] = u"按周固定日程请从近期日程查询；修改适用周请打开固定日程管理。";

std::optional<AssistantAcademicProfile> buildAcademicProfile(const AssistantLocalData& data);
QList<AssistantSnapshotCourse> buildCourses(const AssistantLocalData& data);
std::optional<AssistantSnapshotTerm> buildTerm(const AssistantLocalData& data);
QList<AssistantSnapshotTermCourse> buildTermCourses(const AssistantLocalData& data);
QList<AssistantSnapshotDeadline> buildDeadlines(const AssistantLocalData& data);
QList<AssistantSnapshotScheduleItem> buildSchedule(const AssistantLocalData& data);
AssistantSnapshotExamTimetable buildExamTimetable(const AssistantLocalData& data);
// StateError kTaCoursesActiveWeeksText when any entry has active weeks.
QList<AssistantSnapshotFixedScheduleEntry> buildTaCourses(const AssistantLocalData& data);
// The wire form of one store entry (kind and course key only in version 2 mode), shared by the TA
// courses, the fixed-schedule courses and the tools' read of the fixed schedule.
AssistantSnapshotFixedScheduleEntry fixedEntryContext(const AssistantLocalData& data, const FixedScheduleEntry& entry);
// The timetable's courses (at most 80) by their stable keys, the courses a TA entry may be linked to; empty
// without a timetable or outside version 2 mode.
QList<AssistantSnapshotFixedScheduleCourse> buildFixedScheduleCourses(const AssistantLocalData& data);

// Lower-cased, keeping only a–z, 0–9 and U+3400..U+9FFF.
QString normalizeCourseText(const QString& text);
bool coursesMatch(const TimetableCourse& course, const QString& fullName, const QString& shortName);
// The id of the first enrolled course that matches, as text; empty when none does.
QString courseIdForTimetableCourse(const AssistantLocalData& data, const TimetableCourse& course);
// The names of a teacher text split at ";", "/", "；", "、" and line breaks, cleaned, at most 8.
QStringList teacherList(const QString& text);

}  // namespace zota
