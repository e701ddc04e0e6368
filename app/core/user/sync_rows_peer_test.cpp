// The sync rows over a bound QX device with cloud sync on, its personal sync controller talking to the fake
// back end over real HTTPS on loopback: the chip's states, its error and retry, and the chip leaving when
// cloud sync is switched off; screenshots of the section with the chip (build folder's "screenshots").
#include "app/core/user/sync_rows.h"

#include "app/core/user/user_tab_page.h"
#include "app/ui/theme/app_theme.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/user/settings_entry.h"
#include "app/accounts/qx/personal_sync/personal_sync_test_support.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::campus::FakePersonalSyncService;
using namespace personal_sync_testing;

class SyncRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sync.mount(server);
    qx.mount(server);
    device = std::make_unique<Device>(server, qx, clock);
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("token");
    record->siteInfo = std::make_shared<const MoodleSiteInfo>();
    session.setLoginRecord(Device::email(), std::move(record), QStringLiteral("secret"));
    device->bind();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    rows = new SyncSettingsRows(&session, device->qxService.get(), device->controller.get(), nullptr, {});
    // As the section shows it: the rows in their own group card under the section's bar.
    layout->addWidget(new SettingsDetailPane(QStringLiteral("通知与同步"), {rows}, true));
    window->resize(600, 400);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    session.dispose();
    applyApplicationTheme(lightThemeData());
  }
  void shoot(const QString& name) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("user-tab-sync-chip-") + name + ".png")));
  }

  SyncStatusChip* chip() const { return rows->chip(); }
  QString status() const { return chip()->findChild<ToneText*>("personal-sync-status-text")->sourceText(); }

  FakeClock clock;
  testing::FakeHttpsServer server;
  testing::campus::FakeQxService qx;
  FakePersonalSyncService sync{qx};
  std::unique_ptr<Device> device;
  SchoolSessionController session;
  std::unique_ptr<QWidget> window;
  SyncSettingsRows* rows = nullptr;
};

TEST_F(SyncRowsTest, TheChipFollowsThePassesAndRetriesAFailedOne) {
  ASSERT_TRUE(chip()->isVisible());
  EXPECT_FALSE(chip()->errorBox()->isVisible());

  // Mid-pass: "同步中" with the bar.
  std::optional<QString> midPass;
  bool barShown = false;
  device->local.afterCollect = [&](int) {
    midPass = status();
    barShown = chip()->progress()->isVisible();
  };
  device->pass();
  EXPECT_EQ(midPass, QStringLiteral("同步中"));
  EXPECT_TRUE(barShown);
  EXPECT_EQ(status(), QStringLiteral("已同步"));
  EXPECT_FALSE(chip()->progress()->isVisible());

  // A failed pass: the error with "重试", which is disabled while the next pass runs.
  sync.queueAnswer(FakePersonalSyncService::ensurePath, FakeResponse::json(R"({"enabled":true,"epoch":0})"));
  device->pass();
  EXPECT_EQ(status(), QStringLiteral("等待重试"));
  ASSERT_TRUE(chip()->errorBox()->isVisible());
  EXPECT_EQ(chip()->errorText(), PersonalSyncController::pendingText);
  EXPECT_TRUE(chip()->retryButton()->isEnabled());
  std::optional<bool> retryEnabledMidPass;
  std::optional<QString> statusMidPass;
  device->local.afterCollect = [&](int) {
    retryEnabledMidPass = chip()->retryButton()->isEnabled();
    statusMidPass = status();
  };
  chip()->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !device->controller->isRunning() && retryEnabledMidPass; }));
  EXPECT_EQ(retryEnabledMidPass, false);
  EXPECT_EQ(statusMidPass, QStringLiteral("同步中"));
  EXPECT_EQ(status(), QStringLiteral("已同步"));
  EXPECT_FALSE(chip()->errorBox()->isVisible());
}

TEST_F(SyncRowsTest, RetryRebindsAControllerWhoseRecordWasNotRead) {
  // The owner's record cannot be read: the controller stays unloaded.
  runTask(device->records.writeAccountRecord(Device::email(), PersonalSyncController::recordName,
                                             Json{{"schema", 99}}));
  device->controller->bindPersonalSyncOwner(std::nullopt);
  device->controller->bindPersonalSyncOwner(Device::email());
  ASSERT_TRUE(waitUntil([&] { return chip()->errorText().has_value(); }));
  EXPECT_FALSE(device->controller->isLoaded());
  EXPECT_EQ(status(), QStringLiteral("等待重试"));
  const int generation = device->controller->generation();
  chip()->retryButton()->click();
  EXPECT_GT(device->controller->generation(), generation);  // bound to none and again to its owner
  EXPECT_EQ(device->controller->owner(), Device::email());
}

TEST_F(SyncRowsTest, ScreenshotsOfTheChip) {
  for (bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QTest::qWait(250);  // the colour transitions (200 ms) of what the theme change restyled
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int width : {600, 1000}) {
      window->resize(width, 420);
      const QString suffix = look + QLatin1Char('-') + QString::number(width);
      device->local.afterCollect = [&](int) { shoot(QStringLiteral("syncing-") + suffix); };
      device->pass();
      device->local.afterCollect = nullptr;
      ASSERT_EQ(status(), QStringLiteral("已同步"));
      shoot(QStringLiteral("synced-") + suffix);
      sync.queueAnswer(FakePersonalSyncService::ensurePath, FakeResponse::json(R"({"enabled":true,"epoch":0})"));
      device->pass();
      ASSERT_TRUE(chip()->errorBox()->isVisible());
      shoot(QStringLiteral("error-") + suffix);
    }
  }
}

TEST_F(SyncRowsTest, TheChipLeavesWhenCloudSyncIsOff) {
  ASSERT_TRUE(chip()->isVisible());
  runTask(device->qxService->setQxSyncEnabled(Device::email(), false));
  QApplication::processEvents();
  EXPECT_FALSE(chip()->isVisible());
  EXPECT_TRUE(rows->settingsEntry()->isVisible());
}

}  // namespace
}  // namespace zota
