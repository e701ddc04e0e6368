#include "app/schoolweb/webview/html_content_rules.h"

#include "app/base/html/html_node.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kPolicy = QStringLiteral(
    "default-src 'none'; img-src data: https://portal.campus.test; media-src https://portal.campus.test; "
    "style-src 'unsafe-inline'; font-src data:; script-src 'none'; connect-src 'none'; frame-src 'none'; "
    "form-action 'none'; base-uri 'none'");

QString policyMeta(const QString& policy) {
  return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
         QString(policy).replace(u'"', QStringLiteral("&quot;")) + QStringLiteral("\">");
}

// The rewrite compared as trees: the expected document is parsed the same way.
TEST(HtmlContentRulesTest, Fixtures) {
  const QString base = QStringLiteral("https://portal.campus.test/notice/1");
  const QString meta = policyMeta(kPolicy);
  struct Row {
    const char* name;
    QString html;
    QString expected;
  };
  const Row rows[] = {
      {"an empty head gains the policy", QStringLiteral("<html><head></head><body>x</body></html>"),
       QStringLiteral("<html><head>") + meta + QStringLiteral("</head><body>x</body></html>")},
      {"no head at all", QStringLiteral("<p>only text"), QStringLiteral("<html><head>") + meta +
                                                             QStringLiteral("</head><body><p>only text</p></body></html>")},
      {"an existing policy meta stays, after ours",
       QStringLiteral("<head><meta http-equiv=\"Content-Security-Policy\" content=\"img-src *\"><title>t</title></head>"),
       QStringLiteral("<head>") + meta +
           QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"img-src *\"><title>t</title></head>")},
      {"a blank-padded capital Refresh goes, other http-equiv stays",
       QStringLiteral("<head><meta http-equiv=\" Refresh \" content=\"0;url=https://evil.test/\">"
                      "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>"),
       QStringLiteral("<head>") + meta +
           QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>")},
      {"script, noscript, link and base go",
       QStringLiteral("<head><base href=\"https://evil.test/\"><link rel=stylesheet href=a.css>"
                      "<script>alert(1)</script></head><body><noscript><img src=x></noscript>"
                      "<p style=\"color:red\">kept</p><svg><script>1</script></svg></body>"),
       QStringLiteral("<head>") + meta + QStringLiteral("</head><body><p style=\"color:red\">kept</p><svg></svg></body>")},
      {"a link inside a removed noscript", QStringLiteral("<body><noscript><link href=a.css></noscript>t</body>"),
       QStringLiteral("<head>") + meta + QStringLiteral("</head><body>t</body>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString out = applyHtmlContentRules(row.html, base);
    const HtmlDocument actual = HtmlDocument::parse(out);
    const HtmlDocument expected = HtmlDocument::parse(row.expected);
    EXPECT_TRUE(sameHtmlTree(actual.root(), expected.root())) << out.toStdString();
  }
}

// A text loaded away from its base carries the base in its links.
TEST(HtmlContentRulesTest, LinksResolvedAgainstTheBase) {
  const QString base = QStringLiteral("https://portal.campus.test/notice/1");
  struct Row {
    const char* html;
    const char* attribute;
    const char* expected;
  };
  const Row rows[] = {
      {"<img src=\"images/a.png\">", "src", "https://portal.campus.test/notice/images/a.png"},
      {"<img src=\" /logo.png \">", "src", "https://portal.campus.test/logo.png"},
      {"<a href=\"../list?page=2\">x</a>", "href", "https://portal.campus.test/list?page=2"},
      {"<a href=\"#part\">x</a>", "href", "#part"},
      {"<img src=\"data:image/png;base64,AA==\">", "src", "data:image/png;base64,AA=="},
      {"<a href=\"https://news.campus.test/x\">x</a>", "href", "https://news.campus.test/x"},
      {"<a href=\"mailto:office@campus.test\">x</a>", "href", "mailto:office@campus.test"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    const HtmlDocument document = HtmlDocument::parse(applyHtmlContentRules(QString::fromUtf8(row.html), base, true));
    const std::vector<HtmlNode*> found = document.root().querySelectorAll(u"[src], [href]");
    ASSERT_EQ(found.size(), 1u);
    HtmlNode* element = found.front();
    EXPECT_EQ(element->attribute(QString::fromUtf8(row.attribute)), QString::fromUtf8(row.expected));
  }
  // Without the flag the text keeps its relative links (it loads with its base).
  const HtmlDocument kept = HtmlDocument::parse(applyHtmlContentRules(QStringLiteral("<img src=a.png>"), base));
  EXPECT_EQ(kept.root().querySelectorAll(u"img").front()->attribute(u"src"), QStringLiteral("a.png"));
}

TEST(HtmlContentRulesTest, PolicyOrigin) {
  struct Row {
    const char* base;
    const char* origin;
  };
  const Row rows[] = {
      {"https://portal.campus.test/notice/1?x=1#y", "https://portal.campus.test"},
      {"https://portal.campus.test:8443/a", "https://portal.campus.test:8443"},
      {"http://portal.campus.test/a", ""},
      {"https://u:p@portal.campus.test/a", ""},
      {"not a url", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const HtmlDocument document = HtmlDocument::parse(applyHtmlContentRules(QStringLiteral("<p>x"), QString::fromUtf8(row.base)));
    HtmlNode* first = document.head()->childElements().front();
    EXPECT_EQ(first->attribute(u"content"), htmlContentSecurityPolicy(QString::fromUtf8(row.origin)));
  }
  EXPECT_EQ(htmlContentSecurityPolicy(QStringLiteral("https://portal.campus.test")), kPolicy);
  EXPECT_TRUE(htmlContentSecurityPolicy(QString()).startsWith(u"default-src 'none'; img-src data: ; media-src ; style-src"));
}

}  // namespace
}  // namespace zota
