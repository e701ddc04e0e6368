// The desktop notification platform on a private session bus with a notification daemon that records
// Notify: what is shown, what is not, and what survives a restart, a missing daemon, a damaged file, a
// suspend (the wall clock jumps while the timers stand still) and a wake announced by logind.
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/schedule/reminders/desktop_notification_platform.h"
#include "app/schedule/reminders/local_reminder_service.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_notification_daemon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zota {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using zota::testing::FakeLogind;
using zota::testing::FakeNotificationDaemon;
using zota::testing::PrivateSessionBus;
using zota::testing::runTask;
using zota::testing::waitUntil;

const NotificationPlatformSettings kSettings{QStringLiteral("ZOTA.QX"), QStringLiteral("ZOTAQX.VorlaZOTA"),
                                             QStringLiteral("{6B3F0C52-8E1D-4E7A-9C41-2F5D7A9B3E10}")};

class DesktopNotificationBusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }

  std::unique_ptr<DesktopNotificationPlatform> makePlatform(
      Clock* withClock = nullptr, std::function<void(DesktopNotificationPlatform::Options&)> adjust = {}) {
    DesktopNotificationPlatform::Options options;
    options.scheduleFilePath = schedulePath();
    options.bus = bus.connect(QStringLiteral("platform"));
    options.sleepBus = bus.connect(QStringLiteral("platform-sleep"));
    options.clock = withClock;
    options.retryInterval = 50ms;
    options.wallClockCheckInterval = 50ms;
    options.mergeLate = [](const QList<NotificationRequest>& late) {
      return mergedLateDeadlineReminders(late, AppText::chinese());
    };
    if (adjust) adjust(options);
    return std::make_unique<DesktopNotificationPlatform>(std::move(options));
  }
  QStringList shownTitles(const FakeNotificationDaemon& daemon) const {
    QStringList titles;
    for (const auto& shown : daemon.notifications()) titles.append(shown.summary);
    return titles;
  }
  QString schedulePath() const { return scratch.filePath(QStringLiteral("data/local_notifications.json")); }

  static NotificationRequest request(int id, QString title, Instant time, QString body = QStringLiteral("A101 · 北京时间 08:00\u201309:50")) {
    return {id, std::move(title), std::move(body), time, QStringLiteral("zotaqx://schedule"),
            {QStringLiteral("course_reminders"), QStringLiteral("课程提醒"), QStringLiteral("即将开始的课程提醒")}};
  }
  // A course reminder whose class begins some minutes after it.
  static NotificationRequest courseReminder(int id, QString title, Instant time, minutes lead = 15min) {
    NotificationRequest reminder = request(kCourseReminderBit | id, std::move(title), time);
    reminder.staleAt = time + lead;
    return reminder;
  }
  static NotificationRequest deadlineReminder(int id, QString title, Instant time) {
    return {id, std::move(title), QStringLiteral("操作系统 · 距截止还有 2 小时"), time,
            QStringLiteral("https://lernio.test/mod/assign/view.php?id=1"), reminder_channels::deadline()};
  }

  QTemporaryDir scratch;
  PrivateSessionBus bus;
};

TEST_F(DesktopNotificationBusTest, DueRequestIsShownWithTitleAndBodyAndACancelledOneIsNot) {
  FakeNotificationDaemon daemon(bus);
  auto platform = makePlatform();
  runTask(platform->initialize(kSettings));
  const Instant now = systemClock().now();
  runTask(platform->schedule(request(1 << 29 | 7, QStringLiteral("程序设计"), now + 150ms)));
  runTask(platform->schedule(request(1 << 29 | 8, QStringLiteral("已取消"), now + 100ms)));
  runTask(platform->cancel(1 << 29 | 8));
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  // Give the cancelled one every chance to appear.
  waitUntil([] { return false; }, 300ms);
  ASSERT_EQ(daemon.notifications().size(), 1);
  const auto& shown = daemon.notifications().front();
  EXPECT_EQ(shown.applicationName, QStringLiteral("ZOTA.QX"));
  EXPECT_EQ(shown.summary, QStringLiteral("程序设计"));
  EXPECT_EQ(shown.body, QStringLiteral("A101 · 北京时间 08:00\u201309:50"));
  EXPECT_EQ(shown.expireTimeout, -1);
  EXPECT_TRUE(waitUntil([&] { return platform->pendingRequests().isEmpty(); }, 2s));
}

