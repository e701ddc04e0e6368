// retryTransient: up to three attempts of an operation that talks to a server, 300 ms before the second
// and 900 ms before the third. A result that passes the retry test (a transient HTTP status, say) leads to
// the next attempt, and so does a transient failure: a time-out or a network failure (socket, connection,
// HTTP client, a handshake cut by the network). A refused certificate and every other failure end at
// once; the third attempt's result or failure stands. The sleeper is injected so tests never wait.
#pragma once

#include "app/base/clock.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>

namespace zota {

bool isTransientFailure(std::exception_ptr failure);
// 408, 425, 429 and every status from 500: answers worth asking again.
bool isTransientHttpStatus(int status);

template <typename T>
QCoro::Task<T> retryTransient(std::function<QCoro::Task<T>()> operation, std::function<bool(const T&)> shouldRetry,
                              Sleeper& sleeper) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds pauses[] = {300ms, 900ms};
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt == 2;
    if (attempt > 0) {
      QCoro::Task<void> pausing = sleeper.sleepFor(pauses[attempt - 1]);
      co_await std::move(pausing);
    }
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
      if (last || !isTransientFailure(failure)) std::rethrow_exception(failure);
      continue;
    }
    if (last || !shouldRetry || !shouldRetry(*result)) co_return std::move(*result);
  }
}

}  // namespace zota
