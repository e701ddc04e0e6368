/*
 * Checks the block parser and the inline renderer against tables of inputs and expected pictures.
 * The helpers outline and spans flatten the nested results into short strings, so a table row is
 * just a text and the string it should give. Further tests look at fields the pictures leave out,
 * such as table alignments and nested styles, and at the escaping of the rich text. Two tests also
 * feed large inputs and put a limit on the time taken.
 */
#include "app/assistant/screens/markdown/markdown_block_parser.h"
#include "app/assistant/screens/markdown/markdown_inline_renderer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace zota {
namespace {

// A compact picture of the blocks: one line each, "type:text" with lists and tables spelt out.
QString outline(const QList<MarkdownBlock>& blocks) {
  QStringList lines;
  for (const MarkdownBlock& block : blocks) {
    switch (block.type) {
      case MarkdownBlockType::paragraph: lines << QStringLiteral("p:") + block.text; break;
      case MarkdownBlockType::heading: lines << QStringLiteral("h") + QString::number(block.level) + u':' + block.text; break;
      case MarkdownBlockType::quote: lines << QStringLiteral("quote:") + block.text; break;
      case MarkdownBlockType::code: lines << QStringLiteral("code:") + block.text; break;
      case MarkdownBlockType::math: lines << QStringLiteral("math:") + block.text; break;
      case MarkdownBlockType::thematicBreak: lines << QStringLiteral("hr"); break;
      case MarkdownBlockType::list: {
        QStringList items;
        // An item reads as level, marker and text without gaps: "15.b" is level 1, number 5, text
        // b, not number 15.
        for (const MarkdownListItem& item : block.items) {
          QString marker = item.number ? QString::number(*item.number) + u'.' : QStringLiteral("*");
          // The task box replaces the bullet or number, so a numbered task would not show its
          // number here.
          if (item.checked) marker = *item.checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");
          items << QString::number(item.level) + marker + item.text;
        }
        lines << QStringLiteral("list:") + items.join(u'|');
        break;
      }
      case MarkdownBlockType::table: {
        // Cells are joined by commas and rows by slashes, the header first. In "a,b/1,2/3,/4,5"
        // the row "3," shows a short row filled up with an empty cell, and "4,5" one that lost its
        // third cell.
        QStringList rows{block.table.header.join(u',')};
        for (const QStringList& row : block.table.rows) rows << row.join(u',');
        lines << QStringLiteral("table:") + rows.join(u'/');
        break;
      }
    }
  }
  return lines.join(u'\n');
}

// One table for all block kinds. The texts are C++ literals, so "\\n" is a backslash and the
// letter n, while "\n" is a real line break.
TEST(MarkdownBlockParserTest, Blocks) {
  struct Row {
    const char* text;
    const char* blocks;
  };
  // Several rows fix a choice between two readings: "Title\n---" is a heading, but with an empty
  // line between them the dashes are a thematic break. The number 99999999999 does not fit the int
  // of an item, and the expected picture shows a plain bullet.
  const Row rows[] = {
      {"", "p:"},
      {"   \n\n", "p:"},
      // Fences: the info string is not shown; a longer fence needs as long a closing line.
      {"```text\nlet a = 1;\n```\nafter", "code:let a = 1;\np:after"},
      {"````\n```\nstill code\n````", "code:```\nstill code"},
      {"```\nnever closed\n# not a heading", "code:never closed\n# not a heading"},
      {"~~~\na\n   ~~~  \nb", "code:a\np:b"},
      {"```\na\n    ```\nb", "code:a\n    ```\nb"},
      // Display formulas.
      {"$$\\frac{a}{b}$$", "math:\\frac{a}{b}"},
      {"$$\nx^2\n+ 1\n$$", "math:x^2\n+ 1"},
      {"\\[\n\\int_0^1 f\n\\]", "math:\\int_0^1 f"},
      {"$$\nno closing", "p:$$ no closing"},
      {"$$ a", "p:$$ a"},
      // Tables.
      {"| a | b |\n|---|:---:|\n| 1 | 2 |\n| 3 |\n| 4 | 5 | 6 |\n\nafter", "table:a,b/1,2/3,/4,5\np:after"},
      {"a | b\n--- | ---\n1 | 2\nplain line", "table:a,b/1,2\np:plain line"},
      {"| only |\n|---|\n| 1 |", "p:| only | |---| | 1 |"},
      {"| a | b |\n|--|--|", "p:| a | b | |--|--|"},
      {"| `a|b` | c\\|d |\n|---|---|", "table:`a|b`,c\\|d"},
      // Headings.
      {"# Title #", "h1:Title"},
      {"    # Heading", "h1:Heading"},
      {"#Heading", "p:#Heading"},
      {"####### seven", "p:####### seven"},
      {"###### six  ", "h6:six"},
      {"Title\n---", "h2:Title"},
      {"Title\n===\nbody", "h1:Title\np:body"},
      {"Title\n\n---", "p:Title\nhr"},
      {"* * *\n___", "hr\nhr"},
      // Lists.
      {"1) a\n2) b", "list:01.a|02.b"},
      {"1. a\n   5. b", "list:01.a|15.b"},
      {"* [x] done\n- [ ] todo\n+ [X] Done too", "list:0[x]done|0[ ]todo|0[x]Done too"},
      {"- a\n   more of a\nnot in the list", "list:0*a more of a\np:not in the list"},
      {"- a\n\n- b", "list:0*a\nlist:0*b"},
      {"- a\n  - b\n\tc", "list:0*a|1*b\np:c"},
      {"- a\n# h", "list:0*a\nh1:h"},
      {"99999999999. big", "list:0*big"},
      // Quotes: one level removed, no blocks inside.
      {"> a\n> b", "quote:a\nb"},
      {"> - x\n>> y", "quote:- x\n> y"},
      // Paragraphs: soft breaks become spaces, also in Chinese; hard breaks stay.
      {"第一行\n第二行", "p:第一行 第二行"},
      {"a  \nb\\\nc\nd", "p:a\nb\nc d"},
      {"  indented\n  lines", "p:indented lines"},
      {"para\nnext\n---", "p:para\nh2:next"},
      // Escaped line breaks written out by the model become real ones first.
      {"intro\\n\\n- a\\n- b", "p:intro\nlist:0*a|0*b"},
      {"a\r\nb\rc", "p:a b c"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed text tells which row failed.
  for (const Row& row : rows)
    EXPECT_EQ(outline(MarkdownBlockParser(QString::fromUtf8(row.text))), QString::fromUtf8(row.blocks)) << row.text;
}

TEST(MarkdownBlockParserTest, TableAlignmentsAndWideTables) {
  // A header and its separator line are enough for a table; no body row is needed. The colons give
  // the sides: ":---" left, "---:" right, ":---:" center.
  const QList<MarkdownBlock> blocks = MarkdownBlockParser(QStringLiteral("| a | b | c |\n|:---|---:|:---:|"));
  // ASSERT ends the test here when the count is wrong, before blocks[0] is read.
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(blocks[0].table.alignments, (QList<MarkdownTableAlignment>{MarkdownTableAlignment::left,
                                                                      MarkdownTableAlignment::right,
                                                                      MarkdownTableAlignment::center}));
  QStringList header;
  QStringList separator;
  // Builds 200 columns to show that a table this wide keeps all its header cells.
  for (int i = 0; i < 200; ++i) {
    header << QString::number(i);
    separator << QStringLiteral("---");
  }
  const QList<MarkdownBlock> wide =
      MarkdownBlockParser(u'|' + header.join(u'|') + QStringLiteral("|\n|") + separator.join(u'|') + u'|');
  ASSERT_EQ(wide.size(), 1);
  EXPECT_EQ(wide[0].table.header.size(), 200);
}

TEST(MarkdownBlockParserTest, TableRowsAndEscapes) {
  EXPECT_FALSE(splitTableRow(QStringLiteral("no bar here")));
  // The last bar has a backslash before it, so it belongs to the cell and does not close the row;
  // the backslash stays in the cell text. The result may be dereferenced because the line holds a
  // bar.
  EXPECT_EQ(*splitTableRow(QStringLiteral("| a | b \\|")), (QStringList{QStringLiteral("a"), QStringLiteral("b \\|")}));
  // A bar inside a code span does not part cells, so three inner bars give two cells.
  EXPECT_EQ(*splitTableRow(QStringLiteral("|`x|y`|z|")), (QStringList{QStringLiteral("`x|y`"), QStringLiteral("z")}));
  // The literal is a, backslash, star: one backslash stands before position 2, an odd number.
  EXPECT_TRUE(isEscapedAt(QStringLiteral("a\\*"), 2));
  // Two backslashes are an escaped backslash, so the star at position 3 is free.
  EXPECT_FALSE(isEscapedAt(QStringLiteral("a\\\\*"), 3));
  // Position 0 has nothing before it, which must not be read past.
  EXPECT_FALSE(isEscapedAt(QStringLiteral("*"), 0));
}

// The three inputs share one limit of 5000 ms. It is wide enough for a slow machine but not for
// work that grows far faster than the input.
TEST(MarkdownBlockParserTest, HostileRepliesStayQuick) {
  QElapsedTimer timer;
  timer.start();
  // A fence that never closes still takes the rest of the text, here one line of 100,000
  // characters.
  const QList<MarkdownBlock> unclosed = MarkdownBlockParser(QStringLiteral("```\n") + QString(100'000, u'x'));
  ASSERT_EQ(unclosed.size(), 1);
  EXPECT_EQ(unclosed[0].type, MarkdownBlockType::code);
  QString dollars;
  // 10,000 lines in which every other one is a formula marker, so the search for a closing marker
  // starts over and over.
  for (int i = 0; i < 5000; ++i) dollars += QStringLiteral("$$\nline\n");
  EXPECT_FALSE(MarkdownBlockParser(dollars).isEmpty());
  QString lines;
  // Every line holds a bar and so could be the header of a table, though no separator line ever
  // follows.
  for (int i = 0; i < 20000; ++i) lines += QStringLiteral("word |\n");
  EXPECT_FALSE(MarkdownBlockParser(lines).isEmpty());
  EXPECT_LT(timer.elapsed(), 5000);
}

// Spans in a compact form: plain text as is, styled text in brackets of its style.
QString spans(const QList<MarkdownSpan>& list) {
  QString text;
  for (const MarkdownSpan& span : list) {
    // A span with children has no text of its own, so its picture is that of the children.
    QString inner = span.children.isEmpty() ? span.text : spans(span.children);
    switch (span.kind) {
      case MarkdownSpanKind::code: inner = QStringLiteral("code(") + inner + u')'; break;
      case MarkdownSpanKind::formula: inner = QStringLiteral("tex(") + inner + u')'; break;
      case MarkdownSpanKind::actionLink: inner = QStringLiteral("action(") + span.actionKey + u':' + inner + u')'; break;
      case MarkdownSpanKind::text:
        // The children already carry the outer style and print it themselves. "**bold _italic_**"
        // therefore gives "b(bold )bi(italic)" without a bracket around both.
        if (!span.children.isEmpty()) break;
        if (span.style.bold && span.style.italic)
          inner = QStringLiteral("bi(") + inner + u')';
        else if (span.style.bold)
          inner = QStringLiteral("b(") + inner + u')';
        else if (span.style.italic)
          inner = QStringLiteral("i(") + inner + u')';
        else if (span.style.strike)
          inner = QStringLiteral("s(") + inner + u')';
        break;
    }
    text += inner;
  }
  return text;
}

TEST(MarkdownInlineRendererTest, Spans) {
  AssistantAction run;
  // The blanks around the id check the trimming: the links below find the action as "a1".
  run.actionId = QStringLiteral(" a1 ");
  run.title = QStringLiteral("运行");
  AssistantAction twice;
  twice.actionId = QStringLiteral("dup");
  // The same action is passed twice, so "dup" names no single action and its link must stay plain
  // text.
  const MarkdownActionMap actions = markdownActionMap({run, twice, twice});
  struct Row {
    const char* text;
    const char* spans;
  };
  // Some results follow from the pattern's limits: "_case_" is emphasis even inside a word, and a
  // link target ends at the first ")", which leaves the second one of "alert(1))" behind as text.
  // In "$$x$$" the first $ cannot open a formula, as another $ follows it.
  const Row rows[] = {
      {"plain", "plain"},
      {"$5 and $10", "$5 and $10"},
      {"\\$x\\$", "$x$"},
      {"area $\\pi r^2$ here", "area tex(\\pi r^2) here"},
      {"$ x$", "$ x$"},
      {"$$x$$", "$tex(x$)"},
      {"\\(a+b\\)", "tex(a+b)"},
      {"snake_case_name", "snakei(case)name"},
      {"**bold _italic_**", "b(bold )bi(italic)"},
      {"***both*** ~~gone~~ __strong__", "bi(both) s(gone) b(strong)"},
      {"`a*b*` code", "code(a*b*) code"},
      {"`\\*`", "code(\\*)"},
      {"\\*not\\* \\_em\\_", "*not* _em_"},
      {"\\*a*", "*a*"},
      {"![图](x.png)", "i(图)"},
      {"[网站](https://example.com)", "网站"},
      {"[打开](javascript:alert(1))", "打开)"},
      {"[文件](file:///etc/passwd)", "文件"},
      {"[运行](assistant-action:a1)", "action(a1:运行)"},
      {"[运行](assistant-action: a1)", "运行"},
      {"[重复](assistant-action:dup)", "重复"},
      {"[未知](assistant-action:zz)", "未知"},
      {"<b>tag</b> & <script>", "<b>tag</b> & <script>"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(spans(MarkdownInlineRenderer(QString::fromUtf8(row.text), actions)), QString::fromUtf8(row.spans)) << row.text;
}

TEST(MarkdownInlineRendererTest, EmphasisNestsAndHostileMarkersStayText) {
  // Three markers around one letter give three levels, and the innermost span must have gathered
  // all three flags.
  const QList<MarkdownSpan> outer = MarkdownInlineRenderer(QStringLiteral("~~**_x_**~~"), {});
  ASSERT_EQ(outer.size(), 1);
  ASSERT_EQ(outer[0].children.size(), 1);
  ASSERT_EQ(outer[0].children[0].children.size(), 1);
  EXPECT_EQ(outer[0].children[0].children[0].style, (MarkdownInlineStyle{true, true, true}));

  QElapsedTimer timer;
  timer.start();
  // Of the 20,000 stars six are used up, which leaves 19,994 and the letter, 19,995 characters.
  const QString markers(10'000, u'*');
  // Only the three markers next to the letter pair up; the rest stays as written.
  EXPECT_EQ(markdownSpansPlainText(MarkdownInlineRenderer(markers + u'a' + markers, {})).size(), 2 * (10'000 - 3) + 1);
  QString mixed;
  // Changing markers give the pattern many places to start from and none of them a near partner of
  // the same kind.
  for (int i = 0; i < 5000; ++i) mixed += QStringLiteral("*_");
  EXPECT_FALSE(MarkdownInlineRenderer(mixed + u'a' + mixed, {}).isEmpty());
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST(MarkdownInlineRendererTest, RichTextEscapesTheReply) {
  AssistantAction run;
  // The ampersand shows which coding the anchor uses: percent-encoding gives "%26", HTML escaping
  // alone would give "&amp;".
  run.actionId = QStringLiteral("a&1");
  const MarkdownActionMap actions = markdownActionMap({run});
  const QString html = markdownSpansToHtml(
      MarkdownInlineRenderer(QStringLiteral("<img src=x onerror=alert(1)> [go](assistant-action:a&1) $x$"), actions),
      MarkdownHtmlColors{QStringLiteral("#000"), QStringLiteral("#eee"), QStringLiteral("#00f")},
      [](const QString&, int index) { return QStringLiteral("<img src=\"formula:%1\">").arg(index); });
  // The reply's tag has no quote after "src=", the tag from the callback has one, so this check
  // and the last one can tell them apart.
  EXPECT_FALSE(html.contains(QStringLiteral("<img src=x")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")));
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"action:a%261\"")));
  // The first formula of a call has index 0.
  EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"formula:0\"")));
}

}  // namespace
}  // namespace zota
