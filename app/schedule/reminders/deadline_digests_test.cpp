// The deadline policy's normalisation and the digests planned from it. Every planning table runs in two
// zones, one with daylight saving (New York) and one without (Shanghai); rows are written in local clock
// times, so both zones must give the same local result; the times a notification shows are campus times.
#include "app/schedule/reminders/deadline_digests.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(DeadlineReminderPolicyTest, NormalisesEveryField) {
  struct Row {
    const char* name;
    DeadlineReminderPolicy given;
    DeadlineReminderPolicy expected;
  };
  using enum DeadlineReminderMode;
  const Row rows[] = {
      {"leads filtered, deduplicated, largest first",
       {fixed, 3, {20, 3000, 120, 120, 600, 45}, 0, 360},
       {fixed, 3, {600, 120, 45}, 0, 360}},
      {"only three leads kept", {fixed, 3, {30, 60, 90, 2880}, 0, 360}, {fixed, 3, {2880, 90, 60}, 0, 360}},
      {"every lead invalid", {fixed, 3, {29, 2881, -1}, 0, 360}, {fixed, 3, {1440, 480, 120}, 0, 360}},
      {"no leads", {smart, 3, {}, 0, 360}, {smart, 3, {1440, 480, 120}, 0, 360}},
      {"count 0", {smart, 0, {120}, 0, 360}, {smart, 1, {120}, 0, 360}},
      {"count 7", {smart, 7, {120}, 0, 360}, {smart, 3, {120}, 0, 360}},
      {"22:00 to 22:00", {smart, 3, {120}, 1320, 1320}, {smart, 3, {120}, 1320, 240}},
      {"23:30 to 23:30", {smart, 3, {120}, 1410, 1410}, {smart, 3, {120}, 1410, 330}},
      {"clamped then equal", {smart, 3, {120}, 5000, 1439}, {smart, 3, {120}, 1439, 359}},
      {"out of range", {smart, 3, {120}, -5, 2000}, {smart, 3, {120}, 0, 1439}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(normalizeDeadlineReminderPolicy(row.given), row.expected) << row.name;
  }
}

TEST(DeadlineReminderPolicyTest, LeadsByModeAndCount) {
  using enum DeadlineReminderMode;
  EXPECT_EQ(reminderLeadMinutes({smart, 1, {45}, 0, 360}), QList<int>({120}));
  EXPECT_EQ(reminderLeadMinutes({smart, 2, {45}, 0, 360}), QList<int>({1440, 120}));
  EXPECT_EQ(reminderLeadMinutes({smart, 3, {45}, 0, 360}), QList<int>({1440, 480, 120}));
  EXPECT_EQ(reminderLeadMinutes({smart, 0, {45}, 0, 360}), QList<int>({1440, 480, 120}));
  EXPECT_EQ(reminderLeadMinutes({fixed, 1, {45, 600}, 0, 360}), QList<int>({45, 600}));
  EXPECT_FALSE(isValidLeadMinutes(29));
  EXPECT_TRUE(isValidLeadMinutes(30));
  EXPECT_TRUE(isValidLeadMinutes(2880));
  EXPECT_FALSE(isValidLeadMinutes(2881));
}

