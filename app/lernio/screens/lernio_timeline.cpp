/*
 * Turns activity items into the rows of a timeline, and puts courses in order and names them,
 * keeping no state between calls. buildTimelineRows asks timelineEventPasses about each event,
 * which takes the end of its window from timelineWindowEnd; the events that pass are sorted, and a
 * heading is put in wherever the label changes. The caller passes the current time in, so one call
 * judges its events against the same instant.
 */
#include "app/lernio/screens/lernio_timeline.h"

#include "app/base/iso_time.h"
#include "app/ui/text/mail_date_format.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace zota {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;

// timelineDateFilterNamed finds a filter by comparing with these strings, so a name that is
// changed here is no longer recognised where the old one was stored.
QString timelineDateFilterName(TimelineDateFilter filter) {
  switch (filter) {
    case TimelineDateFilter::all: return QStringLiteral("all");
    case TimelineDateFilter::overdue: return QStringLiteral("overdue");
    case TimelineDateFilter::next7Days: return QStringLiteral("next7Days");
    case TimelineDateFilter::next30Days: return QStringLiteral("next30Days");
    case TimelineDateFilter::next3Months: return QStringLiteral("next3Months");
    case TimelineDateFilter::next6Months: return QStringLiteral("next6Months");
  }
  // Reached only by a value outside the enum. With no default case in the switch, compilers can
  // warn when a new filter is not handled.
  return QStringLiteral("all");
}

QString timelineDateFilterLabel(TimelineDateFilter filter) {
  switch (filter) {
    case TimelineDateFilter::all: return QStringLiteral("全部");
    case TimelineDateFilter::overdue: return QStringLiteral("已逾期");
    case TimelineDateFilter::next7Days: return QStringLiteral("未来 7 天");
    case TimelineDateFilter::next30Days: return QStringLiteral("未来 30 天");
    case TimelineDateFilter::next3Months: return QStringLiteral("未来 3 个月");
    case TimelineDateFilter::next6Months: return QStringLiteral("未来 6 个月");
  }
  return QStringLiteral("全部");
}

// Searches kTimelineDateFilters, so a new filter must be added to that array before its name can
// be read back. The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<TimelineDateFilter> timelineDateFilterNamed(const QString& name) {
  for (TimelineDateFilter filter : kTimelineDateFilters) {
    if (timelineDateFilterName(filter) == name) return filter;
  }
  return std::nullopt;
}

QString timelineSortModeName(TimelineSortMode mode) {
  return mode == TimelineSortMode::byCourses ? QStringLiteral("byCourses") : QStringLiteral("byDates");
}

QString timelineSortModeLabel(TimelineSortMode mode) {
  return mode == TimelineSortMode::byCourses ? QStringLiteral("按课程排序") : QStringLiteral("按日期排序");
}

