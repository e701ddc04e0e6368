// AppRootState: the state of the root view and the application's service container.
//
// Each service lives in a LazyService field, created on its first read and handed the services it
// depends on through its constructor; it lives as long as the root state. The dynamic side runs from
// three ordered tables in the .cpp: the start steps (run once by start()), the lifecycle fan-out (every
// change of the lifecycle source) and the dispose steps (run once by dispose() or the destructor). A new
// service is one field plus its entries in those tables, at their place in the order.
//
// Lifecycle: the foreground flag is true exactly for resumed. The source maps Qt's application states
// (active -> resumed, inactive, hidden, suspended -> paused); Qt has no "detached", so that state reaches
// the fan-out only from a ManualLifecycleSource. The window closing destroys the root view, and with it
// this state, instead of a detached notification; dispose() is the end of the services either way.
//
// Process-wide pieces (the lifecycle source, the ForegroundPoller) come in through AppRootEnvironment so
// tests can hand in their own. After dispose() the state ignores the lifecycle and start().
// UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"
#include "app/base/foreground_poller.h"
#include "app/core/acceptance_bridge_config.h"
#include "app/core/lazy_service.h"
#include "app/settings/app_usage_tracker.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

namespace zota {

struct AppRootEnvironment {
  AppLifecycleSource* lifecycle = nullptr;  // required; must outlive the state
  ForegroundPoller* poller = nullptr;       // null: ForegroundPoller::instance()
};

class AppRootState : public QObject {
  Q_OBJECT

 public:
  AppRootState(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig, AppRootEnvironment environment,
               QObject* parent = nullptr);
  ~AppRootState() override;

  const std::optional<AcceptanceBridgeConfig>& acceptanceBridgeConfig() const { return acceptanceBridgeConfig_; }
  AppLifecycleSource& lifecycle() const { return *lifecycle_; }
  ForegroundPoller& poller() const { return *poller_; }

  // Service fields (created on first read).
  AppUsageTracker& usageTracker() { return usageTracker_.get(); }

  // Called once when the root view is attached; later calls do nothing.
  void start();
  // Every change of the application lifecycle once start() registered the state as observer.
  void onLifecycleChanged(AppLifecycleState state);
  // Disposes the services that exist, in the dispose order; later calls do nothing.
  void dispose();

  bool isStarted() const { return started_; }
  bool isDisposed() const { return disposed_; }

  // Test seam: told "<table>/<step>" as every step of the tables runs.
  void setStepObserverForTesting(std::function<void(const QString&)> observer) { stepObserver_ = std::move(observer); }

 private:
  struct Step {
    const char* name;
    void (AppRootState::*run)();
  };
  struct ForegroundStep {
    const char* name;
    void (AppRootState::*run)(bool foreground);
  };
  static const std::vector<Step>& startSteps();
  static const std::vector<ForegroundStep>& foregroundSteps();
  static const std::vector<Step>& resumeSteps();
  static const std::vector<Step>& backgroundSteps();
  static const std::vector<Step>& disposeSteps();
  void runSteps(const char* table, const std::vector<Step>& steps);

  // Start steps.
  void observeLifecycle();
  void startUsageTracker();
  // Lifecycle fan-out.
  void tellPollerForeground(bool foreground);
  // Dispose steps.
  void stopObservingLifecycle();
  void disposeUsageTracker();

  std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig_;
  AppLifecycleSource* lifecycle_;
  ForegroundPoller* poller_;
  QMetaObject::Connection lifecycleObservation_;
  bool started_ = false;
  bool disposed_ = false;
  std::function<void(const QString&)> stepObserver_;

  // Service fields, in declaration order.
  LazyService<AppUsageTracker> usageTracker_{[] { return std::make_unique<AppUsageTracker>(); }};
};

}  // namespace zota
