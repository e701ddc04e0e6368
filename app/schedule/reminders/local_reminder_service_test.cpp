// The reminder service against an in-memory platform and a fake clock: which ranges each operation cancels,
// the one-time id migration, the assistant reminder's bounds, the lock's order and the mends (a refused
// request skips only itself; a failed initialisation is tried again).
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/schedule/reminders/deadline_digests.h"
#include "app/schedule/reminders/local_reminder_service.h"
#include "app/schedule/reminders/reminder_test_support.h"
#include "app/ui/text/app_locale.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zota {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using zota::testing::MemoryHabits;
using zota::testing::RecordingNotificationPlatform;
using zota::testing::runTask;

const QDate kServiceMonday(2026, 5, 11);
Instant campusTimeOn(QDate date, int hour, int minute = 0) { return campusInstantOf(date, hours(hour) + minutes(minute)); }

constexpr int kOldDeadlineId = 5;
constexpr int kOldCourseId = kCourseReminderBit | 5;
constexpr int kOldAssistantId = kAssistantReminderBit | 5;

TimetableSnapshot wednesdayTimetable() {
  TimetableCourseMeeting meeting;
  meeting.weekday = 3;
  meeting.startMinutes = 600;
  meeting.endMinutes = 660;
  meeting.room = QStringLiteral("A101");
  TimetableCourse course;
  course.code = QStringLiteral("COMP1001");
  course.name = QStringLiteral("程序设计");
  course.meetings = {meeting};
  TimetableSnapshot timetable;
  timetable.courses = {course};
  return timetable;
}

FixedScheduleEntry thursdayEntry() {
  FixedScheduleEntry entry;
  entry.id = QStringLiteral("club");
  entry.title = QStringLiteral("社团");
  entry.weekday = 4;
  entry.startMinutes = 1140;
  entry.endMinutes = 1200;
  return entry;
}

LernioActivityItem deadlineDue(qint64 id, Instant due) {
  LernioActivityItem item;
  item.id = id;
  item.name = QStringLiteral("作业%1").arg(id);
  item.courseName = QStringLiteral("操作系统");
  item.courseId = 3;
  item.instance = id;
  item.actionUrl = QStringLiteral("https://lernio.test/mod/assign/view.php?id=%1").arg(id);
  item.dueAt = due;
  return item;
}

class ReminderServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preferences = std::make_unique<PreferencesStore>(scratch.filePath(QStringLiteral("preferences.json")));
    runTask(preferences->setBool(kTypedIdsMigratedKey, true));
    service = makeService();
  }

  std::unique_ptr<LocalReminderService> makeService(AccountHabitAccess* habits = nullptr) {
    LocalReminderService::Options options;
    options.platform = &platform;
    options.preferences = preferences.get();
    options.habits = habits;
    options.clock = &clock;
    options.localZoneName = [this] {
      if (zoneFails) throw std::runtime_error("time-zone lookup unavailable");
      return zoneName;
    };
    return std::make_unique<LocalReminderService>(std::move(options));
  }

  void holdPending(int id) {
    platform.hold({id, QStringLiteral("old"), {}, clock.now() + 24h, {}, {}});
  }
  QList<int> pendingIds() const { return platform.pending.keys(); }
  int pendingOfKind(ReminderKind kind) const {
    int count = 0;
    for (const int id : platform.pending.keys()) count += reminderKindOf(id) == kind;
    return count;
  }

  QTemporaryDir scratch;
  FakeClock clock{campusTimeOn(kServiceMonday, 8)};
  RecordingNotificationPlatform platform{clock};
  std::unique_ptr<PreferencesStore> preferences;
  QString zoneName = QStringLiteral("Asia/Shanghai");
  bool zoneFails = false;
  std::unique_ptr<LocalReminderService> service;
};