TEST(DeadlineReminderTextTest, RemainingTimeAndHash) {
  EXPECT_EQ(formatRemainingTime(10min), QStringLiteral("10 分钟"));
  EXPECT_EQ(formatRemainingTime(24h), QStringLiteral("24 小时"));
  EXPECT_EQ(formatRemainingTime(90min + 59s), QStringLiteral("1 小时 30 分钟"));
  EXPECT_EQ(formatRemainingTime(59s), QStringLiteral("0 分钟"));
  EXPECT_EQ(hashReminderText(QStringLiteral("abc")), 96354);
  // Reduced at every step: a long text stays inside 29 bits.
  EXPECT_LT(hashReminderText(QString(10'000, QChar(0xFFFF))), 1 << 29);
}

class DeadlineDigestTest : public ::testing::TestWithParam<const char*> {
 protected:
  QTimeZone zone{QByteArray(GetParam())};

  Instant local(int month, int day, int hour, int minute = 0) const {
    const QDateTime at(QDate(2026, month, day), QTime(hour, minute), zone);
    EXPECT_TRUE(at.isValid());
    return fromEpochMilliseconds(at.toMSecsSinceEpoch());
  }
  QString clock(Instant instant) const {
    return QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(instant), zone).toString(QStringLiteral("MM-dd HH:mm"));
  }
  // What a notification shows: campus time, whatever the zone the plan runs in.
  static QString campus(Instant instant, const char* format) {
    return QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(instant), QTimeZone(8 * 3600)).toString(QString::fromLatin1(format));
  }
  QString dueLine(int month, int day, int hour) const {
    return QStringLiteral("截止时间 北京时间 ") + campus(local(month, day, hour), "MM-dd HH:mm");
  }
  QString digestLine(int month, int day, int hour, const QString& name) const {
    return QStringLiteral("北京时间 ") + campus(local(month, day, hour), "HH:mm") + u' ' + name;
  }
  QStringList clocks(const QList<ReminderNotification>& notifications) const {
    QStringList result;
    for (const ReminderNotification& n : notifications) result.append(clock(n.time));
    return result;
  }
};

LernioActivityItem item(qint64 id, QString name, std::optional<Instant> due, QString course = QStringLiteral("操作系统")) {
  LernioActivityItem result;
  result.id = id;
  result.name = std::move(name);
  result.courseName = std::move(course);
  result.courseId = 7;
  result.instance = 100 + id;
  result.actionUrl = QStringLiteral("https://lernio.test/mod/assign/view.php?id=%1").arg(id);
  result.dueAt = due;
  return result;
}

DeadlineReminderPolicy smartPolicy(int count, int quietStart, int quietEnd) {
  return {DeadlineReminderMode::smart, count, {1440, 480, 120}, quietStart, quietEnd};
}

DeadlineReminderPolicy fixedPolicy(QList<int> leads, int quietStart, int quietEnd) {
  return {DeadlineReminderMode::fixed, 3, std::move(leads), quietStart, quietEnd};
}

TEST_P(DeadlineDigestTest, QuietWindowsAndSmartShift) {
  const DeadlineReminderPolicy overnight = smartPolicy(3, 23 * 60, 7 * 60);
  const auto window = quietWindowContaining(local(5, 13, 2), overnight, zone);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->start, local(5, 12, 23));
  EXPECT_EQ(window->end, local(5, 13, 7));
  EXPECT_TRUE(quietWindowContaining(local(5, 12, 23), overnight, zone)) << "start included";
  EXPECT_FALSE(quietWindowContaining(local(5, 13, 7), overnight, zone)) << "end excluded";
  EXPECT_FALSE(quietWindowContaining(local(5, 12, 22, 59), overnight, zone));
  // Near the due time the hour after the end counts, both ends included.
  EXPECT_EQ(quietWindowNearDue(local(5, 13, 8), overnight, zone), window);
  EXPECT_FALSE(quietWindowNearDue(local(5, 13, 8, 1), overnight, zone));

  struct Row {
    int hour, minute, expectedHour, expectedMinute;
  };
  const Row shifts[] = {
      {22, 15, 21, 0},  // inside the two hours before 23:00
      {20, 30, 20, 30},
      {21, 0, 21, 0},   // exactly two hours before: not strictly inside
      {23, 0, 23, 0},   // the next start is tomorrow's
      {22, 59, 21, 0},
  };
  for (const Row& row : shifts) {
    EXPECT_EQ(clock(smartShiftBeforeQuietHours(local(5, 12, row.hour, row.minute), overnight, zone)),
              clock(local(5, 12, row.expectedHour, row.expectedMinute)))
        << row.hour << ":" << row.minute;
  }
}

