#include "app/core/startup/app_startup.h"

#include "app/core/root/app_root.h"
#include "plugins/vector_animation/vector_animation_service.h"
#include "testing/coroutine_runner.h"

#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace zota {
namespace {

using namespace std::chrono_literals;

class FakeHost final : public embedding::AppHost {
 public:
  explicit FakeHost(QStringList* log) : log_(log) {}
  ~FakeHost() override { delete root; }

  const std::vector<std::string>& entryArguments() const override { return arguments; }
  embedding::BinaryMessenger* messenger() override { return nullptr; }
  const embedding::PluginServices& services() const override { return pluginServices; }
  QString assetsPath() const override { return assets.path(); }
  void attachRootView(QWidget* widget) override {
    log_->append(QStringLiteral("attach-root"));
    root = widget;
  }
  QObject* lifetime() override { return alive.get(); }

  std::vector<std::string> arguments;
  embedding::PluginServices pluginServices;
  QTemporaryDir assets;
  QPointer<QWidget> root;
  std::unique_ptr<QObject> alive = std::make_unique<QObject>();

 private:
  QStringList* log_;
};

class RecordingAnimation final : public plugins::VectorAnimationService {
 public:
  enum class Outcome { ready, unavailable, throws };
  RecordingAnimation(Outcome outcome, int* calls) : outcome_(outcome), calls_(calls) {}
  bool initialize() override {
    ++*calls_;
    if (outcome_ == Outcome::throws) throw std::runtime_error("runtime library missing");
    return outcome_ == Outcome::ready;
  }

 private:
  Outcome outcome_;
  int* calls_;
};

class AppStartupTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ManualLifecycleSource lifecycle;
  ForegroundPoller poller{clock, clock};
  QStringList log;
  FakeHost host{&log};

  // The artwork load takes 2 s of the fake clock, so the test sees start-up wait for it.
  AppStartupSteps steps(std::function<QCoro::Task<bool>()> animation) {
    return AppStartupSteps{
        [this]() -> QCoro::Task<void> {
          log.append(QStringLiteral("artwork-load-started"));
          co_await clock.sleepFor(2s);
          log.append(QStringLiteral("artwork-loaded"));
        },
        [this] { log.append(QStringLiteral("artwork-refresh-started")); },
        [this, animation]() -> QCoro::Task<bool> {
          log.append(QStringLiteral("animation"));
          co_return co_await animation();
        },
    };
  }
};

TEST_F(AppStartupTest, TheRootIsAttachedAfterTheArtworkAndTheAnimationWhateverTheAnimationAnswers) {
  using Outcome = RecordingAnimation::Outcome;
  for (Outcome outcome : {Outcome::ready, Outcome::unavailable, Outcome::throws}) {
    log.clear();
    delete host.root;
    int calls = 0;
    embedding::PluginServices services;
    services.publish<plugins::VectorAnimationService>(std::make_shared<RecordingAnimation>(outcome, &calls));
    VectorAnimationStartup animation;
    auto running = runAppMain(&host, steps([&]() { return animation.initialize(services); }),
                              AppRootEnvironment{&lifecycle, &poller});
    EXPECT_EQ(log, QStringList{"artwork-load-started"});
    EXPECT_TRUE(host.root.isNull());
    clock.advance(2s);
    AppRoot* root = testing::runTask(std::move(running));
    EXPECT_EQ(log, (QStringList{"artwork-load-started", "artwork-loaded", "artwork-refresh-started", "animation",
                                "attach-root"}))
        << static_cast<int>(outcome);
    ASSERT_EQ(host.root.data(), root);
    EXPECT_TRUE(root->state().isStarted());
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(AppStartupTest, AHostGoneDuringTheArtworkLoadIsNeverTouchedAgain) {
  bool animationAsked = false;
  auto running = runAppMain(&host,
                            steps([&]() -> QCoro::Task<bool> {
                              animationAsked = true;
                              co_return true;
                            }),
                            AppRootEnvironment{&lifecycle, &poller});
  host.alive.reset();  // the window closed while start-up waited for the artwork
  clock.advance(2s);
  EXPECT_EQ(testing::runTask(std::move(running)), nullptr);
  EXPECT_FALSE(animationAsked);
  EXPECT_EQ(log, (QStringList{"artwork-load-started", "artwork-loaded"}));
}

TEST_F(AppStartupTest, AFailingArtworkStepDoesNotStopStartUp) {
  AppStartupSteps failing{
      []() -> QCoro::Task<void> { throw std::runtime_error("disk gone"); },
      [] { throw std::runtime_error("no network"); },
      []() -> QCoro::Task<bool> { co_return false; },
  };
  AppRoot* root = testing::runTask(runAppMain(&host, failing, AppRootEnvironment{&lifecycle, &poller}));
  EXPECT_EQ(host.root.data(), root);
}

TEST_F(AppStartupTest, TheRootReceivesTheAcceptanceConfigurationFromTheEntryArguments) {
  qputenv("KIWO_ACCEPTANCE_BRIDGE_ENABLED", "1");
  host.arguments = {"--kiwo-acceptance-bridge= /srv/kiwo/discovery.json "};
  AppStartupSteps quick{[]() -> QCoro::Task<void> { co_return; }, [] {},
                        []() -> QCoro::Task<bool> { co_return true; }};
  AppRoot* root = testing::runTask(runAppMain(&host, quick, AppRootEnvironment{&lifecycle, &poller}));
  qunsetenv("KIWO_ACCEPTANCE_BRIDGE_ENABLED");
  ASSERT_TRUE(root->acceptanceBridgeConfig().has_value());
  EXPECT_EQ(root->acceptanceBridgeConfig()->discoveryFile, QStringLiteral("/srv/kiwo/discovery.json"));
}

TEST(VectorAnimationStartupTest, TheFirstAnswerIsEveryCallersAnswer) {
  using Outcome = RecordingAnimation::Outcome;
  int calls = 0;
  embedding::PluginServices failing;
  failing.publish<plugins::VectorAnimationService>(std::make_shared<RecordingAnimation>(Outcome::throws, &calls));
  embedding::PluginServices ready;
  ready.publish<plugins::VectorAnimationService>(std::make_shared<RecordingAnimation>(Outcome::ready, &calls));
  VectorAnimationStartup startup;
  EXPECT_FALSE(testing::runTask(startup.initialize(failing)));
  EXPECT_FALSE(testing::runTask(startup.initialize(ready)));
  EXPECT_EQ(calls, 1);

  VectorAnimationStartup withoutPlugin;
  EXPECT_FALSE(testing::runTask(withoutPlugin.initialize(embedding::PluginServices())));
  VectorAnimationStartup withPlugin;
  EXPECT_TRUE(testing::runTask(withPlugin.initialize(ready)));
}

}  // namespace
}  // namespace zota
