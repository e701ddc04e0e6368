#include "app/assistant/agent/context/context_parts.h"

#include "app/base/bounded_text.h"
#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/schedule/model/exam_timetable.h"
#include "app/schedule/model/weekly_meeting_dates.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

namespace zota {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

constexpr qsizetype kCourseLimit = 24;
constexpr qsizetype kDeadlineLimit = 40;
constexpr qsizetype kScheduleLimit = 40;
constexpr qsizetype kExamLimit = 40;
constexpr qsizetype kTaCourseLimit = 24;
constexpr qsizetype kFixedScheduleCourseLimit = 80;

const CalendarDayRule& dayRuleOf(const AssistantLocalData& data) {
  return data.dayRule ? *data.dayRule : ownWeekdayDayRule();
}

Instant campusMinuteOf(QDate date, int minutesOfDay) { return campusInstantOf(date, minutes(minutesOfDay)); }

QString courseNameOf(const TimetableCourse& course) { return course.name.isEmpty() ? course.code : course.name; }

std::optional<qint64> enrolledIdFor(const AssistantLocalData& data, const TimetableCourse& course) {
  for (const MoodleCourse& enrolled : data.enrolledCourses) {
    if (coursesMatch(course, enrolled.fullName, enrolled.shortName)) return enrolled.id;
  }
  return std::nullopt;
}

AssistantContextId positiveId(qint64 id) { return id >= 1 ? AssistantContextId(id) : std::nullopt; }

// The "id" query parameter of an action address, when it is an integer.
AssistantContextId moduleIdOfActionUrl(const QString& actionUrl) {
  const QUrl url(actionUrl.trimmed());
  if (!url.isValid()) return std::nullopt;
  const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).trimmed();
  bool ok = false;
  const qint64 value = id.toLongLong(&ok);
  return ok ? AssistantContextId(value) : std::nullopt;
}

}  // namespace

QString normalizeCourseText(const QString& text) {
  QString result;
  for (const QChar c : text.toLower()) {
    const char16_t unit = c.unicode();
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || (unit >= 0x3400 && unit <= 0x9FFF)) {
      result.append(c);
    }
  }
  return result;
}

bool coursesMatch(const TimetableCourse& course, const QString& fullName, const QString& shortName) {
  const QString full = normalizeCourseText(fullName);
  const QString both = normalizeCourseText(fullName + u' ' + shortName);
  const QString code = normalizeCourseText(course.code);
  const QString name = normalizeCourseText(course.name);
  if (!code.isEmpty() && both.contains(code)) return true;
  if (name.isEmpty()) return false;
  if (both.contains(name)) return true;
  return !full.isEmpty() && name.contains(full);
}

QString courseIdForTimetableCourse(const AssistantLocalData& data, const TimetableCourse& course) {
  const std::optional<qint64> id = enrolledIdFor(data, course);
  return id ? QString::number(*id) : QString();
}

QStringList teacherList(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[;/；、\\r\\n]+"));
  QStringList teachers;
  for (const QString& piece : text.split(separators)) {
    const QString name = collapseAndTruncate(piece, 160);
    if (name.isEmpty()) continue;
    teachers.push_back(name);
    if (teachers.size() == 8) break;
  }
  return teachers;
}

std::optional<AssistantAcademicProfile> buildAcademicProfile(const AssistantLocalData& data) {
  const QString programme = data.timetable ? data.timetable->profile.programme.trimmed() : QString();
  const QString department = data.portalDepartment.value_or(QString()).trimmed();
  if (programme.isEmpty() && department.isEmpty()) return std::nullopt;
  return AssistantAcademicProfile{collapseAndTruncate(programme, 80), collapseAndTruncate(department, 160),
                                  collapseAndTruncate(data.timetable ? data.timetable->profile.year : QString(), 40)};
}

QList<AssistantSnapshotCourse> buildCourses(const AssistantLocalData& data) {
  QList<AssistantSnapshotCourse> courses;
  if (!data.enrolledCourses.isEmpty()) {
    for (const MoodleCourse& course : data.enrolledCourses.mid(0, kCourseLimit)) {
      courses.push_back({course.id, collapseAndTruncate(course.fullName, 240), {}});
    }
    return courses;
  }
  if (!data.timetable) return courses;
  for (const TimetableCourse& course : data.timetable->courses.mid(0, kCourseLimit)) {
    const QString name = collapseAndTruncate(courseNameOf(course), 240);
    if (name.isEmpty()) continue;
    courses.push_back({std::nullopt, name, teacherList(course.teacher)});
  }
  return courses;
}

