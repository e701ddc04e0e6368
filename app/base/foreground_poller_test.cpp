#include "app/base/foreground_poller.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Records when each owner's callback started, in seconds since the fixture began.
class ForegroundPollerTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ForegroundPoller poller{clock, clock};
  SteadyInstant begin = clock.steadyNow();
  std::map<std::string, std::vector<double>> runs;

  double elapsed() const { return std::chrono::duration<double>(clock.steadyNow() - begin).count(); }

  ForegroundPoller::Callback recorder(const std::string& name) {
    return [this, name]() -> QCoro::Task<void> {
      runs[name].push_back(elapsed());
      co_return;
    };
  }
};

TEST_F(ForegroundPollerTest, FirstRunComesOneIntervalAfterRegistrationAndTheTickFollowsTheShortestInterval) {
  int owner = 0;
  auto cancel = poller.registerPollerTask(60s, &owner, recorder("assistant"));
  EXPECT_EQ(poller.tickPeriod(), 1s);
  clock.advance(59s);
  EXPECT_TRUE(runs["assistant"].empty());
  clock.advance(62s);
  EXPECT_EQ(runs["assistant"], (std::vector<double>{60, 120}));

  int fast = 0;
  auto cancelFast = poller.registerPollerTask(500ms, &fast, recorder("fast"));
  EXPECT_EQ(poller.tickPeriod(), 500ms);
  cancelFast();
  EXPECT_EQ(poller.tickPeriod(), 1s);
  cancel();
  EXPECT_EQ(poller.taskCount(), 0);
  EXPECT_EQ(poller.tickPeriod(), 0s);

  auto again = poller.registerPollerTask(45s, &owner, recorder("again"));
  EXPECT_EQ(poller.tickPeriod(), 1s);
  clock.advance(45s);
  EXPECT_EQ(runs["again"].size(), 1u);
}

TEST_F(ForegroundPollerTest, ASecondRegistrationOfAnOwnerReplacesTheFirstAndTheOldCancelLeavesItAlone) {
  int owner = 0;
  auto cancelFirst = poller.registerPollerTask(10s, &owner, recorder("first"));
  auto cancelSecond = poller.registerPollerTask(20s, &owner, recorder("second"));
  EXPECT_EQ(poller.taskCount(), 1);
  cancelFirst();
  cancelFirst();
  EXPECT_TRUE(poller.hasTask(&owner));
  clock.advance(40s);
  EXPECT_TRUE(runs["first"].empty());
  EXPECT_EQ(runs["second"], (std::vector<double>{20, 40}));
  cancelSecond();
  EXPECT_FALSE(poller.hasTask(&owner));
}

TEST_F(ForegroundPollerTest, InTheBackgroundOnlyBackgroundTasksRunAndResumeMakesEveryIdleTaskRunAtOnce) {
  int settings = 0, radar = 0, slow = 0;
  poller.registerPollerTask(45s, &settings, recorder("settings"));
  poller.registerPollerTask(120s, &radar, recorder("radar"), true);
  // A foreground task whose run is still under way when the app comes back.
  poller.registerPollerTask(30s, &slow, [this]() -> QCoro::Task<void> {
    runs["slow"].push_back(elapsed());
    co_await clock.sleepFor(100s);
  });

  clock.advance(30s);  // slow starts at 30 and runs until 130
  poller.setPollerForeground(false);
  clock.advance(210s);  // until 240
  EXPECT_TRUE(runs["settings"].empty());
  EXPECT_EQ(runs["radar"], (std::vector<double>{120, 240}));
  EXPECT_EQ(runs["slow"], (std::vector<double>{30}));

  clock.advance(60s);  // 300; slow finished at 130 and waits for the foreground
  poller.setPollerForeground(true);
  EXPECT_EQ(runs["settings"], (std::vector<double>{300}));
  EXPECT_EQ(runs["radar"], (std::vector<double>{120, 240, 300}));
  EXPECT_EQ(runs["slow"], (std::vector<double>{30, 300}));

  // Still running (until 400): the next resume skips it, the others run again.
  clock.advance(10s);
  poller.setPollerForeground(false);
  poller.setPollerForeground(true);
  EXPECT_EQ(runs["slow"], (std::vector<double>{30, 300}));
  EXPECT_EQ(runs["settings"].back(), 310);
  EXPECT_EQ(runs["radar"].back(), 310);
}

TEST_F(ForegroundPollerTest, FailuresBackOffFromTwoToSixtyFourSecondsAndASuccessRestoresTheInterval) {
  int owner = 0;
  int failuresLeft = 8;
  poller.registerPollerTask(45s, &owner, [&]() -> QCoro::Task<void> {
    runs["task"].push_back(elapsed());
    if (failuresLeft > 0) {
      --failuresLeft;
      throw StateError(QStringLiteral("refresh failed"));
    }
    co_return;
  });
  clock.advance(45s + 2s + 4s + 8s + 16s + 32s + 64s + 64s + 64s + 45s);
  // Eight failures: 2, 4, 8, 16, 32, then 64 s apart; the ninth run succeeds and the interval is back.
  EXPECT_EQ(runs["task"], (std::vector<double>{45, 47, 51, 59, 75, 107, 171, 235, 299, 344}));
}

TEST_F(ForegroundPollerTest, AFailureAfterALongRunCountsFromTheFailure) {
  int owner = 0;
  poller.registerPollerTask(45s, &owner, [this]() -> QCoro::Task<void> {
    runs["task"].push_back(elapsed());
    co_await clock.sleepFor(10s);
    throw StateError(QStringLiteral("late failure"));
  });
  clock.advance(60s);
  // Started at 45, failed at 55, due again 2 s later.
  EXPECT_EQ(runs["task"], (std::vector<double>{45, 57}));
}

TEST_F(ForegroundPollerTest, ATaskNeverOverlapsItselfAndRunsAgainAtTheFirstTickAfterItsLongRun) {
  int owner = 0;
  poller.registerPollerTask(2s, &owner, [this]() -> QCoro::Task<void> {
    runs["task"].push_back(elapsed());
    co_await clock.sleepFor(4500ms);
  });
  clock.advance(12s);
  // 2 -> done 6.5 -> next tick 7 -> done 11.5 -> 12.
  EXPECT_EQ(runs["task"], (std::vector<double>{2, 7, 12}));
}

TEST(ForegroundPollerLifetimeTest, ACancelFunctionOutlivingThePollerDoesNothing) {
  FakeClock clock;
  ForegroundPoller::CancelFunction cancel;
  {
    ForegroundPoller poller(clock, clock);
    int owner = 0;
    cancel = poller.registerPollerTask(1s, &owner, []() -> QCoro::Task<void> { co_return; });
  }
  cancel();
  clock.advance(5s);
}

}  // namespace
}  // namespace zota