TEST_P(DeadlineDigestTest, SmartPlanMovesTheNightReminderBeforeQuietHours) {
  const Instant now = local(5, 12, 9);
  const LernioActivityItem lab = item(1, QStringLiteral(" 实验报告 "), local(5, 13, 10));
  const auto digests = buildDeadlineDigests(now, zone, {lab}, smartPolicy(3, 23 * 60, 7 * 60));
  ASSERT_EQ(clocks(digests), QStringList({"05-12 10:00", "05-12 22:50", "05-13 08:00"}));
  EXPECT_EQ(digests[0].title, QStringLiteral("实验报告"));
  EXPECT_EQ(digests[0].body, QStringLiteral("操作系统 · 距截止还有 24 小时\n") + dueLine(5, 13, 10));
  EXPECT_EQ(digests[1].body, QStringLiteral("操作系统 · 距截止还有 11 小时 10 分钟\n") + dueLine(5, 13, 10));
  EXPECT_EQ(digests[2].body, QStringLiteral("操作系统 · 距截止还有 2 小时\n") + dueLine(5, 13, 10));
  EXPECT_EQ(digests[1].link, lab.actionUrl);
  EXPECT_EQ(digests[1].id, singleDigestId(lab, digests[1].time));
  // Another deadline reminded at 22:50 joins it in one digest.
  const LernioActivityItem quiz = item(2, QStringLiteral("小测"), local(5, 13, 1));
  const auto joined = buildDeadlineDigests(now, zone, {lab, quiz}, smartPolicy(3, 23 * 60, 7 * 60));
  // The quiz's 480-minute lead lands at 17:00, its 120-minute one at 23:00, in the quiet hours.
  ASSERT_EQ(clocks(joined), QStringList({"05-12 10:00", "05-12 17:00", "05-12 22:50", "05-13 08:00"}));
  EXPECT_EQ(joined[2].title, QStringLiteral("免打扰前：2 项 DDL"));
  EXPECT_EQ(joined[2].body, digestLine(5, 13, 1, QStringLiteral("小测")) + u'\n' + digestLine(5, 13, 10, QStringLiteral("实验报告")));
  EXPECT_EQ(joined[2].link, QStringLiteral("zotaqx://lernio"));
  EXPECT_EQ(joined[2].id, groupedDigestId(joined[2].time, {deadlineItemKey(quiz), deadlineItemKey(lab)}));
}

