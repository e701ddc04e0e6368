#include "app/ui/text/ecma_pattern.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(EcmaPatternTest, RewritesTheConstructsThatDiffer) {
  struct Case {
    const char16_t* ecma;
    const char16_t* pcre;
  };
  const Case cases[] = {
      {u"^a$", u"\\A(?:a)\\z"},
      {u"^(\\d+) 天$", u"\\A(?:([0-9]+) 天)\\z"},
      {u"^([\\d.]+)$", u"\\A(?:([0-9.]+))\\z"},
      {u"^(.+)$", u"\\A(?:([^\\n\\r\\x{2028}\\x{2029}]+))\\z"},
      {u"^a.b$", u"\\A(?:a[^\\n\\r\\x{2028}\\x{2029}\\x{10000}-\\x{10FFFF}]b)\\z"},
      {u"^a\\s+b$",
       u"\\A(?:a[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
       u"\\x{FEFF}]+b)\\z"},
      // Escaped characters other than \d and \s pass through; a "." inside a class is literal in both.
      {u"^a\\.b[.]$", u"\\A(?:a\\.b[.])\\z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pcrePatternForEcmaScript(QStringView(c.ecma)), QString::fromUtf16(c.pcre))
        << QString::fromUtf16(c.ecma).toStdString();
  }
}

TEST(EcmaPatternTest, RewrittenPatternsMatchAsEcmaScriptWould) {
  struct Case {
    const char16_t* ecma;
    const char16_t* text;
    bool matches;
  };
  const Case cases[] = {
      {u"^x\\sy$", u"x\u00a0y", true},  {u"^x\\sy$", u"x\u1680y", true}, {u"^x\\sy$", u"x\u200ay", true},
      {u"^x\\sy$", u"x\u202fy", true},  {u"^x\\sy$", u"x\u205fy", true}, {u"^x\\sy$", u"x\u3000y", true},
      {u"^x\\sy$", u"x\ufeffy", true},  {u"^x\\sy$", u"x\u000by", true}, {u"^x\\sy$", u"x\u0085y", false},
      {u"^x\\sy$", u"x\u200by", false}, {u"^x.y$", u"x\ry", false},      {u"^x.y$", u"x\u2028y", false},
      {u"^x.y$", u"x\u2029y", false},   {u"^x.y$", u"x\ny", false},      {u"^x.y$", u"x\u0085y", true},
      // A single "." is one UTF-16 unit in ECMAScript, so a character beyond U+FFFF does not fit; under "+"
      // it does (two units).
      {u"^x.y$", u"x\U0001F600y", false}, {u"^x.+y$", u"x\U0001F600y", true},
      {u"^ZOTA.QX$", u"ZOTA-QX", true},   {u"^ZOTA.QX$", u"ZOTA\U0001F600QX", false},
      {u"^x$", u"x\n", false},          {u"^x$", u"\nx", false},         {u"^\\d$", u"\u0663", false},
  };
  for (const Case& c : cases) {
    const QRegularExpression expression(pcrePatternForEcmaScript(QStringView(c.ecma)));
    ASSERT_TRUE(expression.isValid()) << expression.errorString().toStdString();
    EXPECT_EQ(expression.match(QString::fromUtf16(c.text)).hasMatch(), c.matches)
        << QString::fromUtf16(c.ecma).toStdString() << " on " << QString::fromUtf16(c.text).toStdString();
  }
}

}  // namespace
}  // namespace zota
