#include "app/base/concurrency_gate.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;

using Latch = std::shared_ptr<detail::AsyncLatch>;

TEST(ConcurrencyGateTest, AtMostTheLimitRunAndAFreedSlotGoesToTheFirstWaiterEvenAfterAFailure) {
  auto gate = std::make_shared<ConcurrencyGate>(2);
  std::vector<int> started;
  std::vector<Latch> latches;
  std::vector<QCoro::Task<int>> tasks;
  for (int id = 0; id < 4; ++id) {
    latches.push_back(std::make_shared<detail::AsyncLatch>());
    tasks.push_back(runWithConcurrencyLimit(gate, [&started, id, latch = latches.back()]() -> QCoro::Task<int> {
      started.push_back(id);
      co_await latch->wait();
      if (id == 0) throw FormatError(QStringLiteral("job 0 failed"));
      co_return id * 10;
    }));
  }
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(gate->running(), 2);
  EXPECT_EQ(gate->waiting(), 2);

  latches[0]->open();
  EXPECT_THROW(runTask(std::move(tasks[0])), FormatError);
  // The slot passes on from the event loop.
  EXPECT_TRUE(waitUntil([&] { return started.size() == 3; }));
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gate->running(), 2);

  for (int id = 1; id < 4; ++id) latches[id]->open();
  EXPECT_EQ(runTask(std::move(tasks[3])), 30);
  EXPECT_EQ(runTask(std::move(tasks[1])), 10);
  EXPECT_EQ(runTask(std::move(tasks[2])), 20);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));

  // Every slot came back: a new task starts at once.
  bool ran = false;
  runTask(runWithConcurrencyLimit(gate, [&ran]() -> QCoro::Task<void> {
    ran = true;
    co_return;
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(gate->running(), 0);
}

}  // namespace
}  // namespace zota
