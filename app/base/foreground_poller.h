// ForegroundPoller: the one scheduler of the app's periodic refresh work.
//
// An owner registers a task (interval, callback); one tick timer, at the shorter of 1 s and the shortest
// interval, runs the tasks that are due. Contract:
// - registration never runs the callback at once; the first run is due one interval later;
// - one task per owner: a new registration replaces the owner's task (keeping its place in the order);
// - a task never overlaps itself; its next run is due an interval after its start;
// - a callback that throws delays the next run by 2, 4, 8, 16, 32, then 64 s after the failure (the
//   delay replaces the interval, even a shorter one); one success brings back the interval;
// - in the background only tasks registered with runsInBackground run; the others keep their due
//   times. Back in the foreground every task becomes due and every one not running runs at once.
// The tick exists only while a task is registered. Failures are not reported anywhere else.
//
// Process-wide (instance(), created on first use, never destroyed); tests make their own with a
// FakeClock. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/periodic_timer.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zota {

class ForegroundPoller {
 public:
  // Completes with success, or throws for a failure.
  using Callback = std::function<QCoro::Task<void>()>;
  using CancelFunction = std::function<void()>;

  static constexpr std::chrono::milliseconds maxTickPeriod{1000};

  // The clock gives the due times (steady time); the sleeper drives the tick.
  explicit ForegroundPoller(Clock& clock = systemClock(), Sleeper& sleeper = systemSleeper());
  ~ForegroundPoller();
  ForegroundPoller(const ForegroundPoller&) = delete;
  ForegroundPoller& operator=(const ForegroundPoller&) = delete;

  static ForegroundPoller& instance();

  // owner: any object's address, used only as a key. The cancel function removes the task only while
  // the owner still has the very task this call created; calling it again only re-arms the tick. It
  // may outlive the poller (it then does nothing).
  CancelFunction registerPollerTask(std::chrono::milliseconds interval, const void* owner, Callback callback,
                                    bool runsInBackground = false);

  void setPollerForeground(bool foreground);
  bool isForeground() const { return foreground_; }

  int taskCount() const { return static_cast<int>(tasks_.size()); }
  bool hasTask(const void* owner) const;
  // The tick period, zero while there is no tick.
  std::chrono::microseconds tickPeriod() const { return tick_.period(); }

  // Runs every due task now; the tick calls it. Public for the lifecycle path and tests.
  void runDuePollerTasks();

 private:
  struct PollerTask;
  struct Shared;

  void rearmPollerTick();
  static QCoro::Task<void> runTask(std::weak_ptr<Shared> shared, std::shared_ptr<PollerTask> task);

  Clock& clock_;
  bool foreground_ = true;
  std::vector<std::pair<const void*, std::shared_ptr<PollerTask>>> tasks_;
  // Lets running callbacks and cancel functions find out that the poller is gone.
  std::shared_ptr<Shared> shared_;
  PeriodicTimer tick_;
};

}  // namespace zota
