#include "app/core/app_root_state.h"

namespace zota {

AppRootState::AppRootState(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig,
                           AppRootEnvironment environment, QObject* parent)
    : QObject(parent),
      acceptanceBridgeConfig_(std::move(acceptanceBridgeConfig)),
      lifecycle_(environment.lifecycle),
      poller_(environment.poller ? environment.poller : &ForegroundPoller::instance()) {
  Q_ASSERT(lifecycle_);
}

AppRootState::~AppRootState() { dispose(); }

// The start order. Services still to come take their place here, in this order: local settings told
// "foreground"; habits listener; appearance load; language load, then app-lock load; update service load;
// session listener; shell-navigation listener; side-navigation flag load; resource library load;
// live-activity preferences load; navigation bridge; academic calendar refresh and its 300 s timer;
// panel snapshot sync; inbox prefetcher; assistant 60 s refresh; mail radar host; acceptance bridge when
// configured.
const std::vector<AppRootState::Step>& AppRootState::startSteps() {
  static const std::vector<Step> steps{
      {"lifecycle-observer", &AppRootState::observeLifecycle},
      {"usage-tracker", &AppRootState::startUsageTracker},
  };
  return steps;
}

// Told of every lifecycle change, in this order. Still to come: local settings controller, update
// service, inbox prefetcher, assistant controller.
const std::vector<AppRootState::ForegroundStep>& AppRootState::foregroundSteps() {
  static const std::vector<ForegroundStep> steps{
      {"poller", &AppRootState::tellPollerForeground},
  };
  return steps;
}

// After the fan-out when the new state is resumed. Still to come, in this order: mail radar refresh,
// academic calendar refresh, panel snapshot rebuild, app-lock prompt, update trigger "resume".
const std::vector<AppRootState::Step>& AppRootState::resumeSteps() {
  static const std::vector<Step> steps{};
  return steps;
}

// After the fan-out for every other state. Still to come: lock an enabled app lock.
const std::vector<AppRootState::Step>& AppRootState::backgroundSteps() {
  static const std::vector<Step> steps{};
  return steps;
}

// The dispose order. Still to come, after the habits listener that goes first and in their turn: session
// and shell-navigation listeners (after the lifecycle observer), then after the usage tracker: local
// settings, calendar timer, acceptance bridge, assistant host, panel snapshot sync, inbox prefetcher,
// mail radar host, launcher state, launcher rebuild notifier, assistant controller, resource library,
// assistant client, home cards client, screen-context registry, fixed schedule store, mail open request
// and live-activity preferences, navigation bridge, shell navigation, appearance and language settings,
// app lock, update service, school session controller.
const std::vector<AppRootState::Step>& AppRootState::disposeSteps() {
  static const std::vector<Step> steps{
      {"lifecycle-observer", &AppRootState::stopObservingLifecycle},
      {"usage-tracker", &AppRootState::disposeUsageTracker},
  };
  return steps;
}

void AppRootState::runSteps(const char* table, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (stepObserver_) stepObserver_(QString::fromLatin1(table) + QLatin1Char('/') + QString::fromLatin1(step.name));
    (this->*step.run)();
  }
}

void AppRootState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  runSteps("start", startSteps());
}

void AppRootState::onLifecycleChanged(AppLifecycleState state) {
  if (disposed_) return;
  const bool foreground = state == AppLifecycleState::resumed;
  for (const ForegroundStep& step : foregroundSteps()) {
    if (stepObserver_) stepObserver_(QStringLiteral("lifecycle/") + QString::fromLatin1(step.name));
    (this->*step.run)(foreground);
  }
  runSteps(foreground ? "resume" : "background", foreground ? resumeSteps() : backgroundSteps());
}

void AppRootState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  runSteps("dispose", disposeSteps());
}

void AppRootState::observeLifecycle() {
  lifecycleObservation_ =
      connect(lifecycle_, &AppLifecycleSource::stateChanged, this, &AppRootState::onLifecycleChanged);
}

void AppRootState::startUsageTracker() { usageTracker().start(); }

void AppRootState::tellPollerForeground(bool foreground) { poller_->setPollerForeground(foreground); }

void AppRootState::stopObservingLifecycle() {
  if (lifecycleObservation_) disconnect(lifecycleObservation_);
  lifecycleObservation_ = {};
}

void AppRootState::disposeUsageTracker() {
  if (AppUsageTracker* tracker = usageTracker_.ifExists()) tracker->dispose();
}

}  // namespace zota
