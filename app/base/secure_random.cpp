#include "app/base/secure_random.h"

#include "app/base/errors.h"

#include <openssl/rand.h>

#include <climits>

namespace zota {

QByteArray secureRandomBytes(qsizetype count) {
  if (count < 0 || count > INT_MAX) throw StateError(QStringLiteral("Secure random request out of range"));
  QByteArray bytes(count, Qt::Uninitialized);
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1) {
    throw StateError(QStringLiteral("Secure random source unavailable"));
  }
  return bytes;
}

}  // namespace zota
