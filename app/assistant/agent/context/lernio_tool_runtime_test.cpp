#include "app/assistant/agent/context/lernio_tool_runtime.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// An action that holds its permit until the test opens its gate.
struct Gate {
  detail::AsyncLatch latch;
  bool started = false;
  bool fails = false;
};

QCoro::Task<int> holdPermit(ToolPermitPool& pool, std::shared_ptr<Gate> gate, int id, QList<int>& order) {
  QCoro::Task<int> running = pool.runWithToolPermit<int>([gate, id, &order]() -> QCoro::Task<int> {
    gate->started = true;
    order.append(id);
    co_await gate->latch.wait();
    if (gate->fails) throw StateError(QStringLiteral("load failed"));
    co_return id;
  });
  try {
    int value = co_await std::move(running);
    co_return value;
  } catch (const StateError&) {
    co_return -id;
  }
}

TEST(ToolPermitPoolTest, SixHoldersTheRestWaitInArrivalOrderAndFailuresRelease) {
  ToolPermitPool pool;
  QList<int> order;
  std::vector<std::shared_ptr<Gate>> gates;
  std::vector<QCoro::Task<int>> tasks;
  for (int id = 1; id <= 9; ++id) {
    gates.push_back(std::make_shared<Gate>());
    tasks.push_back(holdPermit(pool, gates.back(), id, order));
  }
  testing::waitUntil([&] { return order.size() == 6; }, std::chrono::seconds(2));
  EXPECT_EQ(order, (QList<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pool.holderCount(), 6);
  EXPECT_EQ(pool.waiterCount(), 3);
  EXPECT_FALSE(gates[6]->started);

  // A failing holder gives its permit to the first waiter; then a finishing one to the next.
  gates[3]->fails = true;
  gates[3]->latch.open();
  EXPECT_EQ(testing::runTask(std::move(tasks[3])), -4);
  testing::waitUntil([&] { return order.size() == 7; }, std::chrono::seconds(2));
  gates[0]->latch.open();
  EXPECT_EQ(testing::runTask(std::move(tasks[0])), 1);
  testing::waitUntil([&] { return order.size() == 8; }, std::chrono::seconds(2));
  EXPECT_EQ(order.mid(6), (QList<int>{7, 8}));
  EXPECT_EQ(pool.holderCount(), 6);
  EXPECT_EQ(pool.waiterCount(), 1);

  for (std::size_t index : {1u, 2u, 4u, 5u, 6u, 7u, 8u}) gates[index]->latch.open();
  for (std::size_t index : {1u, 2u, 4u, 5u, 6u, 7u, 8u}) EXPECT_EQ(testing::runTask(std::move(tasks[index])), int(index) + 1);
  EXPECT_EQ(order.back(), 9);
  EXPECT_EQ(pool.holderCount(), 0);
  EXPECT_EQ(pool.waiterCount(), 0);
}

TEST(LernioToolRuntimeTest, FreshnessAndLoginStateTexts) {
  FakeClock clock;
  LernioToolRuntime runtime(nullptr, clock);
  const Instant now = clock.now();
  EXPECT_TRUE(runtime.isToolCacheFresh(now));
  EXPECT_TRUE(runtime.isToolCacheFresh(now - std::chrono::seconds(120)));
  EXPECT_FALSE(runtime.isToolCacheFresh(now - std::chrono::seconds(121)));
  EXPECT_FALSE(runtime.isToolCacheFresh(now + std::chrono::seconds(1)));
  for (const char16_t* text : {u"请先登录后查看课程内容。", u"登录状态已变化，请重试。"}) {
    EXPECT_TRUE(isLoginStateError(std::make_exception_ptr(StateError(QString::fromUtf16(text)))));
  }
  EXPECT_FALSE(isLoginStateError(std::make_exception_ptr(StateError(QStringLiteral("接口超时")))));
  EXPECT_FALSE(isLoginStateError(nullptr));
  // Without a session every load is the signed-out refusal, and the first reset starts epoch 1.
  try {
    testing::runTask(runtime.loadCourseContentsCached(1));
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(error.text(), u"请先登录后查看课程内容。");
  }
  EXPECT_EQ(runtime.cacheEpoch(), 1);
  runtime.resetToolCachesIfSessionChanged();
  EXPECT_EQ(runtime.cacheEpoch(), 1);
}

}  // namespace
}  // namespace zota
