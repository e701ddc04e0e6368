#include "app/core/home/home_summaries.h"

#include "app/base/iso_time.h"
#include "app/schedule/model/course_colors.h"
#include "testing/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace zota {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Wednesday 4 March 2026 on the campus clock.
const QDate kWednesday(2026, 3, 4);

Instant campusAt(QDate date, int hour, int minute = 0) { return campusInstantOf(date, hours(hour) + minutes(minute)); }

// A semester from 2 March to 26 June 2026 with a holiday and a make-up day; counts what it is asked.
class TestDayRule : public CalendarDayRule {
 public:
  QDate firstDay{2026, 3, 2};
  QDate lastDay{2026, 6, 26};
  QSet<QDate> holidays;
  QHash<QDate, int> makeUpDays;
  mutable QHash<QDate, int> asked;

  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    ++asked[date];
    if (date < firstDay || date > lastDay || holidays.contains(date)) return {};
    if (makeUpDays.contains(date)) return {makeUpDays.value(date), QStringLiteral("调课")};
    return {date.dayOfWeek(), {}};
  }
};

TimetableCourse course(QString code, QString name, int weekday, int start, int end, QString room = "B-201") {
  TimetableCourse result;
  result.code = std::move(code);
  result.name = std::move(name);
  TimetableCourseMeeting meeting;
  meeting.weekday = weekday;
  meeting.startMinutes = start;
  meeting.endMinutes = end;
  meeting.room = std::move(room);
  result.meetings << meeting;
  return result;
}

TimetableSnapshot timetableOf(QList<TimetableCourse> courses) {
  TimetableSnapshot timetable;
  timetable.courses = std::move(courses);
  return timetable;
}

struct CourseCase {
  const char* name;
  QList<TimetableCourse> courses;
  Instant now;
  std::optional<QDate> classDate;  // none: no class found
  HomeCoursePhase status = HomeCoursePhase::future;
  QString label;
};

TEST(NextCourseTest, FindsTheNextClassAndLabelsIt) {
  TestDayRule rule;
  rule.holidays = {QDate(2026, 3, 16)};             // a Monday
  rule.makeUpDays = {{QDate(2026, 3, 7), 3}};       // Saturday keeps Wednesday's classes
  const TimetableCourse morning = course("COMP1001", "程序设计", 3, 8 * 60, 9 * 60 + 50);
  const TimetableCourse monday = course("MATH2001", "线性代数", 1, 10 * 60, 11 * 60 + 50);
  const TimetableCourse noon = course("PHYS1002", "大学物理", 3, 12 * 60, 13 * 60);
  const std::vector<CourseCase> cases = {
      {"in progress at 09:00", {morning}, campusAt(kWednesday, 9), kWednesday, HomeCoursePhase::inProgress, "正在上课"},
      // At its end today's class is over: the make-up Saturday holds Wednesday's classes.
      {"over at 09:50", {morning}, campusAt(kWednesday, 9, 50), QDate(2026, 3, 7), HomeCoursePhase::future, "周六"},
      {"starts in 30 min", {noon}, campusAt(kWednesday, 11, 30), kWednesday, HomeCoursePhase::within30Minutes,
       "30 分钟后"},
      {"starts in 31 min", {noon}, campusAt(kWednesday, 11, 29), kWednesday, HomeCoursePhase::laterToday, "今天稍后"},
      {"starts in 10 s", {noon}, campusAt(kWednesday, 12) - seconds(10), kWednesday,
       HomeCoursePhase::within30Minutes, "1 分钟后"},
      {"a Monday class seen on Sunday", {monday}, campusAt(QDate(2026, 3, 8), 20), QDate(2026, 3, 9),
       HomeCoursePhase::future, "明天"},
      {"a Monday class seen on Friday", {monday}, campusAt(QDate(2026, 3, 6), 20), QDate(2026, 3, 9),
       HomeCoursePhase::future, "周一"},
      // Monday 16 March is a holiday: the Monday after it.
      {"skips the holiday", {monday}, campusAt(QDate(2026, 3, 13), 9), QDate(2026, 3, 23), HomeCoursePhase::future,
       "周一"},
      {"outside teaching", {monday}, campusAt(QDate(2026, 7, 1), 9), std::nullopt},
      {"end not after start", {course("X", "空课", 3, 600, 600)}, campusAt(kWednesday, 8), std::nullopt},
      // Of several courses the earliest start wins.
      {"earliest wins", {noon, morning, monday}, campusAt(kWednesday, 7), kWednesday,
       HomeCoursePhase::laterToday, "今天稍后"},
  };
  for (const CourseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TimetableSnapshot timetable = timetableOf(c.courses);
    const std::optional<NextCourseEntry> entry = findNextCourse(&timetable, c.now, rule);
    ASSERT_EQ(entry.has_value(), c.classDate.has_value());
    if (!entry) continue;
    EXPECT_EQ(campusDateOf(entry->start), *c.classDate);
    EXPECT_EQ(entry->status, c.status);
    EXPECT_EQ(courseRelativeLabel(*entry, c.now), c.label);
  }
  EXPECT_FALSE(findNextCourse(nullptr, campusAt(kWednesday, 9), rule));
}