std::optional<AssistantSnapshotTerm> buildTerm(const AssistantLocalData& data) {
  if (!data.timetable || data.timetable->courses.isEmpty()) return std::nullopt;
  return AssistantSnapshotTerm{collapseAndTruncate(data.timetable->selectedSemesterName, 160), data.now};
}

QList<AssistantSnapshotTermCourse> buildTermCourses(const AssistantLocalData& data) {
  QList<AssistantSnapshotTermCourse> courses;
  if (!data.timetable) return courses;
  DayRuleCache days(data.timetable, dayRuleOf(data), campusDateOf(data.now));
  for (const TimetableCourse& course : data.timetable->courses.mid(0, kCourseLimit)) {
    const QString name = collapseAndTruncate(courseNameOf(course), 240);
    if (name.isEmpty()) continue;
    AssistantSnapshotTermCourse entry{enrolledIdFor(data, course), name, teacherList(course.teacher), std::nullopt, {}};
    for (const TimetableCourseMeeting& meeting : course.meetings) {
      const std::optional<MeetingOccurrence> next = nextMeetingOccurrence(meeting, data.now, days);
      if (!next || (entry.nextStartsAt && *entry.nextStartsAt <= next->start)) continue;
      entry.nextStartsAt = next->start;
      entry.nextRoom = collapseAndTruncate(meeting.room, 80);
    }
    courses.push_back(std::move(entry));
  }
  return courses;
}

QList<AssistantSnapshotDeadline> buildDeadlines(const AssistantLocalData& data) {
  QList<const LernioActivityItem*> due;
  for (const LernioActivityItem& item : data.timeline) {
    if (item.dueAt && *item.dueAt >= data.now - hours(1)) due.push_back(&item);
  }
  std::stable_sort(due.begin(), due.end(), [](const auto* a, const auto* b) { return *a->dueAt < *b->dueAt; });
  QList<AssistantSnapshotDeadline> deadlines;
  for (const LernioActivityItem* item : due.mid(0, kDeadlineLimit)) {
    deadlines.push_back({item->id, collapseAndTruncate(item->name, 300), collapseAndTruncate(item->courseName, 240),
                         collapseAndTruncate(item->moduleName, 80), *item->dueAt, positiveId(item->courseId),
                         moduleIdOfActionUrl(item->actionUrl), positiveId(item->instance)});
  }
  return deadlines;
}

