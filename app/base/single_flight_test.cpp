#include "app/base/single_flight.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota {
namespace {

using testing::runTask;

// A run that stays open until the test releases it.
struct Release {
  std::shared_ptr<detail::AsyncLatch> latch = std::make_shared<detail::AsyncLatch>();
  void operator()() const { latch->open(); }
};

TEST(SingleFlightTest, CallersDuringARunShareItAndTheNextCallStartsAgain) {
  SingleFlight<int> flight;
  int starts = 0;
  Release release;
  auto factory = [&starts, latch = release.latch]() -> QCoro::Task<int> {
    const int value = ++starts * 10;
    co_await latch->wait();
    co_return value;
  };

  std::vector<QCoro::Task<int>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(flight.run(factory));
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(flight.isRunning());
  release();
  for (auto& waiter : waiters) EXPECT_EQ(runTask(std::move(waiter)), 10);
  EXPECT_FALSE(flight.isRunning());

  // A finished run is never reused.
  EXPECT_EQ(runTask(flight.run([]() -> QCoro::Task<int> { co_return 7; })), 7);
}

TEST(SingleFlightTest, AResetForgetsTheRunWithoutCancellingIt) {
  SingleFlight<int> flight;
  Release first;
  Release second;
  auto waitingFor = [](Release release, int value) {
    return [release, value]() -> QCoro::Task<int> {
      co_await release.latch->wait();
      co_return value;
    };
  };
  QCoro::Task<int> old = flight.run(waitingFor(first, 1));
  flight.reset();
  EXPECT_FALSE(flight.isRunning());
  QCoro::Task<int> fresh = flight.run(waitingFor(second, 2));
  EXPECT_TRUE(flight.isRunning());
  first();
  EXPECT_EQ(runTask(std::move(old)), 1);
  EXPECT_TRUE(flight.isRunning());  // the old run ending does not clear the new one
  second();
  EXPECT_EQ(runTask(std::move(fresh)), 2);
}

TEST(SingleFlightTest, EveryWaiterGetsTheWholeValue) {
  SingleFlight<QString> flight;
  Release release;
  auto factory = [latch = release.latch]() -> QCoro::Task<QString> {
    co_await latch->wait();
    co_return QStringLiteral("shared key");
  };
  std::vector<QCoro::Task<QString>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(flight.run(factory));
  release();
  for (auto& waiter : waiters) EXPECT_EQ(runTask(std::move(waiter)), QStringLiteral("shared key"));
}

TEST(SingleFlightTest, EveryWaiterSeesTheSameError) {
  SingleFlight<void> flight;
  Release release;
  auto failing = [latch = release.latch]() -> QCoro::Task<void> {
    co_await latch->wait();
    throw FormatError(QStringLiteral("broken"));
  };
  auto first = flight.run(failing);
  auto second = flight.run([]() -> QCoro::Task<void> {
    ADD_FAILURE() << "a joining caller must not start a second run";
    co_return;
  });
  release();
  for (auto* task : {&first, &second}) {
    try {
      runTask(std::move(*task));
      ADD_FAILURE() << "expected the shared error";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QStringLiteral("broken"));
    }
  }
  // After a failure the next call starts afresh.
  runTask(flight.run([]() -> QCoro::Task<void> { co_return; }));
}

TEST(SingleFlightTest, AFactoryThatFailsAtOnceReachesTheCaller) {
  SingleFlight<QString> flight;
  auto task = flight.run([]() -> QCoro::Task<QString> { throw StateError(QStringLiteral("now")); });
  EXPECT_FALSE(flight.isRunning());
  EXPECT_THROW(runTask(std::move(task)), StateError);
}

}  // namespace
}  // namespace zota
