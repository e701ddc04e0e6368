#include "app/net/form_encoding.h"

#include "app/base/errors.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(FormEncodingTest, EncodesReservedAndNonAsciiBytesAndSpacesAsPlus) {
  EXPECT_EQ(encodeFormComponent(QString::fromUtf8("a+b&c%d=e 中")), "a%2Bb%26c%25d%3De+%E4%B8%AD");
  EXPECT_EQ(encodeFormComponent(u"AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(encodeFormComponent(u"~!'()/?#[]\n"), "%7E%21%27%28%29%2F%3F%23%5B%5D%0A");
  EXPECT_EQ(encodeFormComponent(QString::fromUtf8("😀")), "%F0%9F%98%80");
  EXPECT_EQ(encodeFormComponent(u""), "");
  // What a query encoder would leave: the plus that a server decodes as a space.
  QUrlQuery query;
  query.addQueryItem("v", "a+b");
  EXPECT_EQ(query.toString(QUrl::FullyEncoded), "v=a+b");
}

TEST(FormEncodingTest, BodyKeepsOrderRepeatsAndEmptyValues) {
  const FormFields fields{{"wstoken", "t"}, {"ids[0]", "5"}, {"ids[0]", "5"}, {"empty", ""}, {"a b", "c d"}};
  EXPECT_EQ(encodeFormBody(fields), "wstoken=t&ids%5B0%5D=5&ids%5B0%5D=5&empty=&a+b=c+d");
  EXPECT_EQ(encodeFormBody({}), "");
}

TEST(FormEncodingTest, AnUnpairedSurrogateIsRefused) {
  const QChar lone(0xD800);
  EXPECT_THROW(encodeFormComponent(QString(lone)), FormatError);
}

}  // namespace
}  // namespace zota
