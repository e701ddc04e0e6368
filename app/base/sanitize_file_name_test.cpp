/*
 * Checks the two cleaning rules with tables of inputs and expected names, and the joining of a
 * path. The tables also pin the edge cases: empty names, names of dots alone, and the order of
 * trimming, replacing and cutting.
 */
#include "app/base/sanitize_file_name.h"

#include <QDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(SanitizeFileNameTest, KeepsTheLastPieceAndReplacesForbiddenCharacters) {
  // In "a/b\c/ notes.txt " the space after the last slash only becomes a leading one once the
  // folders are cut off, hence the second trim. "..." is kept, since only "." and ".." are
  // refused.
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

// Cleaning twice must change nothing more, the substitute name included: " " gives
// "attachment.bin", which comes back as it is.
TEST(SanitizeFileNameTest, IsStableOnItsOwnResult) {
  for (const QString& name : {QStringLiteral("a:b"), QStringLiteral("x/y"), QStringLiteral(" ")}) {
    const QString once = sanitizeFileName(name);
    EXPECT_EQ(sanitizeFileName(once), once);
  }
}

TEST(SanitizeCourseFileNameTest, CleansTrimsAndCutsCourseNames) {
  const QString fallback = QStringLiteral("课程课件");
  // In the case with the tab, tab and "<" become two spaces that shrink to one, and the five
  // characters at the end become spaces that are trimmed away. The dot inside "v1.2" stays, as
  // only outer dots go.
  const struct {
    QString input;
    QString expected;
  } cases[] = {
      {QStringLiteral("  ..a:b*c..  "), QStringLiteral("a b c")},
      {QStringLiteral("..."), fallback},
      {QStringLiteral(" . . "), fallback},
      {QString(), fallback},
      {QStringLiteral("线性代数\t<第一讲>/\"|?"), QStringLiteral("线性代数 第一讲")},
      {QStringLiteral("tab\there\nline"), QStringLiteral("tab here line")},
      {QStringLiteral("v1.2 notes."), QStringLiteral("v1.2 notes")},
      {QString(100, u'x'), QString(80, u'x')},
      // Cut after cleaning and not trimmed again: the 80th unit may be a space.
      {QString(79, u'x') + QStringLiteral(" yz"), QString(79, u'x') + u' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeCourseFileName(c.input, fallback), c.expected) << c.input.toStdString();
  }
}

// The expected paths are built with QDir::separator(), so the test holds on every platform.
TEST(JoinDownloadPathTest, AddsOneSeparator) {
  const QString separator = QDir::separator();
  EXPECT_EQ(joinDownloadPath(QStringLiteral("downloads"), QStringLiteral("a.pdf")),
            QStringLiteral("downloads") + separator + QStringLiteral("a.pdf"));
  EXPECT_EQ(joinDownloadPath(QStringLiteral("downloads") + separator, QStringLiteral("a.pdf")),
            QStringLiteral("downloads") + separator + QStringLiteral("a.pdf"));
}

}  // namespace
}  // namespace zota
