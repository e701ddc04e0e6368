// The settings rows' reminder state over the real reminder service, an in-memory platform and real
// preferences: what a load shows, the switches (refused, failing, busy, outlived by their page) and the
// saves (normalised value kept, rebuilt only while switched on, refused habit writes).
#include "app/base/preferences_store.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/schedule/reminders/reminder_test_support.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using zota::testing::MemoryHabits;
using zota::testing::RecordingNotificationPlatform;
using zota::testing::runTask;

class ReminderSettingsStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preferences = std::make_unique<PreferencesStore>(scratch.filePath(QStringLiteral("preferences.json")));
    runTask(preferences->setBool(kTypedIdsMigratedKey, true));
    LocalReminderService::Options options;
    options.platform = &platform;
    options.preferences = preferences.get();
    options.habits = &habits;
    options.clock = &clock;
    options.localZoneName = [] { return QStringLiteral("Asia/Shanghai"); };
    service = std::make_unique<LocalReminderService>(std::move(options));
    state = makeState();
  }

  std::unique_ptr<ReminderSettingsState> makeState() {
    ReminderSettingsState::SessionHooks hooks;
    hooks.deadlineSwitch = [this](bool on) { sessionDeadlineSwitch = on; };
    hooks.rebuildDeadlines = [this] { ++deadlineRebuilds; };
    hooks.rebuildCourses = [this] { ++courseRebuilds; };
    hooks.rescheduleHeldCourses = [this] { ++heldCourseReschedules; };
    auto made = std::make_unique<ReminderSettingsState>(*service, std::move(hooks));
    QObject::connect(made.get(), &ReminderSettingsState::changed, [this] { ++notified; });
    return made;
  }

  QTemporaryDir scratch;
  FakeClock clock;
  RecordingNotificationPlatform platform{clock};
  MemoryHabits habits;
  std::unique_ptr<PreferencesStore> preferences;
  std::unique_ptr<LocalReminderService> service;
  std::unique_ptr<ReminderSettingsState> state;
  std::optional<bool> sessionDeadlineSwitch;
  int deadlineRebuilds = 0, courseRebuilds = 0, heldCourseReschedules = 0, notified = 0;
};

TEST_F(ReminderSettingsStateTest, LoadsShowTheStoredValuesAndAnUnreadablePolicyAsOff) {
  EXPECT_TRUE(state->deadlineLoading());
  EXPECT_TRUE(state->courseLoading());
  EXPECT_FALSE(state->deadlineEnabled());

  runTask(service->settings().storeCourseLeadMinutes(45));
  DeadlineReminderPolicy fixed;
  fixed.mode = DeadlineReminderMode::fixed;
  fixed.leadMinutes = {90, 1440};
  fixed.quietStartMinutes = 23 * 60;
  fixed.quietEndMinutes = 7 * 60;
  const DeadlineReminderPolicy stored = runTask(service->settings().storeDeadlineReminderPolicy(fixed));
  state->loadDeadlineReminderSettings();
  state->loadCourseReminderSettings();
  EXPECT_FALSE(state->deadlineLoading());
  EXPECT_FALSE(state->courseLoading());
  EXPECT_TRUE(state->deadlineEnabled());
  EXPECT_EQ(state->deadlinePolicy(), stored);
  EXPECT_EQ(state->deadlinePolicy().leadMinutes, (QList<int>{1440, 90}));
  EXPECT_EQ(state->courseLeadMinutes(), 45);
  EXPECT_EQ(sessionDeadlineSwitch, true) << "the session's timeline sync must follow the stored switch";
  EXPECT_EQ(heldCourseReschedules, 1);
  EXPECT_EQ(notified, 2);

  // A habit policy whose members have the wrong types cannot be read: the switch shows off.
  habits.values["deadline_reminders.policy"] = Json{{"mode", 7}, {"count", "two"}, {"lead_minutes", "x"}};
  state->loadDeadlineReminderSettings();
  EXPECT_FALSE(state->deadlineEnabled());
  EXPECT_EQ(sessionDeadlineSwitch, false);
  EXPECT_EQ(state->deadlinePolicy(), stored) << "the last policy read stays shown";
}

