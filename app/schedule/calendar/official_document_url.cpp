#include "app/schedule/calendar/official_document_url.h"

#include "app/base/build_settings.h"

namespace zota {

QString academicRegistryHost() {
  return buildSettingText(BuildSetting::academicRegistryHost).trimmed().toLower();
}

QUrl checkOfficialDocumentUrl(const QUrl& url, bool pdfRequired, const QString& registryHost) {
  const bool trusted = url.isValid() && url.scheme() == QLatin1String("https") &&
                       !registryHost.isEmpty() && url.host().toLower() == registryHost.toLower() &&
                       (url.port() == -1 || url.port() == 443) && url.userInfo().isEmpty() &&
                       !url.hasQuery() && !url.hasFragment() &&
                       (!pdfRequired || url.path().toLower().endsWith(QLatin1String(".pdf")));
  if (!trusted) throw OfficialDocumentError(QStringLiteral("学校文件地址不受信任。"));
  return url;
}

QUrl officialRegistryUrl(const QString& path, const QString& registryHost) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(registryHost);
  url.setPath(path);
  return url;
}

}  // namespace zota
