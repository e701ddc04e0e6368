#include "app/mail/screens/reader/css_syntax.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Each declaration as the text its offsets cover.
QStringList declarationsOf(const QString& sheet) {
  QStringList out;
  walkCssDeclarations(sheet, [&](const CssDeclaration& declaration) {
    EXPECT_EQ(declaration.name, QStringView(sheet).mid(declaration.start, declaration.name.size()));
    out.append(sheet.mid(declaration.start, declaration.end - declaration.start));
  });
  return out;
}

TEST(CssSyntaxTest, FindsDeclarationsWithTheirSourceRanges) {
  struct Row {
    const char* sheet;
    QStringList expected;
  };
  const Row rows[] = {
      {"a { color : red ; background: url( x.png ) }", {"color : red", "background: url( x.png )"}},
      {"a{color:red !important;;margin:0 auto}", {"color:red !important", "margin:0 auto"}},
      {"@media screen { a { color: red } b { color: blue } } c{x:y}", {"color: red", "color: blue", "x:y"}},
      {"@import url(x.css); @charset \"utf-8\"; a{b:c}", {"b:c"}},
      {"@font-face { font-family: x; src: local(y) }", {"font-family: x", "src: local(y)"}},
      {"a{content:\"};{\";color:red}", {"content:\"};{\"", "color:red"}},
      {"a{b:rgb(1, 2, 3) /* c:d */}", {"b:rgb(1, 2, 3)"}},
      {"a{nocolon; c:d}", {"c:d"}},
      {"a{b:{c:d}; e:f}", {"b:{c:d}", "e:f"}},
      // A stray brace is part of the next rule's prelude (the rule is invalid, its declarations still read).
      {"} a{b:c}", {"b:c"}},
      {"a{b:c", {"b:c"}},
      {"a{b:url(x y)}", {"b:url(x y)"}},
      {"a{--v: { x }; w: var(--v)}", {"--v: { x }", "w: var(--v)"}},
      {"<!-- a{b:c} -->", {"b:c"}},
      {"a{b:c}}d{e:f}", {"b:c", "e:f"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sheet);
    EXPECT_EQ(declarationsOf(QString::fromUtf8(row.sheet)), row.expected);
  }
}

TEST(CssSyntaxTest, DeepNestingAndHugeSheetsFinish) {
  const QString deep = QString(100000, u'(') + QStringLiteral("a{b:c}");
  EXPECT_EQ(declarationsOf(deep), QStringList());
  QString big;
  for (int k = 0; k < 20000; ++k) big += QStringLiteral("p.c%1 { color: #333; margin: 0 }\n").arg(k);
  EXPECT_EQ(declarationsOf(big).size(), 40000);
}

}  // namespace
}  // namespace zota
