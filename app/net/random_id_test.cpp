/*
 * Checks the encoder against fixed byte and text pairs, then draws many identifiers to check their
 * shape and that they differ.
 */
#include "app/net/random_id.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace zota {
namespace {

TEST(RandomIdTest, Base64UrlUsesTheUrlAlphabetWithPadding) {
  // The inputs of 0 to 3 bytes cover each padding length. The hex rows reach the two characters in
  // which the URL alphabet differs: fb ff splits into the 6-bit values 62, 63 and 60, which gives
  // "-_8=".
  struct Case {
    QByteArray bytes;
    QString text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {QByteArray::fromHex("fbff"), "-_8="},
      {QByteArray::fromHex("fbefbe"), "----"},
      {QByteArray::fromHex("ffffff"), "____"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeBase64Url(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(RandomIdTest, IdsAreFortyThreeUrlSafeCharactersAndDiffer) {
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString id = newRandomId();
    ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    // The set drops duplicates, so a repeated identifier would leave its size under 2000.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000);
  EXPECT_EQ(secureRandomBytes(32).size(), 32);
  EXPECT_NE(secureRandomBytes(16), secureRandomBytes(16));
}

}  // namespace
}  // namespace zota
