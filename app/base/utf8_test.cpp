#include "app/base/utf8.h"

#include "app/base/errors.h"
#include "app/base/sha256.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(Utf8Test, DecodesValidTextIncludingTheEdgesOfEachLength) {
  const struct {
    QByteArray bytes;
    QString expected;
  } cases[] = {
      {QByteArray(""), QString()},
      {QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
      {QByteArray("\x7f"), QString(QChar(0x7F))},
      {QByteArray("\xc2\x80"), QString(QChar(0x80))},
      {QByteArray("\xdf\xbf"), QString(QChar(0x7FF))},
      {QByteArray("\xe0\xa0\x80"), QString(QChar(0x800))},
      {QByteArray("\xed\x9f\xbf"), QString(QChar(0xD7FF))},
      {QByteArray("\xee\x80\x80"), QString(QChar(0xE000))},
      {QByteArray("\xef\xbb\xbfx"), QString(QChar(0xFEFF)) + QStringLiteral("x")},  // BOM kept
      {QByteArray("\xf0\x90\x80\x80"), QString::fromUcs4(U"\U00010000", 1)},
      {QByteArray("\xf4\x8f\xbf\xbf"), QString::fromUcs4(U"\U0010FFFF", 1)},
      {QByteArray("校园"), QStringLiteral("校园")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(isValidUtf8(c.bytes)) << c.bytes.toHex().constData();
    EXPECT_EQ(decodeUtf8(c.bytes), c.expected) << c.bytes.toHex().constData();
    EXPECT_EQ(encodeUtf8(c.expected), c.bytes) << c.bytes.toHex().constData();
  }
}

TEST(Utf8Test, RefusesWhatALenientDecoderWouldReplace) {
  for (const char* hex : {
           "80",          // stray continuation
           "bf",          //
           "c0af",        // overlong "/"
           "c1bf",        // overlong
           "e080af",      // overlong 3-byte
           "f08080af",    // overlong 4-byte
           "eda080",      // U+D800
           "edbfbf",      // U+DFFF
           "f4908080",    // U+110000
           "f5808080",    // lead above F4
           "ff",          //
           "c2",          // truncated 2-byte
           "e0a0",        // truncated 3-byte
           "f09080",      // truncated 4-byte
           "c241",        // continuation missing
           "e0a041",      //
           "61e28262",    // bad continuation mid-text
       }) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    EXPECT_FALSE(isValidUtf8(bytes)) << hex;
    EXPECT_FALSE(tryDecodeUtf8(bytes).has_value()) << hex;
    EXPECT_THROW(decodeUtf8(bytes), FormatError) << hex;
  }
}

TEST(Utf8Test, EncodingRefusesUnpairedSurrogates) {
  for (const QString& text : {QString(QChar(0xD800)), QString(QChar(0xDC00)) + QStringLiteral("a"),
                              QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")}) {
    EXPECT_THROW(encodeUtf8(text), FormatError);
  }
}

TEST(Sha256Test, GivesLowerCaseHexOfKnownVectors) {
  EXPECT_EQ(sha256Hex(""), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(sha256(QByteArray("abc")).size(), 32);
  // Long inputs take the other implementation.
  EXPECT_EQ(sha256Hex(QByteArray(1000000, 'a')),
            QStringLiteral("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
  // Both sides of the switch between them.
  for (const qsizetype size : {4095, 4096, 4097}) {
    const QByteArray bytes(size, 'x');
    EXPECT_EQ(sha256(bytes), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)) << size;
  }
}

}  // namespace
}  // namespace zota
