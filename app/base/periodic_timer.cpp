#include "app/base/periodic_timer.h"

#include <QCoroTask>

#include <algorithm>

namespace zota {

struct PeriodicTimer::Run {
  std::chrono::microseconds period;
  std::function<void()> onTick;
  bool active = true;
};

namespace {

// Ticks until tick() answers false. The frame lives on after its dropped task.
QCoro::Task<void> runLoop(Sleeper& sleeper, std::chrono::microseconds period, std::function<bool()> tick) {
  while (true) {
    co_await sleeper.sleepFor(period);
    const bool goOn = tick();
    if (!goOn) co_return;
  }
}

}  // namespace

PeriodicTimer::PeriodicTimer(Sleeper& sleeper) : sleeper_(sleeper) {}

PeriodicTimer::~PeriodicTimer() { stop(); }

void PeriodicTimer::start(std::chrono::microseconds period, std::function<void()> onTick) {
  stop();
  auto run = std::make_shared<Run>();
  run->period = std::max(period, std::chrono::microseconds(1));
  run->onTick = std::move(onTick);
  current_ = run;
  loop(sleeper_, run);
}

void PeriodicTimer::stop() {
  if (!current_) return;
  current_->active = false;
  // The callback may hold captures that die with their owner; drop it now rather than at the last wake.
  current_->onTick = nullptr;
  current_.reset();
}

std::chrono::microseconds PeriodicTimer::period() const {
  return current_ ? current_->period : std::chrono::microseconds::zero();
}

void PeriodicTimer::loop(Sleeper& sleeper, std::shared_ptr<Run> run) {
  runLoop(sleeper, run->period, [run]() {
    if (!run->active) return false;
    // A copy: the callback may stop or restart the timer, which clears the stored one.
    auto onTick = run->onTick;
    onTick();
    return run->active;
  });
}

}  // namespace zota
