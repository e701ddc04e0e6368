#include "app/accounts/school_web/sm2_password.h"

#include "app/base/errors.h"
#include "app/base/secure_random.h"

#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>

namespace zota {

namespace {

constexpr int kCoordinateBytes = 32;
constexpr int kDigestBytes = 32;

struct Deleter {
  void operator()(BIGNUM* value) const { BN_free(value); }
  void operator()(BN_CTX* value) const { BN_CTX_free(value); }
  void operator()(EC_GROUP* value) const { EC_GROUP_free(value); }
  void operator()(EC_POINT* value) const { EC_POINT_free(value); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

[[noreturn]] void throwInvalidKey() { throw FormatError(QStringLiteral("Invalid SM2 public key")); }
[[noreturn]] void throwCryptoFailure() { throw StateError(QStringLiteral("SM2 encryption failed")); }

template <typename T>
Owned<T> require(T* value) {
  if (!value) throwCryptoFailure();
  return Owned<T>(value);
}

void check(int result) {
  if (result != 1) throwCryptoFailure();
}

QByteArray sm3(const QByteArray& bytes) {
  QByteArray digest(kDigestBytes, Qt::Uninitialized);
  unsigned int length = 0;
  check(EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_sm3(), nullptr));
  return digest;
}

QByteArray coordinateBytes(const BIGNUM* value) {
  QByteArray bytes(kCoordinateBytes, Qt::Uninitialized);
  if (BN_bn2binpad(value, reinterpret_cast<unsigned char*>(bytes.data()), kCoordinateBytes) != kCoordinateBytes) {
    throwCryptoFailure();
  }
  return bytes;
}

// The KDF of GB/T 32918.4 with SM3: SM3(z || ct) for ct = 1, 2, ... (4 bytes big-endian), cut to length.
QByteArray keyStream(const QByteArray& z, qsizetype length) {
  QByteArray stream;
  stream.reserve(length + kDigestBytes);
  for (quint32 counter = 1; stream.size() < length; ++counter) {
    QByteArray block = z;
    block.append(char(counter >> 24)).append(char(counter >> 16)).append(char(counter >> 8)).append(char(counter));
    stream.append(sm3(block));
  }
  stream.truncate(length);
  return stream;
}

bool isAllZero(const QByteArray& bytes) {
  for (const char byte : bytes)
    if (byte != 0) return false;
  return true;
}

}  // namespace

QString encryptSsoPassword(const QString& password, const QString& publicKeyHex) {
  return encryptSsoPassword(password, publicKeyHex, secureRandomBytes);
}

QString encryptSsoPassword(const QString& password, const QString& publicKeyHex, const Sm2RandomSource& random) {
  static const QRegularExpression hexKey(QStringLiteral("^[0-9A-Fa-f]{128}$"));
  if (!hexKey.match(publicKeyHex).hasMatch()) throwInvalidKey();

  const Owned<BN_CTX> context = require(BN_CTX_new());
  const Owned<EC_GROUP> group = require(EC_GROUP_new_by_curve_name(NID_sm2));
  const QByteArray keyBytes = QByteArray::fromHex(publicKeyHex.toLatin1());
  const auto* key = reinterpret_cast<const unsigned char*>(keyBytes.constData());
  const Owned<BIGNUM> x = require(BN_bin2bn(key, kCoordinateBytes, nullptr));
  const Owned<BIGNUM> y = require(BN_bin2bn(key + kCoordinateBytes, kCoordinateBytes, nullptr));
  const Owned<EC_POINT> publicPoint = require(EC_POINT_new(group.get()));
  // Setting the coordinates fails for a point off the curve; the curve's cofactor is 1, so any point on it
  // lies in the group of order n.
  if (EC_POINT_set_affine_coordinates(group.get(), publicPoint.get(), x.get(), y.get(), context.get()) != 1 ||
      EC_POINT_is_on_curve(group.get(), publicPoint.get(), context.get()) != 1) {
    throwInvalidKey();
  }

  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  const Owned<BIGNUM> orderMinusOne = require(BN_dup(order));
  check(BN_sub_word(orderMinusOne.get(), 1));
  const QByteArray plain = password.toUtf8();

  const Owned<BIGNUM> k = require(BN_new());
  const Owned<EC_POINT> c1 = require(EC_POINT_new(group.get()));
  const Owned<EC_POINT> shared = require(EC_POINT_new(group.get()));
  const Owned<BIGNUM> x1 = require(BN_new());
  const Owned<BIGNUM> y1 = require(BN_new());
  const Owned<BIGNUM> x2 = require(BN_new());
  const Owned<BIGNUM> y2 = require(BN_new());
  for (;;) {
    const QByteArray drawn = random(kCoordinateBytes);
    if (drawn.size() != kCoordinateBytes) throwCryptoFailure();
    if (!BN_bin2bn(reinterpret_cast<const unsigned char*>(drawn.constData()), kCoordinateBytes, k.get())) {
      throwCryptoFailure();
    }
    check(BN_mod(k.get(), k.get(), orderMinusOne.get(), context.get()));
    check(BN_add_word(k.get(), 1));

    check(EC_POINT_mul(group.get(), c1.get(), k.get(), nullptr, nullptr, context.get()));
    check(EC_POINT_mul(group.get(), shared.get(), nullptr, publicPoint.get(), k.get(), context.get()));
    check(EC_POINT_get_affine_coordinates(group.get(), c1.get(), x1.get(), y1.get(), context.get()));
    check(EC_POINT_get_affine_coordinates(group.get(), shared.get(), x2.get(), y2.get(), context.get()));

    const QByteArray x2Bytes = coordinateBytes(x2.get());
    const QByteArray y2Bytes = coordinateBytes(y2.get());
    const QByteArray stream = keyStream(x2Bytes + y2Bytes, plain.size());
    // An all-zero key stream would send the password in the clear: the standard draws k again.
    if (!plain.isEmpty() && isAllZero(stream)) continue;

    QByteArray c2 = plain;
    for (qsizetype i = 0; i < c2.size(); ++i) c2[i] = char(c2[i] ^ stream[i]);
    const QByteArray c3 = sm3(x2Bytes + plain + y2Bytes);
    const QByteArray out = QByteArray(1, '\x04') + coordinateBytes(x1.get()) + coordinateBytes(y1.get()) + c3 + c2;
    return QString::fromLatin1(out.toHex());
  }
}

}  // namespace zota
