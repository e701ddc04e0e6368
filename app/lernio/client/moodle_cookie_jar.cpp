#include "app/lernio/client/moodle_cookie_jar.h"

#include "app/base/url_origin.h"

#include <algorithm>

namespace zota {

MoodleCookieJar::MoodleCookieJar(QString siteDomain, const Clock& clock)
    : siteDomain_(siteDomain.trimmed().toLower()), clock_(clock) {}

void MoodleCookieJar::store(const QList<SetCookie>& cookies, const QUrl& requestUrl, const QUrl& baseUrl) {
  if (!isSameUrlOrigin(requestUrl, baseUrl)) return;
  storeResponseCookies(cookies_, cookies, requestUrl, siteDomain_, clock_.now());
}

void MoodleCookieJar::removeExpired(Instant now) {
  cookies_.removeIf([now](const WebCookie& cookie) { return isCookieExpired(cookie, now); });
}

QList<WebCookie> MoodleCookieJar::cookiesForUrl(const QUrl& url, const QUrl& baseUrl) {
  if (!isSameUrlOrigin(url, baseUrl)) return {};
  removeExpired(clock_.now());
  const QString path = url.path(QUrl::FullyEncoded);
  QList<WebCookie> selected;
  for (const WebCookie& cookie : cookies_) {
    if (cookieMatchesUrl(cookie, url) && cookiePathMatches(path, cookie.path)) selected.append(cookie);
  }
  std::stable_sort(selected.begin(), selected.end(),
                   [](const WebCookie& a, const WebCookie& b) { return a.path.size() > b.path.size(); });
  return selected;
}

QString MoodleCookieJar::cookieHeaderFor(const QUrl& url, const QUrl& baseUrl) {
  QStringList pairs;
  for (const WebCookie& cookie : cookiesForUrl(url, baseUrl)) pairs.append(cookie.name + u'=' + cookie.value);
  return pairs.join(QStringLiteral("; "));
}

QList<WebCookie> MoodleCookieJar::exportWebCookies(const QUrl& url, const QUrl& baseUrl) {
  const QString host = url.host().toLower();
  const QList<WebCookie> kept = rankCookiesForHost(cookiesForUrl(url, baseUrl), host);
  QList<WebCookie> exported;
  for (const WebCookie& cookie : kept) {
    WebCookie web = cookie;
    web.domain = host;
    web.hostOnly = cookie.hostOnly || cookie.domain != host;
    if (web.sameSite) web.sameSite = web.sameSite->toLower();
    exported.append(web);
  }
  return exported;
}

}  // namespace zota
