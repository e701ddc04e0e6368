#include "app/base/normalize_spaces.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(NormalizeSpacesTest, CollapsesEveryKindOfWhiteSpaceAndTrims) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral(" \t\r\n "), QString()},
      {QStringLiteral("All Academic Years"), QStringLiteral("All Academic Years")},
      {QStringLiteral("  All\n\t Academic   Years "), QStringLiteral("All Academic Years")},
      {QStringLiteral("Semester\u00a01 of\u00a0\u00a02024-2025"), QStringLiteral("Semester 1 of 2024-2025")},
      {QStringLiteral("\u3000高等数学\u2003(一)\u00a0"), QStringLiteral("高等数学 (一)")},
      {QStringLiteral("a\u0085b\u2028c"), QStringLiteral("a b c")},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSpaces(c.in), c.out) << c.in.toStdString();
}

}  // namespace
}  // namespace zota
