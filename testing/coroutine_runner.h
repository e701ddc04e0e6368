// Runs a coroutine task to its end on the calling (UI) thread's event loop, for tests.
// A task that has not finished within the limit fails the test instead of hanging CTest.
#pragma once

#include "testing/wait_until.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace zota::testing {

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  QEventLoop loop;
  bool finished = false;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        result = co_await std::move(task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
    loop.quit();
  };
  auto running = wrapper();
  if (!finished) {
    QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
    loop.exec();
  }
  if (!finished) {
    ADD_FAILURE() << "coroutine did not finish within " << limit.count() << " ms";
    throw std::runtime_error("coroutine timed out");
  }
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace zota::testing
