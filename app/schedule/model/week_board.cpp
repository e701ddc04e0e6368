#include "app/schedule/model/week_board.h"

#include "app/base/account_id.h"
#include "app/base/iso_time.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/schedule/model/course_colors.h"
#include "app/ui/text/calendar_labels.h"

#include <algorithm>
#include <chrono>

namespace zota {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::minutes;

constexpr int kBaseStart = 480;
constexpr int kBaseEnd = 1320;

QString hourRowLabel(int start, int end) { return formatMinutesOfDay(start) + QStringLiteral(" - ") + formatMinutesOfDay(end); }

int dueMinuteOfDay(Instant due) { return int(duration_cast<minutes>(campusTimeOfDayOf(due)).count()); }

QColor colorOf(const QHash<QString, QColor>& colors, const QString& key, const AppThemeTokens& tokens) {
  const auto it = colors.constFind(key);
  return it != colors.constEnd() ? it.value() : paletteColorForHash(key, tokens);
}

template <typename T>
QMap<int, QList<T>> emptyWeekMap() {
  QMap<int, QList<T>> map;
  for (int weekday = 1; weekday <= 7; ++weekday) map.insert(weekday, {});
  return map;
}

ScheduleBoardEntry fixedBoardEntry(const FixedScheduleEntry& entry, const QHash<QString, QColor>& colors,
                                   const AppThemeTokens& tokens) {
  const bool ta = entry.kind == FixedScheduleKind::ta;
  const QString kindLabel = ta ? QStringLiteral("TA") : QStringLiteral("日程");
  const QString location = entry.location.trimmed();
  TimetableCourseMeeting meeting;
  meeting.weekday = entry.weekday;
  meeting.dayLabel = englishWeekdayShort(entry.weekday);
  meeting.startLabel = formatMinutesOfDay(entry.startMinutes);
  meeting.endLabel = formatMinutesOfDay(entry.endMinutes);
  meeting.startMinutes = entry.startMinutes;
  meeting.endMinutes = entry.endMinutes;
  meeting.room = location;
  TimetableCourse course;
  course.section = kindLabel;
  course.category = kindLabel;
  course.teacher = kindLabel;
  course.code = ta ? entry.courseCode : QStringLiteral("schedule:") + entry.id;
  course.name = fixedEntryTitle(entry);
  course.meetings = {meeting};
  if (!location.isEmpty()) course.rooms = {location};
  return ScheduleBoardEntry{colorOf(colors, fixedEntryScheduleKey(entry), tokens), std::move(course), meeting, entry};
}

}  // namespace

const QList<SchedulePeriodRow>& scheduleBasePeriods() {
  static const QList<SchedulePeriodRow> rows = [] {
    QList<SchedulePeriodRow> list;
    for (int start = kBaseStart; start < kBaseEnd; start += 60) {
      list.append({formatMinutesOfDay(start) + QStringLiteral(" - ") + formatMinutesOfDay(start + 50), start, start + 60});
    }
    return list;
  }();
  return rows;
}

QList<QDate> weekDays(QDate monday) {
  QList<QDate> days;
  for (int offset = 0; offset < 7; ++offset) days.append(monday.addDays(offset));
  return days;
}

QList<LernioActivityItem> weekDeadlines(const QList<LernioActivityItem>& timeline, QDate monday) {
  const Instant from = campusMidnight(monday);
  const Instant until = campusMidnight(monday.addDays(7));
  QList<LernioActivityItem> deadlines;
  for (const LernioActivityItem& item : timeline) {
    if (item.dueAt && *item.dueAt >= from && *item.dueAt < until) deadlines.append(item);
  }
  std::stable_sort(deadlines.begin(), deadlines.end(),
                   [](const LernioActivityItem& a, const LernioActivityItem& b) { return *a.dueAt < *b.dueAt; });
  return deadlines;
}

QList<ExamTimetableEntry> weekExams(const TimetableSnapshot* timetable, QDate monday) {
  QList<ExamTimetableEntry> exams;
  if (!timetable) return exams;
  const QDate end = monday.addDays(7);
  for (const ExamTimetableEntry& exam : timetable->exams) {
    if (exam.date.isValid() && exam.date >= monday && exam.date < end) exams.append(exam);
  }
  return exams;
}