TEST(NextCourseTest, AsksTheDayRuleOncePerDate) {
  TestDayRule rule;
  QList<TimetableCourse> courses;
  for (int i = 0; i < 12; ++i) courses << course(QString("C%1").arg(i), "课程", 1 + i % 7, 8 * 60, 9 * 60);
  const TimetableSnapshot timetable = timetableOf(courses);
  // Outside the term nothing matches, so every meeting walks all 371 days.
  ASSERT_FALSE(findNextCourse(&timetable, campusAt(QDate(2027, 1, 10), 9), rule));
  EXPECT_EQ(rule.asked.size(), 371);
  for (auto it = rule.asked.cbegin(); it != rule.asked.cend(); ++it) EXPECT_EQ(it.value(), 1) << it.key().toString().toStdString();
}

TEST(NextCourseTest, CardContents) {
  TestDayRule rule;
  const AppThemeTokens& tokens = lightAppThemeTokens();
  const TimetableSnapshot timetable = timetableOf({course("COMP1001", "程序设计", 3, 8 * 60, 9 * 60 + 50, "")});
  const Instant now = campusAt(kWednesday, 9);
  const std::optional<NextCourseEntry> entry = findNextCourse(&timetable, now, rule);
  ASSERT_TRUE(entry);
  const HomeSummaryCardContent shown = buildNextCourseCard({entry, &timetable, false, std::nullopt, true}, now, tokens);
  EXPECT_EQ(shown.key, "home-next-course-card");
  EXPECT_EQ(shown.eyebrow, "下一节课");
  EXPECT_EQ(shown.headline, "程序设计");
  EXPECT_EQ(shown.detail, "教室待确认");
  EXPECT_EQ(shown.status, "正在上课");
  EXPECT_EQ(shown.timeText, "08:00 - 09:50");
  EXPECT_EQ(shown.tone, ZotaStatusKind::success);
  EXPECT_EQ(shown.icon, char32_t(0xE080));
  EXPECT_EQ(shown.iconWeight, LucideWeight::w500);
  EXPECT_EQ(shown.accent, courseColor(entry->course, timetable, tokens));
  EXPECT_EQ(shown.hint, "在课表中定位并打开课程详情");

  struct EmptyCase {
    bool loading;
    std::optional<QString> error;
    bool signedIn;
    QString headline, detail, status;
  };
  const EmptyCase empties[] = {
      {true, std::nullopt, true, "正在同步课表…", "--", "同步中"},
      {false, QStringLiteral("MIS 暂时不可用"), true, "课表暂时无法读取", "同步失败", "下一门课"},
      {false, std::nullopt, false, "登录后查看下一门课", "--", "下一门课"},
  };
  const std::optional<NextCourseEntry> none;
  for (const EmptyCase& c : empties) {
    SCOPED_TRACE(c.headline.toStdString());
    const HomeSummaryCardContent card = buildNextCourseCard({none, nullptr, c.loading, c.error, c.signedIn}, now, tokens);
    EXPECT_EQ(card.headline, c.headline);
    EXPECT_EQ(card.detail, c.detail);
    EXPECT_EQ(card.status, c.status);
    EXPECT_EQ(card.timeText, "--:--");
    EXPECT_EQ(card.tone, ZotaStatusKind::neutral);
    EXPECT_EQ(card.icon, char32_t(0xE05F));
    EXPECT_FALSE(card.accent);
    EXPECT_EQ(card.hint, "打开完整课表");
  }
  // With the cached timetable beside a failed sync, no next class is a fact it knows.
  const std::optional<QString> failure = QStringLiteral("MIS 暂时不可用");
  EXPECT_EQ(buildNextCourseCard({none, &timetable, false, failure, true}, now, tokens).headline, "暂无后续课程");
  EXPECT_EQ(courseBadgeTone(HomeCoursePhase::within30Minutes), ZotaStatusKind::warning);
  EXPECT_EQ(courseBadgeTone(HomeCoursePhase::laterToday), ZotaStatusKind::info);
  EXPECT_EQ(courseBadgeTone(HomeCoursePhase::future), ZotaStatusKind::neutral);
}

