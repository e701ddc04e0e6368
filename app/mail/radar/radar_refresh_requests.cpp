#include "app/mail/radar/radar_refresh_requests.h"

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

QCoro::Task<void> RadarRefreshRequests::runLoop(std::shared_ptr<Running> running) {
  try {
    for (;;) {
      runAgain_ = false;
      paused_ = false;
      QCoro::Task<void> refreshing = run_();
      co_await std::move(refreshing);
      if (!runAgain_ || !mayContinue_()) break;
    }
  } catch (...) {
    running->failure = std::current_exception();
  }
  if (running_ == running) running_.reset();
  running->done->open();
}

}  // namespace zota
