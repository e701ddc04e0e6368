#include "app/base/sha256.h"

#include "app/base/errors.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

namespace zota {
namespace {

// Below this, Qt's own SHA-256 is as quick as any, and a short digest before the first frame (the artwork
// folder's name) then does not load OpenSSL, which the app image opens only at its first call. Longer
// inputs (artwork, attachments) go to OpenSSL, several times faster with the processor's SHA instructions.
constexpr qsizetype kShortInput = 4096;

}  // namespace

QByteArray sha256(QByteArrayView bytes) {
  if (bytes.size() < kShortInput) return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
  QByteArray digest(32, Qt::Uninitialized);
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()),
                 &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    throw StateError(QStringLiteral("SHA-256 unavailable"));
  }
  return digest;
}

QString sha256Hex(QByteArrayView bytes) {
  return QString::fromLatin1(sha256(bytes).toHex());
}

}  // namespace zota