TEST(NextCourseTest, CourseColoursFollowTheSortedKeysOfTheTimetable) {
  const AppThemeTokens& tokens = lightAppThemeTokens();
  const TimetableCourse b = course("MATH2001", "线性代数", 1, 600, 700);
  const TimetableCourse a = course("", "大学物理", 2, 600, 700);  // keyed by its name
  const TimetableSnapshot timetable = timetableOf({b, a, b});
  const QHash<QString, QColor> assigned = assignCourseColors({"MATH2001", "大学物理"}, {}, tokens);
  EXPECT_EQ(courseColor(b, timetable, tokens), assigned.value("MATH2001"));
  EXPECT_EQ(courseColor(a, timetable, tokens), assigned.value("大学物理"));
  EXPECT_EQ(courseColor(course("ART1", "美术", 1, 1, 2), timetable, tokens), paletteColorForHash(u"ART1", tokens));
}

LernioActivityItem itemDue(qint64 id, std::optional<Instant> due, bool overdue = false) {
  LernioActivityItem item;
  item.id = id;
  item.name = QStringLiteral("作业 %1").arg(id);
  item.dueAt = due;
  item.overdue = overdue;
  return item;
}

TEST(NextDeadlineTest, PicksTheDeadlineAndCountsDown) {
  const Instant now = campusAt(kWednesday, 10);
  struct Case {
    const char* name;
    QList<LernioActivityItem> items;
    qint64 shownId;
    HomeDeadlinePhase urgency;
    QString text;
    bool danger;
  };
  const std::vector<Case> cases = {
      {"2 h and 5 d", {itemDue(1, now + days(5)), itemDue(2, now + hours(2)), itemDue(9, std::nullopt)}, 2,
       HomeDeadlinePhase::within24Hours, "仅剩 2 小时", false},
      {"3 d 1 h", {itemDue(1, now + days(3) + hours(1))}, 1, HomeDeadlinePhase::future, "剩余 3 天", false},
      {"exactly 72 h", {itemDue(1, now + hours(72))}, 1, HomeDeadlinePhase::within3Days, "剩余 3 天", false},
      {"30 h", {itemDue(1, now + hours(30))}, 1, HomeDeadlinePhase::within3Days, "剩余 1 天", false},
      {"20 min", {itemDue(1, now + minutes(20) + seconds(30))}, 1, HomeDeadlinePhase::within1Hour, "仅剩 20 分钟",
       false},
      {"overdue by 2 d and by 5 h", {itemDue(1, now - days(2)), itemDue(2, now - hours(5))}, 2,
       HomeDeadlinePhase::overdue, "已逾期 5 小时", true},
      // Flagged by the platform before its due time: passed, but no delay to state.
      {"flagged overdue, due later", {itemDue(1, now + hours(3), true)}, 1, HomeDeadlinePhase::overdue, "已逾期", true},
      {"an open one beats a flagged one", {itemDue(1, now + hours(3), true), itemDue(2, now + days(4))}, 2,
       HomeDeadlinePhase::future, "剩余 4 天", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NextDeadlineEntry> entry = findNextDeadline(c.items, now);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->item.id, c.shownId);
    EXPECT_EQ(entry->urgency, c.urgency);
    EXPECT_EQ(deadlineCountdownText(*entry, now), c.text);
    const QColor expected = c.danger ? lightAppThemeTokens().dangerForeground : lightAppThemeTokens().primary;
    EXPECT_EQ(accentColorIfMatched(entry->item, lightAppThemeTokens(), now), expected);
  }
  EXPECT_FALSE(findNextDeadline({itemDue(1, std::nullopt), itemDue(2, std::nullopt, true)}, now));
  EXPECT_EQ(accentColorIfMatched(itemDue(2, std::nullopt, true), lightAppThemeTokens(), now),
            lightAppThemeTokens().dangerForeground);
}

