// withTimeLimit: the result of a task, or TimeoutError with the given text when it has not finished within
// the limit. The task is not cancelled: it runs on, and its late result or failure is dropped. The limit's
// sleeper must outlive the wait (systemSleeper() does). UI thread only.
#pragma once

#include "app/base/async_latch.h"
#include "app/base/clock.h"
#include "app/base/transport_errors.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace zota {
namespace detail {

template <typename T>
struct TimeLimitRace {
  AsyncLatch latch;
  std::optional<T> value;
  std::exception_ptr failure;
  bool decided = false;
};

template <typename T>
QCoro::Task<void> runWithinRace(std::shared_ptr<TimeLimitRace<T>> race, QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr failure;
  try {
    T result = co_await std::move(task);
    value.emplace(std::move(result));
  } catch (...) {
    failure = std::current_exception();
  }
  if (race->decided) co_return;
  race->decided = true;
  race->value = std::move(value);
  race->failure = failure;
  race->latch.open();
}

template <typename T>
QCoro::Task<void> expireRace(std::shared_ptr<TimeLimitRace<T>> race, std::chrono::milliseconds limit, Sleeper& sleeper,
                             QString text) {
  QCoro::Task<void> sleeping = sleeper.sleepFor(limit);
  co_await std::move(sleeping);
  if (race->decided) co_return;
  race->decided = true;
  race->failure = std::make_exception_ptr(TimeoutError(std::move(text)));
  race->latch.open();
}

}  // namespace detail

template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit, Sleeper& sleeper, QString text) {
  auto race = std::make_shared<detail::TimeLimitRace<T>>();
  QCoro::Task<void> running = detail::runWithinRace<T>(race, std::move(task));  // run on by themselves
  QCoro::Task<void> expiring = detail::expireRace<T>(race, limit, sleeper, std::move(text));
  Q_UNUSED(running);
  Q_UNUSED(expiring);
  co_await race->latch.wait();
  if (race->failure) std::rethrow_exception(race->failure);
  co_return T(*race->value);
}

}  // namespace zota
