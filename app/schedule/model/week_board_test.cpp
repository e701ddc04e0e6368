// The week board's data: day rules on meetings, fixed and TA entries, the hour axis, campus-dated
// deadlines, the scope key, today's colours and the shared labels.
#include "app/schedule/model/week_board.h"

#include "app/base/preferences_store.h"
#include "app/base/sha256.h"
#include "app/schedule/model/course_colors.h"
#include "app/schedule/model/schedule_model_test_support.h"
#include "app/ui/text/calendar_labels.h"
#include "testing/coroutine_runner.h"
#include "testing/scoped_time_zone.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_test;
using zota::testing::runTask;

// The week of Monday 2026-03-09: Wednesday is a holiday, Sunday makes up Friday.
const QDate kBoardMonday(2026, 3, 9);

class HolidayAndMakeUpRule final : public CalendarDayRule {
 public:
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    if (date == QDate(2026, 3, 11)) return {std::nullopt, QStringLiteral("Spring Holiday")};
    if (date == QDate(2026, 3, 15)) return {5, QStringLiteral("补课日")};
    if (date == QDate(2026, 3, 13)) return {std::nullopt, QString()};  // no classes, no label
    return {date.dayOfWeek(), QString()};
  }
};

TimetableSnapshot boardTimetable() {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = QStringLiteral("2025-26 Sem B");
  timetable.courses = {
      course(QStringLiteral("COMP2001"), QStringLiteral("Data Structures"),
             {meeting(5, 540, 590, QStringLiteral("LT-1")), meeting(3, 840, 890, QStringLiteral("LT-2"))},
             QStringLiteral("L01")),
      course(QStringLiteral("MATH1010"), QStringLiteral("Calculus"), {meeting(1, 600, 650)}, QStringLiteral("L02")),
  };
  return timetable;
}

QStringList placed(const QList<ScheduleBoardEntry>& entries) {
  QStringList out;
  for (const ScheduleBoardEntry& entry : entries) {
    out << QStringLiteral("%1 %2 %3").arg(entry.meeting.weekday).arg(entry.course.name, entry.meeting.dayLabel);
  }
  return out;
}

TEST(WeekBoardTest, MeetingsFollowTheDayRuleAndFixedEntriesIgnoreIt) {
  const TimetableSnapshot timetable = boardTimetable();
  HolidayAndMakeUpRule rule;
  FixedScheduleEntry gym = plainEntry(QStringLiteral("gym"), 3, 1140, 1200);
  gym.title = QStringLiteral("  Gym  ");
  gym.location = QStringLiteral(" Sports Hall ");
  FixedScheduleEntry otherWeek = plainEntry(QStringLiteral("once"), 2, 600, 660);
  otherWeek.repeatType = TaCourseRepeatType::singleWeek;
  otherWeek.weekStart = kBoardMonday.addDays(7);
  const WeekBoardSources sources{&timetable, {gym, otherWeek}, {}, &rule, true};

  const WeekBoardData board = buildWeekBoardData(sources, lightAppThemeTokens(), kBoardMonday);
  // Friday holds no classes here, so its meeting shows only on the make-up Sunday; the holiday Wednesday
  // drops the timetable meeting but keeps the fixed entry.
  EXPECT_EQ(placed(board.entries), (QStringList{QStringLiteral("1 Calculus "), QStringLiteral("3 Gym Wed"),
                                                QStringLiteral("7 Data Structures Sun（补Fri）")}));
  EXPECT_EQ(board.holidayLabels, (QMap<int, QString>{{3, QStringLiteral("Spring Holiday")}}));
  const ScheduleBoardEntry& madeUp = board.entries[2];
  EXPECT_EQ(madeUp.meeting.startMinutes, 540);
  EXPECT_EQ(madeUp.meeting.room, QStringLiteral("LT-1"));
  EXPECT_EQ(madeUp.color, board.colors.value(QStringLiteral("COMP2001")));

  const ScheduleBoardEntry& fixed = board.entries[1];
  ASSERT_TRUE(fixed.fixedEntry);
  EXPECT_EQ(fixed.course.code, QStringLiteral("schedule:gym"));
  EXPECT_EQ(fixed.course.section, QStringLiteral("日程"));
  EXPECT_EQ(fixed.course.rooms, QStringList{QStringLiteral("Sports Hall")});
  EXPECT_EQ(fixed.meeting.startLabel, QStringLiteral("19:00"));
  EXPECT_EQ(fixed.color, board.colors.value(QStringLiteral("ta:gym")));
  EXPECT_EQ(board.entriesByWeekday.size(), 7);
  EXPECT_EQ(board.entriesByWeekday[7].size(), 1);
  EXPECT_TRUE(board.entriesByWeekday[5].isEmpty());
}

