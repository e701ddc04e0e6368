/*
 * Holds keyed callbacks and runs them from one periodic timer while the app is resumed. The
 * callback list drives the rest: the first entry starts the lifecycle observation, and removing
 * the last one ends both the observation and the timer. Registrations and lifecycle changes both
 * restart the timer through scheduleForegroundTick, which does nothing while it already runs.
 */
#include "app/base/foreground_ticker.h"

#include <QObject>

#include <algorithm>

namespace zota {

// Removers hold this weakly instead of the ticker itself, so one that is called after the ticker
// has gone finds nothing to do.
struct ForegroundTicker::Shared {
  ForegroundTicker* ticker;
};

ForegroundTicker::ForegroundTicker(Sleeper& sleeper)
    : timer_(sleeper), shared_(std::make_shared<Shared>(Shared{this})) {}

ForegroundTicker::~ForegroundTicker() {
  shared_->ticker = nullptr;
  stopObserving();
}

ForegroundTicker& ForegroundTicker::instance() {
  static auto* ticker = new ForegroundTicker();
  return *ticker;
}

void ForegroundTicker::setLifecycleSource(AppLifecycleSource* source) {
  // The old connection must go first: observeLifecycle returns at once while observation_ is set,
  // so the new source would never be connected.
  stopObserving();
  source_ = source;
  if (!listeners_.empty()) observeLifecycle();
}

ForegroundTicker::Remover ForegroundTicker::registerForegroundTickListener(Callback callback) {
  if (listeners_.empty()) {
    observeLifecycle();
    foreground_ = !source_ || source_->state() == AppLifecycleState::resumed;
  }
  const std::uint64_t key = nextKey_++;
  listeners_.emplace_back(key, std::move(callback));
  scheduleForegroundTick();
  std::weak_ptr<Shared> shared = shared_;
  return [shared, key] {
    auto alive = shared.lock();
    if (alive && alive->ticker) alive->ticker->remove(key);
  };
}

void ForegroundTicker::remove(std::uint64_t key) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [key](const auto& entry) { return entry.first == key; });
  if (it == listeners_.end()) return;
  listeners_.erase(it);
  if (!listeners_.empty()) return;
  timer_.stop();
  stopObserving();
}

void ForegroundTicker::scheduleForegroundTick() {
  if (!foreground_ || listeners_.empty() || timer_.isActive()) return;
  timer_.start(tickInterval, [this] { runForegroundTickListeners(); });
}

void ForegroundTicker::runForegroundTickListeners() {
  // A copy, because a callback may register or remove entries, which would invalidate iterators
  // into listeners_.
  const auto round = listeners_;
  for (const auto& [key, callback] : round) {
    const bool stillRegistered = std::any_of(listeners_.begin(), listeners_.end(),
                                             [key = key](const auto& entry) { return entry.first == key; });
    if (!stillRegistered) continue;
    // Started, not awaited; the frame lives on after its dropped task. A callable that throws before it
    // has a task fails alone, like a failed task, instead of ending the round and the timer.
    try {
      callback();
    } catch (...) {
    }
  }
}

void ForegroundTicker::observeLifecycle() {
  if (observation_ || !source_) return;
  observation_ = QObject::connect(source_.data(), &AppLifecycleSource::stateChanged, source_.data(),
                                  [this](AppLifecycleState state) { onLifecycleChanged(state); });
}

void ForegroundTicker::stopObserving() {
  if (observation_) QObject::disconnect(observation_);
  observation_ = {};
}

void ForegroundTicker::onLifecycleChanged(AppLifecycleState state) {
  foreground_ = state == AppLifecycleState::resumed;
  // Stopped before the restart below so that the interval counts anew from the resume: a resume at
  // 105 s ticks at 105 and 125.
  timer_.stop();
  if (!foreground_) return;
  runForegroundTickListeners();
  scheduleForegroundTick();
}

}  // namespace zota
