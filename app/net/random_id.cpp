#include "app/net/random_id.h"

#include "app/base/errors.h"

#include <openssl/rand.h>

namespace zota {

QString encodeBase64Url(QByteArrayView bytes) {
  return QString::fromLatin1(QByteArray(bytes.data(), bytes.size()).toBase64(QByteArray::Base64UrlEncoding));
}

QByteArray secureRandomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw StateError(QStringLiteral("Secure random source failed"));
  return bytes;
}

QString newRandomId() {
  QString text = encodeBase64Url(secureRandomBytes(32));
  text.remove(QLatin1Char('='));
  return text;
}

}  // namespace zota
