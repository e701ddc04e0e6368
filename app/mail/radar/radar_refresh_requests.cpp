#include "app/mail/radar/radar_refresh_requests.h"

#include <optional>

namespace zota {

RadarRefreshRequests::RadarRefreshRequests(Run run, MayContinue mayContinue)
    : run_(std::move(run)), mayContinue_(std::move(mayContinue)) {}

QCoro::Task<void> RadarRefreshRequests::waitFor(std::shared_ptr<Running> running) {
  co_await running->done->wait();
  if (running->failure) std::rethrow_exception(running->failure);
}

QCoro::Task<void> RadarRefreshRequests::requestRadarRefresh(bool allowed) {
  if (!allowed) return []() -> QCoro::Task<void> { co_return; }();
  if (running_) {
    if (!paused_) runAgain_ = true;
    return waitFor(running_);
  }
  auto running = std::make_shared<Running>();
  running_ = running;
  QCoro::Task<void> waiting = waitFor(running);
  // Started without waiting: a dropped task's coroutine runs on and frees itself when it ends.
  QCoro::Task<void> started = runLoop(running);
  return waiting;
}

void RadarRefreshRequests::startRadarRefresh(bool allowed) {
  if (!allowed) return;
  if (running_) {
    if (!paused_) runAgain_ = true;
    return;
  }
  running_ = std::make_shared<Running>();
  QCoro::Task<void> started = runLoop(running_);
}

QCoro::Task<void> RadarRefreshRequests::runLoop(std::shared_ptr<Running> running) {
  // The last run's frame lives until this loop has ended: a run may hold its owner (and so this object).
  std::optional<QCoro::Task<void>> refreshing;
  try {
    for (;;) {
      runAgain_ = false;
      paused_ = false;
      refreshing.emplace(run_());
      co_await std::move(*refreshing);
      if (!runAgain_ || !mayContinue_()) break;
    }
  } catch (...) {
    running->failure = std::current_exception();
  }
  if (running_ == running) running_.reset();
  running->done->open();
}

}  // namespace zota
