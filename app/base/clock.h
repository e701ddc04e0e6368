// Injectable time: a Clock for "now" and a Sleeper for waiting, so retry schedules and back-offs are tested
// without waiting.
//
// Services take a Clock& and a Sleeper& in their constructor (defaulting to systemClock() / systemSleeper());
// tests pass one FakeClock as both. UI thread only.
#pragma once

#include "app/base/instant.h"

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <map>
#include <optional>

namespace zota {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  virtual SteadyInstant steadyNow() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Completes after the duration has passed; a zero or negative duration completes at once.
  virtual QCoro::Task<void> sleepFor(std::chrono::microseconds duration) = 0;
};

// The real clocks and a QTimer-based sleep (millisecond resolution, rounded up). Process-wide.
Clock& systemClock();
Sleeper& systemSleeper();

// Time that moves only when the test says so. Both the wall time and the steady time advance with
// advance(); setNow() moves the wall time alone (a changed system clock). Sleeps wake by steady time.
class FakeClock final : public Clock, public Sleeper {
 public:
  explicit FakeClock(Instant start = Instant(std::chrono::seconds(1'790'000'000)));

  Instant now() const override { return now_; }
  SteadyInstant steadyNow() const override { return steady_; }
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override;

  void setNow(Instant now) { now_ = now; }
  // Moves time forward in steps, waking every sleep that falls due on the way in due order, at its due
  // time; sleeps that a woken coroutine starts are honoured within the same advance.
  void advance(std::chrono::microseconds duration);

  int pendingSleepCount() const { return static_cast<int>(sleepers_.size()); }
  // How long until the next sleep wakes, or none when nothing sleeps.
  std::optional<std::chrono::microseconds> nextWakeIn() const;

 private:
  struct SleepAwaiter;
  Instant now_;
  SteadyInstant steady_;
  std::multimap<SteadyInstant, std::coroutine_handle<>> sleepers_;
};

}  // namespace zota