TEST_P(DeadlineDigestTest, DeadlineJustAfterQuietHoursGetsAnEveningReminder) {
  const int quietStart = 0, quietEnd = 6 * 60;
  const Instant due = local(5, 13, 6, 30);
  const LernioActivityItem early = item(3, QStringLiteral("早交作业"), due);
  struct Row {
    const char* name;
    Instant now;
    QList<int> leads;
    QStringList expected;
  };
  const Row rows[] = {
      // The lead already lands in the quiet hours and is moved to 23:50: nothing to add.
      {"lead gives 23:50", local(5, 12, 9), {120}, {"05-12 23:50"}},
      // Every lead produced a reminder: the latest (06:00) gives way to the evening one.
      {"replaces the latest", local(5, 11, 0), {2880, 30}, {"05-11 06:30", "05-12 23:50"}},
      // The 1440 lead lies in the past, so there is room: the evening reminder is appended.
      {"appended", local(5, 12, 20), {1440, 30}, {"05-12 23:50", "05-13 06:00"}},
      // The evening is already past: nothing added.
      {"evening past", local(5, 13, 1), {30}, {"05-13 06:00"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clocks(buildDeadlineDigests(row.now, zone, {early}, fixedPolicy(row.leads, quietStart, quietEnd))),
              row.expected)
        << row.name;
  }
}

TEST_P(DeadlineDigestTest, CloseRemindersCollapseIntoTheLatest) {
  const Instant due = local(5, 12, 18);
  const auto digests = buildDeadlineDigests(local(5, 12, 9), zone, {item(4, QStringLiteral("论文"), due)},
                                            fixedPolicy({150, 120, 90}, 0, 360));
  ASSERT_EQ(clocks(digests), QStringList({"05-12 16:30"}));
  EXPECT_EQ(digests[0].body, QStringLiteral("操作系统 · 距截止还有 1 小时 30 分钟\n") + dueLine(5, 12, 18));
  // Two hours apart is not close.
  EXPECT_EQ(clocks(buildDeadlineDigests(local(5, 12, 9), zone, {item(4, QStringLiteral("论文"), due)},
                                        fixedPolicy({240, 120}, 0, 360))),
            QStringList({"05-12 14:00", "05-12 16:00"}));
}

TEST_P(DeadlineDigestTest, FiveDeadlinesBeforeQuietHoursMakeOneDigest) {
  QList<LernioActivityItem> items;
  for (int hour = 5; hour >= 1; --hour) {  // given latest first: the digest lists them by due time
    items.append(item(10 + hour, QStringLiteral("作业%1").arg(hour), local(5, 13, hour)));
  }
  items.append(items[2]);  // the same deadline twice counts once
  const auto digests = buildDeadlineDigests(local(5, 12, 9), zone, items, smartPolicy(1, 23 * 60, 7 * 60));
  ASSERT_EQ(digests.size(), 1);
  EXPECT_EQ(clock(digests[0].time), QStringLiteral("05-12 22:50"));
  EXPECT_EQ(digests[0].title, QStringLiteral("免打扰前：5 项 DDL"));
  EXPECT_EQ(digests[0].body, digestLine(5, 13, 1, QStringLiteral("作业1")) + u'\n' + digestLine(5, 13, 2, QStringLiteral("作业2")) +
                                 u'\n' + digestLine(5, 13, 3, QStringLiteral("作业3")) + QStringLiteral("\n另有 2 项"));
  EXPECT_EQ(digests[0].id & kReminderKindMask, 0);
}

TEST_P(DeadlineDigestTest, PastAndDuelessItemsGiveNothingAndIdsAreStable) {
  const Instant now = local(5, 12, 9);
  const DeadlineReminderPolicy policy = smartPolicy(3, 0, 360);
  EXPECT_TRUE(buildDeadlineDigests(now, zone,
                                   {item(1, QStringLiteral("已过"), now - 1min), item(2, QStringLiteral("正好"), now),
                                    item(3, QStringLiteral("无截止"), std::nullopt)},
                                   policy)
                  .isEmpty());
  // A later run still planning the same reminder gives it the same id.
  const LernioActivityItem later = item(4, QStringLiteral("期末"), local(5, 15, 12));
  const auto first = buildDeadlineDigests(now, zone, {later}, policy);
  const auto second = buildDeadlineDigests(local(5, 14, 13), zone, {later}, policy);
  ASSERT_EQ(first.size(), 3);
  ASSERT_EQ(second.size(), 2);
  EXPECT_EQ(first[1], second[0]);
  EXPECT_EQ(first[2], second[1]);
  EXPECT_NE(first[1].id, first[2].id);
}

TEST_P(DeadlineDigestTest, OddInputIsPlannedNotRefused) {
  const Instant now = local(5, 12, 9);
  // 500 deadlines in one minute before quiet hours: one digest.
  QList<LernioActivityItem> crowd;
  for (int i = 0; i < 500; ++i) crowd.append(item(1000 + i, QStringLiteral("任务%1").arg(i), local(5, 13, 0, 30)));
  const auto crowded = buildDeadlineDigests(now, zone, crowd, smartPolicy(3, 0, 360));
  ASSERT_FALSE(crowded.isEmpty());
  EXPECT_TRUE(crowded.last().body.endsWith(QStringLiteral("另有 497 项")));

  // A name of 10,000 characters is kept whole; an empty one gets the fixed title and platform name.
  const QString longName(10'000, QChar(u'长'));
  const auto named = buildDeadlineDigests(
      now, zone, {item(1, longName, local(5, 13, 12)), item(2, QStringLiteral("  "), local(5, 14, 12), QString())},
      fixedPolicy({120}, 0, 360));
  ASSERT_EQ(named.size(), 2);
  EXPECT_EQ(named[0].title, longName);
  EXPECT_EQ(named[1].title, QStringLiteral("DDL 即将截止"));
  EXPECT_TRUE(named[1].body.startsWith(QStringLiteral("Lernio · ")));

  // Policies the caller did not normalise: a whole day quiet, an empty lead list.
  const LernioActivityItem one = item(5, QStringLiteral("报告"), local(5, 14, 12));
  const auto allQuiet = buildDeadlineDigests(now, zone, {one}, smartPolicy(3, 1410, 1410));
  for (const ReminderNotification& n : allQuiet) EXPECT_GT(n.time, now);
  EXPECT_TRUE(buildDeadlineDigests(now, zone, {one}, fixedPolicy({}, 0, 360)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Zones, DeadlineDigestTest, ::testing::Values("Asia/Shanghai", "America/New_York"),
                         [](const auto& info) {
                           return std::string(info.param == std::string("Asia/Shanghai") ? "Shanghai" : "NewYork");
                         });

// Daylight saving in New York: windows are built from local dates and clock times, so a night over the
// change is an hour shorter or longer, and a clock time the zone skips moves forward by the gap.
TEST(DeadlineDigestDaylightSavingTest, WindowsFollowLocalClockTimes) {
  const QTimeZone zone("America/New_York");
  const auto local = [&](int month, int day, int hour, int minute = 0) {
    return fromEpochMilliseconds(QDateTime(QDate(2026, month, day), QTime(hour, minute), zone).toMSecsSinceEpoch());
  };
  const DeadlineReminderPolicy night = fixedPolicy({120}, 60, 300);  // 01:00 to 05:00
  const auto spring = quietWindowContaining(local(3, 8, 4), night, zone);
  ASSERT_TRUE(spring);
  EXPECT_EQ(spring->end - spring->start, 3h);
  // 01:00 comes twice on the autumn night; the window from midnight is an hour longer.
  const auto autumn = quietWindowContaining(local(11, 1, 4), fixedPolicy({120}, 0, 300), zone);
  ASSERT_TRUE(autumn);
  EXPECT_EQ(autumn->end - autumn->start, 6h);

  // The reminder two hours (elapsed) before 04:30 on the spring night lies in the window: 00:50 local.
  const auto digests =
      buildDeadlineDigests(local(3, 7, 12), zone, {item(1, QStringLiteral("春"), local(3, 8, 4, 30))}, night);
  ASSERT_EQ(digests.size(), 1);
  EXPECT_EQ(digests[0].time, local(3, 8, 0, 50));

  // Quiet from 02:30, a time the spring change skips: the window starts at 03:30 daylight time.
  const DeadlineReminderPolicy gap = fixedPolicy({120}, 150, 360);
  const auto skipped = quietWindowContaining(local(3, 8, 4), gap, zone);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->start, local(3, 8, 3, 30));
  EXPECT_FALSE(quietWindowContaining(local(3, 8, 3, 10), gap, zone));
  // Across the change a day later is the next date at the same clock time, not 24 hours.
  const DeadlineReminderPolicy evening = fixedPolicy({120}, 22 * 60, 4 * 60);
  const auto over = quietWindowContaining(local(3, 8, 3), evening, zone);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->start, local(3, 7, 22));
  EXPECT_EQ(over->end, local(3, 8, 4));
  EXPECT_EQ(over->end - over->start, 5h);
}

}  // namespace
}  // namespace zota
