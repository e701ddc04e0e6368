/*
 * Drives the ticker with a fake clock and a hand-set lifecycle source and compares the recorded
 * calls with the seconds at which they are due. The fixture's recorder notes a name and the
 * elapsed whole seconds, so one expected list checks both order and timing. The last test runs
 * without the fixture because it needs a ticker that has no source.
 */
#include "app/base/foreground_ticker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zota {
namespace {

using namespace std::chrono_literals;

class ForegroundTickerTest : public ::testing::Test {
 protected:
  // The clock and the lifecycle source are declared before the ticker that uses them, so they are
  // destroyed after it.
  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundTicker ticker{clock};
  SteadyInstant begin = clock.steadyNow();
  std::vector<std::string> calls;

  void SetUp() override { ticker.setLifecycleSource(&lifecycle); }

  double elapsed() const { return std::chrono::duration<double>(clock.steadyNow() - begin).count(); }

  // The name is captured by value because the callback outlives the argument; a call at 20 s under
  // the name "a" records "a@20".
  ForegroundTicker::Callback recorder(const std::string& name) {
    return [this, name]() -> QCoro::Task<void> {
      calls.push_back(name + "@" + std::to_string(static_cast<int>(elapsed())));
      co_return;
    };
  }
};

TEST_F(ForegroundTickerTest, TicksEveryTwentySecondsInTheForegroundAndOnceAtEveryResume) {
  auto remove = ticker.registerForegroundTickListener(recorder("a"));
  EXPECT_TRUE(ticker.isTimerRunning());
  EXPECT_TRUE(calls.empty());  // registration does not call it
  // Reaches the ticks at 20 and 40; the 5 s already spent on the next interval are lost when the
  // app turns inactive.
  clock.advance(45s);
  lifecycle.setState(AppLifecycleState::inactive);
  EXPECT_FALSE(ticker.isTimerRunning());
  clock.advance(60s);
  lifecycle.setState(AppLifecycleState::resumed);  // at 105: at once, then 20 s later
  clock.advance(25s);
  EXPECT_EQ(calls, (std::vector<std::string>{"a@20", "a@40", "a@105", "a@125"}));
  remove();
}

TEST_F(ForegroundTickerTest, AFirstRegistrationInTheBackgroundWaitsForTheResume) {
  lifecycle.setState(AppLifecycleState::hidden);
  auto remove = ticker.registerForegroundTickListener(recorder("a"));
  EXPECT_FALSE(ticker.isForeground());
  EXPECT_FALSE(ticker.isTimerRunning());
  EXPECT_TRUE(ticker.isObservingLifecycle());
  clock.advance(30s);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(ticker.isTimerRunning());
  clock.advance(20s);
  EXPECT_EQ(calls, (std::vector<std::string>{"a@30", "a@50"}));
  remove();
}

TEST_F(ForegroundTickerTest, RemovingTheLastListenerStopsTimerAndObservationAndARegistrationRestartsThem) {
  auto removeA = ticker.registerForegroundTickListener(recorder("a"));
  auto removeB = ticker.registerForegroundTickListener(recorder("a"));  // same callback, own registration
  EXPECT_EQ(ticker.listenerCount(), 2);
  removeA();
  removeA();  // harmless, and leaves the other one
  EXPECT_EQ(ticker.listenerCount(), 1);
  clock.advance(20s);
  EXPECT_EQ(calls, (std::vector<std::string>{"a@20"}));
  removeB();
  EXPECT_FALSE(ticker.isTimerRunning());
  EXPECT_FALSE(ticker.isObservingLifecycle());
  // With nobody registered a resume must not start a round, and the 40 s that follow must not tick
  // either.
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  clock.advance(40s);
  EXPECT_EQ(calls.size(), 1u);

  auto removeC = ticker.registerForegroundTickListener(recorder("c"));
  EXPECT_TRUE(ticker.isTimerRunning());
  EXPECT_TRUE(ticker.isObservingLifecycle());
  clock.advance(20s);
  // The clock stands at 20 + 40 = 60 when "c" registers, so its first tick is due at 80.
  EXPECT_EQ(calls.back(), "c@80");
  removeC();
}

TEST_F(ForegroundTickerTest, ARoundSkipsListenersRemovedDuringItAndLeavesOutNewOnes) {
  ForegroundTicker::Remover removeSecond;
  ForegroundTicker::Remover removeLate;
  auto removeFirst = ticker.registerForegroundTickListener([&]() -> QCoro::Task<void> {
    calls.push_back("first");
    removeSecond();
    if (!removeLate) removeLate = ticker.registerForegroundTickListener(recorder("late"));
    co_return;
  });
  removeSecond = ticker.registerForegroundTickListener(recorder("second"));
  // The round works on a copy holding first and second: second is removed before its turn, and
  // late is not in the copy. The next round holds first and late; the clock never moved, hence
  // "late@0".
  ticker.runForegroundTickListeners();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  ticker.runForegroundTickListeners();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "late@0"}));
  // The callbacks hold references to this test's locals, so they are removed before it ends.
  removeFirst();
  removeLate();
}

TEST(ForegroundTickerNoSourceTest, WithoutALifecycleSourceTheAppCountsAsInTheForeground) {
  FakeClock clock;
  ForegroundTicker ticker(clock);
  int calls = 0;
  auto remove = ticker.registerForegroundTickListener([&]() -> QCoro::Task<void> {
    ++calls;
    co_return;
  });
  EXPECT_TRUE(ticker.isForeground());
  clock.advance(20s);
  EXPECT_EQ(calls, 1);
  remove();
}

}  // namespace
}  // namespace zota
