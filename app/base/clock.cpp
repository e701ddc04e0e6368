#include "app/base/clock.h"

#include <QCoroTimer>
#include <QTimer>

namespace zota {

namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  }
  SteadyInstant steadyNow() const override {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::steady_clock::now());
  }
};

class SystemSleeper final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    if (duration <= std::chrono::microseconds::zero()) co_return;
    // Precise: a coarse timer may fire up to 5 % early, which would shorten back-offs.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(duration));
    co_await timer;
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

Sleeper& systemSleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

struct FakeClock::SleepAwaiter {
  FakeClock& clock;
  SteadyInstant due;
  bool await_ready() const noexcept { return due <= clock.steady_; }
  void await_suspend(std::coroutine_handle<> handle) { clock.sleepers_.emplace(due, handle); }
  void await_resume() const noexcept {}
};

FakeClock::FakeClock(Instant start) : now_(start), steady_(std::chrono::hours(1000)) {}

QCoro::Task<void> FakeClock::sleepFor(std::chrono::microseconds duration) {
  co_await SleepAwaiter{*this, steady_ + duration};
}

void FakeClock::advance(std::chrono::microseconds duration) {
  const SteadyInstant target = steady_ + duration;
  while (!sleepers_.empty() && sleepers_.begin()->first <= target) {
    auto it = sleepers_.begin();
    const auto step = it->first - steady_;
    if (step > std::chrono::microseconds::zero()) {
      steady_ += step;
      now_ += step;
    }
    auto handle = it->second;
    sleepers_.erase(it);
    handle.resume();
  }
  const auto rest = target - steady_;
  if (rest > std::chrono::microseconds::zero()) {
    steady_ += rest;
    now_ += rest;
  }
}

std::optional<std::chrono::microseconds> FakeClock::nextWakeIn() const {
  if (sleepers_.empty()) return std::nullopt;
  return sleepers_.begin()->first - steady_;
}

}  // namespace zota
