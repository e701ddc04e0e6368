// ConcurrencyGate: at most `limit` tasks at a time; further ones wait in arrival order. When a task ends,
// however it ends, its slot passes straight to the first waiting task, or is freed. UI thread only. Each
// task holds the gate it runs through, so the gate's owner may go while tasks still run or wait.
//
//   QCoro::Task<Photo> loading = runWithConcurrencyLimit(gate_, [=]() { return download(id); });
#pragma once

#include "app/base/async_latch.h"
#include "app/base/serial_chain.h"

#include <QCoroTask>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace zota {

class ConcurrencyGate {
 public:
  explicit ConcurrencyGate(int limit) : limit_(limit < 1 ? 1 : limit) {}
  ConcurrencyGate(const ConcurrencyGate&) = delete;
  ConcurrencyGate& operator=(const ConcurrencyGate&) = delete;

  int limit() const { return limit_; }
  int running() const { return running_; }
  int waiting() const { return int(waiters_.size()); }

  // Completes when the caller holds a slot.
  QCoro::Task<void> acquire() {
    if (running_ < limit_) {
      ++running_;
      co_return;
    }
    auto latch = std::make_shared<detail::AsyncLatch>();
    waiters_.push_back(latch);
    co_await latch->wait();  // the slot was handed over by release()
  }

  void release() {
    if (!waiters_.empty()) {
      std::shared_ptr<detail::AsyncLatch> next = std::move(waiters_.front());
      waiters_.pop_front();
      next->open();
      return;
    }
    if (running_ > 0) --running_;
  }

 private:
  int limit_;
  int running_ = 0;
  std::deque<std::shared_ptr<detail::AsyncLatch>> waiters_;
};

template <typename Job>
QCoro::Task<detail::ChainJobValue<Job>> runWithConcurrencyLimit(std::shared_ptr<ConcurrencyGate> gate, Job job) {
  using T = detail::ChainJobValue<Job>;
  QCoro::Task<void> waiting = gate->acquire();
  co_await std::move(waiting);
  detail::JobOutcome<T> outcome = co_await detail::runCapturingOutcome(job);
  gate->release();
  if constexpr (std::is_void_v<T>) {
    outcome.take();
  } else {
    co_return outcome.take();
  }
}

}  // namespace zota
