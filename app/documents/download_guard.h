// DownloadGuard: the watch over one fetch. It ends the fetch at the first of three events: the deadline
// passes (TimeoutError "Download deadline exceeded"), the poll finds the caller no longer wants the result
// (StateError "Download cancelled"), or abort() is called. The first abort wins and later ones are ignored;
// its onAbort action (the fetch closes its HTTP client) runs once, which fails every request and body read
// in flight at once, so no wait of the fetch outlives an abort. After each wait the fetch calls check(),
// which raises the abort reason, or "Download cancelled" when the caller stopped wanting the result.
//
// Timers run on the given Sleeper (a FakeClock in tests) and stop at dispose() or destruction. UI thread.
#pragma once

#include "app/base/clock.h"
#include "app/base/periodic_timer.h"

#include <chrono>
#include <exception>
#include <functional>

namespace zota {

class DownloadGuard {
 public:
  DownloadGuard(Sleeper& sleeper, std::function<bool()> isActive, std::function<void()> onAbort,
                std::chrono::milliseconds deadline = std::chrono::minutes(15),
                std::chrono::milliseconds pollPeriod = std::chrono::milliseconds(100));
  ~DownloadGuard();
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

  // The caller's predicate (true when none was given).
  bool isActive() const;
  // Records the reason and runs onAbort, the first time only.
  void abort(std::exception_ptr reason);
  bool isAborted() const { return static_cast<bool>(abortReason_); }
  std::exception_ptr abortReason() const { return abortReason_; }
  // Raises the abort reason, else StateError "Download cancelled" when the caller's predicate says no.
  void check() const;
  // Stops both timers; the guard aborts no more by itself.
  void dispose();

 private:
  std::function<bool()> isActive_;
  std::function<void()> onAbort_;
  std::exception_ptr abortReason_;
  PeriodicTimer deadline_;
  PeriodicTimer poll_;
};

}  // namespace zota
