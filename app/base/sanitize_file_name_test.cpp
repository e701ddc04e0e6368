#include "app/base/sanitize_file_name.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(SanitizeFileNameTest, KeepsTheLastPieceAndReplacesForbiddenCharacters) {
  const struct {
    QString input;
    QString expected;
  } cases[] = {
      {QStringLiteral("..\\..\\report.pdf"), QStringLiteral("report.pdf")},
      {QStringLiteral("a/b\\c/ notes.txt "), QStringLiteral("notes.txt")},
      {QStringLiteral("plan:v2?.docx"), QStringLiteral("plan_v2_.docx")},
      {QStringLiteral("a*b\"c<d>e|f"), QStringLiteral("a_b_c_d_e_f")},
      {QStringLiteral("tab\there\nnull") + QChar(0) + QStringLiteral("x"), QStringLiteral("tab_here_null_x")},
      {QStringLiteral("  作业 一.zip  "), QStringLiteral("作业 一.zip")},
      {QStringLiteral(" / "), QStringLiteral("attachment.bin")},
      {QStringLiteral(".."), QStringLiteral("attachment.bin")},
      {QStringLiteral("."), QStringLiteral("attachment.bin")},
      {QStringLiteral("folder/"), QStringLiteral("attachment.bin")},
      {QString(), QStringLiteral("attachment.bin")},
      {QStringLiteral("..."), QStringLiteral("...")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeFileName(c.input), c.expected) << c.input.toStdString();
  }
}

TEST(SanitizeFileNameTest, IsStableOnItsOwnResult) {
  for (const QString name : {QStringLiteral("a:b"), QStringLiteral("x/y"), QStringLiteral(" ")}) {
    const QString once = sanitizeFileName(name);
    EXPECT_EQ(sanitizeFileName(once), once);
  }
}

}  // namespace
}  // namespace zota
