// Origins of URLs: scheme, host and port, with the scheme's default port where none is written.
#pragma once

#include <QUrl>

namespace zota {

// The written port, else 443 for https and 80 for http; -1 for other schemes without one.
int effectiveUrlPort(const QUrl& url);
// Scheme and host equal (ignoring letter case) and the same effective port.
bool isSameUrlOrigin(const QUrl& url, const QUrl& origin);

}  // namespace zota
