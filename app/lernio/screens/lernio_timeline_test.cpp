// The dashboard's windows, remaining times, orders and headings, the tab's course listing and its layout
// thresholds, as tables of cases.
#include "app/lernio/screens/lernio_timeline.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Campus wall-clock time, midnight unless an hour is given.
Instant campusAt(int year, int month, int day, int hour = 0, int minute = 0) {
  return campusInstantOf(QDate(year, month, day), hours(hour) + minutes(minute));
}

// Fields not set here keep their defaults; the time text test counts on formattedTime being empty.
LernioActivityItem timelineEvent(qint64 id, std::optional<Instant> due, QString course = {}, bool overdue = false) {
  LernioActivityItem item;
  item.id = id;
  item.name = QStringLiteral("Event ") + QString::number(id);
  item.courseName = std::move(course);
  item.dueAt = due;
  item.overdue = overdue;
  return item;
}

// Checks where each window ends, then that timelineEventPasses counts that end in.
TEST(LernioTimelineWindows, MonthWindowsEndAtMidnightWithOverflowCarried) {
  struct Case {
    const char* name;
    TimelineDateFilter filter;
    Instant now;
    Instant end;
  };
  // From 30 November, three months lead to 1 February plus 29 days: 2 March in 2027, 1 March in
  // the leap year 2028. The month rows drop the time of day, while the 7 and 30 day rows keep
  // 09:00.
  const Case cases[] = {
      {"3 months from 30 Nov, common year", TimelineDateFilter::next3Months, campusAt(2026, 11, 30, 10),
       campusAt(2027, 3, 2)},
      {"3 months from 30 Nov, leap year", TimelineDateFilter::next3Months, campusAt(2027, 11, 30, 10),
       campusAt(2028, 3, 1)},
      {"6 months from 31 Aug, common year", TimelineDateFilter::next6Months, campusAt(2026, 8, 31, 23, 59),
       campusAt(2027, 3, 3)},
      {"6 months from 31 Aug, leap year", TimelineDateFilter::next6Months, campusAt(2027, 8, 31), campusAt(2028, 3, 2)},
      {"3 months over the year end", TimelineDateFilter::next3Months, campusAt(2026, 12, 15, 8), campusAt(2027, 3, 15)},
      {"7 days", TimelineDateFilter::next7Days, campusAt(2026, 3, 1, 9), campusAt(2026, 3, 8, 9)},
      {"30 days", TimelineDateFilter::next30Days, campusAt(2026, 3, 1, 9), campusAt(2026, 3, 31, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Instant> end = timelineWindowEnd(c.filter, c.now);
    ASSERT_TRUE(end);
    // Compared as text, so a failure shows two readable times.
    EXPECT_EQ(formatIsoInstant(*end), formatIsoInstant(c.end));
    // The end itself is in the window; a microsecond later is not.
    EXPECT_TRUE(timelineEventPasses(timelineEvent(1, c.end), c.filter, c.now));
    EXPECT_FALSE(timelineEventPasses(timelineEvent(1, c.end + std::chrono::microseconds(1)), c.filter, c.now));
  }
}

// Sets the due time and the platform's flag against each other, with one event for each
// combination that matters and one exactly on the border.
TEST(LernioTimelineWindows, FiltersJudgeDueTimesAndTheOverdueFlag) {
  const Instant now = campusAt(2026, 5, 10, 12);
  const LernioActivityItem undated = timelineEvent(1, std::nullopt);
  const LernioActivityItem past = timelineEvent(2, now - minutes(1));
  // Due in two hours yet flagged: it must pass the overdue filter without dropping out of the
  // windows.
  const LernioActivityItem flaggedFuture = timelineEvent(3, now + hours(2), {}, true);
  const LernioActivityItem flaggedUndated = timelineEvent(4, std::nullopt, {}, true);
  // The border case: the windows begin at now, and overdue means strictly before it.
  const LernioActivityItem atNow = timelineEvent(5, now);
  struct Case {
    // Points at the events above, which live as long as the table.
    const LernioActivityItem* item;
    TimelineDateFilter filter;
    bool passes;
  };
  const Case cases[] = {
      {&undated, TimelineDateFilter::all, true},          {&undated, TimelineDateFilter::overdue, false},
      {&undated, TimelineDateFilter::next7Days, false},   {&undated, TimelineDateFilter::next6Months, false},
      {&past, TimelineDateFilter::overdue, true},         {&past, TimelineDateFilter::next7Days, false},
      {&flaggedFuture, TimelineDateFilter::overdue, true}, {&flaggedFuture, TimelineDateFilter::next7Days, true},
      {&flaggedUndated, TimelineDateFilter::overdue, true}, {&atNow, TimelineDateFilter::next7Days, true},
      {&atNow, TimelineDateFilter::overdue, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("event %1, filter %2").arg(c.item->id).arg(timelineDateFilterName(c.filter)).toStdString());
    EXPECT_EQ(timelineEventPasses(*c.item, c.filter, now), c.passes);
  }
}

// Covers both sides of each switch in wording: the last minute, 48 hours, and a full number of
// days.
TEST(LernioTimelineRemaining, TextsAtTheThresholds) {
  const Instant now = campusAt(2026, 5, 10, 12);
  struct Case {
    const char* name;
    LernioActivityItem item;
    QString text;
  };
  // Seconds are dropped, so 5 h 7 min 30 s reads "5h 7m". Exactly 48 hours is still told in hours;
  // one minute more is 2881 minutes, which round up to 3 days. Exactly 72 hours stays at 3 days,
  // and another minute makes 4.
  const Case cases[] = {
      {"undated", timelineEvent(1, std::nullopt), QStringLiteral("无日期")},
      {"30 s", timelineEvent(1, now + seconds(30)), QStringLiteral("已逾期")},
      {"past", timelineEvent(1, now - hours(1)), QStringLiteral("已逾期")},
      {"flagged", timelineEvent(1, now + hours(5), {}, true), QStringLiteral("已逾期")},
      {"59 min", timelineEvent(1, now + minutes(59)), QStringLiteral("0h 59m")},
      {"5 h 7 min 30 s", timelineEvent(1, now + hours(5) + minutes(7) + seconds(30)), QStringLiteral("5h 7m")},
      {"48 h", timelineEvent(1, now + hours(48)), QStringLiteral("48h 0m")},
      {"48 h 1 min", timelineEvent(1, now + hours(48) + minutes(1)), QStringLiteral("3 天")},
      {"72 h", timelineEvent(1, now + hours(72)), QStringLiteral("3 天")},
      {"72 h 1 min", timelineEvent(1, now + hours(72) + minutes(1)), QStringLiteral("4 天")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timelineRemainingText(c.item, now), c.text);
  }
  EXPECT_TRUE(isTimelineEventLate(timelineEvent(1, now - seconds(1)), now));
  EXPECT_TRUE(isTimelineEventLate(timelineEvent(1, now + hours(1), {}, true), now));
  // With 30 seconds left the text already reads "已逾期", but the event does not count as late until
  // the due time has passed.
  EXPECT_FALSE(isTimelineEventLate(timelineEvent(1, now + seconds(30)), now));
}

// One line per row: "# label" for a heading, the event id otherwise.
QStringList rowLines(const QList<TimelineRow>& rows) {
  QStringList lines;
  for (const TimelineRow& row : rows) {
    // get_if gives null for an event row, so the std::get below cannot meet a heading.
    if (const auto* heading = std::get_if<TimelineHeadingRow>(&row)) {
      lines.append(QStringLiteral("# ") + heading->label);
    } else {
      lines.append(QString::number(std::get<LernioActivityItem>(row).id));
    }
  }
  return lines;
}

// Runs one list through both orders, both languages and three filters, and compares headings and
// events together so that a misplaced heading shows.
TEST(LernioTimelineRows, BothOrdersWithUndatedEvents) {
  const Instant now = campusAt(2026, 5, 10, 12);
  // Given out of order on purpose. Event 2 has spaces around its course name and must share a
  // heading with event 1; event 4 has no course; 3 and 5 differ only in case. Event 5, at 00:10 on
  // 11 May, is still 10 May in UTC, so its heading is right only by the campus calendar.
  const QList<LernioActivityItem> events = {
      timelineEvent(1, std::nullopt, QStringLiteral("Physics")),
      timelineEvent(2, campusAt(2026, 5, 12, 9), QStringLiteral(" Physics ")),
      timelineEvent(3, campusAt(2026, 5, 11, 23, 30), QStringLiteral("Algebra")),
      timelineEvent(4, campusAt(2026, 5, 12, 8), QString()),
      timelineEvent(5, campusAt(2026, 5, 11, 0, 10), QStringLiteral("algebra")),
  };
  const AppText chinese = AppText::chinese();
  const AppText english(AppLocale::fromTag(u"en"));
  // Undated events come last by date. By course, further down, their key of 0 puts them first
  // under their heading, so event 1 stands before event 2.
  EXPECT_EQ(rowLines(buildTimelineRows(events, TimelineDateFilter::all, TimelineSortMode::byDates, now, chinese)),
            QStringList({"# 2026年5月11日", "5", "3", "# 2026年5月12日", "4", "2", "# 无日期", "1"}));
  // Only the dates follow the language; "无日期" stays as the source text.
  EXPECT_EQ(rowLines(buildTimelineRows(events, TimelineDateFilter::all, TimelineSortMode::byDates, now, english)),
            QStringList({"# May 11, 2026", "5", "3", "# May 12, 2026", "4", "2", "# 无日期", "1"}));
  // By code unit: upper case before lower case, and "未知课程" after the Latin names.
  EXPECT_EQ(rowLines(buildTimelineRows(events, TimelineDateFilter::all, TimelineSortMode::byCourses, now, chinese)),
            QStringList({"# Algebra", "3", "# Physics", "1", "2", "# algebra", "5", "# 未知课程", "4"}));
  // The window drops undated event 1, but the Physics heading stays for event 2.
  EXPECT_EQ(rowLines(buildTimelineRows(events, TimelineDateFilter::next7Days, TimelineSortMode::byCourses, now, chinese)),
            QStringList({"# Algebra", "3", "# Physics", "2", "# algebra", "5", "# 未知课程", "4"}));
  // No event is flagged and the earliest is due on 11 May, after now, so nothing passes, and no
  // heading may be left without events.
  EXPECT_TRUE(buildTimelineRows(events, TimelineDateFilter::overdue, TimelineSortMode::byDates, now, chinese).isEmpty());
}

// Goes down the fallbacks in turn: neither date nor text, then the platform's text with its spaces
// trimmed, then a real due date in both languages.
TEST(LernioTimelineRows, TimeTextsFallBackToThePlatformText) {
  LernioActivityItem undated = timelineEvent(1, std::nullopt);
  EXPECT_EQ(timelineTimeText(undated, AppText::chinese()), QStringLiteral("无时间信息"));
  undated.formattedTime = QStringLiteral(" Tomorrow ");
  EXPECT_EQ(timelineTimeText(undated, AppText::chinese()), QStringLiteral("Tomorrow"));
  const LernioActivityItem dated = timelineEvent(2, campusAt(2027, 3, 2, 8, 5));
  EXPECT_EQ(timelineTimeText(dated, AppText::chinese()), QStringLiteral("2027年3月2日 08:05"));
  EXPECT_EQ(timelineTimeText(dated, AppText(AppLocale::fromTag(u"en"))), QStringLiteral("Mar 2, 2027, 08:05"));
}

// Only what the listing and title rules read is filled in.
MoodleCourse listedCourse(qint64 id, QString fullName, QString shortName = {}) {
  MoodleCourse course;
  course.id = id;
  course.fullName = std::move(fullName);
  course.shortName = std::move(shortName);
  return course;
}

QList<qint64> idsOf(const QList<MoodleCourse>& courses) {
  QList<qint64> ids;
  for (const MoodleCourse& course : courses) ids.append(course.id);
  return ids;
}

// Site order is 1, 2, 3 in every case of the table, so any other order in a result comes from the
// settings.
TEST(LernioCourseListing, SavedOrderFirstThenSiteOrder) {
  const QList<MoodleCourse> site = {listedCourse(1, "One"), listedCourse(2, "Two"), listedCourse(3, "Three")};
  struct Case {
    const char* name;
    CourseDisplaySettings settings;
    bool includeHidden;
    QList<qint64> ids;
  };
  // The arguments of initCourseDisplaySettings are custom names, hidden ids and the saved order.
  // Course 2 is in no saved order in the first two cases, so it comes last once hidden courses are
  // asked for. Id 9 matches no course and leaves no gap.
  const Case cases[] = {
      {"order [3, 1], 2 hidden", initCourseDisplaySettings({}, {2}, {3, 1}), false, {3, 1}},
      {"the editor gets all", initCourseDisplaySettings({}, {2}, {3, 1}), true, {3, 1, 2}},
      {"no settings", CourseDisplaySettings(), false, {1, 2, 3}},
      {"unenrolled ids skipped", initCourseDisplaySettings({}, {}, {9, 2}), false, {2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(visibleCourses(c.settings, site, c.includeHidden)), c.ids);
  }
  // A repeated site id: the later record wins, in the first one's place.
  const QList<MoodleCourse> repeated = {listedCourse(1, "Old"), listedCourse(2, "Two"), listedCourse(1, "New")};
  const QList<MoodleCourse> listed = visibleCourses(CourseDisplaySettings(), repeated);
  // Stops here if the list differs, so listed[0] is not read from an empty list.
  ASSERT_EQ(idsOf(listed), QList<qint64>({1, 2}));
  EXPECT_EQ(listed[0].fullName, QStringLiteral("New"));
}

// Asks for each title with and without the short name preferred.
TEST(LernioCourseListing, TitlesPreferCustomThenShortNames) {
  const CourseDisplaySettings named = initCourseDisplaySettings({{1, QStringLiteral("Mine")}});
  const MoodleCourse withShort = listedCourse(1, "Linear Algebra", "MATH101");
  const MoodleCourse withoutShort = listedCourse(2, "Physics", "");
  // The custom name wins over the short name whether that is preferred or not.
  EXPECT_EQ(lernioCourseTitle(named, withShort, true), QStringLiteral("Mine"));
  EXPECT_EQ(lernioCourseTitle(named, withShort), QStringLiteral("Mine"));
  EXPECT_EQ(lernioCourseTitle({}, withShort, true), QStringLiteral("MATH101"));
  EXPECT_EQ(lernioCourseTitle({}, withShort), QStringLiteral("Linear Algebra"));
  // An empty short name falls through to the full name even when short names are preferred.
  EXPECT_EQ(lernioCourseTitle({}, withoutShort, true), QStringLiteral("Physics"));
}

// Steps over both thresholds, 699 to 700 and 879 to 880, with the pane flag on and off.
TEST(LernioLayoutTable, WidthsAndThePaneDecideTheRefreshButton) {
  struct Case {
    int width;
    bool paneVisible;
    bool wide;
    bool paneShown;
    bool topBarRefresh;
  };
  // At 879 px the flag changes nothing, as the pane needs a wide layout. At 880 px it decides:
  // with the pane shown the button goes, without it the button stays. At 699 px there is neither.
  const Case cases[] = {
      {699, true, false, false, false},  {699, false, false, false, false}, {700, true, false, false, true},
      {879, true, false, false, true},   {879, false, false, false, true},  {880, true, true, true, false},
      {880, false, true, false, true},   {1280, true, true, true, false},   {1280, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 px, pane %2").arg(c.width).arg(c.paneVisible).toStdString());
    const LernioLayout layout = lernioLayoutFor(c.width, c.paneVisible);
    EXPECT_EQ(layout.wide, c.wide);
    // The drawer is exactly the opposite of wide, so it needs no column of its own.
    EXPECT_EQ(layout.drawerAvailable, !c.wide);
    EXPECT_EQ(layout.paneShown, c.paneShown);
    EXPECT_EQ(layout.topBarRefreshShown, c.topBarRefresh);
  }
}

}  // namespace
}  // namespace zota
