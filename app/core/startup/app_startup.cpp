#include "app/core/startup/app_startup.h"

#include "app/core/startup/acceptance_bridge_config.h"
#include "app/core/root/app_root.h"
#include "app/core/startup/first_frame_report.h"
#include "app/core/startup/license_registry.h"
#include "app/core/artwork/page_backdrop_service.h"
#include "app/net/network_start_gate.h"
#include "plugins/vector_animation/vector_animation_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace zota {
namespace {

// The TLS libraries and Qt's TLS back ends mapped into the process, by file name.
QStringList loadedTlsLibraries() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  static const QRegularExpression tls(QStringLiteral("/(libssl\\.so[^/]*|libgnutls\\.so[^/]*|libq[a-z]*backend\\.so)$"));
  QStringList names;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QRegularExpressionMatch match = tls.match(QString::fromUtf8(line));
    if (match.hasMatch() && !names.contains(match.captured(1))) names.append(match.captured(1));
  }
  return names;
}

// Beside the first-frame line: how often an HTTP client loaded its TLS configuration (and with it the TLS
// back end and the certificate store) before that frame, and which TLS libraries the process had loaded.
void reportNetworkAtFirstFrameIfAsked() {
  if (!qEnvironmentVariableIsSet(firstFrameReportVariable)) return;
  const QStringList libraries = loadedTlsLibraries();
  std::printf("tls-before-first-frame %d\ntls-libraries-before-first-frame %d %s\n", tlsLoadsBeforeFirstFrame(),
              int(libraries.size()), qPrintable(libraries.join(QLatin1Char(','))));
  std::fflush(stdout);
}

}  // namespace

AppStartupSteps defaultAppStartupSteps(const embedding::AppHost& host) {
  const embedding::PluginServices* services = &host.services();
  return AppStartupSteps{
      []() -> QCoro::Task<void> { co_await PageBackdropService::instance().ensureArtworkLoaded(); },
      [] {
        QCoro::Task<void> starting = PageBackdropService::instance().startPageArtwork();
        Q_UNUSED(starting);
      },
      [services] { return initializeVectorAnimationRuntime(*services); },
  };
}

VectorAnimationStartup& VectorAnimationStartup::instance() {
  static VectorAnimationStartup startup;
  return startup;
}

QCoro::Task<bool> VectorAnimationStartup::initialize(const embedding::PluginServices& services) {
  // The plug-in answers synchronously, so the first answer is at once the shared result.
  if (!result_) {
    bool initialized = false;
    try {
      auto service = services.get<plugins::VectorAnimationService>();
      initialized = service && service->initialize();
    } catch (...) {
      initialized = false;
    }
    result_ = initialized;
  }
  co_return *result_;
}

QCoro::Task<bool> initializeVectorAnimationRuntime(const embedding::PluginServices& services) {
  return VectorAnimationStartup::instance().initialize(services);
}

AppLifecycleSource& processLifecycleSource() {
  static auto* source = new QtAppLifecycleSource(QCoreApplication::instance());
  return *source;
}

QCoro::Task<AppRoot*> runAppMain(embedding::AppHost* host, AppStartupSteps steps, AppRootEnvironment environment) {
  // Closing the window during start-up destroys the host; nothing may touch it after that.
  const QPointer<QObject> hostAlive = host->lifetime();
  // The toolkit binding is the engine's, bound before it called us.
  registerAppLicenseNotices(host->assetsPath());

  QStringList arguments;
  for (const std::string& argument : host->entryArguments()) arguments.append(QString::fromStdString(argument));
  std::optional<AcceptanceBridgeConfig> config = readAcceptanceBridgeConfig(arguments);

  try {
    co_await steps.loadArtwork();
  } catch (...) {
    // The first load keeps its failures to itself; should one escape, start without artwork.
  }
  if (!hostAlive) co_return nullptr;
  try {
    steps.startArtworkRefresh();
  } catch (...) {
  }

  try {
    const bool animationReady = co_await steps.initializeVectorAnimation();
    Q_UNUSED(animationReady);  // nothing in start-up depends on it
  } catch (...) {
  }

  if (!hostAlive) co_return nullptr;
  auto* root = new AppRoot(std::move(config), environment);
  QObject::connect(root, &AppRoot::firstFrameRendered, root, &reportNetworkAtFirstFrameIfAsked);
  host->attachRootView(root);
  root->start();
  co_return root;
}

}  // namespace zota