QList<ScheduleBoardEntry> buildWeekBoardEntries(const WeekBoardSources& sources, const QHash<QString, QColor>& colors,
                                                const AppThemeTokens& tokens, QDate monday) {
  const CalendarDayRule& rule = sources.dayRule ? *sources.dayRule : ownWeekdayDayRule();
  QList<ScheduleBoardEntry> entries;
  if (sources.timetable) {
    // The rule is asked once per day, not once per meeting and day.
    std::optional<int> classWeekdays[7];
    for (int offset = 0; offset < 7; ++offset) {
      classWeekdays[offset] = rule.calendarDayInfo(sources.timetable, monday.addDays(offset)).classWeekday;
    }
    for (const TimetableCourse& course : sources.timetable->courses) {
      const QColor color = colorOf(colors, courseDisplayName(course), tokens);
      for (const TimetableCourseMeeting& meeting : course.meetings) {
        for (int offset = 0; offset < 7; ++offset) {
          if (classWeekdays[offset] != meeting.weekday) continue;
          const int dayWeekday = offset + 1;
          TimetableCourseMeeting shown = meeting;
          if (dayWeekday != meeting.weekday) {
            shown.weekday = dayWeekday;
            shown.dayLabel = englishWeekdayShort(dayWeekday) + QStringLiteral("（补") +
                             englishWeekdayShort(meeting.weekday) + QStringLiteral("）");
          }
          entries.append(ScheduleBoardEntry{color, course, std::move(shown), std::nullopt});
        }
      }
    }
  }
  const QStringList stableKeys = sources.timetable ? courseStableKeys(*sources.timetable) : QStringList();
  for (const FixedScheduleEntry& entry : sources.fixedEntries) {
    if (!entryOccursInWeek(entry, monday)) continue;
    if (entry.kind == FixedScheduleKind::ta && !linkedCourseSection(entry, sources.timetable, stableKeys)) continue;
    entries.append(fixedBoardEntry(entry, colors, tokens));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const ScheduleBoardEntry& a, const ScheduleBoardEntry& b) {
    if (a.meeting.weekday != b.meeting.weekday) return a.meeting.weekday < b.meeting.weekday;
    return a.meeting.startMinutes < b.meeting.startMinutes;
  });
  return entries;
}

QList<SchedulePeriodRow> buildPeriodRows(const QList<LernioActivityItem>& deadlines,
                                         const QList<TimetableCourseMeeting>& meetings) {
  int earliest = kBaseStart;
  int latestMeetingEnd = kBaseEnd;
  for (const TimetableCourseMeeting& meeting : meetings) {
    earliest = std::min(earliest, meeting.startMinutes);
    latestMeetingEnd = std::max(latestMeetingEnd, meeting.endMinutes);
  }
  int latestDue = kBaseEnd;
  for (const LernioActivityItem& deadline : deadlines) {
    if (deadline.dueAt) latestDue = std::max(latestDue, dueMinuteOfDay(*deadline.dueAt));
  }
  QList<SchedulePeriodRow> rows;
  // A start before midnight (a malformed negative minute) still begins the axis at 0:00.
  for (int start = std::max(0, earliest / 60 * 60); start < kBaseStart; start += 60) {
    rows.append({hourRowLabel(start, start + 60), start, start + 60});
  }
  rows.append(scheduleBasePeriods());
  const int latest = std::max(latestMeetingEnd, latestDue);
  for (int start = kBaseEnd; start < latest; start += 60) rows.append({hourRowLabel(start, start + 60), start, start + 60});
  return rows;
}

QMap<int, QString> holidayLabels(const TimetableSnapshot* timetable, const CalendarDayRule& rule, QDate monday) {
  QMap<int, QString> labels;
  for (int offset = 0; offset < 7; ++offset) {
    const CalendarDayInfo info = rule.calendarDayInfo(timetable, monday.addDays(offset));
    if (!info.classWeekday && !info.label.isEmpty()) labels.insert(offset + 1, info.label);
  }
  return labels;
}

