// Course display edits on two devices of one QX account, each with its real local settings (preferences
// file, display store, habits), syncing through the fake back end over real HTTPS on loopback: an editor's
// save applies only its own difference, so a rename that arrived from the other device meanwhile stays.
#include "app/accounts/qx/personal_sync/personal_sync_test_support.h"

#include "app/base/foreground_poller.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/course_display_changes.h"
#include "app/settings/local_settings_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using namespace personal_sync_testing;

// A device whose personal sync runs on the local settings controller, as the app wires it.
struct SettingsDevice : SyncedAccount {
  SettingsDevice(testing::FakeHttpsServer& server, testing::campus::FakeQxService& qx, FakeClock& clock)
      : SyncedAccount(server, qx, clock), clock(clock) {
    session.account = email();
    LocalSettingsPeers peers{&session, &schedule, &accountSync, &habits, nullptr, &poller, &clock};
    peers.makePersonalSync = [this](PersonalSyncLocalSettings& local) -> std::unique_ptr<PersonalSyncPass> {
      auto made = std::make_unique<PersonalSyncController>(
          PersonalSyncController::Peers{&local, client.get(), &records, &preferences, &this->clock});
      sync = made.get();
      return made;
    };
    settings = std::make_unique<LocalSettingsController>(std::move(peers), preferences);
    EXPECT_TRUE(waitUntil([&] { return display().isLoaded() && sync->isLoaded() && !sync->isRunning(); }));
  }
  ~SettingsDevice() {
    PersonalSyncController* running = sync;
    settings->dispose();
    runTask(running->recordSavesSettled());
    settings.reset();
  }
  CourseDisplayPreferenceStore& display() { return settings->courseDisplay(); }
  void pass() {
    runTask(sync->runPersonalSyncPass());
    runTask(sync->recordSavesSettled());
    runTask(display().ensureCourseDisplaySaved());
  }

  FakeClock& clock;
  PreferencesStore preferences{QDir(path).filePath(QStringLiteral("preferences.json"))};
  AccountHabitStore habits{records, preferences};
  testing::FakeSession session;
  testing::FakeFixedSchedule schedule;
  testing::FakeAccountSync accountSync;
  ForegroundPoller poller{clock, clock};
  PersonalSyncController* sync = nullptr;
  std::unique_ptr<LocalSettingsController> settings;
};

class CourseDisplaySyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sync.mount(server);
    qx.mount(server);
  }
  std::unique_ptr<SettingsDevice> device() { return std::make_unique<SettingsDevice>(server, qx, clock); }

  FakeClock clock;
  testing::FakeHttpsServer server;
  testing::campus::FakeQxService qx;
  testing::campus::FakePersonalSyncService sync{qx};
};

TEST_F(CourseDisplaySyncTest, ARenameOnOneDeviceSurvivesAReorderOnTheOther) {
  auto phone = device();
  auto laptop = device();
  phone->pass();
  laptop->pass();

  // The laptop's editor opens, then the phone renames a course and syncs, then the laptop syncs.
  const CourseDisplaySettings base = laptop->display().settings();
  runTask(setCourseDisplayName(phone->display(), 301, QStringLiteral("高数"), phone->display().generation()));
  phone->pass();
  laptop->pass();
  EXPECT_EQ(laptop->display().settings().names(), (std::map<qint64, QString>{{301, QStringLiteral("高数")}}));

  // The editor saves its order and hidden course against the base it opened with.
  runTask(applyCourseDisplayEdits(laptop->display(), initCourseDisplaySettings({}, {302}, {304, 303, 302, 301}), base));
  laptop->pass();
  phone->pass();
  const CourseDisplaySettings expected =
      initCourseDisplaySettings({{301, QStringLiteral("高数")}}, {302}, {304, 303, 302, 301});
  EXPECT_EQ(laptop->display().settings(), expected);
  EXPECT_EQ(phone->display().settings(), expected);
  EXPECT_TRUE(phone->display().pendingEdits().empty());

  // And back: the phone restores the name while the laptop moves a course; both stay.
  const CourseDisplaySettings again = phone->display().settings();
  runTask(setCourseDisplayName(laptop->display(), 301, std::nullopt, laptop->display().generation()));
  runTask(applyCourseDisplayEdits(phone->display(), initCourseDisplaySettings({{301, QStringLiteral("高数")}}, {302},
                                                                              {301, 304, 303, 302}),
                                  again));
  laptop->pass();
  phone->pass();
  laptop->pass();
  const CourseDisplaySettings restored = initCourseDisplaySettings({}, {302}, {301, 304, 303, 302});
  EXPECT_EQ(phone->display().settings(), restored);
  EXPECT_EQ(laptop->display().settings(), restored);
}

}  // namespace
}  // namespace zota
