// Start-up of the app image: what `main` does between the engine's call and the attached root view.
//
// In order: the licence notices are registered (once per process); the acceptance-bridge configuration
// is read from the entry arguments and the environment; the page artwork's first load is awaited, so the
// first frame already shows stored artwork; its background refresh is started and not awaited; the
// vector-animation runtime's initialisation is awaited (false on any failure, never fatal); then AppRoot
// is created with the configuration and attached, and its root state starts. Nothing in here raises: a
// failing step is passed over and start-up goes on. With the first-frame report asked for, the root's
// first frame also prints "tls-before-first-frame <count>": how often an HTTP client loaded its TLS
// configuration before it (zero, since requests wait for the frame), then
// "tls-libraries-before-first-frame <count> <names>": the TLS libraries and TLS back ends the process had
// loaded by then (none: the image opens OpenSSL at its first call, and the TLS back end comes with the
// first request).
//
// The host must stay alive until the returned task has finished (the engine guarantees it while it
// runs). UI thread only.
#pragma once

#include "app/core/root/app_root_state.h"
#include "embedding/app_entry.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zota {

class AppRoot;

// The steps that reach outside the app image's own code; tests hand in their own.
struct AppStartupSteps {
  std::function<QCoro::Task<void>()> loadArtwork;
  std::function<void()> startArtworkRefresh;
  std::function<QCoro::Task<bool>()> initializeVectorAnimation;
};

// The page artwork service and the host's vector-animation plug-in service.
AppStartupSteps defaultAppStartupSteps(const embedding::AppHost& host);

// Completes once the root is attached and started; answers it.
QCoro::Task<AppRoot*> runAppMain(embedding::AppHost* host, AppStartupSteps steps, AppRootEnvironment environment);

// The vector-animation runtime's initialisation: the first call starts it and every caller gets that
// first result. False when the plug-in service is missing, answers false or throws. The app uses the
// process's instance(); tests make their own.
class VectorAnimationStartup {
 public:
  static VectorAnimationStartup& instance();
  QCoro::Task<bool> initialize(const embedding::PluginServices& services);

 private:
  std::optional<bool> result_;
};

// VectorAnimationStartup::instance().initialize(services).
QCoro::Task<bool> initializeVectorAnimationRuntime(const embedding::PluginServices& services);

// The application's lifecycle as Qt reports it, one per process (needs the application object).
AppLifecycleSource& processLifecycleSource();

}  // namespace zota