TEST_F(ReminderServiceTest, EachRebuildTouchesOnlyItsOwnRange) {
  const QList<LernioActivityItem> items{deadlineDue(1, clock.now() + 72h)};
  struct Row {
    const char* name;
    std::function<void()> act;
    QList<int> survivors;    // of the three held ids
    int newCourses, newDeadlines;
  };
  const Row rows[] = {
      {"course rebuild, switch off",
       [&] {
         runTask(service->settings().storeCourseRemindersEnabled(false));
         runTask(service->scheduleCourseReminders(wednesdayTimetable(), {thursdayEntry()}));
       },
       {kOldDeadlineId, kOldCourseId, kOldAssistantId}, 0, 0},
      {"course rebuild without a timetable",
       [&] { runTask(service->scheduleCourseReminders(std::nullopt, {thursdayEntry()})); },
       {kOldDeadlineId, kOldAssistantId}, 4, 0},
      {"course rebuild", [&] { runTask(service->scheduleCourseReminders(wednesdayTimetable(), {})); },
       {kOldDeadlineId, kOldAssistantId}, 4, 0},
      {"deadline rebuild", [&] { runTask(service->scheduleDeadlineReminders(items)); },
       {kOldCourseId, kOldAssistantId}, 0, 3},
      {"deadline rebuild, switch off",
       [&] {
         runTask(service->settings().storeDeadlineRemindersEnabled(false));
         runTask(service->runTimelineReminderSync(items));
       },
       {kOldDeadlineId, kOldCourseId, kOldAssistantId}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    runTask(preferences->remove(reminder_keys::courseEnabled));
    runTask(preferences->remove(reminder_keys::deadlineEnabled));
    platform.pending.clear();
    for (const int id : {kOldDeadlineId, kOldCourseId, kOldAssistantId}) holdPending(id);
    row.act();
    for (const int id : {kOldDeadlineId, kOldCourseId, kOldAssistantId}) {
      EXPECT_EQ(platform.pending.contains(id), row.survivors.contains(id)) << id;
    }
    EXPECT_EQ(pendingOfKind(ReminderKind::course), row.newCourses + row.survivors.contains(kOldCourseId));
    EXPECT_EQ(pendingOfKind(ReminderKind::deadline), row.newDeadlines + row.survivors.contains(kOldDeadlineId));
    EXPECT_EQ(pendingOfKind(ReminderKind::assistant), 1);
  }
}

TEST_F(ReminderServiceTest, RequestsCarryTheirChannelAndPayload) {
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  ASSERT_FALSE(platform.scheduled.isEmpty());
  const NotificationRequest& course = platform.scheduled.front();
  EXPECT_EQ(course.channel, reminder_channels::course());
  EXPECT_EQ(course.payload, QStringLiteral("zotaqx://schedule"));
  EXPECT_EQ(course.time, campusTimeOn(kServiceMonday.addDays(2), 9, 45));
  ASSERT_TRUE(platform.settings);
  EXPECT_EQ(platform.settings->applicationName, QStringLiteral("ZOTA.QX"));
  EXPECT_EQ(platform.settings->applicationUserModelId, QStringLiteral("ZOTAQX.VorlaZOTA"));

  runTask(service->scheduleDeadlineReminders({deadlineDue(1, clock.now() + 72h)}));
  EXPECT_EQ(platform.scheduled.last().channel, reminder_channels::deadline());
  EXPECT_EQ(platform.scheduled.last().payload, QStringLiteral("https://lernio.test/mod/assign/view.php?id=1"));
}

TEST_F(ReminderServiceTest, FirstRunCancelsUntypedIdsOnce) {
  runTask(preferences->remove(kTypedIdsMigratedKey));
  for (const int id : {kOldDeadlineId, kOldCourseId, kOldAssistantId, 17}) holdPending(id);
  runTask(service->scheduleDeadlineReminders({}));
  EXPECT_EQ(pendingIds(), QList<int>({kOldAssistantId}));
  EXPECT_EQ(preferences->readBool(kTypedIdsMigratedKey), true);
  // Once done, a deadline rebuild leaves course reminders alone again.
  holdPending(kOldCourseId);
  runTask(service->scheduleDeadlineReminders({}));
  EXPECT_TRUE(platform.pending.contains(kOldCourseId));
}

TEST_F(ReminderServiceTest, AssistantReminderBounds) {
  const Instant now = clock.now();
  struct Row {
    const char* name;
    Instant time;
    std::optional<QString> result;
  };
  const Row rows[] = {
      {"30 s", now + 30s, QStringLiteral("提醒时间必须至少晚于现在 1 分钟。")},
      {"exactly 1 min", now + 60s, QStringLiteral("提醒时间必须至少晚于现在 1 分钟。")},
      {"1 min 1 s", now + 61s, std::nullopt},
      {"exactly 366 d", now + 366 * 24h, std::nullopt},
      {"366 d 1 s", now + 366 * 24h + 1s, QStringLiteral("提醒时间不能超过未来 366 天。")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(runTask(service->scheduleAssistantReminder(QStringLiteral("带上学生证"), row.time, QStringLiteral("考试"))),
              row.result)
        << row.name;
  }
  EXPECT_EQ(platform.pending.size(), 2);
  const int id = reminderNotificationId(QStringLiteral("考试"), now + 61s);
  ASSERT_TRUE(platform.pending.contains(id));
  EXPECT_EQ(platform.pending[id].payload, QStringLiteral("assistant-reminder:%1").arg(id));
  EXPECT_EQ(platform.pending[id].channel, reminder_channels::assistant());

  // The same title and time again, even with another body: the same id, one pending reminder.
  EXPECT_EQ(runTask(service->scheduleAssistantReminder(QStringLiteral("另一段"), now + 61s, QStringLiteral("考试"))),
            std::nullopt);
  EXPECT_EQ(platform.pending.size(), 2);
  EXPECT_EQ(platform.pending[id].body, QStringLiteral("另一段"));
}

TEST_F(ReminderServiceTest, AnAssistantReminderOfAnEndedSessionIsTakenBack) {
  const Instant time = clock.now() + 2h;
  const int id = reminderNotificationId(QStringLiteral("考试"), time);
  bool current = true;
  // The session ends while the request is on its way to the platform.
  platform.duringSchedule = [&] { current = false; };
  EXPECT_EQ(runTask(service->scheduleAssistantReminder(QStringLiteral("带上学生证"), time, QStringLiteral("考试"),
                                                       [&] { return current; })),
            QStringLiteral("登录状态已变化，请重新设置提醒。"));
  EXPECT_FALSE(platform.pending.contains(id));
  EXPECT_EQ(platform.cancelled, QList<int>({id}));

  platform.duringSchedule = nullptr;
  current = true;
  EXPECT_EQ(runTask(service->scheduleAssistantReminder(QStringLiteral("带上学生证"), time, QStringLiteral("考试"),
                                                       [&] { return current; })),
            std::nullopt);
  EXPECT_TRUE(platform.pending.contains(id)) << "a session still current keeps it";
}

TEST_F(ReminderServiceTest, AMeetingAlreadyRemindedIsNotScheduledAgain) {
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  const QList<int> first = pendingIds();
  ASSERT_FALSE(first.isEmpty());
  // The first Wednesday's reminder was shown; a shorter lead puts its time back in the future.
  const int shownId = platform.scheduled.front().id;
  platform.delivered = {shownId};
  runTask(preferences->setInt(QStringLiteral("course_reminders.lead_minutes"), 5));
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  EXPECT_FALSE(platform.pending.contains(shownId));
  EXPECT_EQ(platform.pending.size(), first.size() - 1) << "the other weeks' meetings stay";
}

TEST_F(ReminderServiceTest, LateDeadlineRemindersMergeIntoOneInTheAppLanguage) {
  QList<NotificationRequest> late;
  for (int i = 1; i <= 5; ++i) {
    late.append({i, QStringLiteral("作业%1").arg(i), QStringLiteral("操作系统"), clock.now() - minutes(10 * i), {},
                 reminder_channels::deadline()});
  }
  const NotificationRequest chinese = mergedLateDeadlineReminders(late, AppText::chinese());
  EXPECT_EQ(chinese.title, QStringLiteral("错过的 DDL 提醒：5 项"));
  EXPECT_EQ(chinese.body, QStringLiteral("作业1\n作业2\n作业3\n另有 2 项"));
  EXPECT_EQ(chinese.channel, reminder_channels::deadline());
  const NotificationRequest english = mergedLateDeadlineReminders(late.mid(0, 2), AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  EXPECT_EQ(english.title, QStringLiteral("Missed deadline reminders: 2"));
  EXPECT_EQ(english.body, QStringLiteral("作业1\n作业2"));
}

TEST_F(ReminderServiceTest, ARefusedRequestSkipsOnlyItself) {
  QList<LernioActivityItem> items;
  for (int i = 1; i <= 5; ++i) items.append(deadlineDue(i, clock.now() + hours(3 + 24 * i)));
  const DeadlineReminderPolicy onlyOne{DeadlineReminderMode::smart, 1, {120}, 0, 360};
  runTask(service->settings().storeDeadlineReminderPolicy(onlyOne));
  const auto planned = buildDeadlineDigests(clock.now(), QTimeZone("Asia/Shanghai"), items, onlyOne);
  ASSERT_EQ(planned.size(), 5);
  platform.refuseAsPast.insert(planned.front().id);
  runTask(service->scheduleDeadlineReminders(items));
  EXPECT_EQ(platform.scheduled.size(), 4);
  EXPECT_FALSE(platform.pending.contains(planned.front().id));
  EXPECT_TRUE(platform.pending.contains(planned.back().id));
}

TEST_F(ReminderServiceTest, FailedInitialisationIsTriedAgain) {
  platform.initializeFailures = 1;
  EXPECT_THROW(runTask(service->scheduleCourseReminders(wednesdayTimetable(), {})), std::runtime_error);
  EXPECT_TRUE(platform.scheduled.isEmpty());
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  EXPECT_EQ(platform.scheduled.size(), 4);
  EXPECT_EQ(platform.initializeCalls, 2);
  // Once it succeeded it is not run again.
  runTask(service->scheduleDeadlineReminders({}));
  EXPECT_EQ(platform.initializeCalls, 2);
}

TEST_F(ReminderServiceTest, SignOutTurnsBothSwitchesOffAndCancelsEverything) {
  for (const int id : {kOldDeadlineId, kOldCourseId, kOldAssistantId}) holdPending(id);
  runTask(service->shutDownForSignOut());
  EXPECT_TRUE(platform.pending.isEmpty());
  EXPECT_EQ(platform.cancelAllCalls, 1);
  EXPECT_FALSE(service->settings().readCourseRemindersEnabled());
  EXPECT_FALSE(service->settings().readDeadlineRemindersEnabled());
  // Signing in again (a new start with the same preferences) keeps them off: rebuilds schedule nothing.
  service = makeService();
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  runTask(service->scheduleDeadlineReminders({deadlineDue(1, clock.now() + 72h)}));
  EXPECT_TRUE(platform.scheduled.isEmpty());
  // Turning a switch on schedules nothing by itself; the next rebuild does.
  EXPECT_EQ(runTask(service->enableCourseReminders()), std::nullopt);
  EXPECT_TRUE(platform.scheduled.isEmpty());
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  EXPECT_EQ(platform.scheduled.size(), 4);
}

TEST_F(ReminderServiceTest, OperationsRunInCallOrderAndAFailureFreesTheNext) {
  platform.listGate = std::make_shared<detail::AsyncLatch>();
  holdPending(kOldCourseId);
  bool rebuilt = false, disabled = false;
  auto rebuild = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> running = service->scheduleCourseReminders(wednesdayTimetable(), {});
    co_await std::move(running);
    rebuilt = true;
  };
  auto disable = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> running = service->disableCourseReminders();
    co_await std::move(running);
    disabled = true;
  };
  QCoro::Task<void> first = rebuild();
  QCoro::Task<void> second = disable();
  // The rebuild waits for the platform's list; the switch change waits behind it, not yet stored.
  EXPECT_FALSE(zota::testing::waitUntil([&] { return disabled; }, 100ms));
  EXPECT_TRUE(service->settings().readCourseRemindersEnabled());
  platform.listGate->open();
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_TRUE(rebuilt);
  EXPECT_FALSE(service->settings().readCourseRemindersEnabled());
  EXPECT_EQ(pendingOfKind(ReminderKind::course), 0) << "the switch change ran after the rebuild";

  // A failing cancel fails its rebuild and frees the lock for the next operation.
  runTask(service->enableCourseReminders());
  holdPending(kOldCourseId);
  platform.failNextCancel = true;
  QCoro::Task<void> failing = service->scheduleCourseReminders(wednesdayTimetable(), {});
  QCoro::Task<void> next = service->scheduleCourseReminders(wednesdayTimetable(), {});
  EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
  runTask(std::move(next));
  EXPECT_EQ(pendingOfKind(ReminderKind::course), 4);
}

// The composition root can go while a rebuild waits (for the platform, or for a preferences write on its
// worker): every operation of the gone service then ends at its next step and reaches the platform no more.
TEST_F(ReminderServiceTest, OperationsOfAServiceThatWentStopAtTheirNextStep) {
  using Start = std::function<std::vector<QCoro::Task<void>>(LocalReminderService&)>;
  struct Row {
    const char* name;
    bool holdTheList;
    Start start;
  };
  const Row rows[] = {
      {"a course rebuild waiting for the platform's list, with two operations queued behind it", true,
       [](LocalReminderService& running) {
         std::vector<QCoro::Task<void>> tasks;
         tasks.push_back(running.scheduleCourseReminders(wednesdayTimetable(), {}));
         tasks.push_back(running.disableDeadlineReminders());
         tasks.push_back(running.cancelAllReminders());
         return tasks;
       }},
      {"a switch turned off, waiting for its preferences write", false,
       [](LocalReminderService& running) {
         std::vector<QCoro::Task<void>> tasks;
         tasks.push_back(running.disableCourseReminders());
         return tasks;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service = makeService();
    platform.pending.clear();
    platform.cancelled.clear();
    platform.scheduled.clear();
    platform.cancelAllCalls = 0;
    holdPending(kOldCourseId);
    holdPending(kOldDeadlineId);
    platform.listGate = row.holdTheList ? std::make_shared<detail::AsyncLatch>() : nullptr;
    std::vector<QCoro::Task<void>> tasks = row.start(*service);
    ASSERT_FALSE(tasks.front().isReady()) << "the first operation waits";
    service.reset();
    if (platform.listGate) platform.listGate->open();
    for (QCoro::Task<void>& task : tasks) EXPECT_THROW(runTask(std::move(task)), ReminderServiceClosed);
    EXPECT_TRUE(platform.cancelled.isEmpty());
    EXPECT_TRUE(platform.scheduled.isEmpty());
    EXPECT_EQ(platform.cancelAllCalls, 0);
    EXPECT_EQ(pendingIds(), (QList<int>{kOldDeadlineId, kOldCourseId}));
  }
}

TEST_F(ReminderServiceTest, LocalZoneFromTheLookup) {
  struct Row {
    const char* name;
    QString zone;
    bool fails;
    QByteArray expected;
  };
  const Row rows[] = {
      {"known zone", QStringLiteral("America/New_York"), false, "America/New_York"},
      {"unknown zone", QStringLiteral("Mars/Olympus_Mons"), false, "UTC"},
      {"lookup fails", QStringLiteral("America/New_York"), true, "UTC"},
      {"empty name", QString(), false, "UTC"},
  };
  for (const Row& row : rows) {
    zoneName = row.zone;
    zoneFails = row.fails;
    service = makeService();
    runTask(service->ensureReminderServiceReady());
    EXPECT_EQ(service->localZone().id(), row.expected) << row.name;
  }
  // Still at the right instants in UTC: the due line and the lead do not depend on the zone.
  platform.scheduled.clear();
  const Instant due = clock.now() + 80h;  // 08:00 UTC, clear of the quiet hours counted in UTC
  runTask(service->scheduleDeadlineReminders({deadlineDue(1, due)}));
  ASSERT_FALSE(platform.scheduled.isEmpty());
  EXPECT_EQ(platform.scheduled.back().time, due - 120min);
}

TEST_F(ReminderServiceTest, PolicyAndLeadComeFromTheHabits) {
  MemoryHabits habits;
  service = makeService(&habits);
  habits.values["course_reminders.lead_minutes"] = 30;
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  ASSERT_FALSE(platform.scheduled.isEmpty());
  EXPECT_EQ(platform.scheduled.front().time, campusTimeOn(kServiceMonday.addDays(2), 9, 30));

  // A stored policy of the wrong shape fails that rebuild; the next one, with a sound policy, runs.
  habits.values["deadline_reminders.policy"] =
      Json{{"mode", "fixed"}, {"count", "three"}, {"leads", {120}}, {"quietStart", 0}, {"quietEnd", 360}};
  const QList<LernioActivityItem> items{deadlineDue(1, clock.now() + 72h)};
  EXPECT_THROW(runTask(service->scheduleDeadlineReminders(items)), FormatError);
  habits.values["deadline_reminders.policy"] =
      Json{{"mode", "fixed"}, {"count", 1}, {"leads", {45}}, {"quietStart", 0}, {"quietEnd", 360}};
  platform.scheduled.clear();
  runTask(service->scheduleDeadlineReminders(items));
  ASSERT_EQ(platform.scheduled.size(), 1);
  EXPECT_EQ(platform.scheduled[0].time, *items[0].dueAt - 45min);
}

TEST_F(ReminderServiceTest, TextsAreShownInTheAppLanguage) {
  LocalReminderService::Options options;
  options.platform = &platform;
  options.preferences = preferences.get();
  options.clock = &clock;
  options.appText = [] { return AppText(AppLocale{QStringLiteral("en"), {}, {}}); };
  service = std::make_unique<LocalReminderService>(std::move(options));
  TimetableSnapshot bare = wednesdayTimetable();
  bare.courses[0].name.clear();
  bare.courses[0].code.clear();
  bare.courses[0].meetings[0].room.clear();
  runTask(service->scheduleCourseReminders(bare, {}));
  ASSERT_FALSE(platform.scheduled.isEmpty());
  EXPECT_EQ(platform.scheduled[0].title, QStringLiteral("Class starting soon"));
  EXPECT_EQ(platform.scheduled[0].body, QStringLiteral("Room to be announced · Beijing time 10:00\u201311:00"));
  // Every line of a body on its own.
  runTask(service->scheduleDeadlineReminders({deadlineDue(1, clock.now() + 80h)}));
  // The device's zone is UTC here: the due time is still told in campus time.
  EXPECT_EQ(platform.scheduled.last().body, QStringLiteral("操作系统 · 2 hours left\nDue Beijing time 05-14 16:00"));
  EXPECT_EQ(runTask(service->scheduleAssistantReminder({}, clock.now() + 30s, QStringLiteral("考试"))),
            QStringLiteral("提醒时间必须至少晚于现在 1 分钟。")) << "returned as written; the caller shows it";
}

TEST_F(ReminderServiceTest, ANewCampusDayRebuildsTheFourWeeks) {
  const auto latestPending = [&] {
    Instant latest = Instant::min();
    for (const NotificationRequest& request : platform.pending) latest = std::max(latest, request.time);
    return latest;
  };
  runTask(service->scheduleCourseReminders(wednesdayTimetable(), {}));
  const Instant lastBefore = latestPending();
  // Three weeks on, without a new timetable: the window has moved with the date.
  clock.advance(21 * 24h);
  runTask(service->rebuildCourseRemindersForToday());
  EXPECT_EQ(pendingOfKind(ReminderKind::course), 4);
  EXPECT_EQ(latestPending() - lastBefore, 21 * 24h);
}

}  // namespace
}  // namespace zota
