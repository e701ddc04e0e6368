// The about section's "检查更新" row over an update service that checks against FakeUpdatePolicyService on
// loopback HTTPS: busy while the user's check runs, each outcome's toast or the update modal, and nothing
// shown once the page is gone before the check ends.
#include "app/core/user/appearance_rows.h"

#include "app/core/user/user_tab_test_support.h"
#include "app/settings/update_test_support.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zota {
namespace {

using namespace std::chrono_literals;
using namespace update_testing;
using namespace user_tab_testing;

const qint64 runningBuild = 2026102701;

class UpdateCheckTileTest : public UserTabPageTest {
 protected:
  void SetUp() override {
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
    UserTabPageTest::SetUp();
    peers = std::make_unique<UpdatePeers>();
    AppUpdateService::Options options;
    options.preferences = preferences.get();
    options.clock = &clock;
    options.sleeper = &clock;
    options.policyClient = peers->clientOptions(&clock);
    options.runningBuild = [] { return std::optional<qint64>(runningBuild); };
    options.launcher = [](const QUrl&) { return true; };
    updates = std::make_unique<AppUpdateService>(std::move(options));
  }
  void TearDown() override {
    if (!updates) return;
    UserTabPageTest::TearDown();
    updates->disposeAppUpdateService();
    waitUntil([this] { return !updates->isCheckRunning(); });
    waitUntil([] { return false; }, 150ms);
  }

  SettingsEntry* openRow() {
    UserTabServices s = services();
    s.updates = updates.get();
    openPage(std::move(s));
    page->openSection(UserTabPage::Section::about);
    settle();
    return find<SettingsEntry>(QStringLiteral("app-update-check-tile"));
  }
  QList<QWidget*> modals() const {
    QList<QWidget*> shown;
    for (QWidget* modal : window->findChildren<QWidget*>(QStringLiteral("app-update-modal")))
      if (Route* route = Route::of(modal); route && route->isActive()) shown << modal;
    return shown;
  }

  FakeClock clock{demoPolicyTime() + 1h};
  std::unique_ptr<UpdatePeers> peers;
  std::unique_ptr<AppUpdateService> updates;
};

struct CheckCase {
  const char* name;
  std::function<void(UpdatePeers&)> arrange;
  const char* toast;  // empty: the update modal opens instead
  ZotaToastKind kind;
};

class UpdateCheckOutcomeTest : public UpdateCheckTileTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckOutcomeTest, TheUsersCheckIsBusyThenShowsItsOutcome) {
  const CheckCase& c = GetParam();
  c.arrange(*peers);
  SettingsEntry* row = openRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->options().title, QStringLiteral("检查更新"));
  ASSERT_FALSE(row->options().busy);
  ASSERT_TRUE(row->options().onTap);

  // The row follows the service's changes; whether it was busy at some point is recorded as they come.
  bool wasBusy = false;
  QObject::connect(updates.get(), &AppUpdateService::changed, row, [&] { wasBusy = wasBusy || row->options().busy; });
  row->options().onTap();
  if (*c.toast) {
    ASSERT_TRUE(waitUntil([this] { return !toastText().isEmpty(); }, 20s));
    EXPECT_TRUE(wasBusy);
    EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
    EXPECT_EQ(toastKind(), c.kind);
    EXPECT_TRUE(modals().isEmpty());
    EXPECT_FALSE(row->options().busy);
  } else {
    ASSERT_TRUE(waitUntil([this] { return !modals().isEmpty(); }, 20s));
    EXPECT_TRUE(wasBusy);
    EXPECT_EQ(toastText(), QString());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpdateCheckOutcomeTest,
    ::testing::Values(
        CheckCase{"UpToDate", [](UpdatePeers& p) { demoRelease(p.policy.policy())["version"] = "1.2.4"; },
                  "当前已是最新版本", ZotaToastKind::info},
        CheckCase{"ServerFault",
                  [](UpdatePeers& p) {
                    // The load's own check may come first; both fail.
                    for (int i = 0; i < 2; ++i)
                      p.policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse(503));
                  },
                  "检查更新失败", ZotaToastKind::danger},
        CheckCase{"Offer", [](UpdatePeers&) {}, "", ZotaToastKind::info}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTileTest, APageClosedDuringTheCheckShowsNothing) {
  demoRelease(peers->policy.policy())["version"] = "1.2.4";
  root->pushPage(new QLabel(QStringLiteral("home")));
  SettingsEntry* row = openRow();
  ASSERT_TRUE(row);
  row->options().onTap();
  ASSERT_TRUE(root->pop());
  settle();
  ASSERT_TRUE(waitUntil([this] { return updates->state().is(UpdateCheckKind::upToDate); }, 20s));
  waitUntil([] { return false; }, 100ms);
  settle();
  EXPECT_EQ(toastText(), QString());
  EXPECT_TRUE(modals().isEmpty());
  EXPECT_TRUE(updates->state().is(UpdateCheckKind::upToDate));
}

}  // namespace
}  // namespace zota