TEST_F(ReminderSettingsStateTest, SwitchingOnEnablesThenRebuildsAndAFailureReadsOff) {
  runTask(service->settings().storeDeadlineRemindersEnabled(false));
  runTask(service->settings().storeCourseRemindersEnabled(false));
  state->loadDeadlineReminderSettings();
  state->loadCourseReminderSettings();

  // The platform cannot start: the switch goes back off with the kind's own text, nothing is stored.
  platform.initializeFailures = 5;
  ReminderSettingsState* shown = state.get();
  struct Row {
    const char* name;
    std::function<QCoro::Task<std::optional<QString>>()> act;
    std::function<bool()> shownOn;
    QString text;
  };
  const Row rows[] = {
      {"deadline", [shown] { return shown->setDeadlineRemindersEnabled(true); },
       [shown] { return shown->deadlineEnabled(); }, QStringLiteral("DDL 提醒开启失败，请稍后重试。")},
      {"course", [shown] { return shown->setCourseRemindersEnabled(true); },
       [shown] { return shown->courseEnabled(); }, QStringLiteral("课表通知开启失败，请稍后重试。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(runTask(row.act()), row.text);
    EXPECT_FALSE(row.shownOn());
  }
  EXPECT_FALSE(state->deadlineBusy());
  EXPECT_FALSE(state->courseBusy());
  EXPECT_FALSE(service->settings().readDeadlineRemindersEnabled());
  EXPECT_FALSE(service->settings().readCourseRemindersEnabled());
  EXPECT_EQ(deadlineRebuilds, 0);
  EXPECT_EQ(courseRebuilds, 0);

  // Once the platform starts, the same taps turn them on.
  platform.initializeFailures = 0;
  EXPECT_EQ(runTask(state->setDeadlineRemindersEnabled(true)), std::nullopt);
  EXPECT_TRUE(state->deadlineEnabled());
  EXPECT_FALSE(state->deadlineBusy());
  EXPECT_TRUE(service->settings().readDeadlineRemindersEnabled());
  EXPECT_EQ(sessionDeadlineSwitch, true);
  EXPECT_EQ(deadlineRebuilds, 1);

  EXPECT_EQ(runTask(state->setCourseRemindersEnabled(true)), std::nullopt);
  EXPECT_TRUE(state->courseEnabled());
  EXPECT_EQ(courseRebuilds, 1);

  EXPECT_EQ(runTask(state->setDeadlineRemindersEnabled(false)), std::nullopt);
  EXPECT_FALSE(state->deadlineEnabled());
  EXPECT_EQ(sessionDeadlineSwitch, false);
  EXPECT_FALSE(service->settings().readDeadlineRemindersEnabled());
}

TEST_F(ReminderSettingsStateTest, ASecondTapWhileBusyIsRefusedAndAChangeOutlivesItsPage) {
  state->loadDeadlineReminderSettings();
  state->loadCourseReminderSettings();
  platform.listGate = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<std::optional<QString>> first = state->setDeadlineRemindersEnabled(false);
  EXPECT_TRUE(state->deadlineBusy());
  EXPECT_EQ(runTask(state->setDeadlineRemindersEnabled(true)), QStringLiteral("DDL 提醒设置处理中，请稍后再试。"));
  QCoro::Task<std::optional<QString>> course = state->setCourseRemindersEnabled(false);
  EXPECT_EQ(runTask(state->setCourseRemindersEnabled(false)), QStringLiteral("课表通知设置处理中，请稍后再试。"));

  // The page (and its state) goes while both changes wait on the platform: they still complete.
  state.reset();
  platform.listGate->open();
  EXPECT_EQ(runTask(std::move(first)), std::nullopt);
  EXPECT_EQ(runTask(std::move(course)), std::nullopt);
  EXPECT_FALSE(service->settings().readDeadlineRemindersEnabled());
  EXPECT_FALSE(service->settings().readCourseRemindersEnabled());
  EXPECT_EQ(deadlineRebuilds, 0) << "the refused second tap changed nothing";
}

TEST_F(ReminderSettingsStateTest, SavesKeepTheStoredValueAndRebuildOnlyWhileOn) {
  state->loadDeadlineReminderSettings();
  state->loadCourseReminderSettings();
  DeadlineReminderPolicy fixed;
  fixed.mode = DeadlineReminderMode::fixed;
  fixed.leadMinutes = {30, 2880};
  EXPECT_EQ(runTask(state->saveDeadlineReminderPolicy(fixed)), std::nullopt);
  EXPECT_EQ(state->deadlinePolicy().leadMinutes, (QList<int>{2880, 30}));
  EXPECT_EQ(deadlineRebuilds, 1);
  EXPECT_EQ(runTask(state->saveCourseLeadMinutes(3)), std::nullopt);
  EXPECT_EQ(state->courseLeadMinutes(), 5) << "the stored, cleaned lead is shown";
  EXPECT_EQ(courseRebuilds, 1);

  runTask(state->setDeadlineRemindersEnabled(false));
  runTask(state->setCourseRemindersEnabled(false));
  fixed.leadMinutes = {120};
  EXPECT_EQ(runTask(state->saveDeadlineReminderPolicy(fixed)), std::nullopt);
  EXPECT_EQ(runTask(state->saveCourseLeadMinutes(60)), std::nullopt);
  EXPECT_EQ(deadlineRebuilds, 1) << "saved while off: nothing scheduled";
  EXPECT_EQ(courseRebuilds, 1);
  EXPECT_EQ(service->settings().readDeadlineReminderPolicy().leadMinutes, (QList<int>{120}));

  // A refused habit write: the warning text, the shown and stored values unchanged.
  habits.refuseWrites = true;
  fixed.leadMinutes = {240};
  EXPECT_EQ(runTask(state->saveDeadlineReminderPolicy(fixed)), QStringLiteral("DDL 通知设置保存失败，请稍后重试。"));
  EXPECT_EQ(runTask(state->saveCourseLeadMinutes(30)), QStringLiteral("课表通知时间保存失败，请稍后重试。"));
  EXPECT_EQ(state->deadlinePolicy().leadMinutes, (QList<int>{120}));
  EXPECT_EQ(state->courseLeadMinutes(), 60);
  EXPECT_EQ(service->settings().readDeadlineReminderPolicy().leadMinutes, (QList<int>{120}));
}

}  // namespace
}  // namespace zota
