#include "app/base/sealed_record.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

DataKey testKey(char fill = 'k') { return DataKey(QByteArray(kDataKeyLength, fill)); }

TEST(SealedRecordTest, LayoutIsNonceCipherTextTagAndOpensBack) {
  const DataKey key = testKey();
  for (qsizetype length : {0, 1, 15, 16, 17, 1024, 70000}) {
    QByteArray plain(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) plain[i] = char(i * 7 + 3);
    const QByteArray record = sealRecord(plain, "place", key);
    ASSERT_EQ(record.size(), length + 28) << length;
    EXPECT_EQ(openRecord(record, "place", key), plain) << length;
  }
}

// NIST GCM test vectors, test case 16 (AES-256, 96-bit IV, with associated data).
TEST(SealedRecordTest, OpensTheStandardTestVector) {
  const DataKey key(QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"));
  const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
  const QByteArray plain = QByteArray::fromHex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
      "ba637b39");
  const QByteArray aad = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const QByteArray cipher = QByteArray::fromHex(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
      "bcc9f662");
  const QByteArray tag = QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b");
  EXPECT_EQ(openRecord(nonce + cipher + tag, aad, key), plain);
}

TEST(SealedRecordTest, SealingTwiceGivesDifferentRecordsThatBothOpen) {
  const DataKey key = testKey();
  const QByteArray first = sealRecord("same", "ad", key);
  const QByteArray second = sealRecord("same", "ad", key);
  EXPECT_NE(first.first(12), second.first(12));
  EXPECT_NE(first, second);
  EXPECT_EQ(openRecord(first, "ad", key), "same");
  EXPECT_EQ(openRecord(second, "ad", key), "same");
}

TEST(SealedRecordTest, AnyChangedBitOtherKeyOrOtherPlaceFailsAuthentication) {
  const DataKey key = testKey();
  const QByteArray record = sealRecord("{\"a\":1}", "file-name", key);
  // One position in each field, and the edges of each.
  for (qsizetype position : {qsizetype(0), qsizetype(11), qsizetype(12), record.size() - 17, record.size() - 16,
                             record.size() - 1}) {
    for (int bit : {0, 7}) {
      QByteArray changed = record;
      changed[position] = char(changed[position] ^ (1 << bit));
      EXPECT_THROW(openRecord(changed, "file-name", key), SealedRecordAuthenticationError) << position;
    }
  }
  EXPECT_THROW(openRecord(record, "file-namf", key), SealedRecordAuthenticationError);
  EXPECT_THROW(openRecord(record, "", key), SealedRecordAuthenticationError);
  EXPECT_THROW(openRecord(record, "file-name", testKey('x')), SealedRecordAuthenticationError);
  // Cut short or grown: the tag is then read from other bytes.
  EXPECT_THROW(openRecord(record.chopped(1), "file-name", key), SealedRecordAuthenticationError);
  EXPECT_THROW(openRecord(record + 'x', "file-name", key), SealedRecordAuthenticationError);
}

TEST(SealedRecordTest, ShortRecordsAreFormatErrorsBeforeAnyCipherWork) {
  const DataKey key = testKey();
  EXPECT_THROW(openRecord(QByteArray(27, 'x'), "ad", key), FormatError);
  EXPECT_THROW(openRecord(QByteArray(), "ad", key), FormatError);
  // 28 bytes is a box (an empty plain text); a random one fails only the tag.
  EXPECT_THROW(openRecord(QByteArray(28, 'x'), "ad", key), SealedRecordAuthenticationError);
  EXPECT_EQ(openRecord(sealRecord("", "ad", key), "ad", key), QByteArray());
}

TEST(SealedRecordTest, DataKeysAndTheirStoredText) {
  const DataKey key = newRandomAesKey();
  EXPECT_EQ(key.bytes().size(), 32);
  EXPECT_NE(key.bytes(), newRandomAesKey().bytes());
  const QString stored = encodeStoredKey(key);
  EXPECT_EQ(stored.size(), 44);
  EXPECT_TRUE(stored.endsWith('='));
  EXPECT_EQ(decodeStoredKey(stored), key.bytes());
  EXPECT_THROW(DataKey(QByteArray(31, 'a')), StateError);
  EXPECT_THROW(DataKey(QByteArray(33, 'a')), StateError);

  EXPECT_EQ(decodeStoredKey(u"AAAAAAAAAAAAAAAAAAAAAA==").size(), 16);
  EXPECT_EQ(decodeStoredKey(u""), QByteArray());
  for (const char16_t* bad : {u"AAAA AAAA", u"AAAAAAAAAAAAAAAAAAAAAA", u"AA-_", u"A===", u"AA==AA==", u"ÄAAA"}) {
    EXPECT_THROW(decodeStoredKey(bad), FormatError) << QString::fromUtf16(bad).toStdString();
  }
}

}  // namespace
}  // namespace zota