TEST(WeekBoardTest, AnOrdinaryFridayAndItsMakeUpSundayBothShowTheMeeting) {
  const TimetableSnapshot timetable = boardTimetable();
  class MakeUpOnly final : public CalendarDayRule {
   public:
    CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
      return {date.dayOfWeek() == 7 ? 5 : date.dayOfWeek(), QString()};
    }
  } rule;
  const QList<ScheduleBoardEntry> entries =
      buildWeekBoardEntries({&timetable, {}, {}, &rule, true}, {}, lightAppThemeTokens(), kBoardMonday);
  EXPECT_EQ(placed(entries), (QStringList{QStringLiteral("1 Calculus "), QStringLiteral("3 Data Structures "),
                                          QStringLiteral("5 Data Structures "),
                                          QStringLiteral("7 Data Structures Sun（补Fri）")}));
  // Without a colour map every key falls back to its hash colour.
  EXPECT_EQ(entries[0].color, paletteColorForHash(QStringLiteral("MATH1010"), lightAppThemeTokens()));
}

TEST(WeekBoardTest, TaEntriesShowOnlyWhenLinkedAndWearTheCourseColour) {
  const TimetableSnapshot timetable = boardTimetable();
  const FixedScheduleEntry linked = taEntry(timetable, timetable.courses[0], 2);
  FixedScheduleEntry unlinked = linked;
  unlinked.id = QStringLiteral("ta-2");
  unlinked.courseKey = QStringLiteral("no-such-course");
  FixedScheduleEntry otherSemester = linked;
  otherSemester.id = QStringLiteral("ta-3");
  otherSemester.semesterId = QStringLiteral("2024-25 Sem A");

  const WeekBoardData board =
      buildWeekBoardData({&timetable, {linked, unlinked, otherSemester}, {}, nullptr, true}, lightAppThemeTokens(), kBoardMonday);
  QList<ScheduleBoardEntry> ta;
  for (const ScheduleBoardEntry& entry : board.entries) {
    if (entry.fixedEntry) ta << entry;
  }
  ASSERT_EQ(ta.size(), 1);
  EXPECT_EQ(ta[0].fixedEntry->id, QStringLiteral("ta-1"));
  EXPECT_EQ(ta[0].course.code, QStringLiteral("COMP2001"));
  EXPECT_EQ(ta[0].course.name, QStringLiteral("TA"));
  EXPECT_EQ(ta[0].course.teacher, QStringLiteral("TA"));
  EXPECT_EQ(ta[0].color, board.colors.value(QStringLiteral("COMP2001")));
  // TA keys take no palette slot of their own.
  EXPECT_FALSE(board.colors.contains(QStringLiteral("ta:ta-1")));

  // Without a timetable no TA entry links.
  const QList<ScheduleBoardEntry> bare =
      buildWeekBoardEntries({nullptr, {linked}, {}, nullptr, true}, {}, lightAppThemeTokens(), kBoardMonday);
  EXPECT_TRUE(bare.isEmpty());
}

LernioActivityItem dueItem(const char* name, const char* iso) { return timelineItem(QString::fromLatin1(name), {}, at(iso), false); }

