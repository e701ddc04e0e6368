/*
 * Pins what labels resolve to and what bytes decode to, from the label table up to the raw ICU
 * call. The first two tests cover lookup and the existence of a decoder, while the next two feed
 * real byte sequences through the mail and header entry points, which replace bad bytes rather
 * than refuse them. The last test covers the ICU routine, where the caller picks between replacing
 * and throwing.
 */
#include "app/base/text_encoding.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(TextEncodingTest, LabelsResolveThroughTheWebTable) {
  const std::pair<const char16_t*, const char*> rows[] = {
      {u"gb2312", "GBK"},       {u" GBK\t", "GBK"},     {u"x-gbk", "GBK"},          {u"cp936", "GBK"},
      {u"GB18030", "gb18030"},  {u"big5", "Big5"},      {u"big5-hkscs", "Big5"},    {u"utf8", "UTF-8"},
      {u"latin1", "windows-1252"}, {u"us-ascii", "windows-1252"}, {u"ks_c_5601-1987", "EUC-KR"},
      {u"shift_jis", "Shift_JIS"}, {u"iso-2022-kr", "replacement"}, {u"unicode", "UTF-16LE"},
  };
  for (const auto& [label, name] : rows) {
    EXPECT_EQ(encodingForLabel(label), QString::fromLatin1(name)) << name;
  }
  // An unknown and an empty label both give no encoding here; the fallback to UTF-8 belongs to
  // decodeMailText alone.
  EXPECT_EQ(encodingForLabel(u"utf-7"), std::nullopt);
  EXPECT_EQ(encodingForLabel(u""), std::nullopt);
}

// ASCII letters read the same in all these encodings, so this shows that a converter opens for
// each label, not that its upper half is mapped correctly.
TEST(TextEncodingTest, EveryTableEncodingHasAWorkingDecoder) {
  const char16_t* labels[] = {u"ibm866", u"iso-8859-2", u"iso-8859-3", u"iso-8859-4", u"iso-8859-5",
                              u"iso-8859-6", u"iso-8859-7", u"iso-8859-8", u"iso-8859-8-i", u"iso-8859-10",
                              u"iso-8859-13", u"iso-8859-14", u"iso-8859-15", u"iso-8859-16", u"koi8-r",
                              u"koi8-u", u"macintosh", u"windows-874", u"windows-1250", u"windows-1251",
                              u"windows-1252", u"windows-1253", u"windows-1254", u"windows-1255",
                              u"windows-1256", u"windows-1257", u"windows-1258", u"x-mac-cyrillic", u"gbk",
                              u"gb18030", u"big5", u"euc-jp", u"iso-2022-jp", u"shift_jis", u"euc-kr"};
  for (const char16_t* label : labels) {
    EXPECT_EQ(decodeByLabel("abc", label), QStringLiteral("abc")) << QString::fromUtf16(label).toStdString();
  }
}

TEST(TextEncodingTest, DecodesMailTextLeniently) {
  // "中文" in GB2312; 旵 exists only in GBK, 䶮 only in GB18030: mail labelled gb2312 carries both.
  EXPECT_EQ(decodeMailText("\xD6\xD0\xCE\xC4", u"gb2312"), QStringLiteral("中文"));
  // The trail byte 0x43 lies below 0xA1, where GB2312 trail bytes start, so a strict GB2312
  // decoder would fail here.
  EXPECT_EQ(decodeMailText("\x95\x43", u"gb2312"), QStringLiteral("旵"));
  EXPECT_EQ(decodeMailText("\xFE\x9F", u"gb2312"), QStringLiteral("䶮"));
  // Windows writes the euro sign as 0x80 in GBK; as a trail byte 0x80 stays part of its character.
  EXPECT_EQ(decodeMailText("5\x80 \xD6\xD0\x80\x81\x80", u"gbk"), QStringLiteral("5€ 中€亐"));
  EXPECT_EQ(decodeMailText("\x81\x30\x81\x30", u"gb18030"), QStringLiteral("\u0080"));
  // Big5-HKSCS reads what plain Big5 does not (0x8840 is HKSCS's ㇀).
  EXPECT_EQ(decodeMailText("\xA4\xA4\xA4\xE5", u"big5"), QStringLiteral("中文"));
  EXPECT_FALSE(decodeMailText("\x88\x40", u"big5").contains(QChar::ReplacementCharacter));
  // Unknown label: UTF-8 with malformed bytes replaced; nothing throws.
  EXPECT_EQ(decodeMailText("a\xFF" "b", u"x-unknown"), QStringLiteral("a\uFFFDb"));
  EXPECT_EQ(decodeMailText("\xEF\xBB\xBFok", u""), QStringLiteral("ok"));
  EXPECT_EQ(decodeMailText("\xD6\xD0\xFF", u"gbk"), QStringLiteral("中\uFFFD"));
  EXPECT_EQ(decodeMailText("x", u"iso-2022-kr"), QStringLiteral("\uFFFD"));
  // The explicit length keeps the zero bytes, at which a view made from the bare literal would
  // end. FF FE marks little-endian text and wins over the utf-16be label.
  EXPECT_EQ(decodeMailText(QByteArrayView("\xFF\xFEh\0i\0", 6), u"utf-16be"), QStringLiteral("hi"));
  EXPECT_EQ(decodeMailText("\xA4", u"iso-8859-16"), QStringLiteral("€"));
}

TEST(TextEncodingTest, RawHeaderBytesAreUtf8ElseGb18030) {
  EXPECT_EQ(decodeRawHeaderBytes("\xE4\xB8\xAD\xE6\x96\x87"), QStringLiteral("中文"));
  // D6 opens a two-byte UTF-8 sequence, but D0 is no continuation byte, so the UTF-8 check fails
  // and GB18030 is used.
  EXPECT_EQ(decodeRawHeaderBytes("\xD6\xD0\xCE\xC4"), QStringLiteral("中文"));
  EXPECT_EQ(decodeRawHeaderBytes("plain"), QStringLiteral("plain"));
}

TEST(TextEncodingTest, IcuDecodingRefusesOrReplaces) {
  // An unknown converter throws even with replace, which governs malformed bytes only.
  EXPECT_THROW(decodeWithIcu("a", "no-such-charset", InvalidBytes::replace), FormatError);
  // D6 is a lead byte with nothing after it, so input that ends inside a character is refused too.
  EXPECT_THROW(decodeWithIcu("\xD6", "GB18030", InvalidBytes::refuse), FormatError);
  EXPECT_EQ(decodeWithIcu("", "GB18030", InvalidBytes::refuse), QString());
}

}  // namespace
}  // namespace zota