QList<AssistantSnapshotScheduleItem> buildSchedule(const AssistantLocalData& data) {
  const Instant limit = data.now + hours(24 * 7);
  QList<AssistantSnapshotScheduleItem> items;
  const QDate today = campusDateOf(data.now);
  if (data.timetable) {
    DayRuleCache days(data.timetable, dayRuleOf(data), today);
    for (const TimetableCourse& course : data.timetable->courses) {
      for (const TimetableCourseMeeting& meeting : course.meetings) {
        const std::optional<MeetingOccurrence> next = nextMeetingOccurrence(meeting, data.now, days);
        if (!next) continue;
        const Instant end = next->start + minutes(meeting.endMinutes - meeting.startMinutes);
        if (end <= data.now || next->start >= limit) continue;
        items.push_back({courseIdForTimetableCourse(data, course), collapseAndTruncate(courseNameOf(course), 240),
                         collapseAndTruncate(meeting.room, 80), next->start, end});
      }
    }
  }
  for (const FixedScheduleEntry& entry : data.fixedEntries) {
    const bool ta = entry.kind == FixedScheduleKind::ta;
    const TimetableCourse* linked = ta ? linkedCourseSection(entry, data.timetable) : nullptr;
    if (ta && !linked) continue;
    const QString label = ta ? QStringLiteral("TA") : QString::fromUtf16(u"日程");
    const QString what = linked ? linked->name : !entry.title.trimmed().isEmpty() ? entry.title : label;
    const QString name = collapseAndTruncate(label + QString::fromUtf16(u"：") + what, 220);
    const QString id = (ta ? QStringLiteral("ta:") : QStringLiteral("schedule:")) + entry.id;
    for (int offset = 0; offset <= 7; ++offset) {
      const QDate date = today.addDays(offset);
      if (date.dayOfWeek() != entry.weekday || !entryOccursInWeek(entry, mondayOfWeek(date))) continue;
      const Instant start = campusMinuteOf(date, entry.startMinutes);
      const Instant end = campusMinuteOf(date, entry.endMinutes);
      if (end <= data.now || start >= limit) continue;
      items.push_back({id, name, collapseAndTruncate(entry.location, 80), start, end});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
  if (items.size() > kScheduleLimit) items.resize(kScheduleLimit);
  return items;
}

AssistantSnapshotExamTimetable buildExamTimetable(const AssistantLocalData& data) {
  if (!data.timetable) return AssistantSnapshotExamTimetable{{}, {}, QStringLiteral("unavailable"), {}};
  const TimetableSnapshot& timetable = *data.timetable;
  AssistantSnapshotExamTimetable part{collapseAndTruncate(timetable.selectedSemesterId, 120),
                                      collapseAndTruncate(timetable.selectedSemesterName, 160),
                                      enumValueName(timetable.examAvailability), {}};
  for (const ExamTimetableEntry& exam : timetable.exams.mid(0, kExamLimit)) {
    part.entries.push_back({collapseAndTruncate(exam.courseCode, 80), collapseAndTruncate(exam.courseName, 240),
                            fromCampusTime(examStartInstant(exam)), campusMinuteOf(exam.date, exam.endMinutes),
                            collapseAndTruncate(exam.room, 80), collapseAndTruncate(exam.seat, 80),
                            collapseAndTruncate(exam.remark, 240)});
  }
  return part;
}

namespace {

void refuseActiveWeeks(const AssistantLocalData& data) {
  for (const FixedScheduleEntry& entry : data.fixedEntries) {
    if (entry.activeWeekStarts && !entry.activeWeekStarts->isEmpty()) {
      throw StateError(QString::fromUtf16(kTaCoursesActiveWeeksText));
    }
  }
}

}  // namespace

AssistantSnapshotFixedScheduleEntry fixedEntryContext(const AssistantLocalData& data, const FixedScheduleEntry& entry) {
  std::optional<Instant> weekStart;
  if (entry.weekStart) weekStart = campusInstantOf(mondayOfWeek(*entry.weekStart), minutes(0));
  return {data.fixedScheduleVersion2 ? enumValueName(entry.kind) : QString(),
          data.fixedScheduleVersion2 ? entry.courseKey : QString(), collapseAndTruncate(entry.id, 120),
          collapseAndTruncate(entry.title, 160), collapseAndTruncate(entry.location, 160), entry.weekday,
          entry.startMinutes, entry.endMinutes, enumValueName(entry.repeatType), weekStart, entry.revision,
          data.fixedRevision};
}

QList<AssistantSnapshotFixedScheduleEntry> buildTaCourses(const AssistantLocalData& data) {
  refuseActiveWeeks(data);
  QList<AssistantSnapshotFixedScheduleEntry> courses;
  for (const FixedScheduleEntry& entry : data.fixedEntries.mid(0, kTaCourseLimit)) {
    courses.push_back(fixedEntryContext(data, entry));
  }
  return courses;
}

QList<AssistantSnapshotFixedScheduleCourse> buildFixedScheduleCourses(const AssistantLocalData& data) {
  if (!data.fixedScheduleVersion2 || !data.timetable) return {};
  const TimetableSnapshot& timetable = *data.timetable;
  const QString semesterId = collapseAndTruncate(timetable.selectedSemesterId, 120);
  QList<AssistantSnapshotFixedScheduleCourse> courses;
  for (const TimetableCourse& course : timetable.courses.mid(0, kFixedScheduleCourseLimit)) {
    courses.push_back({courseStableKey(timetable, course), collapseAndTruncate(course.name, 160),
                       collapseAndTruncate(course.code, 80), semesterId});
  }
  return courses;
}

}  // namespace zota