TEST(WeekBoardTest, HourRowsGrowForEarlyMeetingsAndShownLateDeadlines) {
  struct Case {
    const char* name;
    QList<TimetableCourseMeeting> meetings;
    QList<LernioActivityItem> deadlines;
    bool showDeadlines;
    QStringList before;  // rows ahead of the base table
    QStringList after;   // rows after it
  };
  const QList<LernioActivityItem> lateDue{dueItem("late", "2026-03-10T15:59:00Z")};  // Tue 23:59 campus
  const QList<Case> cases = {
      {"nothing", {}, {}, true, {}, {}},
      {"7:30 meeting", {meeting(2, 450, 560)}, {}, true, {QStringLiteral("7:00 - 8:00")}, {}},
      {"6:10 meeting", {meeting(2, 370, 560)}, {}, true, {QStringLiteral("6:00 - 7:00"), QStringLiteral("7:00 - 8:00")}, {}},
      {"22:30 meeting end", {meeting(4, 1260, 1350)}, {}, true, {}, {QStringLiteral("22:00 - 23:00")}},
      {"23:59 deadline shown", {}, lateDue, true, {}, {QStringLiteral("22:00 - 23:00"), QStringLiteral("23:00 - 24:00")}},
      {"23:59 deadline hidden", {}, lateDue, false, {}, {}},
      {"early deadline never extends before 8:00", {}, {dueItem("early", "2026-03-09T22:30:00Z")}, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<FixedScheduleEntry> entries;
    for (const TimetableCourseMeeting& m : c.meetings) {
      FixedScheduleEntry e = plainEntry(QStringLiteral("e%1").arg(entries.size()), m.weekday, m.startMinutes, m.endMinutes);
      entries << e;
    }
    const WeekBoardData board =
        buildWeekBoardData({nullptr, entries, c.deadlines, nullptr, c.showDeadlines}, lightAppThemeTokens(), kBoardMonday);
    const QList<SchedulePeriodRow>& base = scheduleBasePeriods();
    ASSERT_EQ(board.rows.size(), base.size() + c.before.size() + c.after.size());
    QStringList before;
    QStringList after;
    for (qsizetype i = 0; i < c.before.size(); ++i) before << board.rows[i].label;
    for (qsizetype i = 0; i < c.after.size(); ++i) after << board.rows[c.before.size() + base.size() + i].label;
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
    for (qsizetype i = 0; i + 1 < board.rows.size(); ++i) {
      EXPECT_EQ(board.rows[i].endMinutes, board.rows[i + 1].startMinutes);
      EXPECT_EQ(board.rows[i].endMinutes - board.rows[i].startMinutes, 60);
    }
  }
  EXPECT_EQ(scheduleBasePeriods().size(), 14);
  EXPECT_EQ(scheduleBasePeriods().front(), (SchedulePeriodRow{QStringLiteral("8:00 - 8:50"), 480, 540}));
  EXPECT_EQ(scheduleBasePeriods().back(), (SchedulePeriodRow{QStringLiteral("21:00 - 21:50"), 1260, 1320}));
}

TEST(WeekBoardTest, DeadlinesBelongToTheirCampusWeekAndDay) {
  // The machine's zone five hours behind UTC, so a local-zone reading would move the dates.
  testing::ScopedTimeZone zone("America/New_York");
  const QList<LernioActivityItem> timeline{
      dueItem("next-week", "2026-03-15T16:00:00Z"),      // next Monday 00:00 campus: out
      dueItem("sunday-late", "2026-03-15T15:59:59Z"),    // Sunday 23:59:59 campus: in
      dueItem("monday-0030", "2026-03-08T16:30:00Z"),    // Monday 00:30 campus; Sunday in New York
      timelineItem(QStringLiteral("no-due"), {}, std::nullopt, false),
      dueItem("last-week", "2026-03-08T15:59:00Z"),
  };
  const WeekBoardData board = buildWeekBoardData({nullptr, {}, timeline, nullptr, true}, lightAppThemeTokens(), kBoardMonday);
  QStringList names;
  for (const LernioActivityItem& item : board.deadlines) names << item.name;
  EXPECT_EQ(names, (QStringList{QStringLiteral("monday-0030"), QStringLiteral("sunday-late")}));
  ASSERT_EQ(board.deadlinesByWeekday[1].size(), 1);
  EXPECT_EQ(board.deadlinesByWeekday[1][0].name, QStringLiteral("monday-0030"));
  EXPECT_EQ(board.deadlinesByWeekday[7].size(), 1);
  EXPECT_EQ(deadlineDueLabel(board.deadlines[0], AppText::chinese()), QStringLiteral("3月9日 00:30"));
  EXPECT_EQ(deadlineDueLabel(board.deadlines[0], AppText(AppLocale{QStringLiteral("en"), {}, {}})), QStringLiteral("Mar 9, 00:30"));
}

TEST(WeekBoardTest, ExamsOfTheWeekByDay) {
  TimetableSnapshot timetable;
  ExamTimetableEntry before{QStringLiteral("A"), {}, QDate(2026, 3, 8), 540, 660, {}, {}, {}};
  ExamTimetableEntry monday{QStringLiteral("B"), QStringLiteral("Bio"), QDate(2026, 3, 9), 540, 660, {}, {}, {}};
  ExamTimetableEntry sunday{QStringLiteral("C"), {}, QDate(2026, 3, 15), 1080, 1200, {}, {}, {}};
  ExamTimetableEntry after{QStringLiteral("D"), {}, QDate(2026, 3, 16), 540, 660, {}, {}, {}};
  timetable.exams = {before, monday, sunday, after};
  const WeekBoardData board = buildWeekBoardData({&timetable, {}, {}, nullptr, true}, lightAppThemeTokens(), kBoardMonday);
  EXPECT_EQ(board.exams, (QList<ExamTimetableEntry>{monday, sunday}));
  EXPECT_EQ(board.examsByWeekday[1], QList<ExamTimetableEntry>{monday});
  EXPECT_EQ(board.examsByWeekday[7], QList<ExamTimetableEntry>{sunday});
  EXPECT_TRUE(board.examsByWeekday[3].isEmpty());
  EXPECT_EQ(examDisplayTitle(monday), QStringLiteral("Bio"));
  EXPECT_EQ(examDisplayTitle(sunday), QStringLiteral("C"));
  EXPECT_EQ(examTimeRange(sunday), QStringLiteral("18:00-20:00"));
  EXPECT_TRUE(weekExams(nullptr, kBoardMonday).isEmpty());
}

TEST(WeekBoardTest, ScopeKeyHashesTheNormalisedAccount) {
  EXPECT_EQ(timetableScopeKey(std::nullopt), QStringLiteral("signed-out"));
  EXPECT_EQ(timetableScopeKey(QStringLiteral("   ")), QStringLiteral("signed-out"));
  EXPECT_EQ(timetableScopeKey(QStringLiteral(" Chan.TaiMan ")), sha256Hex(QByteArrayLiteral("chan.taiman")));
}

TEST(WeekBoardTest, TodayColoursFollowTheAppearanceSettings) {
  const std::optional<TodayAccentColors> unscoped = todayAccentColors(nullptr, false);
  ASSERT_TRUE(unscoped);
  EXPECT_EQ(unscoped->accent, QColor(0x075EA8));
  EXPECT_EQ(unscoped->tint.rgb(), QColor(0xE4F2FF).rgb());
  EXPECT_NEAR(unscoped->tint.alphaF(), 0.9, 0.01);

  QTemporaryDir dir;
  PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
  AppearanceSettings settings(preferences, nullptr);
  runTask(settings.setTodayAccent(ScheduleTodayAccent::violet));
  const std::optional<TodayAccentColors> dark = todayAccentColors(&settings, true);
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->accent, QColor(0xC2A3FF));
  EXPECT_EQ(dark->tint.rgb(), QColor(0x2B2042).rgb());
  EXPECT_NEAR(dark->tint.alphaF(), 0.82, 0.01);
  runTask(settings.setTodayHighlightEnabled(false));
  EXPECT_FALSE(todayAccentColors(&settings, true));
  EXPECT_FALSE(todayAccentColors(&settings, false));
}