TEST(NextDeadlineTest, CompactDurationsTruncateAndClamp) {
  EXPECT_EQ(compactDurationText(days(1)), "1 天");
  EXPECT_EQ(compactDurationText(days(1) - seconds(1)), "23 小时");
  EXPECT_EQ(compactDurationText(hours(1)), "1 小时");
  EXPECT_EQ(compactDurationText(minutes(59) + seconds(59)), "59 分钟");
  EXPECT_EQ(compactDurationText(seconds(5)), "1 分钟");
  EXPECT_EQ(compactDurationText(std::chrono::microseconds(0)), "1 分钟");
}

TEST(NextDeadlineTest, TheCardOfAnEntryIsTheTimelineCardAndOtherwiseTheEmptyOne) {
  // The due time is campus time on a machine in any zone.
  const testing::ScopedTimeZone newYork("America/New_York");
  const Instant now = campusAt(kWednesday, 10);
  const AppText chinese;
  const auto entry = findNextDeadline({itemDue(7, now + hours(2))}, now);
  auto card = buildNextDeadlineCard(entry, false, true, now, lightAppThemeTokens(), chinese);
  ASSERT_TRUE(std::holds_alternative<TimelineSummaryCard::Options>(card));
  const auto& options = std::get<TimelineSummaryCard::Options>(card);
  EXPECT_EQ(options.item.id, 7);
  EXPECT_EQ(options.statusText, "仅剩 2 小时");
  EXPECT_EQ(options.timeText,
            formatMonthDayTime(QDateTime(kWednesday, QTime(12, 0), campusTimeZone()), chinese));
  EXPECT_TRUE(options.showLernioLabel);
  EXPECT_EQ(options.hint, "打开作业详情和提交入口");

  struct EmptyCase {
    bool loading;
    bool signedIn;
    QString headline, status;
  };
  const EmptyCase empties[] = {
      {true, true, "正在同步 DDL…", "同步中"},
      {false, true, "暂无待办 DDL", "下一个 DDL"},
      {false, false, "登录后查看下一个 DDL", "下一个 DDL"},
  };
  for (const EmptyCase& c : empties) {
    auto empty = buildNextDeadlineCard(std::nullopt, c.loading, c.signedIn, now, lightAppThemeTokens(), chinese);
    ASSERT_TRUE(std::holds_alternative<HomeSummaryCardContent>(empty));
    const auto& content = std::get<HomeSummaryCardContent>(empty);
    EXPECT_EQ(content.key, "home-recent-task-card");
    EXPECT_EQ(content.headline, c.headline);
    EXPECT_EQ(content.status, c.status);
    EXPECT_EQ(content.eyebrow, "Lernio");
    EXPECT_EQ(content.icon, char32_t(0xE086));
  }
}

TEST(HomeDateLabelsTest, EnglishAndChineseForms) {
  const AppText english(AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")});
  const AppText british(AppLocale{QStringLiteral("en"), {}, QStringLiteral("GB")});
  const AppText chinese;
  const AppText traditional(AppLocale{QStringLiteral("zh"), QStringLiteral("Hant"), QStringLiteral("TW")});
  const QDateTime dueLocal(QDate(2026, 3, 5), QTime(23, 59));
  struct Case {
    const AppText* appText;
    QString dateLine, monthDay, monthDayTime, month, weekday;
  };
  const Case cases[] = {
      {&english, "Wednesday, March 4", "Mar 4", "Mar 5, 23:59", "MAR", "Wednesday"},
      {&british, "Wednesday, March 4", "Mar 4", "Mar 5, 23:59", "MAR", "Wednesday"},
      {&chinese, "3月4日 周三", "3月4日", "3月5日 23:59", "03", "周三"},
      {&traditional, "3月4日 周三", "3月4日", "3月5日 23:59", "03", "周三"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateLine.toStdString());
    EXPECT_EQ(homeDateLine(kWednesday, *c.appText), c.dateLine);
    EXPECT_EQ(formatMonthDay(kWednesday, *c.appText), c.monthDay);
    EXPECT_EQ(formatMonthDayTime(dueLocal, *c.appText), c.monthDayTime);
    EXPECT_EQ(homeMonthLabel(kWednesday, *c.appText), c.month);
    EXPECT_EQ(weekdayLabel(kWednesday, *c.appText), c.weekday);
  }
  EXPECT_EQ(homeMonthLabel(QDate(2026, 11, 1), chinese), "11");
  const QString week[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(chineseWeekdayLabel(QDate(2026, 3, 2).addDays(i)), week[i]);
}

}  // namespace
}  // namespace zota
