// The SSO password encryption against OpenSSL's own SM2 decryption.
#include "app/accounts/school_web/sm2_password.h"

#include "app/base/errors.h"
#include "testing/campus/sm2_key_pair.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace zota {
namespace {

using testing::campus::Sm2KeyPair;

QByteArray sm3(const QByteArray& bytes) {
  QByteArray digest(32, Qt::Uninitialized);
  unsigned int length = 0;
  EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
             EVP_sm3(), nullptr);
  return digest;
}

TEST(Sm2PasswordTest, OpenSslDecryptsWhatWeEncrypt) {
  const Sm2KeyPair pair;
  const QString cases[] = {
      QStringLiteral("a"),
      QString(32, QLatin1Char('p')),  // exactly one key-stream block
      QString(33, QLatin1Char('q')),  // a second block (counter 2)
      QStringLiteral("密码Passw0rd！"),
  };
  for (const QString& password : cases) {
    const QString cipher = encryptSsoPassword(password, pair.publicKeyHex());
    const QByteArray utf8 = password.toUtf8();
    EXPECT_EQ(cipher.size(), 2 + 128 + 64 + 2 * utf8.size()) << utf8.toStdString();
    EXPECT_TRUE(cipher.startsWith(QLatin1String("04")));
    EXPECT_EQ(cipher, cipher.toLower());
    const std::optional<QByteArray> plain = pair.decryptHex(cipher);
    ASSERT_TRUE(plain.has_value()) << "OpenSSL refused the cipher text of " << utf8.size() << " bytes";
    EXPECT_EQ(*plain, utf8);
  }
}

// OpenSSL does not decrypt an empty C2; C3 = SM3(x2 || y2) is checked with the private key instead.
TEST(Sm2PasswordTest, AnEmptyPasswordIsC1AndC3Only) {
  const Sm2KeyPair pair;
  const QString cipher = encryptSsoPassword(QString(), pair.publicKeyHex());
  ASSERT_EQ(cipher.size(), 194);
  EXPECT_TRUE(cipher.startsWith(QLatin1String("04")));
  EXPECT_EQ(QByteArray::fromHex(cipher.mid(130).toLatin1()), sm3(pair.sharedSecret(cipher)));
}

TEST(Sm2PasswordTest, EachEncryptionDrawsAFreshK) {
  const Sm2KeyPair pair;
  const QString key = pair.publicKeyHex();
  EXPECT_NE(encryptSsoPassword(QStringLiteral("same"), key), encryptSsoPassword(QStringLiteral("same"), key));

  // With the random source fixed, the output is fixed too, and k = (r mod (n - 1)) + 1 keeps an all-ones
  // draw (above n) usable.
  const auto allOnes = [](qsizetype count) { return QByteArray(count, '\xff'); };
  const QString first = encryptSsoPassword(QStringLiteral("same"), key, allOnes);
  EXPECT_EQ(first, encryptSsoPassword(QStringLiteral("same"), key, allOnes));
  EXPECT_EQ(pair.decryptHex(first), QByteArray("same"));
  const auto zeros = [](qsizetype count) { return QByteArray(count, '\0'); };
  EXPECT_EQ(pair.decryptHex(encryptSsoPassword(QStringLiteral("k is one"), key, zeros)), QByteArray("k is one"));
}

TEST(Sm2PasswordTest, RefusesKeysThatAreNotAPointOfTheCurve) {
  const Sm2KeyPair pair;
  const QString good = pair.publicKeyHex();
  QString offCurve = good;
  offCurve[127] = offCurve[127] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  const QString cases[] = {
      QString(),
      good.left(127),                                   // odd length
      good + QStringLiteral("00"),                      // too long
      good.left(126) + QStringLiteral("zz"),            // not hex
      QStringLiteral("04") + good.left(126),            // with the marker, one byte short
      offCurve,                                         // Y changed: off the curve
      QString(128, QLatin1Char('0')),                   // the point (0, 0)
  };
  for (const QString& key : cases) {
    EXPECT_THROW(encryptSsoPassword(QStringLiteral("x"), key), FormatError) << key.toStdString();
  }
  EXPECT_NO_THROW(encryptSsoPassword(QStringLiteral("x"), good.toUpper()));
}

}  // namespace
}  // namespace zota
