#include "app/mail/screens/reader/mail_document.h"

#include "app/base/html/html_node.h"
#include "app/mail/reading/mail_message_conversion.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

QString headFor(bool darkRendering) {
  return QStringLiteral("<head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
         QString(mailContentSecurityPolicy()) +
         QStringLiteral("\"><title>Hi</title><style>p { color: %1; }</style>"
                        "<meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                        "<style id=\"vorla-zota-mail-theme\">")
             .arg(darkRendering ? u"#f2f3f5" : u"#333") +
         mailThemeStyleSheet(darkRendering) + QStringLiteral("</style></head>");
}

TEST(MailDocumentTest, BuildsTheClosedDocumentLightAndDark) {
  const QString mail = QStringLiteral(
      "<html><head><title>Hi</title><meta http-equiv=refresh content=\"0;url=http://x.invalid/\">"
      "<style>p { color: #333; }</style><script>alert(1)</script></head>"
      "<body onload=\"go()\"><p style=\"color:#333;background:#fff\" onclick=\"x()\">Hello</p>"
      "<table bgcolor=\"white\"><tr><td><font color=\"#333\">x</font></td></tr></table></body></html>");
  const QString lightBody = QStringLiteral(
      "<body><p style=\"color:#333;background:#fff\">Hello</p>"
      "<table bgcolor=\"white\"><tbody><tr><td><font color=\"#333\">x</font></td></tr></tbody></table></body>");
  const QString darkBody = QStringLiteral(
      "<body><p style=\"color:#f2f3f5;background:#18191b\">Hello</p>"
      "<table bgcolor=\"#18191b\"><tbody><tr><td><font color=\"#f2f3f5\">x</font></td></tr></tbody></table></body>");
  EXPECT_EQ(buildMailDocument(mail, false, false), QStringLiteral("<html>") + headFor(false) + lightBody + QStringLiteral("</html>"));
  EXPECT_EQ(buildMailDocument(mail, true, false), QStringLiteral("<html>") + headFor(true) + darkBody + QStringLiteral("</html>"));
  // The original style on a dark theme: the mail as written, on the light theme style.
  EXPECT_EQ(buildMailDocument(mail, true, true), buildMailDocument(mail, false, false));
}

TEST(MailDocumentTest, KeepsSvgAndReplacesAnOldThemeStyle) {
  const QString mail = QStringLiteral(
      "<style id=\"vorla-zota-mail-theme\">body{background:#000}</style>"
      "<div style=\"color:#333\">查看原始样式<svg style=\"color:#333\"><g fill=\"#fff\" style=\"color:#333\"/>"
      "<foreignObject><div style=\"color:#333\">in svg</div></foreignObject></svg></div>");
  const QString document = buildMailDocument(mail, true, false);
  const HtmlDocument parsed = HtmlDocument::parse(document);
  const std::vector<HtmlNode*> themes = parsed.root().querySelectorAll(u"#vorla-zota-mail-theme");
  ASSERT_EQ(themes.size(), 1u);
  EXPECT_EQ(themes[0]->parent(), parsed.head());
  EXPECT_EQ(parsed.head()->childElements().back(), themes[0]);
  EXPECT_FALSE(document.contains(u"background:#000"));
  EXPECT_TRUE(document.contains(u"<div style=\"color:#f2f3f5\">查看原始样式<svg style=\"color:#333\">"));
  EXPECT_EQ(document.count(u"color:#333"), 3);
}

TEST(MailDocumentTest, EmptyAndBareTextBecomeDocuments) {
  for (const QString& mail : {QString(), QStringLiteral("plain words"), QStringLiteral("<p>unclosed")}) {
    SCOPED_TRACE(mail.toStdString());
    const HtmlDocument parsed = HtmlDocument::parse(buildMailDocument(mail, true, false));
    ASSERT_TRUE(parsed.head());
    EXPECT_EQ(parsed.head()->childElements().front()->attribute(u"http-equiv"), u"Content-Security-Policy");
    EXPECT_EQ(parsed.root().querySelectorAll(u"meta[charset]").size(), 1u);
  }
}

}  // namespace
}  // namespace zota
