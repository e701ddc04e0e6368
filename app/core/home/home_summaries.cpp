#include "app/core/home/home_summaries.h"

#include "app/base/iso_time.h"
#include "app/schedule/model/course_colors.h"
#include "app/schedule/model/weekly_meeting_dates.h"
#include "app/ui/text/calendar_labels.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <vector>

namespace zota {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;

QString campusClock(Instant instant) {
  return formatPaddedMinutes(int(std::chrono::duration_cast<minutes>(campusTimeOfDayOf(instant)).count()));
}

const QLocale& englishLocale() { return englishDateLocale(); }

qint64 clamp(qint64 value, qint64 low, qint64 high) { return std::clamp(value, low, high); }

}  // namespace

HomeCoursePhase courseStatusAt(Instant start, Instant end, Instant now) {
  if (now >= start && now < end) return HomeCoursePhase::inProgress;
  if (start - now <= minutes(30)) return HomeCoursePhase::within30Minutes;
  if (campusDateOf(now) == campusDateOf(start)) return HomeCoursePhase::laterToday;
  return HomeCoursePhase::future;
}

std::optional<NextCourseEntry> findNextCourse(const TimetableSnapshot* timetable, Instant now,
                                              const CalendarDayRule& rule) {
  if (!timetable) return std::nullopt;
  const QDate today = campusDateOf(now);
  DayRuleCache days(timetable, rule, today);
  std::optional<NextCourseEntry> best;
  const auto before = [](const NextCourseEntry& a, const NextCourseEntry& b) {
    const bool aNow = a.status == HomeCoursePhase::inProgress;
    const bool bNow = b.status == HomeCoursePhase::inProgress;
    if (aNow != bNow) return aNow;
    return a.start < b.start;
  };
  for (const TimetableCourse& course : timetable->courses) {
    for (const TimetableCourseMeeting& meeting : course.meetings) {
      const std::optional<MeetingOccurrence> occurrence = nextMeetingOccurrence(meeting, now, days);
      if (!occurrence) continue;
      const Instant start = occurrence->start;
      const Instant end = occurrence->end;
      if (start >= end) continue;
      NextCourseEntry entry{course, meeting, start, end, courseStatusAt(start, end, now)};
      if (!best || before(entry, *best)) best = std::move(entry);
    }
  }
  return best;
}

HomeDeadlinePhase deadlineUrgency(Instant due, Instant now) {
  if (due < now) return HomeDeadlinePhase::overdue;
  const auto remaining = due - now;
  if (remaining <= hours(1)) return HomeDeadlinePhase::within1Hour;
  if (remaining <= hours(24)) return HomeDeadlinePhase::within24Hours;
  if (remaining > hours(72)) return HomeDeadlinePhase::future;
  return HomeDeadlinePhase::within3Days;
}

std::optional<NextDeadlineEntry> findNextDeadline(const QList<LernioActivityItem>& items, Instant now) {
  const LernioActivityItem* open = nullptr;
  const LernioActivityItem* passed = nullptr;
  for (const LernioActivityItem& item : items) {
    if (!item.dueAt) continue;
    if (!item.overdue && *item.dueAt >= now) {
      if (!open || *item.dueAt < *open->dueAt) open = &item;
    } else if (!passed || *item.dueAt > *passed->dueAt) {
      passed = &item;
    }
  }
  if (open) return NextDeadlineEntry{*open, *open->dueAt, deadlineUrgency(*open->dueAt, now)};
  if (passed) return NextDeadlineEntry{*passed, *passed->dueAt, HomeDeadlinePhase::overdue};
  return std::nullopt;
}

QString compactDurationText(microseconds duration) {
  if (duration >= days(1)) return QString::number(std::chrono::floor<days>(duration).count()) + QStringLiteral(" 天");
  if (duration >= hours(1)) return QString::number(std::chrono::floor<hours>(duration).count()) + QStringLiteral(" 小时");
  return QString::number(clamp(std::chrono::floor<minutes>(duration).count(), 1, 59)) + QStringLiteral(" 分钟");
}

QString deadlineCountdownText(const NextDeadlineEntry& entry, Instant now) {
  const microseconds remaining = entry.due - now;
  switch (entry.urgency) {
    case HomeDeadlinePhase::overdue:
      // Flagged overdue by the platform before its due time: no delay to state.
      if (entry.due >= now) return QStringLiteral("已逾期");
      return QStringLiteral("已逾期 ") + compactDurationText(now - entry.due);
    case HomeDeadlinePhase::within1Hour:
      return QStringLiteral("仅剩 %1 分钟").arg(clamp(std::chrono::floor<minutes>(remaining).count(), 1, 60));
    case HomeDeadlinePhase::within24Hours:
      return QStringLiteral("仅剩 %1 小时").arg(clamp(std::chrono::floor<hours>(remaining).count(), 1, 24));
    case HomeDeadlinePhase::within3Days:
      return QStringLiteral("剩余 %1 天").arg(clamp(std::chrono::floor<days>(remaining).count(), 1, 3));
    case HomeDeadlinePhase::future:
      break;
  }
  return QStringLiteral("剩余 ") + compactDurationText(remaining);
}

QString courseRelativeLabel(const NextCourseEntry& entry, Instant now) {
  switch (entry.status) {
    case HomeCoursePhase::inProgress:
      return QStringLiteral("正在上课");
    case HomeCoursePhase::within30Minutes:
      return QStringLiteral("%1 分钟后").arg(clamp(std::chrono::floor<minutes>(entry.start - now).count(), 1, 30));
    case HomeCoursePhase::laterToday:
      return QStringLiteral("今天稍后");
    case HomeCoursePhase::future:
      break;
  }
  const QDate startDate = campusDateOf(entry.start);
  if (campusDateOf(now).addDays(1) == startDate) return QStringLiteral("明天");
  return chineseWeekdayLabel(startDate);
}

