// For benchmark programs: a Qt application for coroutines and futures, and a task run to its end on it.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <optional>
#include <type_traits>

namespace zota::testing {

inline void ensureBenchmarkApplication() {
  static int argc = 1;
  static char name[] = "zota_benchmark";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// Runs the task on the calling thread's event loop; its exception reaches the caller.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        result.emplace(true);
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = wrapper();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace zota::testing
