/*
 * Pins down how HTML text becomes a tree, how selectors search it, how stripping edits it and how
 * it is written out again. Some tests hold results against fixed strings and counts. Others take
 * the tree from HtmlDocument::parse or parseBodyFragment as the reference and demand the same
 * output from visitHtmlBody, bodyFragmentHtml and StrippedHtmlDocument, which read a parse without
 * building that tree. Such a comparison proves only that two routes agree, so the fixed
 * expectations are what tie the tree itself to the right answer.
 */
#include "app/base/html/html_node.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zota {
namespace {

// Parses a whole document, not a fragment, and returns the body's inner HTML. The result is a
// string of its own, so it outlives the local document; a tree without a body gives an empty
// string.
QString bodyHtml(const QString& html) {
  HtmlDocument document = HtmlDocument::parse(html);
  return document.body() ? document.body()->innerHtml() : QString();
}

// Both strings are UTF-8: the markup placed after a body start tag, and the exact inner HTML
// expected of that body.
struct SerialiseCase {
  const char* input;
  const char* body;
};

TEST(HtmlNodeTest, SerialisesBodiesAsTheStandardDoes) {
  // In the first row the end of p leaves b on the parser's list of open formatting, so c is
  // wrapped in a new b. In the pre row the parser drops the first of two newlines and the
  // serialiser must write one back; without that, each round of reading and writing would lose a
  // line.
  const SerialiseCase cases[] = {
      {"<p>a<b>b</p>c", "<p>a<b>b</b></p><b>c</b>"},
      {"<img src=x alt='a\"b<c>&amp;\xC2\xA0'>", "<img src=\"x\" alt=\"a&quot;b&lt;c&gt;&amp;&nbsp;\">"},
      {"<p>1 &lt; 2 &amp; 3 &gt; 0 \"q\"</p>", "<p>1 &lt; 2 &amp; 3 &gt; 0 \"q\"</p>"},
      {"<br><hr><input type=text><wbr>", "<br><hr><input type=\"text\"><wbr>"},
      {"<style>a > b { color: red }</style>", "<style>a > b { color: red }</style>"},
      {"<script>if (a < b) x();</script>", "<script>if (a < b) x();</script>"},
      {"<svg viewbox='0 0 1 1'><foreignobject><p>x</p></foreignobject><clippath/></svg>",
       "<svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject><clipPath></clipPath></svg>"},
      {"<svg><a xlink:href='#x' xml:lang='en'>t</a></svg>",
       "<svg><a xlink:href=\"#x\" xml:lang=\"en\">t</a></svg>"},
      {"<template><td>cell</td></template>", "<template><td>cell</td></template>"},
      {"<!-- note --><p>x</p>", "<!-- note --><p>x</p>"},
      {"<pre>\n\nline</pre>", "<pre>\n\nline</pre>"},
      {"<noscript><b>n</b></noscript>", "<noscript><b>n</b></noscript>"},
      {"<custom-tag data-x=1>y</custom-tag>", "<custom-tag data-x=\"1\">y</custom-tag>"},
      {"<table><tr><td>1</table>", "<table><tbody><tr><td>1</td></tr></tbody></table>"},
  };
  for (const SerialiseCase& row : cases) {
    // The explicit body tag puts the parser in the body before the row starts. Without it the
    // leading comment would land outside the html element, and the style, script, template and
    // noscript rows would go to the head, where bodyHtml does not look.
    EXPECT_EQ(bodyHtml(QStringLiteral("<body>") + QString::fromUtf8(row.input)).toStdString(), row.body) << row.input;
  }
}

TEST(HtmlNodeTest, DocumentPartsAndOuterHtml) {
  HtmlDocument document =
      HtmlDocument::parse(u"<!DOCTYPE html><html lang=zh><head><title>t</title></head><body class=a>b</body></html>");
  ASSERT_NE(document.head(), nullptr);
  ASSERT_NE(document.body(), nullptr);
  EXPECT_EQ(document.head()->innerHtml(), u"<title>t</title>");
  EXPECT_EQ(document.body()->outerHtml(), u"<body class=\"a\">b</body>");
  // The document node has no tag of its own, so its outer HTML is the doctype and the html element
  // one after the other.
  EXPECT_EQ(document.root().outerHtml(),
            u"<!DOCTYPE html><html lang=\"zh\"><head><title>t</title></head><body class=\"a\">b</body></html>");
  // Title text and body text are joined with no separator, "t" and then "b", so text in the head
  // counts as well.
  EXPECT_EQ(document.documentElement()->textContent(), u"tb");
}

TEST(HtmlNodeTest, ParsesFragmentsInBodyContext) {
  // A table cell tag has no place in body context: the tag is dropped and its text x stays. The
  // title remains where it was written, and the p left open is closed at the end of input.
  std::unique_ptr<HtmlNode> body = HtmlDocument::parseBodyFragment(u"<td>x</td><title>t</title><p>y");
  EXPECT_EQ(body->localName(), u"body");
  EXPECT_EQ(body->innerHtml(), u"x<title>t</title><p>y</p>");
  // Empty input still returns a body element, just one without children, so the result can be used
  // without a null test.
  EXPECT_EQ(HtmlDocument::parseBodyFragment(u"")->children().size(), 0u);
}

TEST(HtmlNodeTest, SelectorsMatchTypesAndAttributes) {
  HtmlDocument document = HtmlDocument::parse(
      u"<img src=a><img><IMG SRC=b alt=x><svg><script>s</script><image href=c /></svg><script>t</script>"
      u"<input type=text><input type='a b'>");
  // Goes through the overload that takes text, so the selector is parsed anew on each call.
  // Starting at the document node lets the html element itself be found too.
  auto count = [&](QStringView selector) { return document.root().querySelectorAll(selector).size(); };
  EXPECT_EQ(count(u"img[src]"), 2u);
  // The image element keeps its name inside svg, whereas HTML content would turn it into img; it
  // therefore does not make a fourth match here.
  EXPECT_EQ(count(u"img"), 3u);
  EXPECT_EQ(count(u"script"), 2u);  // the svg one too
  // Two scripts plus the two img elements with a src make 4. The space before the comma is
  // allowed, and upper case in type and attribute names makes no difference.
  EXPECT_EQ(count(u"SCRIPT , img[SRC]"), 4u);
  EXPECT_EQ(count(u"[alt]"), 1u);
  EXPECT_EQ(count(u"*[href]"), 1u);
  EXPECT_EQ(count(u"input[type=text]"), 1u);
  EXPECT_EQ(count(u"input[type=\"a b\"]"), 1u);
  EXPECT_EQ(count(u"img[src][alt]"), 1u);
  // Covers empty list entries, names missing after # or ., unclosed brackets and quotes, and
  // combinators or operators outside the supported set. In the row with a backslash before the
  // last quote, that quote is escaped and belongs to the value, so the string never ends.
  for (const char16_t* bad : {u"", u"img,", u"a:hover", u"[src", u"#", u".", u"a>b", u"a > b", u"a ~b", u"[a$]",
                              u"[a$=]", u"[a=\"x]", u"[a=\"x\\\"]", u"[a^=x]", u"div ,", u", p"}) {
    // The braces matter: with parentheses the statement would declare a variable named bad instead
    // of building a selector from it.
    EXPECT_THROW(HtmlSelector{bad}, FormatError) << QString::fromUtf16(bad).toStdString();
  }
}

TEST(HtmlNodeTest, SelectorsMatchClassesSuffixesAndEscapedValues) {
  // The parsed markup hangs below a new div made for the context, so the div with class que is a
  // descendant of the node queried. That is why .que can find it, as a query leaves out its
  // starting node. Its class names are separated by two spaces and a tab, which must split like
  // single spaces.
  std::unique_ptr<HtmlNode> div = HtmlDocument::parseFragment(
      u"<div class='que  multichoice\tdeferredfeedback'><span class=qno>1</span><span class=QNO>x</span>"
      u"<input name='q3:1_:sequencecheck' value=2><input name='q3:1_answer'><input name=':sequencecheck'>"
      u"<label for='a\"b'>L</label><label for='a\\b'>M</label><label for='a\u00e9'>N</label></div>",
      QStringLiteral("div"));
  auto count = [&](QStringView selector) { return div->querySelectorAll(selector).size(); };
  EXPECT_EQ(count(u".que"), 1u);
  EXPECT_EQ(count(u"div.que.deferredfeedback"), 1u);
  EXPECT_EQ(count(u".multi"), 0u);  // whole class names only
  EXPECT_EQ(count(u".qno"), 1u);    // class names keep their case
  EXPECT_EQ(count(u"span.qno, .QNO"), 2u);
  // Matches "q3:1_:sequencecheck" and also ":sequencecheck", since a suffix may be the whole
  // value. "q3:1_answer" does not end that way.
  EXPECT_EQ(count(u"input[name$=\":sequencecheck\"]"), 2u);
  EXPECT_EQ(count(u"input[name$=':sequencecheck'][value]"), 1u);
  EXPECT_EQ(count(u"[name$=\"\"]"), 0u);  // an empty suffix matches nothing
  // C++ takes off one layer of backslashes first, so the selector reads a\"b between its quotes
  // and stands for the value a"b. The next line in the same way reads a\\b and stands for a\b.
  EXPECT_EQ(count(u"label[for=\"a\\\"b\"]"), 1u);
  EXPECT_EQ(count(u"label[for=\"a\\\\b\"]"), 1u);
  // The space ends the hex escape and is consumed with it, so the value is a followed by é,
  // without a trailing space. Were the space kept, no label would match.
  EXPECT_EQ(count(u"label[for=\"a\\e9 \"]"), 1u);
  EXPECT_EQ(count(u"label[for]"), 3u);
  ASSERT_NE(div->querySelector(HtmlSelector(u"label")), nullptr);
  EXPECT_EQ(div->querySelector(HtmlSelector(u"label"))->textContent(), u"L");
  EXPECT_EQ(div->querySelector(HtmlSelector(u"table")), nullptr);
}

TEST(HtmlNodeTest, SelectorsMatchIdsAndDescendants) {
  // The first table has two rows of its own, and the second of these holds a nested table with one
  // more; a separate table adds a fourth row. The counts below rest on this layout.
  HtmlDocument document = HtmlDocument::parse(
      u"<select id=semesterList><option value=1>A<option value=2>B</select><select id=other><option>C</select>"
      u"<table class='tablestyle-2 wide'><tr><td>1</td></tr><tr><td><table><tr><td>n</td></tr></table></td></tr>"
      u"</table><table><tr><td>x</td></tr></table>"
      u"<div class=studentid><b><span>42</span></b></div><span>loose</span><p id=A>a</p>");
  const HtmlNode& root = document.root();
  auto count = [&](QStringView selector) { return root.querySelectorAll(selector).size(); };
  EXPECT_EQ(count(u"#semesterList option"), 2u);
  EXPECT_EQ(count(u"select#semesterList  option"), 2u);
  EXPECT_EQ(count(u"#semesterlist option"), 0u);  // ids keep their case
  EXPECT_EQ(count(u"#a, #A"), 1u);
  EXPECT_EQ(count(u"table.tablestyle-2 tr"), 3u);  // the nested table's row is a descendant too
  EXPECT_EQ(count(u"table tr"), 4u);
  // Both table steps of the chain must be met by different elements, one inside the other, so just
  // the nested row qualifies.
  EXPECT_EQ(count(u"body table.tablestyle-2 table tr"), 1u);
  EXPECT_EQ(count(u".studentid span"), 1u);
  EXPECT_EQ(count(u".studentid span, p"), 2u);
  // An element does not count as its own ancestor, and neither span here lies inside the other.
  EXPECT_EQ(count(u"span span"), 0u);
  ASSERT_NE(root.querySelector(HtmlSelector(u".studentid span")), nullptr);
  EXPECT_EQ(root.querySelector(HtmlSelector(u".studentid span"))->textContent(), u"42");

  // A query from inside a subtree still sees the ancestors above it, and matches() agrees with the walk.
  HtmlNode* bold = root.querySelector(HtmlSelector(u"b"));
  ASSERT_NE(bold, nullptr);
  // The element with class studentid is the parent of the starting node. A walk that began its
  // progress at b with nothing matched would find 0 here.
  EXPECT_EQ(bold->querySelectorAll(u".studentid span").size(), 1u);
  const HtmlSelector rows(u"table.tablestyle-2 tr");
  // Three of the four rows are in the selector's result and one is not, so matches() is tested for
  // both answers.
  for (HtmlNode* row : root.querySelectorAll(u"tr")) {
    // Asking for exactly one occurrence also catches a duplicate: a row listed twice would give
    // false here while matches() says true.
    const bool listed = std::ranges::count(root.querySelectorAll(rows), row) == 1;
    EXPECT_EQ(rows.matches(*row), listed);
  }
}

TEST(HtmlNodeTest, ParsesFragmentsInDivContext) {
  // In a div, a stray table cell is dropped as in body context; a title stays an element.
  std::unique_ptr<HtmlNode> div = HtmlDocument::parseFragment(u"<td>x</td><p>y<select><option>1</select>",
                                                              QStringLiteral("div"));
  EXPECT_EQ(div->localName(), u"div");
  EXPECT_EQ(div->innerHtml(), u"x<p>y<select><option>1</option></select></p>");
  // The element handed back shows which context was used: body, not the unknown name that was
  // asked for.
  EXPECT_EQ(HtmlDocument::parseFragment(u"<b>z", QStringLiteral("no-such"))->localName(), u"body");
}

TEST(HtmlNodeTest, AttributesAreReadAndChangedWithoutCase) {
  std::unique_ptr<HtmlNode> body = HtmlDocument::parseBodyFragment(u"<a HREF=x onClick=y>t</a>");
  // The pointer is borrowed; the link still belongs to body, which must stay alive while it is
  // used.
  HtmlNode* link = body->childElements().front();
  EXPECT_EQ(link->attribute(u"href"), QString("x"));
  EXPECT_EQ(link->attribute(u"OnClick"), QString("y"));
  // An existing attribute is found without regard to case and changed in place, so href keeps its
  // lower-case name and first position. Title is new, so it is appended at the end, in lower case
  // as well.
  link->setAttribute(QStringLiteral("Href"), QStringLiteral("z"));
  link->setAttribute(QStringLiteral("Title"), QStringLiteral("t"));
  EXPECT_EQ(body->innerHtml(), u"<a href=\"z\" onclick=\"y\" title=\"t\">t</a>");
}

TEST(HtmlNodeTest, StripActiveContentRemovesCodeLoadersAndHandlers) {
  // The rule about "on" looks at attribute names, not values: title=on stays, while one=1 goes
  // because its name merely begins with those letters. The frameset tag never becomes an element,
  // since the parser ignores it once the body has text.
  HtmlDocument document = HtmlDocument::parse(
      u"<html onload=a><head><base href=http://x/><meta http-equiv=refresh content='0;url=http://x/'>"
      u"<link rel=stylesheet href=http://x/s.css><script>h()</script><style>p{}</style></head>"
      u"<body ONCLICK=b onmouseover=c class=k><p onclick=d title=on>a<script>x()</script>b</p>"
      u"<iframe src=http://x/></iframe><frameset></frameset><object data=x></object><embed src=x>"
      u"<applet code=x></applet><form action=http://x/><input name=q></form><noscript><img src=x></noscript>"
      u"<svg><script>alert(1)</script><a onfocus=x>l</a></svg><img src=cid:a one=1 on=2></body></html>");
  stripActiveContent(document.root());
  EXPECT_EQ(document.root().outerHtml(),
            u"<html><head><style>p{}</style></head><body class=\"k\"><p title=\"on\">ab</p>"
            u"<svg><a>l</a></svg><img src=\"cid:a\"></body></html>");
  // The serialised string reads "ab" whether there are one or two text nodes, so the number of
  // children has to be checked separately.
  EXPECT_EQ(document.body()->children().front()->children().size(), 1u);  // "a" and "b" are one text again
}

// Shapes known to change meaning between a sanitiser's parse and a browser's: each must read back the same
// after serialisation, and nothing active may appear in the second reading.
TEST(HtmlNodeTest, SanitisedTreesSurviveAnotherParse) {
  // In several rows, markup that looks active is really plain data in the first reading, such as
  // the img inside the title value of the first row. The danger is that writing it out and parsing
  // again turns it into elements.
  const char* const rows[] = {
      "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
      "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
      "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>",
      "<template><script>alert(1)</script><img src=x onerror=alert(1)></template>",
      "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
      "<svg><style><img src=x onerror=alert(1)></style></svg>",
      "<style><img src=x onerror=alert(1)></style>",
      "<xmp><img src=x onerror=alert(1)></xmp>",
      "<a href=\"javascript&colon;alert(1)\" title='&lt;script&gt;'>x</a>",
      "<p>x<table><tr><td>1</td></tr></table>y<b>z<p>w</b></p>",
      "<select><option>a<img src=x onerror=1></select>",
      "<textarea>\n\n<script>alert(1)</script></textarea>",
      "<pre>\n\nkept</pre><listing>\nx</listing>",
      "<div>a<!--c-->b<![CDATA[x]]></div><svg><![CDATA[<img onerror=1>]]></svg>",
      "<table><caption><div>x</div></caption><colgroup><col></colgroup><tr><th>h</tr></table>",
      "<iframe srcdoc='<script>x</script>'></iframe><object><param name=a></object>",
  };
  for (const char* row : rows) {
    HtmlDocument first = HtmlDocument::parse(QString::fromUtf8(row));
    stripActiveContent(first.root());
    const QString once = first.root().outerHtml();
    HtmlDocument second = HtmlDocument::parse(once);
    // Compared as trees, because equal text would not show that an element had moved to another
    // parent or namespace on the second reading.
    EXPECT_TRUE(sameHtmlTree(first.root(), second.root())) << row << "\n" << once.toStdString();
    // This and the loop below inspect the second tree, the one a later reader of the written HTML
    // would get. Looking at the first would only repeat what stripping had just done.
    EXPECT_TRUE(second.root().querySelectorAll(u"script,iframe,noscript,form").empty()) << row;
    for (HtmlNode* element : second.root().querySelectorAll(u"*")) {
      for (const HtmlAttribute& attribute : element->attributes()) {
        EXPECT_FALSE(attribute.name.startsWith(u"on", Qt::CaseInsensitive)) << row;
      }
    }
  }
}

// Each end tag for p without an open p creates an empty p element, giving 50,000 siblings with
// text between them. Children sit in a vector, so taking them out one at a time would shift the
// rest on each removal, adding up to billions of moves. No time is asserted; such a regression
// shows as a very slow test.
TEST(HtmlNodeTest, StrippingManyMisplacedElementsStaysLinear) {
  QString html = QStringLiteral("<svg>");
  for (int i = 0; i < 50000; ++i) html += QStringLiteral("</p>x");
  HtmlDocument document = HtmlDocument::parse(html);
  stripActiveContent(document.root());
  EXPECT_TRUE(document.root().querySelectorAll(u"p").empty());
}

TEST(HtmlNodeTest, DeepNestingIsFlattenedWithoutRunningOutOfStack) {
  QString html;
  for (int i = 0; i < 20000; ++i) html += u"<div>";
  html += u"x";
  HtmlDocument document = HtmlDocument::parse(html);
  int depth = 0;
  const HtmlNode* node = &document.root();
  // Follows the last child with a loop instead of recursion, so the test itself needs no deep
  // stack even if flattening fails. The text x comes last in the input, so the last child leads
  // towards it at each level.
  while (!node->children().empty()) {
    node = node->children().back().get();
    ++depth;
  }
  // The extra one leaves room for a leaf below an ancestor that is already at the limit.
  EXPECT_LE(depth, maxHtmlDepth + 1);
  EXPECT_EQ(document.root().textContent(), u"x");
  EXPECT_FALSE(document.root().outerHtml().isEmpty());
}

// Writes what a visitor is told, so a walk of the parse can be held against a walk of parse()'s tree.
class RecordingVisitor final : public HtmlVisitor {
 public:
  // A star marks elements outside the HTML namespace, so an svg element is recorded as <svg*> and
  // a namespace mix-up shows in the record. Returning false for the name "skipped" exercises the
  // skipping rule: its content and its end must both be missing from the record.
  bool enterElement(const QString& localName, HtmlNamespace space) override {
    record += u'<' + localName + (space == HtmlNamespace::html ? QString() : QStringLiteral("*")) + u'>';
    return localName != u"skipped";
  }
  // Pieces are appended with no mark between them, because a visitor may receive adjacent text in
  // several parts where the tree holds one node.
  void text(const QString& data) override { record += data; }
  void leaveElement(const QString& localName) override { record += QStringLiteral("</") + localName + u'>'; }
  QString record;
};

// The reference walk over a built tree, following the same contract as the visitor. When
// enterElement returns false, the continue skips both the children and the call to leaveElement;
// comments produce nothing. Recursion is fine here because parse limits the depth.
void recordTree(const HtmlNode& node, RecordingVisitor& visitor) {
  for (const auto& child : node.children()) {
    if (child->type() == HtmlNodeType::text) visitor.text(child->data());
    if (!child->isElement() || !visitor.enterElement(child->localName(), child->space())) continue;
    recordTree(*child, visitor);
    visitor.leaveElement(child->localName());
  }
}

TEST(HtmlNodeTest, VisitingTheBodyTellsWhatTheTreeHolds) {
  QString deep = QStringLiteral("<p>top</p>");
  // Opens 552 nested divs against a limit of 512, so the walk has to flatten exactly where the
  // tree does. The digit in each div makes a wrong position visible.
  for (int i = 0; i < maxHtmlDepth + 40; ++i) deep += QStringLiteral("<div>%1").arg(i % 10);
  deep += QStringLiteral("<b>end</b>");
  const QString rows[] = {
      QStringLiteral("<html><head><title>t</title></head><body><p>a<br>b</p><!--c--><skipped>x</skipped>y</body>"),
      QStringLiteral("just <i>text</i> &amp; more"),
      QStringLiteral("<table><tr><td>c</td></tr>loose</table><svg><script>s</script><foreignObject>f</foreignObject></svg>"),
      QStringLiteral("<frameset><frame></frameset>"),
      QStringLiteral("<template><p>inside</p></template><textarea>\nkept</textarea>"),
      QStringLiteral("<p>a</p> <body class=x>second body</body> after"),
      deep,
  };
  for (const QString& html : rows) {
    RecordingVisitor visited;
    visitHtmlBody(html, visited);
    const HtmlDocument document = HtmlDocument::parse(html);
    RecordingVisitor walked;
    // The frameset row has no body, so both walks start from the html element there.
    if (const HtmlNode* from = document.body() ? document.body() : document.documentElement()) recordTree(*from, walked);
    EXPECT_EQ(visited.record, walked.record) << html.left(120).toStdString();
    // Guards against a hollow pass in which both walks record nothing and so agree.
    EXPECT_FALSE(visited.record.isEmpty()) << html.left(120).toStdString();
  }
}

TEST(HtmlNodeTest, BodyFragmentsAreWrittenFromTheParseAsFromTheTree) {
  QString deep;
  for (int i = 0; i < maxHtmlDepth + 40; ++i) deep += QStringLiteral("<span>%1").arg(i % 10);
  const QString rows[] = {
      QStringLiteral("<p class=\"a&quot;b\">x &amp; y&nbsp;z &lt;q&gt;</p><!-- note --><br><img src=cid:a alt='\"'>"),
      QStringLiteral("<style>a > b { }</style><script>if (a < b) x();</script><xmp><b></xmp><noscript><i>n</i></noscript>"),
      QStringLiteral("<pre>\n\nkept</pre><textarea>\nt</textarea><listing>\nl</listing><pre>plain</pre>"),
      QStringLiteral("<svg viewBox=\"0 0 1 1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><use xlink:href=\"#a\"/>"
                     "<foreignObject><p xml:lang=en>f</p></foreignObject></svg><math><mi>m</mi></math>"),
      QStringLiteral("<template><td>cell</td></template><table><tr><td>c</td></tr>loose</table><plaintext>a <b> c"),
      QStringLiteral("<DIV ONCLICK=x>upper</DIV><custom-tag data-x=1>c</custom-tag>"),
      QStringLiteral("<p title='a&nbsp;b\"c'>中文&nbsp;x \U0001F600 à丠 \u00C2\u00A0</p><ünknown data-ü=ü>u</ünknown><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"),
      deep,
  };
  for (const QString& html : rows) {
    EXPECT_EQ(HtmlDocument::bodyFragmentHtml(html), HtmlDocument::parseBodyFragment(html)->innerHtml())
        << html.left(120).toStdString();
  }
  // Around the depth where the tree starts to flatten.
  for (int depth = maxHtmlDepth - 4; depth <= maxHtmlDepth; ++depth) {
    const QString html = QStringLiteral("<i>").repeated(depth) + QStringLiteral("x<b></b>");
    EXPECT_EQ(HtmlDocument::bodyFragmentHtml(html), HtmlDocument::parseBodyFragment(html)->innerHtml()) << depth;
  }
}

TEST(HtmlNodeTest, ParsesInAMemoryScopeReadAsParsesOutsideOne) {
  QString document = QStringLiteral("<body class=k>");
  QString fragment;
  for (int i = 0; i < 4000; ++i) {
    document += QStringLiteral("<p onclick=x>%1 <b>中文</b><script>s()</script></p>").arg(i);
    fragment += QStringLiteral("<li title=%1>&amp; %1</li>").arg(i);
  }
  // Both reference results are made before any scope exists, so they come from ordinary memory.
  const QByteArray body = StrippedHtmlDocument(document).bodyInnerHtml();
  const QString written = HtmlDocument::bodyFragmentHtml(fragment);
  ASSERT_FALSE(body.isEmpty());
  {
    const HtmlParseMemoryScope scope;
    // Stays alive through all the rounds, so its memory must not be handed to a later parse.
    // Declared after the scope, it is destroyed before it, as the scope must outlast the parse
    // that uses its memory.
    const StrippedHtmlDocument kept(document);
    for (int round = 0; round < 3; ++round) {
      // Each round takes the memory the one before let go, in a scope of its own or the outer one.
      std::optional<HtmlParseMemoryScope> inner;
      // Only the middle round nests a scope, which ends with that round. The last round therefore
      // checks that the outer scope still works after an inner one has gone.
      if (round == 1) inner.emplace();
      EXPECT_EQ(HtmlDocument::bodyFragmentHtml(fragment), written) << round;
      EXPECT_EQ(StrippedHtmlDocument(document).bodyInnerHtml(), body) << round;
    }
    // None of it was the memory of a parse still being read.
    EXPECT_EQ(kept.bodyInnerHtml(), body);
  }
  // Once the scope has ended and released its memory, parsing must work as it did before.
  EXPECT_EQ(HtmlDocument::bodyFragmentHtml(fragment), written);
}

// The stripped document read from the parse must give what the stripped tree gives, part by part.
TEST(HtmlNodeTest, StrippedDocumentsReadAsTheStrippedTree) {
  QString deep = QStringLiteral("<body onload=x class=deep>");
  for (int i = 0; i < maxHtmlDepth + 40; ++i) deep += QStringLiteral("<div onclick=y>%1<script>s</script>").arg(i % 10);
  // The pre row is about newlines: with the script gone, the text starting with a newline becomes
  // the first child and needs the extra newline on output. In the second pre, "a" comes first, so
  // none may be added. The reader has to decide this from what is left after stripping, not from
  // what was parsed.
  const QString rows[] = {
      QStringLiteral("<html onload=a><head><base href=http://x/><meta charset=utf-8><link rel=stylesheet href=s.css>"
                     "<script>h()</script><style>p{}</style><title>t</title></head><body ONCLICK=b class=k data-on=1>"
                     "<p onclick=d title=on>a<script>x()</script>b</p><iframe src=x></iframe><object data=x></object>"
                     "<embed src=x><applet code=x></applet><form action=x><input name=q></form>"
                     "<noscript><img src=x></noscript><img src=cid:a one=1 on=2></body></html>"),
      QStringLiteral("<pre><script>x</script>\nkept</pre><pre>a<script></script>\nb</pre><textarea><noscript>n</noscript>\nt</textarea>"),
      QStringLiteral("<svg><script>alert(1)</script><a onfocus=x>l</a><foreignObject><p>f</p></foreignObject></svg>"
                     "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">"),
      QStringLiteral("<math><annotation-xml encoding=text/html onclick=x><p>in</p></annotation-xml>"
                     "<annotation-xml><svg><p>out</p></svg></annotation-xml><mtext><mglyph></mglyph><b>m</b></mtext></math>"),
      QStringLiteral("<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>"),
      QStringLiteral("<template><script>alert(1)</script><img src=x onerror=alert(1)></template><p>x<table><tr><td>1</table>y"),
      QStringLiteral("<frameset onload=x><frame src=a></frameset>"),
      QStringLiteral("<head><style>only a head</style></head>"),
      QStringLiteral("<body>  \n </body>"),
      QStringLiteral("text with <b>no</b> markup &amp; an entity&nbsp;<!-- c -->"),
      QStringLiteral("<p title='a&nbsp;b\"c&lt;'>中文&nbsp;x &lt; y \U0001F600 à丠 \u00C2\u00A0</p><ünknown data-ü=ü>u</ünknown>"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                     "<use xlink:href=\"#a\" onload=x /></svg>"),
      deep,
  };
  for (const QString& html : rows) {
    HtmlDocument tree = HtmlDocument::parse(html);
    stripActiveContent(tree.root());
    const StrippedHtmlDocument stripped(html);
    // A missing part becomes an empty string, which is also what the stripped document returns for
    // it. This comparison thus cannot tell a missing part from an empty one.
    const auto innerOf = [](const HtmlNode* node) { return node ? node->innerHtml().toStdString() : std::string(); };
    EXPECT_EQ(stripped.documentElementInnerHtml().toStdString(), innerOf(tree.documentElement())) << html.left(120).toStdString();
    EXPECT_EQ(stripped.headInnerHtml().toStdString(), innerOf(tree.head())) << html.left(120).toStdString();
    EXPECT_EQ(stripped.bodyInnerHtml().toStdString(), innerOf(tree.body())) << html.left(120).toStdString();
    // Here a missing body does differ from a body without attributes: no value against an empty
    // list. The frameset row takes the first path.
    EXPECT_EQ(stripped.bodyAttributes(), tree.body() ? std::optional(tree.body()->attributes()) : std::nullopt)
        << html.left(120).toStdString();
  }
}

}  // namespace
}  // namespace zota