WeekBoardData buildWeekBoardData(const WeekBoardSources& sources, const AppThemeTokens& tokens, QDate monday) {
  const CalendarDayRule& rule = sources.dayRule ? *sources.dayRule : ownWeekdayDayRule();
  WeekBoardData board;
  board.days = weekDays(monday);
  board.deadlines = weekDeadlines(sources.timeline, monday);
  board.colors = assignPaletteColors(sources.timetable, sources.fixedEntries, tokens);
  board.entries = buildWeekBoardEntries(sources, board.colors, tokens, monday);
  QList<TimetableCourseMeeting> meetings;
  meetings.reserve(board.entries.size());
  for (const ScheduleBoardEntry& entry : board.entries) meetings.append(entry.meeting);
  board.rows = buildPeriodRows(sources.showDeadlines ? board.deadlines : QList<LernioActivityItem>(), meetings);
  board.holidayLabels = holidayLabels(sources.timetable, rule, monday);
  board.exams = weekExams(sources.timetable, monday);
  board.examsByWeekday = emptyWeekMap<ExamTimetableEntry>();
  for (const ExamTimetableEntry& exam : board.exams) board.examsByWeekday[exam.date.dayOfWeek()].append(exam);
  board.deadlinesByWeekday = emptyWeekMap<LernioActivityItem>();
  for (const LernioActivityItem& deadline : board.deadlines) {
    board.deadlinesByWeekday[campusDateOf(*deadline.dueAt).dayOfWeek()].append(deadline);
  }
  board.entriesByWeekday = emptyWeekMap<ScheduleBoardEntry>();
  for (const ScheduleBoardEntry& entry : board.entries) {
    if (entry.meeting.weekday >= 1 && entry.meeting.weekday <= 7) board.entriesByWeekday[entry.meeting.weekday].append(entry);
  }
  return board;
}

QString timetableScopeKey(const std::optional<QString>& accountId) {
  const std::optional<QString> key = accountKeyOf(accountId);
  return key ? accountDigest(*key) : QStringLiteral("signed-out");
}

std::optional<TodayAccentColors> todayAccentColors(const AppearanceSettings* settings, bool dark) {
  if (settings && !settings->isTodayHighlightEnabled()) return std::nullopt;
  const ScheduleTodayAccent accent = settings ? settings->todayAccent() : ScheduleTodayAccent::blue;
  QColor tint = todayAccentTintBase(accent, dark);
  tint.setAlphaF(dark ? 0.82f : 0.9f);
  return TodayAccentColors{todayAccentColor(accent, dark), tint};
}

bool isFocusedCourseEntry(const std::optional<CourseFocusRequest>& focus, const ScheduleBoardEntry& entry) {
  if (!focus) return false;
  if (!focus->courseCode.isEmpty() ? entry.course.code != focus->courseCode : entry.course.name != focus->courseName) {
    return false;
  }
  return entry.meeting.weekday == campusDateOf(focus->time).dayOfWeek() &&
         entry.meeting.startMinutes == focus->startMinutes && entry.meeting.endMinutes == focus->endMinutes;
}

QColor deadlineColor(const LernioActivityItem& deadline, const AppThemeTokens& tokens) {
  const QColor danger = tokens.dangerForeground;
  if (deadline.overdue) return danger;
  const QColor warning = tokens.warningForeground;
  const auto mix = [](float a, float b) { return a + (b - a) * 0.18f; };
  return QColor::fromRgbF(mix(danger.redF(), warning.redF()), mix(danger.greenF(), warning.greenF()),
                          mix(danger.blueF(), warning.blueF()), mix(danger.alphaF(), warning.alphaF()));
}

QString deadlineDueLabel(const LernioActivityItem& deadline, const AppText& appText) {
  if (deadline.dueAt) {
    const QDate date = campusDateOf(*deadline.dueAt);
    const QTime time = QTime(0, 0).addSecs(int(duration_cast<std::chrono::seconds>(campusTimeOfDayOf(*deadline.dueAt)).count()));
    return formatMonthDayTime(QDateTime(date, time, Qt::UTC), appText);
  }
  const QString formatted = htmlToPlainText(deadline.formattedTime).trimmed();
  if (!formatted.isEmpty()) return formatted;
  if (!deadline.courseName.trimmed().isEmpty()) return deadline.courseName;
  return QStringLiteral("无时间信息");
}

QString examDisplayTitle(const ExamTimetableEntry& exam) {
  return exam.courseName.trimmed().isEmpty() ? exam.courseCode : exam.courseName;
}

QString examTimeRange(const ExamTimetableEntry& exam) {
  return formatPaddedMinutes(exam.startMinutes) + u'-' + formatPaddedMinutes(exam.endMinutes);
}

}  // namespace zota
