// ForegroundTicker: calls registered callbacks every 20 s while the app is in the foreground, and once
// at once whenever the app returns to the foreground. Visible sections register while shown and remove
// themselves when hidden, so they refresh without a timer of their own. Independent of ForegroundPoller.
//
// Idle (no callbacks: no timer, no lifecycle observation) -> active in the foreground (timer every 20 s)
// <-> active in the background (callbacks kept, no timer) -> idle when the last callback goes. A resume
// runs one round at once and the next tick comes 20 s later. The foreground flag is taken from the
// lifecycle source when the first callback registers: foreground when there is no source yet (state
// unknown) or it says resumed.
//
// A round calls the callbacks in registration order, skipping one removed earlier in the same round and
// leaving out one registered during it; their tasks are started, not awaited (their failures stay in
// them). Process-wide (instance()); tests make their own with a FakeClock. UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"
#include "app/base/clock.h"
#include "app/base/periodic_timer.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zota {

class ForegroundTicker {
 public:
  using Callback = std::function<QCoro::Task<void>()>;
  // Removes exactly the registration that returned it; a second call is harmless. It may outlive the
  // ticker (it then does nothing).
  using Remover = std::function<void()>;

  static constexpr std::chrono::seconds tickInterval{20};

  explicit ForegroundTicker(Sleeper& sleeper = systemSleeper());
  ~ForegroundTicker();
  ForegroundTicker(const ForegroundTicker&) = delete;
  ForegroundTicker& operator=(const ForegroundTicker&) = delete;

  // The process-wide ticker (foregroundTicker), created on first use, never destroyed.
  static ForegroundTicker& instance();

  // The application's lifecycle; start-up sets the process's source. While callbacks are registered the
  // ticker follows the new source from now on.
  void setLifecycleSource(AppLifecycleSource* source);

  // The same callback registered twice gives two independent registrations.
  Remover registerForegroundTickListener(Callback callback);
  void scheduleForegroundTick();
  void runForegroundTickListeners();

  bool isForeground() const { return foreground_; }
  bool isTimerRunning() const { return timer_.isActive(); }
  bool isObservingLifecycle() const { return static_cast<bool>(observation_); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }

 private:
  struct Shared;

  void observeLifecycle();
  void stopObserving();
  void onLifecycleChanged(AppLifecycleState state);
  void remove(std::uint64_t key);

  PeriodicTimer timer_;
  QPointer<AppLifecycleSource> source_;
  QMetaObject::Connection observation_;
  bool foreground_ = true;
  std::uint64_t nextKey_ = 1;
  std::vector<std::pair<std::uint64_t, Callback>> listeners_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zota
