/*
 * Generates an SM2 key and lets OpenSSL decrypt cipher texts that arrive as raw hex. The hex is
 * checked, cut at fixed offsets and rebuilt as the DER sequence OpenSSL reads, then decrypted with
 * the private key. Where that path gives no result, sharedSecret() does the curve multiplication
 * directly and returns the coordinates for checking C3. Failures during decryption come back as an
 * empty optional, while key generation, key reading and encryption throw.
 */
#include "testing/campus/sm2_key_pair.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

namespace zota::testing::campus {

namespace {

// Below 128 the length is its own single byte. From there on the first byte is 0x80 plus the
// number of length bytes, which follow with the highest first: 300 becomes 82 01 2c.
QByteArray derLength(qsizetype length) {
  if (length < 0x80) return QByteArray(1, char(length));
  QByteArray bytes;
  for (qsizetype rest = length; rest > 0; rest >>= 8) bytes.prepend(char(rest & 0xff));
  return QByteArray(1, char(0x80 | bytes.size())) + bytes;
}

QByteArray derElement(char tag, const QByteArray& content) { return QByteArray(1, tag) + derLength(content.size()) + content; }

// A non-negative INTEGER: leading zeros dropped, one added back when the top bit is set.
QByteArray derUnsignedInteger(QByteArray bytes) {
  while (bytes.size() > 1 && bytes[0] == 0) bytes.remove(0, 1);
  if (bytes.isEmpty()) bytes = QByteArray(1, 0);
  // DER integers are signed, so a coordinate starting with 8f would read as negative; it is
  // written as 00 8f and grows to 33 bytes.
  if (quint8(bytes[0]) & 0x80) bytes.prepend(char(0));
  return derElement(0x02, bytes);
}

struct ContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

}  // namespace

std::optional<QByteArray> sm2CipherDer(const QString& cipherHex) {
  const QByteArray text = cipherHex.toLatin1();
  // These 194 digits cover the marker, C1 and C3, so an empty C2 still passes here.
  if (text.size() < 2 + 128 + 64 || text.size() % 2 != 0 || !text.startsWith("04")) return std::nullopt;
  // fromHex() skips characters that are not hex digits, which would shift the offsets below, so
  // they are refused first.
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const QByteArray bytes = QByteArray::fromHex(text);
  // After the marker byte come 32 bytes each of x, y and C3; C2 is whatever starts at byte 97.
  const QByteArray x = bytes.mid(1, 32);
  const QByteArray y = bytes.mid(33, 32);
  const QByteArray c3 = bytes.mid(65, 32);
  const QByteArray c2 = bytes.mid(97);
  return derElement(0x30, derUnsignedInteger(x) + derUnsignedInteger(y) + derElement(0x04, c3) + derElement(0x04, c2));
}

Sm2KeyPair::Sm2KeyPair() {
  key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  if (!key_) throw std::runtime_error("SM2 key generation failed");
}

Sm2KeyPair::~Sm2KeyPair() { EVP_PKEY_free(key_); }

QString Sm2KeyPair::publicKeyHex() const {
  unsigned char point[65];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
      length != 65 || point[0] != 0x04) {
    throw std::runtime_error("SM2 public key not readable");
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(point + 1), 64).toHex());
}

std::optional<QByteArray> Sm2KeyPair::decryptHex(const QString& cipherHex) const {
  const std::optional<QByteArray> der = sm2CipherDer(cipherHex);
  if (!der) return std::nullopt;
  const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
  if (!context || EVP_PKEY_decrypt_init(context.get()) != 1) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(der->constData());
  size_t length = 0;
  // Without an output buffer the call only reports how much room is needed at most; the second
  // call sets the real length, which truncate() applies.
  if (EVP_PKEY_decrypt(context.get(), nullptr, &length, in, size_t(der->size())) != 1) return std::nullopt;
  QByteArray plain(qsizetype(length), Qt::Uninitialized);
  if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, in,
                       size_t(der->size())) != 1) {
    return std::nullopt;
  }
  plain.truncate(qsizetype(length));
  return plain;
}

QByteArray Sm2KeyPair::sharedSecret(const QString& cipherHex) const {
  // 130 digits are the marker and C1; C3 and C2 are not looked at.
  const QByteArray bytes = QByteArray::fromHex(cipherHex.left(130).toLatin1());
  if (bytes.size() != 65) throw std::runtime_error("not an SM2 cipher text");
  BIGNUM* d = nullptr;
  if (EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) throw std::runtime_error("no private key");
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  EC_POINT* c1 = EC_POINT_new(group);
  EC_POINT* shared = EC_POINT_new(group);
  BIGNUM* x = BN_new();
  BIGNUM* y = BN_new();
  QByteArray secret(64, Qt::Uninitialized);
  // The chain stops at the first failure, and the result is checked only after everything is
  // freed, so the throw leaks nothing. BN_bn2binpad() keeps leading zeros, so y starts at byte 32
  // even when x is short.
  const bool ok =
      EC_POINT_oct2point(group, c1, reinterpret_cast<const unsigned char*>(bytes.constData()), 65, nullptr) == 1 &&
      EC_POINT_mul(group, shared, nullptr, c1, d, nullptr) == 1 &&
      EC_POINT_get_affine_coordinates(group, shared, x, y, nullptr) == 1 &&
      BN_bn2binpad(x, reinterpret_cast<unsigned char*>(secret.data()), 32) == 32 &&
      BN_bn2binpad(y, reinterpret_cast<unsigned char*>(secret.data()) + 32, 32) == 32;
  BN_free(y);
  BN_free(x);
  EC_POINT_free(shared);
  EC_POINT_free(c1);
  EC_GROUP_free(group);
  BN_clear_free(d);
  if (!ok) throw std::runtime_error("SM2 point arithmetic failed");
  return secret;
}

QByteArray Sm2KeyPair::encryptWithOpenSsl(const QByteArray& plain) const {
  const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1) throw std::runtime_error("SM2 encryption set-up failed");
  const auto* in = reinterpret_cast<const unsigned char*>(plain.constData());
  size_t length = 0;
  if (EVP_PKEY_encrypt(context.get(), nullptr, &length, in, size_t(plain.size())) != 1)
    throw std::runtime_error("SM2 encryption failed");
  QByteArray out(qsizetype(length), Qt::Uninitialized);
  if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in,
                       size_t(plain.size())) != 1) {
    throw std::runtime_error("SM2 encryption failed");
  }
  // The size asked for above is an upper bound: the DER integers shrink when a coordinate has
  // leading zeros.
  out.truncate(qsizetype(length));
  return out;
}

}  // namespace zota::testing::campus
