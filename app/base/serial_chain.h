// SerialChain and KeyedSerialChain: asynchronous jobs that run one after another in call order.
//
// run(job) queues job (a callable returning QCoro::Task<T>) behind the job queued last and returns a task
// with that job's result. A job starts only after the previous one has finished, whether it succeeded or
// failed; a job's exception reaches its own caller and never the chain, so a failed write does not block
// the writes behind it. KeyedSerialChain keeps one such chain per key ("writes to one record run one after
// another") and forgets a key once its chain is idle. UI thread only.
//
// The job is held in the queued coroutine's frame until it has finished, so coroutine lambdas with captures
// are safe. Destroying a chain does not cancel queued jobs; they still run in order.
#pragma once

#include "app/base/async_latch.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zota {

namespace detail {

struct ChainState {
  std::shared_ptr<AsyncLatch> tail;  // completion of the job queued last
  int pending = 0;                   // queued or running jobs
  std::function<void()> onIdle;
};

template <typename Job>
using ChainJobTask = std::invoke_result_t<Job&>;

template <typename Job>
using ChainJobValue = typename ChainJobTask<Job>::value_type;

// A job's result or exception, held while the bookkeeping that follows every job runs.
template <typename T>
struct JobOutcome {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;

  T take() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
};

template <typename Job>
QCoro::Task<JobOutcome<ChainJobValue<Job>>> runCapturingOutcome(Job& job) {
  using T = ChainJobValue<Job>;
  JobOutcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await job();
      outcome.value.emplace(true);
    } else {
      outcome.value.emplace(co_await job());
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return std::move(outcome);
}

template <typename Job>
QCoro::Task<ChainJobValue<Job>> runQueued(std::shared_ptr<ChainState> state, std::shared_ptr<AsyncLatch> previous,
                                          std::shared_ptr<AsyncLatch> mine, Job job) {
  using T = ChainJobValue<Job>;
  if (previous) co_await previous->wait();
  previous.reset();
  JobOutcome<T> outcome = co_await runCapturingOutcome(job);
  mine->open();
  if (--state->pending == 0) {
    state->tail.reset();
    if (state->onIdle) state->onIdle();
  }
  if constexpr (std::is_void_v<T>) {
    outcome.take();
  } else {
    co_return outcome.take();
  }
}

template <typename Job>
auto enqueue(const std::shared_ptr<ChainState>& state, Job job) {
  auto previous = state->tail;
  auto mine = std::make_shared<AsyncLatch>();
  state->tail = mine;
  ++state->pending;
  return runQueued(state, std::move(previous), std::move(mine), std::move(job));
}

}  // namespace detail

class SerialChain {
 public:
  template <typename Job>
  QCoro::Task<detail::ChainJobValue<Job>> run(Job job) {
    return detail::enqueue(state_, std::move(job));
  }

  // True when no job is queued or running.
  bool isIdle() const { return state_->pending == 0; }
  int pendingCount() const { return state_->pending; }

 private:
  std::shared_ptr<detail::ChainState> state_ = std::make_shared<detail::ChainState>();
};

class KeyedSerialChain {
 public:
  KeyedSerialChain() = default;
  KeyedSerialChain(const KeyedSerialChain&) = delete;
  KeyedSerialChain& operator=(const KeyedSerialChain&) = delete;

  template <typename Job>
  QCoro::Task<detail::ChainJobValue<Job>> run(const QString& key, Job job) {
    auto& state = (*chains_)[key];
    if (!state) {
      state = std::make_shared<detail::ChainState>();
      std::weak_ptr<Chains> chains = chains_;
      state->onIdle = [chains, key] {
        if (auto alive = chains.lock()) alive->erase(key);
      };
    }
    // Keep the state alive past the erase in onIdle: the queued frame holds its own reference.
    return detail::enqueue(state, std::move(job));
  }

  bool isIdle(const QString& key) const { return chains_->find(key) == chains_->end(); }
  // Keys with a queued or running job.
  int activeKeyCount() const { return static_cast<int>(chains_->size()); }

 private:
  using Chains = std::map<QString, std::shared_ptr<detail::ChainState>>;
  std::shared_ptr<Chains> chains_ = std::make_shared<Chains>();
};

}  // namespace zota
