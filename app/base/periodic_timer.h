// A repeating timer that waits through a Sleeper, so a FakeClock drives it in tests exactly as the system
// sleeper drives it in the app.
//
// start() (re)starts the timer: the first tick comes one period after the call. stop() and the destructor
// end it; no tick runs after either, even when a sleep of the old run is still pending (that sleep wakes
// once more and ends quietly). The tick callback may stop or restart the timer. The Sleeper must outlive
// the timer's pending sleeps. UI thread only.
#pragma once

#include "app/base/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace zota {

class PeriodicTimer {
 public:
  explicit PeriodicTimer(Sleeper& sleeper = systemSleeper());
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // A period below one microsecond counts as one, so a zero period cannot spin.
  void start(std::chrono::microseconds period, std::function<void()> onTick);
  void stop();
  bool isActive() const { return static_cast<bool>(current_); }
  // The period of the running timer, zero when stopped.
  std::chrono::microseconds period() const;

 private:
  struct Run;
  static void loop(Sleeper& sleeper, std::shared_ptr<Run> run);

  Sleeper& sleeper_;
  std::shared_ptr<Run> current_;
};

}  // namespace zota
