// SingleFlight<T>: one shared run of an asynchronous operation that any number of callers await.
//
// run(factory) starts factory() when nothing is running, otherwise joins the run in progress; every caller
// gets a copy of the same result or the same exception. Once the run has finished, the next run() starts a
// new one ("a load already running is shared, not started twice"). T must be copyable (each waiter gets
// its own copy). UI thread only.
//
// The factory is kept alive until its task has finished, so a coroutine lambda with captures is safe here.
// Destroying the SingleFlight does not cancel a run; its waiters still get the outcome. reset() forgets
// the run in progress the same way: its waiters still get its outcome, and the next run() starts afresh.
#pragma once

#include "app/base/async_latch.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zota {

template <typename T>
class SingleFlight {
 public:
  using Factory = std::function<QCoro::Task<T>()>;

  QCoro::Task<T> run(Factory factory) {
    if (!current_ || current_->latch.isOpen()) {
      auto flight = std::make_shared<Flight>();
      flight->factory = std::move(factory);
      current_ = flight;
      drive(flight);  // runs on by itself; QCoro frames outlive their dropped Task
    }
    return wait(current_);
  }

  bool isRunning() const { return current_ && !current_->latch.isOpen(); }
  void reset() { current_.reset(); }

 private:
  struct Empty {};
  using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;

  struct Flight {
    detail::AsyncLatch latch;
    Factory factory;
    std::optional<Stored> value;
    std::exception_ptr error;
  };

  static QCoro::Task<void> drive(std::shared_ptr<Flight> flight) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await flight->factory();
        flight->value.emplace();
      } else {
        flight->value.emplace(co_await flight->factory());
      }
    } catch (...) {
      flight->error = std::current_exception();
    }
    flight->latch.open();
  }

  static QCoro::Task<T> wait(std::shared_ptr<Flight> flight) {
    co_await flight->latch.wait();
    if (flight->error) std::rethrow_exception(flight->error);
    // A copy: QCoro's co_return of a non-const lvalue moves from it, which would empty the value
    // for every later waiter.
    if constexpr (!std::is_void_v<T>) co_return T(*flight->value);
  }

  std::shared_ptr<Flight> current_;
};

}  // namespace zota
