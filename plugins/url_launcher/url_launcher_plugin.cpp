#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

namespace zota::plugins {

bool DesktopUrlLauncher::openFile(const QString& path) {
  if (path.isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void registerUrlLauncherPlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<UrlLauncherService>(std::make_shared<DesktopUrlLauncher>());
}

}  // namespace zota::plugins
