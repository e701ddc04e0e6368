#include "app/base/serial_chain.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota {
namespace {

using testing::runTask;

using Latch = std::shared_ptr<detail::AsyncLatch>;

// A job that logs its start, waits for its latch, logs its end and returns its id (or throws).
auto loggedJob(std::vector<QString>& log, int id, Latch latch, bool fails = false) {
  return [&log, id, latch, fails]() -> QCoro::Task<int> {
    log.push_back(QStringLiteral("start %1").arg(id));
    if (latch) co_await latch->wait();
    log.push_back(QStringLiteral("end %1").arg(id));
    if (fails) throw FormatError(QStringLiteral("job %1 failed").arg(id));
    co_return id;
  };
}

TEST(SerialChainTest, JobsRunOneAfterAnotherInCallOrder) {
  SerialChain chain;
  std::vector<QString> log;
  auto gate = std::make_shared<detail::AsyncLatch>();
  auto first = chain.run(loggedJob(log, 1, gate));
  auto second = chain.run(loggedJob(log, 2, nullptr));
  auto third = chain.run(loggedJob(log, 3, nullptr));
  EXPECT_EQ(log, (std::vector<QString>{"start 1"}));
  EXPECT_EQ(chain.pendingCount(), 3);

  gate->open();
  EXPECT_EQ(runTask(std::move(third)), 3);
  EXPECT_EQ(runTask(std::move(first)), 1);
  EXPECT_EQ(runTask(std::move(second)), 2);
  EXPECT_EQ(log, (std::vector<QString>{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3"}));
  EXPECT_TRUE(chain.isIdle());
}

TEST(SerialChainTest, AFailureReachesItsCallerAndTheChainGoesOn) {
  SerialChain chain;
  std::vector<QString> log;
  auto gate = std::make_shared<detail::AsyncLatch>();
  auto failing = chain.run(loggedJob(log, 1, gate, true));
  auto throwsAtOnce = chain.run([]() -> QCoro::Task<int> { throw StateError(QStringLiteral("at once")); });
  auto after = chain.run(loggedJob(log, 3, nullptr));
  gate->open();
  EXPECT_THROW(runTask(std::move(failing)), FormatError);
  EXPECT_THROW(runTask(std::move(throwsAtOnce)), StateError);
  EXPECT_EQ(runTask(std::move(after)), 3);
  EXPECT_EQ(log.back(), QStringLiteral("end 3"));
}

TEST(SerialChainTest, ALongQueueOfImmediateJobsDoesNotNest) {
  SerialChain chain;
  int done = 0;
  QCoro::Task<void> last;
  for (int i = 0; i < 20000; ++i) {
    last = chain.run([&done]() -> QCoro::Task<void> {
      ++done;
      co_return;
    });
  }
  runTask(std::move(last));
  EXPECT_EQ(done, 20000);
}

TEST(KeyedSerialChainTest, KeysAreIndependentAndForgottenWhenIdle) {
  KeyedSerialChain chains;
  std::vector<QString> log;
  auto gateA = std::make_shared<detail::AsyncLatch>();
  auto a1 = chains.run(QStringLiteral("a"), loggedJob(log, 1, gateA));
  auto a2 = chains.run(QStringLiteral("a"), loggedJob(log, 2, nullptr));
  auto b1 = chains.run(QStringLiteral("b"), loggedJob(log, 3, nullptr));
  EXPECT_EQ(runTask(std::move(b1)), 3);  // not held back by key "a"
  EXPECT_EQ(log, (std::vector<QString>{"start 1", "start 3", "end 3"}));
  EXPECT_TRUE(chains.isIdle(QStringLiteral("b")));
  EXPECT_FALSE(chains.isIdle(QStringLiteral("a")));

  gateA->open();
  EXPECT_EQ(runTask(std::move(a2)), 2);
  EXPECT_EQ(runTask(std::move(a1)), 1);
  EXPECT_EQ(log, (std::vector<QString>{"start 1", "start 3", "end 3", "end 1", "start 2", "end 2"}));
  EXPECT_EQ(chains.activeKeyCount(), 0);

  // A key used again after going idle starts a fresh chain.
  EXPECT_EQ(runTask(chains.run(QStringLiteral("a"), loggedJob(log, 4, nullptr))), 4);
}

}  // namespace
}  // namespace zota
