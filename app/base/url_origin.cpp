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

}  // namespace zota
