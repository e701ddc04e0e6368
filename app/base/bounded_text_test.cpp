/*
 * Runs each sample through both cutting functions with the same limit, so the table shows where
 * collapsing white space first changes the result.
 */
#include "app/base/bounded_text.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

struct CutCase {
  const char* name;
  QString text;
  qsizetype limit;
  // The expected results of truncateText and, below it, of collapseAndTruncate.
  QString truncated;
  QString collapsed;
};

TEST(BoundedTextTest, CutsByCodeUnitsWithoutSplittingAPair) {
  // Six code units, with the pair at indexes 2 and 3. A limit of 3 would split it and gives "ab";
  // a limit of 4 keeps it whole.
  const QString clef = QString::fromUtf16(u"ab\U0001D11Ecd");  // a, b, a surrogate pair, c, d
  const CutCase cases[] = {
      {"shorter than the limit", QStringLiteral(" a  b "), 10, QStringLiteral(" a  b "), QStringLiteral("a b")},
      {"exactly the limit", QStringLiteral("abcd"), 4, QStringLiteral("abcd"), QStringLiteral("abcd")},
      {"cut", QStringLiteral("abcdef"), 3, QStringLiteral("abc"), QStringLiteral("abc")},
      {"cut before a pair it would split", clef, 3, QStringLiteral("ab"), QStringLiteral("ab")},
      {"cut after a whole pair", clef, 4, clef.left(4), clef.left(4)},
      {"zero limit", QStringLiteral("abc"), 0, QString(), QString()},
      {"runs of every white space", QString::fromUtf16(u"\t作业\u00a0\u00a0延期\r\n通知  "), 100,
       QString::fromUtf16(u"\t作业\u00a0\u00a0延期\r\n通知  "), QString::fromUtf16(u"作业 延期 通知")},
      {"collapse before the cut", QStringLiteral("a    b    c"), 3, QStringLiteral("a  "), QStringLiteral("a b")},
      {"white space only", QStringLiteral(" \n\t "), 5, QStringLiteral(" \n\t "), QString()},
  };
  // For "a    b    c" and limit 3, the plain cut keeps "a" and two blanks, while collapsing first
  // leaves room for "a b".
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncateText(c.text, c.limit), c.truncated);
    EXPECT_EQ(collapseAndTruncate(c.text, c.limit), c.collapsed);
  }
}

}  // namespace
}  // namespace zota
