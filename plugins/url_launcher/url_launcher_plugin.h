// The URL launching plug-in's desktop implementation and its registration.
#pragma once

#include "embedding/plugin_registrar.h"
#include "plugins/url_launcher/url_launcher_service.h"

namespace zota::plugins {

// The desktop's launcher: QDesktopServices (xdg-open on Linux, the shell on Windows).
class DesktopUrlLauncher final : public UrlLauncherService {
 public:
  bool openFile(const QString& path) override;
  bool openLink(const QUrl& url) override;
};

// An https link with a host, or a mailto link with an address.
bool isOpenableLink(const QUrl& url);

// Registrar name "UrlLauncherPlugin".
void registerUrlLauncherPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