std::optional<TimelineSortMode> timelineSortModeNamed(const QString& name) {
  for (TimelineSortMode mode : kTimelineSortModes) {
    if (timelineSortModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

namespace {

// Campus midnight of the date `months` calendar months after today, a day past the month's end carried on
// (31 August + 6 months is 3 March, 2 March in a leap year).
Instant midnightMonthsAhead(Instant now, int months) {
  const QDate today = campusDateOf(now);
  // QDate::addMonths cuts a day past the month's end down to the last day, so the months are added
  // to the 1st and the days afterwards: 31 August 2026 becomes 1 February 2027, and 30 days more
  // make 3 March.
  const QDate firstOfMonth = QDate(today.year(), today.month(), 1).addMonths(months);
  const QDate target = firstOfMonth.addDays(today.day() - 1);
  return campusInstantOf(target, microseconds(0));
}

}  // namespace

std::optional<Instant> timelineWindowEnd(TimelineDateFilter filter, Instant now) {
  switch (filter) {
    case TimelineDateFilter::all:
    case TimelineDateFilter::overdue: return std::nullopt;
    // The day windows are plain spans of hours and keep the time of day: from 1 March 09:00, seven
    // days end on 8 March 09:00, not at midnight.
    case TimelineDateFilter::next7Days: return now + hours(7 * 24);
    case TimelineDateFilter::next30Days: return now + hours(30 * 24);
    case TimelineDateFilter::next3Months: return midnightMonthsAhead(now, 3);
    case TimelineDateFilter::next6Months: return midnightMonthsAhead(now, 6);
  }
  return std::nullopt;
}

// An undated event passes "all", and "overdue" only when flagged. The flag has no say in the
// windows, so a flagged event due in two hours passes both "overdue" and "next7Days".
bool timelineEventPasses(const LernioActivityItem& item, TimelineDateFilter filter, Instant now) {
  if (filter == TimelineDateFilter::all) return true;
  if (filter == TimelineDateFilter::overdue) return item.overdue || (item.dueAt && *item.dueAt < now);
  if (!item.dueAt) return false;
  const std::optional<Instant> end = timelineWindowEnd(filter, now);
  // Both ends count. An event due exactly now is in the window and, by the strict comparison
  // above, not overdue.
  return *item.dueAt >= now && end && *item.dueAt <= *end;
}

// The same test as the overdue filter, so the two agree on every event. It is stricter than
// timelineRemainingText, which already says "已逾期" in the last minute before the due time.
bool isTimelineEventLate(const LernioActivityItem& item, Instant now) {
  return item.overdue || (item.dueAt && *item.dueAt < now);
}

QString timelineRemainingText(const LernioActivityItem& item, Instant now) {
  if (!item.dueAt) return QStringLiteral("无日期");
  if (item.overdue || *item.dueAt <= now) return QStringLiteral("已逾期");
  const microseconds left = *item.dueAt - now;
  // Rounds down, so 30 seconds left is 0 minutes and reads as overdue on the next line.
  const qint64 wholeMinutes = std::chrono::floor<minutes>(left).count();
  if (wholeMinutes <= 0) return QStringLiteral("已逾期");
  // Adding 1439 before dividing by 1440 rounds up to days: 2881 minutes give 4320 / 1440 = 3, and
  // exactly 4320 minutes still give 5759 / 1440 = 3.
  if (left > hours(48)) return QString::number((wholeMinutes + 1439) / 1440) + QStringLiteral(" 天");
  return QString::number(wholeMinutes / 60) + QStringLiteral("h ") + QString::number(wholeMinutes % 60) +
         QStringLiteral("m");
}

QString timelineCourseLabel(const LernioActivityItem& item) {
  const QString trimmed = item.courseName.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("未知课程") : trimmed;
}

namespace {

QString headingDateText(Instant due, bool english) {
  const QDate date = campusDateOf(due);
  // The locale is named outright, so month names do not follow the machine's settings.
  if (english) return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMMM d, yyyy"));
  return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

// Zero puts undated events before those due after 1970 within their course.
qint64 dueMillisOrZero(const LernioActivityItem& item) {
  if (!item.dueAt) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(item.dueAt->time_since_epoch()).count();
}

}  // namespace

QList<TimelineRow> buildTimelineRows(const QList<LernioActivityItem>& events, TimelineDateFilter filter,
                                     TimelineSortMode mode, Instant now, const AppText& appText) {
  // Points into the caller's list, which outlives this call's vector. The label stays empty when
  // sorting by dates, so the comparison goes straight to the key.
  struct Entry {
    const LernioActivityItem* item;
    QString courseLabel;
    qint64 key;
  };
  std::vector<Entry> kept;
  kept.reserve(std::size_t(events.size()));
  for (const LernioActivityItem& item : events) {
    if (!timelineEventPasses(item, filter, now)) continue;
    const bool byDates = mode == TimelineSortMode::byDates;
    kept.push_back({&item, byDates ? QString() : timelineCourseLabel(item),
                    byDates ? timelineSortTime(item) : dueMillisOrZero(item)});
  }
  // Stable, so events with equal keys keep the platform's order.
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
    // Brings equal labels next to each other, which the heading pass below relies on. QString's
    // operator compares by code unit, not by a locale's alphabet.
    if (a.courseLabel != b.courseLabel) return a.courseLabel < b.courseLabel;
    return a.key < b.key;
  });

  const bool english = isEnglishLocale(appText);
  QList<TimelineRow> rows;
  // Room for the worst case, a heading for each event.
  rows.reserve(qsizetype(kept.size() * 2));
  std::optional<QString> previous;
  for (const Entry& entry : kept) {
    QString label;
    if (mode == TimelineSortMode::byCourses) {
      label = entry.courseLabel;
    } else {
      label = entry.item->dueAt ? headingDateText(*entry.item->dueAt, english) : QStringLiteral("无日期");
    }
    // Only the label just before is compared; the unset optional gives the first event its
    // heading.
    if (!previous || *previous != label) {
      rows.append(TimelineHeadingRow{label});
      previous = label;
    }
    // Copies the event, so the rows do not depend on the caller's list.
    rows.append(*entry.item);
  }
  return rows;
}

QString timelineTimeText(const LernioActivityItem& item, const AppText& appText) {
  if (item.dueAt) return mailDateFormat(appText).format(toCampusTime(*item.dueAt));
  const QString platformText = item.formattedTime.trimmed();
  return platformText.isEmpty() ? QStringLiteral("无时间信息") : platformText;
}

QList<MoodleCourse> visibleCourses(const CourseDisplaySettings& settings, const QList<MoodleCourse>& courses,
                                   bool includeHidden) {
  QHash<qint64, const MoodleCourse*> byId;
  // A repeated id replaces the earlier pointer, so the last record with that id is the one listed.
  for (const MoodleCourse& course : courses) byId.insert(course.id, &course);
  QList<qint64> ids;
  QSet<qint64> seen;
  // Keeps the first place of an id. With saved order [3, 1] and site order 1, 2, 3, the result is
  // 3, 1, 2.
  const auto note = [&ids, &seen](qint64 id) {
    if (!seen.contains(id)) {
      seen.insert(id);
      ids.append(id);
    }
  };
  for (qint64 id : settings.order()) note(id);
  for (const MoodleCourse& course : courses) note(course.id);
  QList<MoodleCourse> result;
  for (qint64 id : ids) {
    const MoodleCourse* course = byId.value(id);
    // A saved id may belong to a course that is not in the list any more.
    if (!course) continue;
    if (!includeHidden && settings.hidden().count(id)) continue;
    result.append(*course);
  }
  return result;
}

QString lernioCourseTitle(const CourseDisplaySettings& settings, const MoodleCourse& course, bool preferShortName) {
  const auto custom = settings.names().find(course.id);
  // A custom name wins whatever preferShortName says.
  if (custom != settings.names().end()) return custom->second;
  if (preferShortName && !course.shortName.isEmpty()) return course.shortName;
  return course.fullName;
}

LernioLayout lernioLayoutFor(int width, bool navigationPaneVisible) {
  LernioLayout layout;
  layout.wide = width >= kLernioWideMinWidth;
  layout.compactWindow = width <= 699;
  layout.paneShown = layout.wide && navigationPaneVisible;
  layout.drawerAvailable = !layout.wide;
  // The button shows from 700 px up while the side pane is not there: at 800 px whatever the flag,
  // at 880 px only with the pane switched off.
  layout.topBarRefreshShown = !layout.compactWindow && !layout.paneShown;
  return layout;
}

}  // namespace zota
