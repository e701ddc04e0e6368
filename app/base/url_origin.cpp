/*
 * Reduces URLs to scheme, host and port and compares those, ignoring path, query and fragment.
 * effectiveUrlPort fills in the default port for isSameUrlOrigin and scriptOriginText, while
 * isSameOriginWithoutUserInfo applies its own default.
 */
#include "app/base/url_origin.h"

namespace zota {

int effectiveUrlPort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return url.port(443);
  if (scheme == u"http") return url.port(80);
  return url.port();
}

bool isSameUrlOrigin(const QUrl& url, const QUrl& origin) {
  return url.scheme().toLower() == origin.scheme().toLower() && url.host().toLower() == origin.host().toLower() &&
         effectiveUrlPort(url) == effectiveUrlPort(origin);
}

QString scriptOriginText(const QUrl& url) {
  QUrl origin;
  origin.setScheme(url.scheme().toLower());
  origin.setHost(url.host().toLower());
  const int port = effectiveUrlPort(url);
  // The -1 matches what effectiveUrlPort returns for other schemes without a port, so none is set
  // then. For https, 443 is dropped and 8443 kept.
  const int schemePort = origin.scheme() == u"https" ? 443 : origin.scheme() == u"http" ? 80 : -1;
  if (port != schemePort) origin.setPort(port);
  return origin.toString(QUrl::FullyEncoded);
}

bool isHttpUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https";
}

bool isSameWebOrigin(const QString& a, const QString& b) {
  // Strict parsing makes a malformed text invalid instead of repairing it, and isHttpUrl then
  // refuses it.
  const QUrl first(a.trimmed(), QUrl::StrictMode);
  const QUrl second(b.trimmed(), QUrl::StrictMode);
  // Without the isHttpUrl checks, two equal ftp addresses would count as the same web origin.
  return isHttpUrl(first) && isHttpUrl(second) && isSameUrlOrigin(first, second);
}

bool isSameOriginWithoutUserInfo(const QUrl& url, const QUrl& origin) {
  auto port = [](const QUrl& value) { return value.port(value.scheme().toLower() == u"https" ? 443 : 80); };
  return url.userInfo().isEmpty() && url.scheme().toLower() == origin.scheme().toLower() &&
         url.host().toLower() == origin.host().toLower() && port(url) == port(origin);
}

}  // namespace zota
