// Refresh requests of one radar: one running refresh, at most one more run, and what a refusal changes.
#include "app/mail/radar/radar_refresh_requests.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota {
namespace {

using testing::runTask;

// Runs that wait until the test lets them end, one latch per run.
class GatedRuns {
 public:
  QCoro::Task<void> run() {
    auto gate = std::make_shared<detail::AsyncLatch>();
    gates_.push_back(gate);
    ++started;
    co_await gate->wait();
    if (failNext) {
      failNext = false;
      throw StateError(QStringLiteral("run failed"));
    }
  }
  void finishRun() {
    ASSERT_FALSE(gates_.empty());
    auto gate = gates_.front();
    gates_.erase(gates_.begin());
    gate->open();
    // Latches resume their waiters from the event loop.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  int started = 0;
  bool failNext = false;

 private:
  std::vector<std::shared_ptr<detail::AsyncLatch>> gates_;
};

struct RefreshSetup {
  GatedRuns runs;
  bool mayContinue = true;
  RadarRefreshRequests requests{[this] { return runs.run(); }, [this] { return mayContinue; }};
};

TEST(RadarRefreshRequestsTest, RequestsDuringARun) {
  const struct {
    const char* why;
    int extraRequests;  // made while the first run is going
    bool paused;        // set during the first run, as a refusal does
    bool mayContinue;
    int runs;
  } cases[] = {
      {"alone", 0, false, true, 1},
      {"a second request runs once more", 1, false, true, 2},
      {"a third adds nothing", 2, false, true, 2},
      {"after a refusal no run is queued", 2, true, true, 1},
      {"switched off meanwhile", 1, false, false, 1},
  };
  for (const auto& c : cases) {
    RefreshSetup setup;
    std::vector<QCoro::Task<void>> waits;
    waits.push_back(setup.requests.requestRadarRefresh(true));
    EXPECT_TRUE(setup.requests.isRunning()) << c.why;
    if (c.paused) setup.requests.setPaused(true);
    for (int i = 0; i < c.extraRequests; ++i) waits.push_back(setup.requests.requestRadarRefresh(true));
    setup.mayContinue = c.mayContinue;
    for (int run = 0; run < c.runs; ++run) {
      ASSERT_EQ(setup.runs.started, run + 1) << c.why;
      setup.runs.finishRun();
    }
    for (QCoro::Task<void>& wait : waits) runTask(std::move(wait));  // every request completes with the run
    EXPECT_EQ(setup.runs.started, c.runs) << c.why;
    EXPECT_FALSE(setup.requests.isRunning()) << c.why;
  }
}

TEST(RadarRefreshRequestsTest, NotAllowedCompletesAtOnceAndFailuresReachEveryWaiter) {
  RefreshSetup setup;
  runTask(setup.requests.requestRadarRefresh(false));
  EXPECT_EQ(setup.runs.started, 0);

  setup.runs.failNext = true;
  QCoro::Task<void> first = setup.requests.requestRadarRefresh(true);
  QCoro::Task<void> second = setup.requests.requestRadarRefresh(true);
  setup.runs.finishRun();
  EXPECT_THROW(runTask(std::move(first)), StateError);
  EXPECT_THROW(runTask(std::move(second)), StateError);
  EXPECT_EQ(setup.runs.started, 1);  // the failure ends the loop, the queued run too
  EXPECT_FALSE(setup.requests.isRunning());

  // A new request after the failure starts a new run; a run clears the paused flag.
  setup.requests.setPaused(true);
  QCoro::Task<void> third = setup.requests.requestRadarRefresh(true);
  EXPECT_FALSE(setup.requests.isPaused());
  setup.runs.finishRun();
  runTask(std::move(third));
  EXPECT_EQ(setup.runs.started, 2);
}

}  // namespace
}  // namespace zota
