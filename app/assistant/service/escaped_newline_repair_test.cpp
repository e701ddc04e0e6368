/*
 * Compares the hand-written newline repair with a slower version built from regular expressions. A
 * table fixes the expected output for known cases and also runs the reference on them, so an error
 * in the patterns would show too. Random short texts and one long text full of openers then rely
 * on the reference alone.
 */
#include "app/assistant/service/escaped_newline_repair.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace zota {
namespace {

// The repair as the patterns state it, for comparison.
QString referenceRepair(const QString& text) {
  // The order of alternatives matters: "$$" stands before "$", so display math is tried first and
  // a lone "$" only when that fails.
  static const QRegularExpression spans(QStringLiteral(
      "(`+)[\\s\\S]*?\\1|\\$\\$[\\s\\S]*?\\$\\$|\\$[^\\n$]*\\$|\\\\\\[[\\s\\S]*?\\\\\\]|\\\\\\([\\s\\S]*?\\\\\\)"));
  // The marker sits in a lookahead, so it is tested but not replaced.
  static const QRegularExpression breaks(
      QStringLiteral("\\\\(?:r\\\\)?n(?=[ \\t]*(?:[-*+] |[0-9]+[.)] |#{1,6} ))"));
  auto repair = [](QString stretch) {
    stretch.replace(QStringLiteral("\\r\\n\\r\\n"), QStringLiteral("\n\n"));
    // Pairs must go before single breaks. In `a\n\n- b` the single rule would take only the second
    // escape and leave the first as text.
    stretch.replace(QStringLiteral("\\n\\n"), QStringLiteral("\n\n"));
    stretch.replace(breaks, QStringLiteral("\n"));
    return stretch;
  };
  QString out;
  qsizetype at = 0;
  QRegularExpressionMatchIterator matches = spans.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    out += repair(text.mid(at, match.capturedStart() - at));
    out += match.captured();
    at = match.capturedEnd();
  }
  // The text after the last span, or all of it when there is none, still needs repair.
  out += repair(text.mid(at));
  return out;
}

TEST(EscapedNewlineRepairTest, RepairsOutsideCodeAndMath) {
  struct Row {
    const char* input;
    const char* expected;
  } rows[] = {
      {R"(第一段\n\n第二段)", "第一段\n\n第二段"},
      {R"(a\r\n\r\nb)", "a\n\nb"},
      {R"(清单：\n- 一\n- 二)", "清单：\n- 一\n- 二"},
      {R"(步骤\r\n  1. 打开\n2) 关闭)", "步骤\n  1. 打开\n2) 关闭"},
      {R"(标题\n## 小节)", "标题\n## 小节"},
      {R"(没有标记\n而已)", R"(没有标记\n而已)"},
      {R"(七个\n####### 不是)", R"(七个\n####### 不是)"},
      {R"(代码 `a\n\nb` 外\n\n面)", "代码 `a\\n\\nb` 外\n\n面"},
      {R"(``x`\n\ny``)", R"(``x`\n\ny``)"},
      {R"($$x\n\ny$$ and $a\n\nb$)", R"($$x\n\ny$$ and $a\n\nb$)"},
      {R"(\[x\n\ny\] \(p\n- q\))", R"(\[x\n\ny\] \(p\n- q\))"},
      {R"(未闭合 \[ 公式\n\n继续)", "未闭合 \\[ 公式\n\n继续"},
      {R"(`未闭合\n\n)", "`未闭合\n\n"},
  };
  for (const Row& row : rows) {
    const QString input = QString::fromUtf8(row.input);
    EXPECT_EQ(repairEscapedNewlines(input), QString::fromUtf8(row.expected)) << row.input;
    EXPECT_EQ(repairEscapedNewlines(input), referenceRepair(input)) << row.input;
  }
}

// Every text of a small alphabet of the characters that matter, compared with the patterns.
TEST(EscapedNewlineRepairTest, EqualsThePatternsOnRandomTexts) {
  // So few characters make openers, closers and escapes meet often, even in texts of at most 23
  // characters.
  const QString alphabet = QStringLiteral("`$\\[]()nr\n -1.#a\t");
  std::mt19937 random(35);
  for (int round = 0; round < 20000; ++round) {
    const int length = int(random() % 24);
    QString text;
    for (int i = 0; i < length; ++i) text += alphabet[qsizetype(random() % alphabet.size())];
    ASSERT_EQ(repairEscapedNewlines(text), referenceRepair(text)) << text.toStdString();
  }
}

TEST(EscapedNewlineRepairTest, UnclosedOpenersOfEveryKind) {
  // Each unclosed opener makes the patterns scan to the end; the result must still be theirs.
  const QString text = QStringLiteral("\\[ ``` $$ \\( `` a\\n- b ").repeated(300) + QStringLiteral("```x``");
  EXPECT_EQ(repairEscapedNewlines(text), referenceRepair(text));
}

}  // namespace
}  // namespace zota
