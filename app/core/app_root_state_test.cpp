#include "app/core/app_root_state.h"

#include "app/core/app_root.h"
#include "app/ui/app_theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zota {
namespace {

using namespace std::chrono_literals;

// One log for the root state's steps and what the services they reach did.
class AppRootStateTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundPoller poller{clock, clock};
  QStringList log;
  int pollerOwner = 0;

  void SetUp() override {
    // A foreground-only task logs when the poller runs it: the poller was told "foreground".
    poller.registerPollerTask(60s, &pollerOwner, [this]() -> QCoro::Task<void> {
      log.append(QStringLiteral("service/poller-task"));
      co_return;
    });
  }

  std::unique_ptr<AppRootState> makeState() {
    auto state = std::make_unique<AppRootState>(std::nullopt, AppRootEnvironment{&lifecycle, &poller});
    state->setStepObserverForTesting([this](const QString& step) { log.append(step); });
    return state;
  }
};

TEST_F(AppRootStateTest, StartLifecycleAndDisposeRunInTheirOrder) {
  auto state = makeState();
  state->start();
  state->start();
  EXPECT_EQ(log, (QStringList{"start/lifecycle-observer", "start/usage-tracker"}));
  EXPECT_FALSE(state->usageTracker().isStarted());  // idle on the desktop

  log.clear();
  lifecycle.setState(AppLifecycleState::inactive);
  EXPECT_FALSE(poller.isForeground());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(poller.isForeground());
  EXPECT_EQ(log, (QStringList{"lifecycle/poller", "lifecycle/poller", "service/poller-task"}));

  log.clear();
  state->dispose();
  state->dispose();
  EXPECT_EQ(log, (QStringList{"dispose/lifecycle-observer", "dispose/usage-tracker"}));
  EXPECT_TRUE(state->usageTracker().isDisposed());

  // Disposed: the lifecycle no longer reaches anything.
  log.clear();
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_TRUE(poller.isForeground());
  state->start();
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(AppRootStateTest, EveryStateButResumedIsTheBackground) {
  auto state = makeState();
  state->start();
  // Qt reports inactive, hidden and suspended (paused); detached only comes from a manual source.
  for (AppLifecycleState background : {AppLifecycleState::inactive, AppLifecycleState::hidden,
                                       AppLifecycleState::paused, AppLifecycleState::detached}) {
    lifecycle.setState(AppLifecycleState::resumed);
    log.clear();
    lifecycle.setState(background);
    EXPECT_FALSE(poller.isForeground()) << static_cast<int>(background);
    EXPECT_EQ(log, (QStringList{"lifecycle/poller"}));
  }
}

TEST_F(AppRootStateTest, NothingListensBeforeStartAndDisposingFirstStartsNothing) {
  auto state = makeState();
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(poller.isForeground());
  state->dispose();
  EXPECT_EQ(log, (QStringList{"dispose/lifecycle-observer", "dispose/usage-tracker"}));
  state->start();
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(log.size(), 2);
}

TEST_F(AppRootStateTest, DestroyingTheRootViewDisposesItsState) {
  auto* root = new AppRoot(std::nullopt, AppRootEnvironment{&lifecycle, &poller});
  root->state().setStepObserverForTesting([this](const QString& step) { log.append(step); });
  root->start();
  log.clear();
  delete root;
  EXPECT_EQ(log, (QStringList{"dispose/lifecycle-observer", "dispose/usage-tracker"}));
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(poller.isForeground());
}

TEST_F(AppRootStateTest, TheRootViewShowsTheAppNameOnTheWindowBackgroundAndReportsItsFirstFrame) {
  AppRoot root(std::nullopt, AppRootEnvironment{&lifecycle, &poller});
  root.resize(1280, 800);
  int frames = 0;
  QObject::connect(&root, &AppRoot::firstFrameRendered, [&] { ++frames; });
  const QImage image = root.grab().toImage();
  auto* title = root.findChild<QLabel*>(QStringLiteral("app-root-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("ZOTA.QX"));
  EXPECT_NEAR(title->geometry().center().x(), 640, 2);
  EXPECT_NEAR(title->geometry().center().y(), 400, 2);
  const QColor background = appThemeTokensOf(&root).background;
  EXPECT_EQ(image.pixelColor(5, 5).rgb(), background.rgb());
  // The title is drawn: some pixel in its box differs from the background.
  const QRect box = title->geometry();
  bool drawn = false;
  for (int y = box.top(); y <= box.bottom() && !drawn; ++y) {
    for (int x = box.left(); x <= box.right() && !drawn; ++x) drawn = image.pixelColor(x, y).rgb() != background.rgb();
  }
  EXPECT_TRUE(drawn);
  QCoreApplication::processEvents();
  root.grab();
  QCoreApplication::processEvents();
  EXPECT_EQ(frames, 1);
}

}  // namespace
}  // namespace zota
