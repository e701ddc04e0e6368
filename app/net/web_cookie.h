// The cookie record that travels between a session's cookie jar and the embedded web view, and the
// navigation policy handed to the in-app browser with it. Plain values, created whole.
#pragma once

#include "app/base/instant.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

struct WebCookie {
  QString name;
  QString value;
  QString domain;  // lower-cased host or domain
  QString path;
  bool hostOnly = true;  // sent only to exactly `domain`
  bool secure = false;
  bool httpOnly = false;
  std::optional<QString> sameSite;  // "lax", "strict" or "none"
  std::optional<Instant> expires;   // none: a session cookie

  friend bool operator==(const WebCookie&, const WebCookie&) = default;
};

// What an embedded page may load and which cookies it starts with.
struct WebViewPolicy {
  QString baseUrl;  // the start URL
  QList<WebCookie> cookies;
  std::optional<QStringList> allowedOrigins;  // none: the start URL alone
  QStringList allowedDomains;
  bool useEphemeralSession = false;

  QStringList effectiveAllowedOrigins() const { return allowedOrigins.value_or(QStringList{baseUrl}); }
};

// The cookies as a request's "Cookie" header: name, "=" and value, joined by "; "; blank names are skipped.
inline QString webCookieHeader(const QList<WebCookie>& cookies) {
  QStringList pairs;
  for (const WebCookie& cookie : cookies) {
    if (!cookie.name.trimmed().isEmpty()) pairs << cookie.name + QLatin1Char('=') + cookie.value;
  }
  return pairs.join(QStringLiteral("; "));
}

}  // namespace zota
