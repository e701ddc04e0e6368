/*
 * Turns bytes into URL-safe base64 text and builds identifiers from secure random bytes with the
 * same encoder.
 */
#include "app/net/random_id.h"

namespace zota {

QString encodeBase64Url(QByteArrayView bytes) {
  return QString::fromLatin1(QByteArray(bytes.data(), bytes.size()).toBase64(QByteArray::Base64UrlEncoding));
}

QString newRandomId() {
  QString text = encodeBase64Url(secureRandomBytes(32));
  // 32 bytes encode to 44 characters, the last of them one "=", so 43 remain.
  text.remove(QLatin1Char('='));
  return text;
}

}  // namespace zota
