#include "app/lernio/client/moodle_cookie_jar.h"

#include "app/base/url_origin.h"

#include <algorithm>

namespace zota {

MoodleCookieJar::MoodleCookieJar(QString siteDomain, const Clock& clock)
    : siteDomain_(siteDomain.trimmed().toLower()), clock_(clock) {}

std::optional<WebCookie> MoodleCookieJar::build(const SetCookie& cookie, const QUrl& requestUrl, Instant now) const {
  const QString host = requestUrl.host().trimmed().toLower();
  if (host.isEmpty()) return std::nullopt;
  QString domain = cookie.domain.value_or(QString()).trimmed().toLower();
  qsizetype dots = 0;
  while (dots < domain.size() && domain.at(dots) == u'.') ++dots;
  domain = domain.mid(dots);

  WebCookie stored;
  stored.hostOnly = domain.isEmpty();
  if (stored.hostOnly) {
    domain = host;
  } else {
    if (domain.endsWith(u'.') || !isDomainOrSubdomain(host, domain)) return std::nullopt;
    if (domain != host && (siteDomain_.isEmpty() || !isDomainOrSubdomain(host, siteDomain_) ||
                           !isDomainOrSubdomain(domain, siteDomain_))) {
      return std::nullopt;
    }
  }
  stored.name = cookie.name;
  stored.value = cookie.value;
  stored.domain = domain;
  const QString path = cookie.path.value_or(QString()).trimmed();
  stored.path = path.startsWith(u'/') ? path : defaultCookiePath(requestUrl);
  stored.secure = cookie.secure;
  stored.httpOnly = cookie.httpOnly;
  stored.sameSite = cookie.sameSite;
  stored.expires = cookie.expiryFrom(now);
  return stored;
}

void MoodleCookieJar::store(const QList<SetCookie>& cookies, const QUrl& requestUrl, const QUrl& baseUrl) {
  if (!isSameUrlOrigin(requestUrl, baseUrl)) return;
  const Instant now = clock_.now();
  for (const SetCookie& cookie : cookies) {
    std::optional<WebCookie> stored = build(cookie, requestUrl, now);
    if (!stored) continue;
    cookies_.removeIf([&stored](const WebCookie& old) {
      return old.name == stored->name && old.domain == stored->domain && old.path == stored->path;
    });
    if (stored->expires && *stored->expires <= now) continue;
    cookies_.append(std::move(*stored));
  }
}

void MoodleCookieJar::removeExpired(Instant now) {
  cookies_.removeIf([now](const WebCookie& cookie) { return cookie.expires && *cookie.expires <= now; });
}

QList<WebCookie> MoodleCookieJar::cookiesForUrl(const QUrl& url, const QUrl& baseUrl) {
  if (!isSameUrlOrigin(url, baseUrl)) return {};
  removeExpired(clock_.now());
  const QString host = url.host().toLower();
  const bool https = url.scheme().toLower() == u"https";
  const QString path = url.path(QUrl::FullyEncoded);
  QList<WebCookie> selected;
  for (const WebCookie& cookie : cookies_) {
    if (cookie.secure && !https) continue;
    const bool domainMatches = cookie.hostOnly ? cookie.domain == host : isDomainOrSubdomain(host, cookie.domain);
    if (domainMatches && cookiePathMatches(path, cookie.path)) selected.append(cookie);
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
  auto rank = [&host](const WebCookie& cookie) -> qint64 {
    if (cookie.domain == host) return cookie.hostOnly ? 1073741824 : 536870912;
    return cookie.domain.size();
  };
  QList<WebCookie> kept;
  QList<qint64> ranks;
  for (const WebCookie& cookie : cookiesForUrl(url, baseUrl)) {
    const auto same = std::find_if(kept.begin(), kept.end(), [&cookie](const WebCookie& other) {
      return other.name == cookie.name && other.path == cookie.path;
    });
    if (same == kept.end()) {
      kept.append(cookie);
      ranks.append(rank(cookie));
      continue;
    }
    const qsizetype index = same - kept.begin();
    if (rank(cookie) > ranks[index]) {
      kept[index] = cookie;
      ranks[index] = rank(cookie);
    }
  }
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
