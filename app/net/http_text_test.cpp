#include "app/net/http_text.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(HttpTextTest, CharsetAndMediaTypeOfAContentType) {
  EXPECT_EQ(contentTypeCharset("application/json; charset=utf-8"), QByteArray("utf-8"));
  EXPECT_EQ(contentTypeCharset("text/html;Charset=\"GBK\" ; q=1"), QByteArray("gbk"));
  EXPECT_EQ(contentTypeCharset("text/html; boundary=x; charset = Big5"), QByteArray("big5"));
  EXPECT_EQ(contentTypeCharset("application/json"), std::nullopt);
  EXPECT_EQ(contentTypeCharset("application/json; charset="), std::nullopt);
  EXPECT_EQ(contentTypeCharset(""), std::nullopt);
  EXPECT_EQ(contentTypeMediaType(" Application/JSON ; charset=utf-8"), "application/json");
  EXPECT_EQ(contentTypeMediaType("text/plain"), "text/plain");
}

TEST(HttpTextTest, DecodesUtf8StrictlyAndOtherCharsetsThroughIcu) {
  EXPECT_EQ(decodeCharset("\xe4\xb8\xad", "UTF-8"), QString::fromUtf8("中"));
  EXPECT_THROW(decodeCharset("\xc0\x80", "utf-8"), FormatError);  // overlong
  EXPECT_EQ(decodeCharset("\xd6\xd0\xce\xc4", "gbk"), QString::fromUtf8("中文"));
  EXPECT_EQ(decodeCharset("\xd6\xd0\xce\xc4", "gb18030"), QString::fromUtf8("中文"));
  EXPECT_EQ(decodeCharset("\xa4\xa4\xa4\xe5", "big5"), QString::fromUtf8("中文"));
  EXPECT_EQ(decodeCharset("caf\xe9", "iso-8859-1"), QString::fromUtf8("café"));
  EXPECT_EQ(decodeCharset("", "gbk"), "");
  EXPECT_EQ(decodeCharset("\x94\x39\xfc\x36", "gb18030"), QString::fromUtf8("😀"));  // four bytes, two units
  EXPECT_THROW(decodeCharset("\xd6", "gbk"), FormatError);  // cut short
  EXPECT_THROW(decodeCharset("abc", "no-such-charset"), FormatError);
}

}  // namespace
}  // namespace zota
