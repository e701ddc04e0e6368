// The one way work leaves the UI thread: startOnWorker runs a function on Qt's global thread pool and
// hands back a future of its outcome (its value, or the exception it threw); takeOutcome gives the value
// back or rethrows the exception on the awaiting thread.
//
// Use it from a coroutine as a named future, then take the outcome:
//   QFuture<WorkerOutcome<Bytes>> reading = startOnWorker(std::move(read));
//   WorkerOutcome<Bytes> read = co_await reading;
//   const Bytes bytes = takeOutcome(std::move(read));
// g++ 12 mishandles closures passed by value into coroutines and temporaries inside a co_await
// expression: build the function and the future as locals first. The function must not touch UI objects.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zota {

template <typename R>
struct WorkerOutcome {
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
  std::exception_ptr error;
};

// On the given pool instead of the global one: for work that mostly waits (for the disk), which would
// otherwise hold the global pool's threads, one a core, from everything else.
template <typename F>
QFuture<WorkerOutcome<std::invoke_result_t<F&>>> startOnWorker(QThreadPool* pool, F work) {
  using R = std::invoke_result_t<F&>;
  return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
    WorkerOutcome<R> result;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        result.value.emplace(true);
      } else {
        result.value.emplace(work());
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    return result;
  });
}

template <typename F>
QFuture<WorkerOutcome<std::invoke_result_t<F&>>> startOnWorker(F work) {
  return startOnWorker(QThreadPool::globalInstance(), std::move(work));
}

template <typename R>
R takeOutcome(WorkerOutcome<R> outcome) {
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) return std::move(*outcome.value);
}

}  // namespace zota
