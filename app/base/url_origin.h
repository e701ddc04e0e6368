// Origins of URLs: scheme, host and port, with the scheme's default port where none is written.
//
// Three comparisons, each with its own callers: isSameUrlOrigin for parsed URLs of any scheme (the cookie
// jars and redirects), isSameWebOrigin for URL texts that must both be web addresses (in-app browser,
// downloads, course data reads), and isSameOriginWithoutUserInfo for the course file pack's file links.
#pragma once

#include <QString>
#include <QUrl>

namespace zota {

// The written port, else 443 for https and 80 for http; -1 for other schemes without one.
int effectiveUrlPort(const QUrl& url);
// Scheme and host equal (ignoring letter case) and the same effective port.
bool isSameUrlOrigin(const QUrl& url, const QUrl& origin);
// The origin as a page's script reads it (location.origin): lower-case scheme and host, and the port only
// when it is not the scheme's own.
QString scriptOriginText(const QUrl& url);

// An authority with a non-empty host and the scheme http or https (any letter case).
bool isHttpUrl(const QUrl& url);
// Both texts, trimmed, parse as isHttpUrl URLs of the same origin (isSameUrlOrigin).
bool isSameWebOrigin(const QString& a, const QString& b);
// Scheme and host equal ignoring case, the same port with 443 for https and 80 for any other scheme as
// default, and `url` carries no user information.
bool isSameOriginWithoutUserInfo(const QUrl& url, const QUrl& origin);

}  // namespace zota