TEST_F(DesktopNotificationBusTest, PendingRequestsLiveInAPrivateFileAndARestartCatchesUp) {
  FakeClock clock(Instant(seconds(1'790'000'000)));
  {
    auto platform = makePlatform(&clock);
    runTask(platform->initialize(kSettings));
    runTask(platform->schedule(request(11, QStringLiteral("错过了一会"), clock.now() + 1h)));
    runTask(platform->schedule(request(12, QStringLiteral("错过太久"), clock.now() + 10min)));
    runTask(platform->schedule(request(13, QStringLiteral("还没到"), clock.now() + 5h)));
    EXPECT_THROW(runTask(platform->schedule(request(14, QStringLiteral("已过"), clock.now() - 1s))),
                 NotificationTimeError);
    // Scheduling the same id again replaces the request.
    runTask(platform->schedule(request(13, QStringLiteral("还没到"), clock.now() + 4h)));
    EXPECT_EQ(runTask(platform->pendingRequestIds()), QList<int>({12, 11, 13}));
  }  // the app closes
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(schedulePath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  FakeNotificationDaemon daemon(bus);
  clock.advance(90min);  // 11 is 30 min late, 12 is 80 min late
  auto platform = makePlatform(&clock);
  runTask(platform->initialize(kSettings));
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  waitUntil([] { return false; }, 200ms);
  ASSERT_EQ(daemon.notifications().size(), 1);
  EXPECT_EQ(daemon.notifications().front().summary, QStringLiteral("错过了一会"));
  EXPECT_TRUE(waitUntil([&] { return platform->pendingRequests().size() == 1; }, 2s));
  EXPECT_EQ(platform->pendingRequests().front().id, 13);
  EXPECT_EQ(platform->pendingRequests().front().time, Instant(seconds(1'790'000'000)) + 4h);
}

TEST_F(DesktopNotificationBusTest, WithoutADaemonTheRequestWaitsAndIsShownWhenOneAppears) {
  FakeClock clock(Instant(seconds(1'790'000'000)));
  FakeNotificationDaemon daemon(bus);
  daemon.leaveBus();
  auto platform = makePlatform(&clock);
  QStringList failures;
  QObject::connect(platform.get(), &DesktopNotificationPlatform::deliveryFailed,
                   [&](int, const QString& error) { failures.append(error); });
  runTask(platform->initialize(kSettings));
  runTask(platform->schedule(request(21, QStringLiteral("等守护进程"), clock.now() + 1min)));
  clock.advance(2min);
  platform->deliverDueRequests();
  waitUntil([] { return false; }, 200ms);
  EXPECT_TRUE(daemon.notifications().isEmpty());
  EXPECT_EQ(platform->pendingRequests().size(), 1) << "kept while nothing can show it";
  ASSERT_FALSE(failures.isEmpty());
  EXPECT_TRUE(failures.front().contains(QStringLiteral("org.freedesktop.Notifications"))) << failures.front().toStdString();

  ASSERT_TRUE(daemon.joinBus());
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  EXPECT_EQ(daemon.notifications().front().summary, QStringLiteral("等守护进程"));
  EXPECT_TRUE(waitUntil([&] { return platform->pendingRequests().isEmpty(); }, 2s));
}

TEST_F(DesktopNotificationBusTest, DamagedScheduleReadsAsEmptyAndIsWrittenAnew) {
  QDir().mkpath(QFileInfo(schedulePath()).absolutePath());
  for (const QByteArray& damaged :
       {QByteArray("{\"version\":1,\"requests\":[{\"id\":3,\"tit"), QByteArray("not json"),
        QByteArray("{\"version\":9,\"requests\":[]}"), QByteArray("{\"version\":1,\"requests\":[{\"id\":-4}]}")}) {
    QFile file(schedulePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();
    auto platform = makePlatform();
    EXPECT_TRUE(runTask(platform->pendingRequestIds()).isEmpty()) << damaged.constData();
    platform->waitForWrites();
    QFile rewritten(schedulePath());
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_EQ(rewritten.readAll(), QByteArray("{\"version\":1,\"requests\":[]}")) << damaged.constData();
  }
}

TEST_F(DesktopNotificationBusTest, LongTextsAreCutAndMarkupIsEscapedForADaemonThatReadsIt) {
  FakeNotificationDaemon daemon(bus, /*bodyMarkup=*/true);
  FakeClock clock(Instant(seconds(1'790'000'000)));
  auto platform = makePlatform(&clock);
  runTask(platform->initialize(kSettings));
  const QString longTitle(10'000, QChar(u'长'));
  runTask(platform->schedule(request(31, longTitle, clock.now() + 1min, QStringLiteral("C&C <实验>"))));
  clock.advance(1min);
  platform->deliverDueRequests();
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  const auto& shown = daemon.notifications().front();
  EXPECT_EQ(shown.summary.size(), DesktopNotificationPlatform::kMaximumTitleLength);
  EXPECT_TRUE(shown.summary.endsWith(QChar(0x2026)));
  EXPECT_EQ(shown.body, QStringLiteral("C&amp;C &lt;实验&gt;"));
  // A surrogate pair is never split.
  const QString emoji = QString(199, u'a') + QStringLiteral("\U0001F600") + QStringLiteral("tail");
  const QString cut = DesktopNotificationPlatform::cutForDesktop(emoji, 200);
  EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}

TEST_F(DesktopNotificationBusTest, AWallClockJumpPastARequestShowsItOnceAtTheJump) {
  FakeNotificationDaemon daemon(bus);
  FakeClock clock(Instant(seconds(1'790'000'000)));
  auto platform = makePlatform(&clock);
  runTask(platform->initialize(kSettings));
  const Instant evening = clock.now();
  // Lid closed at 23:00; the 07:45 reminder of the 08:00 class, and one for the day after.
  runTask(platform->schedule(courseReminder(1, QStringLiteral("程序设计"), evening + 8h + 45min)));
  runTask(platform->schedule(courseReminder(2, QStringLiteral("明天的课"), evening + 32h + 45min)));
  waitUntil([] { return false; }, 150ms);
  ASSERT_TRUE(daemon.notifications().isEmpty());
  // Opened at 07:40: the monotonic timers did not run while the machine slept. Then 07:46.
  clock.setNow(evening + 8h + 40min);
  waitUntil([] { return false; }, 150ms);
  EXPECT_TRUE(daemon.notifications().isEmpty()) << "not yet due";
  clock.setNow(evening + 8h + 46min);
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  waitUntil([] { return false; }, 300ms);  // every check and timer has had its chance to show it again
  EXPECT_EQ(shownTitles(daemon), QStringList({"程序设计"}));
  EXPECT_EQ(runTask(platform->pendingRequestIds()), QList<int>({kCourseReminderBit | 2}));
}

TEST_F(DesktopNotificationBusTest, LogindsWakeRearmsAtOnce) {
  FakeNotificationDaemon daemon(bus);
  FakeLogind logind(bus);
  ASSERT_TRUE(logind.isOnBus());
  FakeClock clock(Instant(seconds(1'790'000'000)));
  // No wall-clock check within the test: only the wake can bring the reminder.
  auto platform = makePlatform(&clock, [](auto& options) { options.wallClockCheckInterval = 1h; });
  runTask(platform->initialize(kSettings));
  runTask(platform->schedule(courseReminder(3, QStringLiteral("早八"), clock.now() + 8h)));
  waitUntil([] { return false; }, 150ms);  // the daemon's capabilities are known before the lid closes
  logind.prepareForSleep(true);
  clock.setNow(clock.now() + 8h + 1min);
  waitUntil([] { return false; }, 150ms);
  EXPECT_TRUE(daemon.notifications().isEmpty()) << "asleep";
  logind.prepareForSleep(false);
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  waitUntil([] { return false; }, 200ms);
  EXPECT_EQ(shownTitles(daemon), QStringList({"早八"}));
}

TEST_F(DesktopNotificationBusTest, LateDeliveriesDropBegunClassesAndMergeDeadlines) {
  FakeNotificationDaemon daemon(bus);
  FakeClock clock(Instant(seconds(1'790'000'000)));
  auto platform = makePlatform(&clock);
  runTask(platform->initialize(kSettings));
  const Instant start = clock.now();
  runTask(platform->schedule(courseReminder(1, QStringLiteral("已开始的课"), start + 30min)));  // class at +45 min
  runTask(platform->schedule(courseReminder(2, QStringLiteral("还没开始的课"), start + 60min)));  // class at +75 min
  runTask(platform->schedule(deadlineReminder(10, QStringLiteral("太久以前"), start + 5min)));
  runTask(platform->schedule(deadlineReminder(11, QStringLiteral("实验报告"), start + 20min)));
  runTask(platform->schedule(deadlineReminder(12, QStringLiteral("小测"), start + 40min)));
  runTask(platform->schedule(deadlineReminder(13, QStringLiteral("论文"), start + 66min)));
  runTask(platform->schedule(deadlineReminder(14, QStringLiteral("以后"), start + 3h)));
  // A suspend from start to start + 70 min.
  clock.setNow(start + 70min);
  ASSERT_TRUE(waitUntil([&] { return daemon.notifications().size() >= 2; }, 5s));
  waitUntil([] { return false; }, 300ms);
  // More than the grace late, or the class begun: dropped; the late deadlines: one notification.
  ASSERT_EQ(shownTitles(daemon), QStringList({"还没开始的课", "错过的 DDL 提醒：3 项"}));
  EXPECT_EQ(daemon.notifications().back().body, QStringLiteral("实验报告\n小测\n论文"));
  EXPECT_EQ(runTask(platform->pendingRequestIds()), QList<int>({14}));
  const QList<int> delivered = runTask(platform->deliveredRequestIds());
  EXPECT_EQ(delivered, QList<int>({11, 12, 13, kCourseReminderBit | 2})) << "dropped ones were never shown";

  // On time, one at a time: shown as scheduled, not merged.
  clock.setNow(start + 3h);
  ASSERT_TRUE(waitUntil([&] { return daemon.notifications().size() == 3; }, 5s));
  EXPECT_EQ(daemon.notifications().back().summary, QStringLiteral("以后"));
}

TEST_F(DesktopNotificationBusTest, DeliveredIdsAreKeptInTheFileForADay) {
  FakeNotificationDaemon daemon(bus);
  FakeClock clock(Instant(seconds(1'790'000'000)));
  {
    auto platform = makePlatform(&clock);
    runTask(platform->initialize(kSettings));
    runTask(platform->schedule(courseReminder(5, QStringLiteral("程序设计"), clock.now() + 1min)));
    clock.advance(1min);
    platform->deliverDueRequests();
    ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  }  // the app closes
  auto platform = makePlatform(&clock);
  EXPECT_EQ(runTask(platform->deliveredRequestIds()), QList<int>({kCourseReminderBit | 5}));
  EXPECT_TRUE(runTask(platform->pendingRequestIds()).isEmpty());
  clock.advance(24h + 1min);
  EXPECT_TRUE(runTask(platform->deliveredRequestIds()).isEmpty()) << "a day later it is forgotten";
}

TEST_F(DesktopNotificationBusTest, AFailedShowIsPendingAgainAndNotCountedDelivered) {
  FakeNotificationDaemon daemon(bus);
  FakeClock clock(Instant(seconds(1'790'000'000)));
  // One attempt only: no retry or wall-clock check within the test; the daemon's return brings the next.
  auto platform = makePlatform(&clock, [](auto& options) {
    options.retryInterval = 1h;
    options.wallClockCheckInterval = 1h;
  });
  int failures = 0;
  QObject::connect(platform.get(), &DesktopNotificationPlatform::deliveryFailed, [&](int, const QString&) { ++failures; });
  runTask(platform->initialize(kSettings));  // asks the daemon's capabilities
  waitUntil([] { return false; }, 150ms);
  runTask(platform->schedule(courseReminder(6, QStringLiteral("重试"), clock.now() + 1min)));
  daemon.leaveBus();  // gone after its capabilities were known: Notify itself fails
  clock.advance(1min);
  platform->deliverDueRequests();
  ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 5s));
  EXPECT_EQ(platform->pendingRequests().size(), 1);
  EXPECT_TRUE(runTask(platform->deliveredRequestIds()).isEmpty());
  ASSERT_TRUE(daemon.joinBus());
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 5s));
  EXPECT_EQ(runTask(platform->deliveredRequestIds()), QList<int>({kCourseReminderBit | 6}));
}

TEST_F(DesktopNotificationBusTest, AShorterLeadAfterTheReminderCameSchedulesNothingForThatMeeting) {
  FakeNotificationDaemon daemon(bus);
  const QDate monday(2026, 5, 11);
  FakeClock clock(campusInstantOf(monday, 8h));
  PreferencesStore preferences(scratch.filePath(QStringLiteral("preferences.json")));
  runTask(preferences.setBool(kTypedIdsMigratedKey, true));
  auto platform = makePlatform(&clock);
  LocalReminderService::Options options;
  options.platform = platform.get();
  options.preferences = &preferences;
  options.clock = &clock;
  LocalReminderService service(std::move(options));
  TimetableCourseMeeting meeting;
  meeting.weekday = 1;
  meeting.startMinutes = 9 * 60;
  meeting.endMinutes = 9 * 60 + 50;
  meeting.room = QStringLiteral("A101");
  TimetableCourse course;
  course.code = QStringLiteral("COMP1001");
  course.name = QStringLiteral("程序设计");
  course.meetings = {meeting};
  TimetableSnapshot timetable;
  timetable.courses = {course};

  runTask(service.scheduleCourseReminders(timetable, {}));
  const QList<NotificationRequest> weeks = platform->pendingRequests();
  ASSERT_EQ(weeks.size(), 4) << "four Mondays";
  EXPECT_EQ(weeks.front().time, campusInstantOf(monday, 8h + 45min));
  EXPECT_EQ(weeks.front().staleAt, campusInstantOf(monday, 9h)) << "no use once the class has begun";
  clock.advance(45min);
  platform->deliverDueRequests();
  ASSERT_TRUE(waitUntil([&] { return daemon.notifications().size() == 1; }, 5s));

  // Five minutes before class instead of fifteen: today's class was reminded already.
  runTask(preferences.setInt(QStringLiteral("course_reminders.lead_minutes"), 5));
  runTask(service.scheduleCourseReminders(timetable, {}));
  const QList<NotificationRequest> after = platform->pendingRequests();
  ASSERT_EQ(after.size(), 3);
  EXPECT_EQ(after.front().time, campusInstantOf(monday.addDays(7), 8h + 55min));
  clock.advance(11min);
  platform->deliverDueRequests();
  waitUntil([] { return false; }, 200ms);
  EXPECT_EQ(daemon.notifications().size(), 1);
}

}  // namespace
}  // namespace zota
