// URL-safe base64 and the app's random identifiers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zota {

// RFC 4648 section 5 alphabet, with "=" padding; callers that need unpadded text remove every "=".
QString encodeBase64Url(QByteArrayView bytes);
// `count` bytes from the operating system's cryptographically secure source (OpenSSL). Raises
// zota::StateError when the source fails, never returns weaker bytes.
QByteArray secureRandomBytes(int count);
// 32 secure random bytes as unpadded base64url: always 43 characters of A-Z, a-z, 0-9, "-" and "_".
QString newRandomId();

}  // namespace zota
