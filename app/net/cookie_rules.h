// The cookie rules both web sessions' jars share: RFC 6265's domain match, path match and default path,
// and the reading of Set-Cookie headers (RFC 6265 section 5.2). What a jar accepts and hands out is its own
// policy; these only read and compare.
#pragma once

#include "app/base/instant.h"
#include "app/net/http_request.h"
#include "app/net/web_cookie.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace zota {

// The host equals the domain, or ends with "." followed by it.
bool isDomainOrSubdomain(const QString& host, const QString& domain);
// An empty request path counts as "/"; equal paths, or the cookie path a prefix ending with "/" or followed
// by "/" in the request path.
bool cookiePathMatches(const QString& requestPath, const QString& cookiePath);
// The request path up to its last "/" when it begins with "/", is not "/" and its last "/" is not the first
// character; "/" otherwise.
QString defaultCookiePath(const QUrl& requestUrl);

// One Set-Cookie header as sent; attribute values are trimmed but otherwise raw (the jar normalises them).
// A repeated attribute: the last one counts.
struct SetCookie {
  QString name;
  QString value;
  std::optional<QString> domain;  // absent when the header had none
  std::optional<QString> path;
  std::optional<qint64> maxAge;      // seconds; a valid Max-Age only
  std::optional<Instant> expires;    // a readable Expires date only
  bool secure = false;
  bool httpOnly = false;
  std::optional<QString> sameSite;

  // now + Max-Age when there is one (it wins over Expires in either order), else Expires, else none.
  std::optional<Instant> expiryFrom(Instant now) const;
};

// None for a header without "=" in its first part or with an empty name (RFC 6265 ignores those).
std::optional<SetCookie> parseSetCookie(QByteArrayView header);
// Every Set-Cookie of a response, in order (Qt joins repeated Set-Cookie headers with newlines).
QList<SetCookie> parseSetCookieHeaders(const HttpHeaders& headers);
// The cookie-date of RFC 6265 section 5.1.1; none when it does not name a valid date.
std::optional<Instant> parseCookieDate(QByteArrayView text);

// --- The jar rules both web sessions share (their jars are ordered lists of WebCookie) ---

// What a jar keeps of a Set-Cookie from `requestUrl`, or none when it is refused: an empty host; a Domain
// ending with "."; a Domain the host does not lie in; a Domain other than the host unless the host and the
// Domain both lie inside `siteDomain` (so a public suffix or an outside domain is never kept). Leading dots
// of the Domain are dropped; without one the cookie is host-only for the host. A Path not beginning with
// "/" becomes defaultCookiePath; the expiry is SetCookie::expiryFrom(now).
std::optional<WebCookie> acceptResponseCookie(const SetCookie& cookie, const QUrl& requestUrl,
                                              const QString& siteDomain, Instant now);
// Every accepted cookie, in header order, replaces the jar's cookies of the same name, domain and path and
// is appended at the end, unless it has already expired (then it only deletes).
void storeResponseCookies(QList<WebCookie>& jar, const QList<SetCookie>& cookies, const QUrl& requestUrl,
                          const QString& siteDomain, Instant now);
// An expiry that is not after now.
bool isCookieExpired(const WebCookie& cookie, Instant now);
// The lower-cased host equals the domain (host-only) or lies in it (domain cookie), and a secure cookie
// needs https. The path is not looked at.
bool cookieMatchesUrl(const WebCookie& cookie, const QUrl& url);
// One cookie per (name, path) of `matching` (in order of first appearance) for a web view on `host`: a
// later cookie replaces the kept one only when it ranks strictly higher: a host-only cookie of the host,
// then a domain cookie whose domain is the host, then the longer domain.
QList<WebCookie> rankCookiesForHost(const QList<WebCookie>& matching, const QString& host);

}  // namespace zota
