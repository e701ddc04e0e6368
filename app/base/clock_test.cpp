#include "app/base/clock.h"

#include "app/base/generation_guard.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <vector>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// A retry loop as services write it: try, then back off 1 s, 2 s, 4 s.
QCoro::Task<void> retryWithBackOff(Clock& clock, Sleeper& sleeper, std::vector<Instant>& attempts) {
  auto delay = std::chrono::microseconds(1s);
  for (int attempt = 0; attempt < 4; ++attempt) {
    attempts.push_back(clock.now());
    if (attempt < 3) co_await sleeper.sleepFor(delay);
    delay *= 2;
  }
}

TEST(FakeClockTest, AdvanceWakesSleepsInDueOrderAtTheirDueTime) {
  FakeClock clock;
  const Instant start = clock.now();
  std::vector<Instant> attempts;
  auto task = retryWithBackOff(clock, clock, attempts);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(clock.nextWakeIn(), std::chrono::microseconds(1s));

  clock.advance(2500ms);  // wakes the 1 s sleep, then the 2 s one would be due at 3 s: not yet
  EXPECT_EQ(attempts, (std::vector<Instant>{start, start + 1s}));
  EXPECT_EQ(clock.now(), start + 2500ms);
  EXPECT_EQ(clock.nextWakeIn(), std::chrono::microseconds(500ms));

  clock.advance(10s);
  EXPECT_EQ(attempts, (std::vector<Instant>{start, start + 1s, start + 3s, start + 7s}));
  EXPECT_EQ(clock.pendingSleepCount(), 0);
  EXPECT_EQ(clock.now(), start + 12500ms);
  runTask(std::move(task));
}

TEST(FakeClockTest, WallClockJumpsDoNotMoveSleeps) {
  FakeClock clock;
  bool woke = false;
  auto sleeper = [](FakeClock& c, bool& flag) -> QCoro::Task<void> {
    co_await c.sleepFor(5s);
    flag = true;
  };
  auto task = sleeper(clock, woke);
  clock.setNow(clock.now() + std::chrono::hours(24));
  EXPECT_FALSE(woke);
  clock.advance(5s);
  EXPECT_TRUE(woke);
  runTask(std::move(task));
  // Zero and negative durations do not suspend.
  runTask(clock.sleepFor(0s));
  runTask(clock.sleepFor(-1s));
}

TEST(SystemSleeperTest, ARealSleepCompletes) {
  const auto before = systemClock().steadyNow();
  runTask(systemSleeper().sleepFor(20ms));
  EXPECT_GE(systemClock().steadyNow() - before, 20ms);
}

TEST(GenerationGuardTest, AdvancingInvalidatesEarlierTokens) {
  GenerationGuard guard;
  const auto token = guard.token();
  EXPECT_TRUE(guard.isCurrent(token));
  const auto next = guard.advance();
  EXPECT_FALSE(guard.isCurrent(token));
  EXPECT_TRUE(guard.isCurrent(next));
}

}  // namespace
}  // namespace zota