TEST(WeekBoardTest, FocusMatchesCourseThenMeetingOnItsCampusWeekday) {
  ScheduleBoardEntry entry;
  entry.course = course(QStringLiteral("COMP2001"), QStringLiteral("Data Structures"));
  entry.meeting = meeting(2, 540, 590);
  const Instant tuesdayCampus = at("2026-03-09T17:00:00Z");  // Tue 01:00 campus, Monday in UTC
  struct Case {
    const char* name;
    std::optional<CourseFocusRequest> focus;
    bool focused;
  };
  const QList<Case> cases = {
      {"none", std::nullopt, false},
      {"code and meeting", CourseFocusRequest{QStringLiteral("COMP2001"), {}, 2, 540, 590, tuesdayCampus}, true},
      {"other code", CourseFocusRequest{QStringLiteral("COMP9999"), QStringLiteral("Data Structures"), 2, 540, 590, tuesdayCampus}, false},
      {"name when no code", CourseFocusRequest{{}, QStringLiteral("Data Structures"), 2, 540, 590, tuesdayCampus}, true},
      {"other end", CourseFocusRequest{QStringLiteral("COMP2001"), {}, 2, 540, 600, tuesdayCampus}, false},
      {"other weekday", CourseFocusRequest{QStringLiteral("COMP2001"), {}, 2, 540, 590, at("2026-03-09T15:00:00Z")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isFocusedCourseEntry(c.focus, entry), c.focused);
  }
}

TEST(WeekBoardTest, DeadlineColourAndUndatedLabels) {
  const AppThemeTokens tokens = lightAppThemeTokens();
  LernioActivityItem item = timelineItem(QStringLiteral("Essay"), QStringLiteral("ENGL1001"), std::nullopt, true);
  EXPECT_EQ(deadlineColor(item, tokens), tokens.dangerForeground);
  item.overdue = false;
  const QColor open = deadlineColor(item, tokens);
  EXPECT_NEAR(open.redF(), tokens.dangerForeground.redF() + (tokens.warningForeground.redF() - tokens.dangerForeground.redF()) * 0.18, 0.005);
  EXPECT_NEAR(open.greenF(), tokens.dangerForeground.greenF() + (tokens.warningForeground.greenF() - tokens.dangerForeground.greenF()) * 0.18, 0.005);

  const AppText zh = AppText::chinese();
  item.formattedTime = QStringLiteral("<span>Friday, 13 March</span>");
  EXPECT_EQ(deadlineDueLabel(item, zh), QStringLiteral("Friday, 13 March"));
  item.formattedTime.clear();
  EXPECT_EQ(deadlineDueLabel(item, zh), QStringLiteral("ENGL1001"));
  item.courseName.clear();
  EXPECT_EQ(deadlineDueLabel(item, zh), QStringLiteral("无时间信息"));
}

TEST(WeekBoardTest, ClockAndDayLabels) {
  struct Case {
    QString got;
    QString want;
  };
  const QList<Case> cases = {
      {formatMinutesOfDay(545), QStringLiteral("9:05")},    {formatMinutesOfDay(-5), QStringLiteral("0:00")},
      {formatMinutesOfDay(1440), QStringLiteral("24:00")},  {formatPaddedMinutes(545), QStringLiteral("09:05")},
      {formatPaddedMinutes(-1), QStringLiteral("00:00")},   {monthDaySlash(QDate(2026, 3, 2)), QStringLiteral("3/2")},
      {englishWeekdayShort(7), QStringLiteral("Sun")},      {englishWeekdayShort(8), QString()},
      {chineseWeekdayShort(2), QStringLiteral("周二")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  FixedScheduleEntry ta = plainEntry(QStringLiteral("x"), 1, 540, 630);
  ta.kind = FixedScheduleKind::ta;
  EXPECT_EQ(fixedEntryTitle(ta), QStringLiteral("TA"));
  EXPECT_EQ(fixedEntryTimeRange(ta), QStringLiteral("9:00-10:30"));
}

}  // namespace
}  // namespace zota
