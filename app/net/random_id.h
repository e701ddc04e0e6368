// URL-safe base64 and the app's random identifiers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "app/base/secure_random.h"

namespace zota {

// RFC 4648 section 5 alphabet, with "=" padding; callers that need unpadded text remove every "=".
QString encodeBase64Url(QByteArrayView bytes);
// 32 secure random bytes as unpadded base64url: always 43 characters of A-Z, a-z, 0-9, "-" and "_".
QString newRandomId();

}  // namespace zota
