/*
 * Checks the conversions on small messages, some parsed from raw text and others put together from
 * body structure nodes with fetched parts attached. The two hand-written one-pass text functions
 * are held against regular expressions that spell out the same rules, first on chosen rows and
 * then on random texts. The remaining tests pin exact strings and markup, so a change in wording,
 * element order or spacing of the output shows up here.
 */
#include "app/mail/reading/mail_message_conversion.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace zota {
namespace {

// An empty fetch id stands for a message whose only part is the root. The 7bit encoding leaves
// content as it is; tests that need decoding overwrite it.
MimeBodyNode leaf(QString fetchId, QString type, QString subtype, qint64 size = 10) {
  MimeBodyNode node;
  node.fetchId = std::move(fetchId);
  node.type = std::move(type);
  node.subtype = std::move(subtype);
  node.size = size;
  node.transferEncoding = QStringLiteral("7bit");
  return node;
}

// The fetch id is left empty for the outermost container.
MimeBodyNode multipart(QString subtype, QList<MimeBodyNode> children, QString fetchId = {}) {
  MimeBodyNode node;
  node.fetchId = std::move(fetchId);
  node.type = QStringLiteral("multipart");
  node.subtype = std::move(subtype);
  node.children = std::move(children);
  return node;
}

// Holds the bytes as the server would send them, still in their transfer encoding. No headers are
// set, because the encoding and charset are taken from the matching structure leaf.
MimePart fetchedContent(const QByteArray& bytes) {
  MimePart part;
  part.content = bytes;
  return part;
}

TEST(MailMessageConversionTest, DisplayTexts) {
  // A name of blanks counts as no name, so no angle brackets appear.
  EXPECT_EQ(formatAddressList({{QStringLiteral("   "), QStringLiteral("a@b.c")}}), u"a@b.c");
  EXPECT_EQ(formatAddressList({{QStringLiteral(" A "), QStringLiteral("a@b.c")},
                               {QString(), QStringLiteral("b@b.c")},
                               {QStringLiteral("C"), QStringLiteral("c@b.c")}}),
            QStringLiteral("A <a@b.c>，b@b.c，C <c@b.c>"));
  EXPECT_EQ(formatAddressList({}), QString());
  // Both headers are present but blank; the line after next covers a message with no subject
  // header at all.
  FetchedMessage message = FetchedMessage::fromWholeMessage("From: \"  \" <x@b.c>\r\nSubject:    \r\n\r\n");
  EXPECT_EQ(senderDisplayText(message), u"x@b.c");
  EXPECT_EQ(subjectDisplayText(message), QStringLiteral("(无主题)"));
  EXPECT_EQ(subjectDisplayText(FetchedMessage::fromWholeMessage("To: a@b.c\r\n\r\n")), QStringLiteral("(无主题)"));
}

TEST(MailMessageConversionTest, PreviewTexts) {
  // The entity lacks its semicolon and is decoded all the same; the no-break space and the blank
  // behind it then show as one space.
  EXPECT_EQ(mailPreviewText(u"x&nbsp y"), u"x y");
  EXPECT_EQ(mailPreviewText(u""), u"");
  EXPECT_EQ(mailPreviewText(u"  a \n b  "), u"a b");
  QString text;
  // 87 letters and two emoji make 89 code points, one over the limit, so the cut falls exactly
  // between the emoji.
  for (int i = 0; i < 87; ++i) text += u'a';
  text += QStringLiteral("😀😀");  // 89 code points, 91 UTF-16 units
  const QString preview = mailPreviewText(text);
  EXPECT_EQ(preview, text.left(87) + QStringLiteral("😀...")) << preview.toStdString();
  // The fourth unit from the end is the last one before the dots. A cut by UTF-16 units could
  // leave the first half of a pair there.
  EXPECT_FALSE(preview.at(preview.size() - 4).isHighSurrogate());
  const QString exact = text.left(86) + QStringLiteral("😀");  // 87 code points: kept whole
  EXPECT_EQ(mailPreviewText(exact), exact);
}

TEST(MailMessageConversionTest, PlainBodiesFromPlainOrHtml) {
  // Paragraphs and list items come out with an empty line between them, because the replaced end
  // tag and the element's close each add a break. Inline elements add nothing, and head, script
  // and comment content is missing altogether.
  const struct {
    const char16_t* html;
    const char16_t* text;
  } rows[] = {
      {u"<p>a</p><p>b</p>", u"a\n\nb"},
      {u"<span>a</span><span>b</span>", u"ab"},
      {u"a<br>b<BR/>c", u"a\nb\nc"},
      {u"<html><head><title>T</title><style>x</style></head><body>x&nbsp;&nbsp;y <script>z</script></body></html>",
       u"x y"},
      {u"<ul><li>1</li><li>2</li></ul><table><tr><td>c</td></tr></table>", u"1\n\n2\n\nc"},
      {u"<div>a<!--[if mso]>hidden<![endif]-->b</div>", u"ab"},
      {u"", u""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(htmlToText(row.html), QString::fromUtf16(row.text)) << QString::fromUtf16(row.html).toStdString();
  }
  // The carriage return inside the text survives, while the one at the end goes with the final
  // trim.
  EXPECT_EQ(normalizeBodyText(u"a \t\u00a0 b\n \n\n\n\nc\r\nd\r\n"), QStringLiteral("a b\n\nc\r\nd"));
}

// The normalising rules as they are written, one after another.
QString normalizedByTheRules(QString text) {
  text.replace(QChar(0x00A0), u' ');
  text.replace(QRegularExpression(QStringLiteral("[ \\t\\f\\x0B]+")), QStringLiteral(" "));
  text.replace(QRegularExpression(QStringLiteral(" *\\n *")), QStringLiteral("\n"));
  text.replace(QRegularExpression(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n"));
  return text.trimmed();
}

TEST(MailMessageConversionTest, BodyTextIsNormalisedAsItsRulesDoOneAfterAnother) {
  const struct {
    const char16_t* text;
    const char16_t* normalized;
  } rows[] = {
      {u"", u""},
      {u" \t\n\u00a0", u""},
      {u"a\u00a0\u00a0b", u"a b"},
      {u"a \t\f\vb", u"a b"},
      {u"a \n \n \n b", u"a\n\nb"},
      {u"a\n\nb", u"a\n\nb"},
      {u"a \r \n b", u"a \r\nb"},       // a carriage return stays, and so does the space before it
      {u"a\u2003 b", u"a\u2003 b"},      // other wide spaces are not blanks
      {u"\u3000a\n", u"a"},              // but the ends are trimmed of every space
      {u"x \U0001F600 \n\n\n", u"x \U0001F600"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(normalizeBodyText(row.text), QString::fromUtf16(row.normalized))
        << QString::fromUtf16(row.text).toStdString();
  }
  // Texts made of the characters the rules treat apart, against the rules themselves.
  const char16_t alphabet[] = {u' ', u'\t', u'\f', u'\v', u'\n', u'\r', 0x00A0, 0x2003, u'a', u'b'};
  // The seed is fixed and the standard defines the generator's output, so a failure comes back
  // with the same text on the next run.
  std::mt19937 random(20261230);
  for (int round = 0; round < 2000; ++round) {
    QString text;
    // Lengths run from 0 to 13 over ten characters, short enough for blanks and breaks to meet
    // often and for the empty text to occur too.
    for (int length = int(random() % 14); length > 0; --length) text += QChar(alphabet[random() % std::size(alphabet)]);
    // Stops at the first mismatch and prints the text that caused it.
    ASSERT_EQ(normalizeBodyText(text), normalizedByTheRules(text)) << text.toStdString();
  }
}

TEST(MailMessageConversionTest, TagsBreakLinesWhereTheirRegularExpressionsFindThem) {
  const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression blockEnd(QStringLiteral("</(p|div|li|tr|section|article|h[1-6])>"),
                                    QRegularExpression::CaseInsensitiveOption);
  // Applies the two expressions one after the other, where breakLinesAtTags makes one pass. The
  // parameter is a copy that replace() changes in place, and the lambda returns a string by value,
  // not a reference to that copy.
  auto byTheExpressions = [&](QString html) {
    html.replace(lineBreak, QStringLiteral("\n"));
    return html.replace(blockEnd, QStringLiteral("\n"));
  };
  const struct {
    const char16_t* html;
    const char16_t* broken;
  } rows[] = {
      {u"a<br>b<BR/>c<bR \t\v\r\n/>d", u"a\nb\nc\nd"},
      {u"<br / ><br x><br", u"<br / ><br x><br"},
      {u"<p>a</P></Div></li></TR></section></ARTICLE></h1></H6>", u"<p>a\n\n\n\n\n\n\n\n"},
      {u"</h7></h></pre></p ></ p></div", u"</h7></h></pre></p ></ p></div"},
      {u"</\u017Fection></\u017Fpan>", u"\n</\u017Fpan>"},  // without case the long s is an s
      {u"<<br>></</p>>", u"<\n></\n>"},
  };
  for (const auto& row : rows) {
    // Every row is checked twice, against the function and against the expressions, so a wrong
    // expectation in the table cannot go unnoticed.
    EXPECT_EQ(breakLinesAtTags(row.html), QString::fromUtf16(row.broken)) << QString::fromUtf16(row.html).toStdString();
    EXPECT_EQ(byTheExpressions(QString::fromUtf16(row.html)), QString::fromUtf16(row.broken));
  }
  // Texts pieced together from bits of tags, against the expressions themselves.
  const char16_t* const pieces[] = {u"<", u"</", u">", u"/", u"br", u"BR", u" ", u"\t", u"\u000B", u"p", u"Div", u"li",
                                    u"tR", u"section", u"\u017Fection", u"ARTICLE", u"h1", u"H6", u"h7", u"x", u"\n"};
  std::mt19937 random(20261230);
  for (int round = 0; round < 4000; ++round) {
    QString html;
    // Up to eight pieces are joined. Whole tags such as "</" + "Div" + ">" turn up beside broken
    // ones, repeated brackets and names that only come close.
    for (int count = int(random() % 9); count > 0; --count) {
      html += QString::fromUtf16(pieces[random() % std::size(pieces)]);
    }
    ASSERT_EQ(breakLinesAtTags(html), byTheExpressions(html)) << html.toStdString();
  }
}

TEST(MailMessageConversionTest, TextPartsComeFromTheStructureAndFetchedParts) {
  FetchedMessage message;
  message.uid = 5;
  // A whole multipart marked as an attachment, with a plain text leaf inside that must not be
  // taken for the message's body.
  MimeBodyNode attachment = multipart(QStringLiteral("alternative"),
                                      {leaf(QStringLiteral("2.1"), QStringLiteral("text"), QStringLiteral("plain"))},
                                      QStringLiteral("2"));
  attachment.dispositionType = QStringLiteral("attachment");
  // The HTML leaf needs both decoding steps, base64 and then the GBK charset, and so shows that
  // they run in that order.
  MimeBodyNode html = leaf(QStringLiteral("1.2"), QStringLiteral("text"), QStringLiteral("html"));
  html.transferEncoding = QStringLiteral("base64");
  html.parameters = {{QStringLiteral("charset"), QStringLiteral("gbk")}};
  message.bodyStructure = multipart(
      QStringLiteral("mixed"),
      {multipart(QStringLiteral("alternative"),
                 {leaf(QStringLiteral("1.1"), QStringLiteral("text"), QStringLiteral("plain")), html},
                 QStringLiteral("1")),
       attachment, leaf(QStringLiteral("3"), QStringLiteral("image"), QStringLiteral("png"))});
  // An attachment's subtree is pruned; images are their own walk.
  QStringList ids;
  for (const MimeBodyNode* node : textLeafParts(*message.bodyStructure, u"text")) ids << node->fetchId;
  EXPECT_EQ(ids, QStringList({"1.1", "1.2"}));
  EXPECT_EQ(textLeafParts(*message.bodyStructure, u"image").size(), 1);
  // Nothing fetched yet: empty texts.
  EXPECT_EQ(plainBodyOf(message), QString());
  // Only the HTML part is there now, so the readable text has to come from it.
  message.attachPart(QStringLiteral("1.2"), fetchedContent(QByteArray("1tDOxA==")));
  EXPECT_EQ(htmlBodyOf(message), QStringLiteral("中文"));
  EXPECT_EQ(readableBodyText(message), QStringLiteral("中文"));
  // Once the plain part arrives it takes over, trimmed, although the HTML is still present.
  message.attachPart(QStringLiteral("1.1"), fetchedContent("  plain  "));
  EXPECT_EQ(plainBodyOf(message), u"plain");
  EXPECT_EQ(readableBodyText(message), u"plain");
  // The text and the document come from different parts here: the body from the plain one,
  // htmlBody from the HTML one.
  const MailMessageDetail detail = buildMailMessageDetail(message, MailFolder::inbox, 9, false);
  EXPECT_EQ(detail.body, u"plain");
  ASSERT_TRUE(detail.htmlBody.has_value());
  EXPECT_TRUE(detail.htmlBody->contains(QStringLiteral("<body>中文</body>")));
  // The message has no recipient header, so the detail shows its placeholder.
  EXPECT_EQ(detail.recipients, QStringLiteral("未解析到收件人"));
  EXPECT_FALSE(detail.inlineImagesLoaded);
  // The attached multipart counts once, as a whole; neither its inner text nor the image without a
  // disposition is listed.
  EXPECT_EQ(detail.attachments.size(), 1);
}

TEST(MailMessageConversionTest, SinglePartMessagesUseFetchIdOne) {
  FetchedMessage message;
  message.uid = 1;
  // The root has no fetch id of its own, yet the part attached under "1" has to be found for it.
  MimeBodyNode root = leaf(QString(), QStringLiteral("text"), QStringLiteral("plain"));
  root.transferEncoding = QStringLiteral("quoted-printable");
  message.bodyStructure = root;
  message.attachPart(QStringLiteral("1"), fetchedContent("caf=C3=A9"));
  EXPECT_EQ(plainBodyOf(message), QStringLiteral("café"));

  FetchedMessage attachmentOnly;
  // The size sits on the node and not in the disposition, so 4096 below proves that it is carried
  // over.
  MimeBodyNode pdf = leaf(QString(), QStringLiteral("application"), QStringLiteral("pdf"), 4096);
  pdf.dispositionType = QStringLiteral("attachment");
  pdf.dispositionParameters = {{QStringLiteral("filename"), QStringLiteral("scan.pdf")}};
  attachmentOnly.bodyStructure = pdf;
  const QList<MailAttachmentInfo> attachments = attachmentsOf(attachmentOnly);
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(attachments[0].partId, QStringLiteral("1"));
  EXPECT_EQ(attachments[0].size, 4096);
  EXPECT_EQ(attachments[0].name, u"scan.pdf");
  EXPECT_EQ(attachments[0].mimeType, u"application/pdf");
  // A size parameter wins; a nameless attachment gets the placeholder.
  pdf.dispositionParameters = {{QStringLiteral("size"), QStringLiteral("77")}};
  // The structure holds a copy of the node, so a change to `pdf` takes effect only when it is
  // assigned again.
  attachmentOnly.bodyStructure = pdf;
  EXPECT_EQ(attachmentsOf(attachmentOnly).front().size, 77);
  EXPECT_EQ(attachmentsOf(attachmentOnly).front().name, QStringLiteral("未命名附件"));
}

TEST(MailMessageConversionTest, SummaryNeedsAUidAndReadsFlags) {
  FetchedMessage message = FetchedMessage::fromWholeMessage(
      "From: A <a@b.c>\r\nTo: x@b.c\r\nMessage-ID: <m@b>\r\nContent-Type: text/plain\r\n\r\nhello &amp; bye\r\n");
  // Parsing raw text gives no UID; the summary has to refuse such a message instead of making up a
  // number.
  EXPECT_THROW(summaryFromFetchedMessage(message, MailFolder::inbox, 1), StateError);
  message.uid = 12;
  // The second flag is written in lower case on purpose.
  message.flags = {QStringLiteral("\\Seen"), QStringLiteral("\\flagged")};
  message.size = 321;
  const MailMessageSummary summary = summaryFromFetchedMessage(message, MailFolder::sent, std::nullopt);
  EXPECT_EQ(summary.uid, 12);
  EXPECT_TRUE(summary.isSeen);
  EXPECT_FALSE(summary.isFlagged);  // flags compare exactly
  EXPECT_EQ(summary.preview, u"hello & bye");
  EXPECT_EQ(summary.messageId, u"<m@b>");
  EXPECT_EQ(summary.folder, MailFolder::sent);
  EXPECT_EQ(summary.messageSizeBytes, 321);
  // Stays false even though the preview itself was filled.
  EXPECT_FALSE(summary.previewLoaded);
}

TEST(MailMessageConversionTest, ReaderDocumentLayout) {
  // The input mixes what has to stay, a style and a class, with what has to go: scripts in head
  // and body, and two handlers, one in capitals with an unquoted value.
  const QString document = buildReaderDocument(
      u"<html><head><style>p { color: red }</style><script>x()</script></head>"
      u"<body onclick=\"y()\" class=\"mail\" ONLOAD=z><p>Hi<script>w()</script></p></body></html>");
  const QStringList lines = document.split(u'\n');
  // Ends the test early when the document is too short, since the lines below are read by index.
  ASSERT_GE(lines.size(), 10);
  EXPECT_EQ(lines[0], u"<!DOCTYPE html>");
  EXPECT_EQ(lines[1], u"<html>");
  EXPECT_EQ(lines[2], u"  <head>");
  EXPECT_EQ(lines[3], u"    <meta charset=\"utf-8\">");
  EXPECT_EQ(lines[4], u"    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  // The policy's line comes before the mail's own style on the next one, an order the policy
  // depends on to cover it.
  EXPECT_EQ(lines[5],
            u"    <meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: cid:; "
            u"style-src 'unsafe-inline'; font-src data:; connect-src 'none'; media-src 'none'; frame-src 'none'; "
            u"form-action 'none'; base-uri 'none'\">");
  EXPECT_EQ(lines[6], u"    <style>p { color: red }</style>");
  // The reader's own style follows the mail's, so it wins between equally strong rules.
  EXPECT_EQ(lines[7], u"    <style>");
  EXPECT_TRUE(document.contains(u"  </head>\n  <body class=\"mail\"><p>Hi</p></body>\n</html>\n"));
  EXPECT_TRUE(document.contains(u"font-family: -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", sans-serif"));
  // Looks for the bare word anywhere in the document, so the policy and the reader style may not
  // contain it either.
  EXPECT_FALSE(document.contains(u"script"));
  EXPECT_EQ(buildReaderDocument(u"  \n "), QString());
  // No body content: the root's content is used; a bare fragment works too.
  EXPECT_TRUE(buildReaderDocument(u"just <b>text</b>").contains(u"<body>just <b>text</b></body>"));
}

// A body of white space alone, ASCII or not, counts as empty: the root's content is used instead.
TEST(MailMessageConversionTest, ReaderDocumentBodiesOfOnlyWhiteSpace) {
  // In the first two rows the title moves into the body because the root's content is used. In the
  // last a single letter behind a wide space is enough for the body to count as filled, and the
  // title stays out.
  const struct {
    const char16_t* html;
    const char16_t* body;
  } rows[] = {
      {u"<html><head><title>t</title></head><body> \n\t</body></html>", u"<body><title>t</title> \n\t</body>"},
      {u"<html><head><title>t</title></head><body>\u3000\u2003\n</body></html>",
       u"<body><title>t</title>\u3000\u2003\n</body>"},
      {u"<html><head><title>t</title></head><body>\u3000x</body></html>", u"<body>\u3000x</body>"},
  };
  for (const auto& row : rows) {
    const QString document = buildReaderDocument(QStringView(row.html));
    EXPECT_TRUE(document.contains(QStringView(row.body))) << QStringView(row.html).toString().toStdString();
  }
}

TEST(MailMessageConversionTest, InlineImagesReplaceCidSources) {
  // One id is used twice and another has no image to go with it.
  const QString document = buildReaderDocument(u"<img src=\"cid:a@b\"><img src=\"cid:other\"><img src=\"cid:a@b\">");
  const QString inlined =
      inlineCidImages(document, {{QStringLiteral("<a@b>"), QStringLiteral("image/png"), QByteArray("PNG")}});
  // Both uses of the id are replaced, not only the first.
  EXPECT_EQ(inlined.count(QStringLiteral("src=\"data:image/png;base64,UE5H\"")), 2);
  EXPECT_TRUE(inlined.contains(u"src=\"cid:other\""));
  // The document is parsed and written anew on the way; its head has to come through that.
  EXPECT_TRUE(inlined.contains(u"Content-Security-Policy"));
}

}  // namespace
}  // namespace zota
