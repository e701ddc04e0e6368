// RadarRefreshRequests: how a radar controller is asked to refresh. At most one refresh runs; a request
// while it runs asks for one more run (never more than one), unless the back end refused the radar for
// the account (paused), and every request made during the run completes when the run ends.
// The run itself and the question whether another run may follow belong to the controller. UI thread only.
#pragma once

#include "app/base/async_latch.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace zota {

class RadarRefreshRequests {
 public:
  using Run = std::function<QCoro::Task<void>()>;
  using MayContinue = std::function<bool()>;

  // run: one refresh; mayContinue: consent and switch still on and the controller not disposed. The
  // requests object and both callables must outlive a running refresh.
  RadarRefreshRequests(Run run, MayContinue mayContinue);

  // Completes (or fails with the run's error) when the refresh that serves it ends; at once when not
  // allowed (no consent, switched off or disposed).
  QCoro::Task<void> requestRadarRefresh(bool allowed);
  // The same request for a caller that does not wait for the refresh.
  void startRadarRefresh(bool allowed);

  bool isRunning() const { return running_ != nullptr; }
  bool runAgainRequested() const { return runAgain_; }
  void clearRunAgain() { runAgain_ = false; }
  bool isPaused() const { return paused_; }
  // Set after a refusal; cleared when a run starts and by the controller's waiter completion.
  void setPaused(bool paused) { paused_ = paused; }

 private:
  struct Running {
    std::shared_ptr<detail::AsyncLatch> done = std::make_shared<detail::AsyncLatch>();
    std::exception_ptr failure;
  };

  QCoro::Task<void> runLoop(std::shared_ptr<Running> running);
  static QCoro::Task<void> waitFor(std::shared_ptr<Running> running);

  Run run_;
  MayContinue mayContinue_;
  std::shared_ptr<Running> running_;
  bool runAgain_ = false;
  bool paused_ = false;
};

}  // namespace zota
