// retryTransient: up to three attempts of an operation that talks to a server, 300 ms before the second
// and 900 ms before the third. A result that passes the retry test (a transient HTTP status, say) leads to
// the next attempt, and so does a transient failure: a time-out or a network failure (socket, connection,
// HTTP client, a handshake cut by the network). A refused certificate and every other failure end at
// once; the third attempt's result or failure stands. The sleeper is injected so tests never wait.
//
// A caller whose retries differ passes a RetrySchedule: other pauses, its own test of which failures are
// worth another attempt, and steps around the pause (dropping a session's cookies before it, checking that
// the caller's session is still current after it). A step that throws ends the retries with its failure.
#pragma once

#include "app/base/clock.h"

#include <QCoroTask>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace zota {

bool isTransientFailure(std::exception_ptr failure);
// 408, 425, 429 and every status from 500: answers worth asking again.
bool isTransientHttpStatus(int status);

struct RetrySchedule {
  // Before the second and before the third attempt.
  std::array<std::chrono::milliseconds, 2> pauses{std::chrono::milliseconds(300), std::chrono::milliseconds(900)};
  // Which failures get another attempt; isTransientFailure when not set.
  std::function<bool(std::exception_ptr)> isRetryable;
  // After an attempt that is to be repeated, before the pause.
  std::function<QCoro::Task<void>()> beforePause;
  // After the pause, before the next attempt.
  std::function<void()> afterPause;
};

template <typename T>
QCoro::Task<T> retryTransient(std::function<QCoro::Task<T>()> operation, std::function<bool(const T&)> shouldRetry,
                              Sleeper& sleeper, RetrySchedule schedule = {}) {
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt == 2;
    std::exception_ptr failure;
    std::optional<T> result;
    try {
      QCoro::Task<T> running = operation();
      T value = co_await std::move(running);
      result.emplace(std::move(value));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      const bool retryable = schedule.isRetryable ? schedule.isRetryable(failure) : isTransientFailure(failure);
      if (last || !retryable) std::rethrow_exception(failure);
    } else if (last || !shouldRetry || !shouldRetry(*result)) {
      co_return std::move(*result);
    }
    if (schedule.beforePause) {
      QCoro::Task<void> preparing = schedule.beforePause();
      co_await std::move(preparing);
    }
    QCoro::Task<void> pausing = sleeper.sleepFor(schedule.pauses[attempt]);
    co_await std::move(pausing);
    if (schedule.afterPause) schedule.afterPause();
  }
}

}  // namespace zota
