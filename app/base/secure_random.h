// The app's one source of cryptographically secure random bytes.
#pragma once

#include <QByteArray>

namespace zota {

// `count` bytes from the operating system's secure source (OpenSSL). Raises zota::StateError when the
// source fails; never returns weaker bytes.
QByteArray secureRandomBytes(qsizetype count);

}  // namespace zota