ZotaStatusKind courseBadgeTone(std::optional<HomeCoursePhase> status) {
  if (!status) return ZotaStatusKind::neutral;
  switch (*status) {
    case HomeCoursePhase::inProgress:
      return ZotaStatusKind::success;
    case HomeCoursePhase::within30Minutes:
      return ZotaStatusKind::warning;
    case HomeCoursePhase::laterToday:
      return ZotaStatusKind::info;
    case HomeCoursePhase::future:
      break;
  }
  return ZotaStatusKind::neutral;
}

QColor accentColorIfMatched(const LernioActivityItem& item, const AppThemeTokens& tokens, Instant now) {
  if (item.overdue || (item.dueAt && *item.dueAt < now)) return tokens.dangerForeground;
  return tokens.primary;
}

QColor courseColor(const TimetableCourse& course, const TimetableSnapshot& timetable, const AppThemeTokens& tokens) {
  const QString key = courseDisplayName(course);
  const QHash<QString, QColor> colors = assignPaletteColors(&timetable, {}, tokens);
  const auto it = colors.constFind(key);
  return it != colors.constEnd() ? it.value() : paletteColorForHash(key, tokens);
}

QString homeDateLine(QDate date, const AppText& appText) {
  if (isEnglishLocale(appText)) return englishLocale().toString(date, QStringLiteral("dddd, MMMM d"));
  return formatMonthDay(date, appText) + u' ' + weekdayLabel(date, appText);
}

QString homeMonthLabel(QDate date, const AppText& appText) {
  if (isEnglishLocale(appText)) return englishLocale().toString(date, QStringLiteral("MMM")).toUpper();
  return QStringLiteral("%1").arg(date.month(), 2, 10, QChar(u'0'));
}

HomeSummaryCardContent buildNextCourseCard(const NextCourseCardInput& input, Instant now, const AppThemeTokens& tokens) {
  HomeSummaryCardContent card;
  card.key = QStringLiteral("home-next-course-card");
  card.eyebrow = QStringLiteral("下一节课");
  card.icon = 0xE05F;  // book-open
  card.iconWeight = LucideWeight::w300;
  card.tappable = true;
  if (input.entry) {
    const NextCourseEntry& entry = *input.entry;
    card.headline = entry.course.name;
    card.detail = entry.meeting.room.trimmed().isEmpty() ? QStringLiteral("教室待确认") : entry.meeting.room;
    card.status = courseRelativeLabel(entry, now);
    card.timeText = campusClock(entry.start) + QStringLiteral(" - ") + campusClock(entry.end);
    if (entry.status == HomeCoursePhase::inProgress) {
      card.icon = 0xE080;  // circle-play
      card.iconWeight = LucideWeight::w500;
    }
    card.tone = courseBadgeTone(entry.status);
    if (input.timetable) card.accent = courseColor(entry.course, *input.timetable, tokens);
    card.hint = QStringLiteral("在课表中定位并打开课程详情");
    return card;
  }
  // A failed sync with no timetable at all says so: "no upcoming classes" would be a claim it cannot make.
  const bool unknown = input.timetableError && !input.timetable;
  card.headline = input.timetableLoading ? QStringLiteral("正在同步课表…")
                  : !input.signedIn      ? QStringLiteral("登录后查看下一门课")
                  : unknown              ? QStringLiteral("课表暂时无法读取")
                                         : QStringLiteral("暂无后续课程");
  card.detail = input.timetableError ? QStringLiteral("同步失败") : QStringLiteral("--");
  card.status = input.timetableLoading ? QStringLiteral("同步中") : QStringLiteral("下一门课");
  card.timeText = QStringLiteral("--:--");
  card.tone = ZotaStatusKind::neutral;
  card.hint = QStringLiteral("打开完整课表");
  return card;
}

std::variant<TimelineSummaryCard::Options, HomeSummaryCardContent> buildNextDeadlineCard(
    const std::optional<NextDeadlineEntry>& entry, bool timelineLoading, bool signedIn, Instant now,
    const AppThemeTokens& tokens, const AppText& appText) {
  const QString hint = QStringLiteral("打开作业详情和提交入口");
  if (entry) {
    TimelineSummaryCard::Options options;
    options.item = entry->item;
    options.timeText = formatMonthDayTime(campusDateTime(entry->due), appText);
    options.statusText = deadlineCountdownText(*entry, now);
    options.accentColor = accentColorIfMatched(entry->item, tokens, now);
    options.showLernioLabel = true;
    options.showChevron = true;
    options.hint = hint;
    return options;
  }
  HomeSummaryCardContent card;
  card.key = QStringLiteral("home-recent-task-card");
  card.eyebrow = QStringLiteral("Lernio");
  card.detail = QStringLiteral("--");
  card.status = timelineLoading ? QStringLiteral("同步中") : QStringLiteral("下一个 DDL");
  card.headline = timelineLoading ? QStringLiteral("正在同步 DDL…")
                  : signedIn      ? QStringLiteral("暂无待办 DDL")
                                  : QStringLiteral("登录后查看下一个 DDL");
  card.timeText = QStringLiteral("--:--");
  card.icon = 0xE086;  // clipboard-list
  card.tone = ZotaStatusKind::neutral;
  card.hint = hint;
  return card;
}

}  // namespace zota
