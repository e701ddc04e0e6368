#include "app/base/foreground_poller.h"

#include <algorithm>

namespace zota {

struct ForegroundPoller::PollerTask {
  std::chrono::microseconds interval;
  Callback callback;
  bool runsInBackground = false;
  SteadyInstant nextDue;
  bool running = false;
  int failureCount = 0;
};

struct ForegroundPoller::Shared {
  ForegroundPoller* poller;
};

namespace {

constexpr int maxFailureCount = 6;

}  // namespace

ForegroundPoller::ForegroundPoller(Clock& clock, Sleeper& sleeper)
    : clock_(clock), shared_(std::make_shared<Shared>(Shared{this})), tick_(sleeper) {}

ForegroundPoller::~ForegroundPoller() { shared_->poller = nullptr; }

ForegroundPoller& ForegroundPoller::instance() {
  // Never destroyed: callbacks may still be in flight when the process ends.
  static auto* poller = new ForegroundPoller();
  return *poller;
}

ForegroundPoller::CancelFunction ForegroundPoller::registerPollerTask(std::chrono::milliseconds interval,
                                                                      const void* owner, Callback callback,
                                                                      bool runsInBackground) {
  auto task = std::make_shared<PollerTask>();
  task->interval = interval;
  task->callback = std::move(callback);
  task->runsInBackground = runsInBackground;
  task->nextDue = clock_.steadyNow() + task->interval;

  auto existing = std::find_if(tasks_.begin(), tasks_.end(), [owner](const auto& entry) { return entry.first == owner; });
  if (existing != tasks_.end()) {
    existing->second = task;
  } else {
    tasks_.emplace_back(owner, task);
  }
  rearmPollerTick();

  std::weak_ptr<Shared> shared = shared_;
  std::weak_ptr<PollerTask> registered = task;
  return [shared, registered, owner] {
    auto alive = shared.lock();
    if (!alive || !alive->poller) return;
    ForegroundPoller& poller = *alive->poller;
    auto mine = registered.lock();
    auto it = std::find_if(poller.tasks_.begin(), poller.tasks_.end(),
                           [owner](const auto& entry) { return entry.first == owner; });
    if (mine && it != poller.tasks_.end() && it->second == mine) poller.tasks_.erase(it);
    poller.rearmPollerTick();
  };
}

bool ForegroundPoller::hasTask(const void* owner) const {
  return std::any_of(tasks_.begin(), tasks_.end(), [owner](const auto& entry) { return entry.first == owner; });
}

void ForegroundPoller::setPollerForeground(bool foreground) {
  foreground_ = foreground;
  if (!foreground) return;
  for (auto& entry : tasks_) entry.second->nextDue = SteadyInstant{};
  runDuePollerTasks();
}

void ForegroundPoller::rearmPollerTick() {
  tick_.stop();
  if (tasks_.empty()) return;
  std::chrono::microseconds period = maxTickPeriod;
  for (const auto& entry : tasks_) period = std::min(period, entry.second->interval);
  tick_.start(period, [this] { runDuePollerTasks(); });
}

void ForegroundPoller::runDuePollerTasks() {
  const SteadyInstant now = clock_.steadyNow();
  // A snapshot: registrations and cancellations made by callbacks do not change this pass.
  std::vector<std::shared_ptr<PollerTask>> snapshot;
  snapshot.reserve(tasks_.size());
  for (const auto& entry : tasks_) snapshot.push_back(entry.second);
  for (auto& task : snapshot) {
    if (task->running) continue;
    if (!foreground_ && !task->runsInBackground) continue;
    if (now < task->nextDue) continue;
    task->running = true;
    task->nextDue = now + task->interval;
    runTask(shared_, task);
  }
}

QCoro::Task<void> ForegroundPoller::runTask(std::weak_ptr<Shared> shared, std::shared_ptr<PollerTask> task) {
  bool failed = false;
  try {
    // A copy: a replacement registration must not destroy the callback while it runs.
    auto callback = task->callback;
    co_await callback();
  } catch (...) {
    failed = true;
  }
  task->running = false;
  if (!failed) {
    task->failureCount = 0;
    co_return;
  }
  task->failureCount = std::min(task->failureCount + 1, maxFailureCount);
  auto alive = shared.lock();
  if (!alive || !alive->poller) co_return;
  task->nextDue = alive->poller->clock_.steadyNow() + std::chrono::seconds(1 << task->failureCount);
}

}  // namespace zota
