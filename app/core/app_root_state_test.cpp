#include "app/core/app_root_state.h"

#include "app/core/app_root.h"
#include "app/ui/app_theme.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zota {
namespace {

using namespace std::chrono_literals;

const QStringList kStartSteps{"start/lifecycle-observer",    "start/usage-tracker",
                              "start/desktop-color-scheme",  "start/appearance-load",
                              "start/language-and-lock-load", "start/navigation-expanded-load",
                              "start/resource-library-load", "start/live-activity-load"};
const QStringList kDisposeSteps{"dispose/lifecycle-observer",      "dispose/usage-tracker",
                                "dispose/assistant-host",          "dispose/launcher-state",
                                "dispose/assistant-controller",    "dispose/resource-library",
                                "dispose/live-activity",           "dispose/appearance-and-language",
                                "dispose/app-lock",                "dispose/school-session"};

// One log for the root state's steps and what the services they reach did.
class AppRootStateTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundPoller poller{clock, clock};
  QStringList log;
  int pollerOwner = 0;
  QTemporaryDir folder;

  AppRootEnvironment environment() {
    AppRootEnvironment environment{&lifecycle, &poller};
    environment.preferencesPath = folder.filePath(QStringLiteral("preferences.json"));
    environment.sleeper = &clock;
    return environment;
  }

  void SetUp() override {
    // A foreground-only task logs when the poller runs it: the poller was told "foreground".
    poller.registerPollerTask(60s, &pollerOwner, [this]() -> QCoro::Task<void> {
      log.append(QStringLiteral("service/poller-task"));
      co_return;
    });
  }

  std::unique_ptr<AppRootState> makeState() {
    auto state = std::make_unique<AppRootState>(std::nullopt, environment());
    state->setStepObserverForTesting([this](const QString& step) { log.append(step); });
    return state;
  }
};

TEST_F(AppRootStateTest, StartLifecycleAndDisposeRunInTheirOrder) {
  auto state = makeState();
  state->start();
  state->start();
  EXPECT_EQ(log, kStartSteps);
  EXPECT_FALSE(state->usageTracker().isStarted());  // idle on the desktop

  log.clear();
  lifecycle.setState(AppLifecycleState::inactive);
  EXPECT_FALSE(poller.isForeground());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(poller.isForeground());
  EXPECT_EQ(log, (QStringList{"lifecycle/poller", "background/app-lock-lock", "lifecycle/poller", "service/poller-task",
                              "resume/app-lock-recheck"}));

  log.clear();
  state->dispose();
  state->dispose();
  EXPECT_EQ(log, kDisposeSteps);
  EXPECT_TRUE(state->usageTracker().isDisposed());
  EXPECT_TRUE(state->appLock().isDisposed());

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
    EXPECT_EQ(log, (QStringList{"lifecycle/poller", "background/app-lock-lock"}));
  }
}

TEST_F(AppRootStateTest, NothingListensBeforeStartAndDisposingFirstStartsNothing) {
  auto state = makeState();
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(poller.isForeground());
  state->dispose();
  EXPECT_EQ(log, kDisposeSteps);
  state->start();
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(log, kDisposeSteps);
}

TEST_F(AppRootStateTest, DestroyingTheRootViewDisposesItsState) {
  auto* root = new AppRoot(std::nullopt, environment());
  root->state().setStepObserverForTesting([this](const QString& step) { log.append(step); });
  root->start();
  log.clear();
  delete root;
  EXPECT_EQ(log, kDisposeSteps);
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(poller.isForeground());
}

}  // namespace
}  // namespace zota
