// MoodleCookieJar: the cookies of the course platform's web session.
//
// Its policy is stricter than a browser's: cookies are taken only from, and handed only to, URLs of the
// course platform's own origin (isSameUrlOrigin with the base URL the caller passes); a domain cookie must
// lie inside the site domain (the client's built-in cookie domain), so a cookie for a parent of it or for an
// outside domain is never stored; every selection first removes the expired cookies; and a selection is
// ordered by path length, longest first. Entries are stored as WebCookie values (hostOnly: no Domain was
// given). UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/net/cookie_rules.h"
#include "app/net/web_cookie.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace zota {

class MoodleCookieJar {
 public:
  MoodleCookieJar(QString siteDomain, const Clock& clock);

  // Stores the cookies of one response to `requestUrl` in order; a cookie replaces the one with the same
  // name, domain and path, and an already expired one only deletes. Nothing is stored for another origin.
  void store(const QList<SetCookie>& cookies, const QUrl& requestUrl, const QUrl& baseUrl);
  // The unexpired cookies to send to `url`, longest path first; empty for another origin.
  QList<WebCookie> cookiesForUrl(const QUrl& url, const QUrl& baseUrl);
  // "name=value; name=value" of cookiesForUrl.
  QString cookieHeaderFor(const QUrl& url, const QUrl& baseUrl);
  // One cookie per name and path for a web view showing `url`: the best ranked (a host-only cookie of that
  // host, then a domain cookie of exactly that host, then the longer domain), set for the URL's host.
  QList<WebCookie> exportWebCookies(const QUrl& url, const QUrl& baseUrl);

  void clear() { cookies_.clear(); }
  const QList<WebCookie>& cookies() const { return cookies_; }
  const QString& siteDomain() const { return siteDomain_; }

 private:
  void removeExpired(Instant now);

  QString siteDomain_;
  const Clock& clock_;
  QList<WebCookie> cookies_;
};

}  // namespace zota
