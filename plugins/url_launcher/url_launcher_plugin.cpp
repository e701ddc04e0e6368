#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace zota::plugins {

bool DesktopUrlLauncher::openFile(const QString& path) {
  if (path.isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopUrlLauncher::openLink(const QUrl& url) {
  if (!isOpenableLink(url)) return false;
  return QDesktopServices::openUrl(url);
}

bool isOpenableLink(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return !url.host().isEmpty();
  if (scheme == u"tel") {
    // What the directory dials: digits with at most one leading "+", nothing else.
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9]+$"));
    return url.host().isEmpty() && number.match(url.path()).hasMatch();
  }
  return scheme == u"mailto" && !url.path().isEmpty();
}

void registerUrlLauncherPlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<UrlLauncherService>(std::make_shared<DesktopUrlLauncher>());
}

}  // namespace zota::plugins
