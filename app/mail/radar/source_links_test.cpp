#include "app/mail/radar/source_links.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

QStringList linkTexts(const QList<QUrl>& links) {
  QStringList texts;
  for (const QUrl& link : links) texts.append(link.toString(QUrl::FullyEncoded));
  return texts;
}

MailMessageDetail detailWith(const QString& body, std::optional<QString> html = std::nullopt) {
  MailMessageDetail detail;
  detail.body = body;
  detail.htmlBody = std::move(html);
  return detail;
}

const QString kEmoji = QString::fromUtf8("😀");  // one pair: two code units

TEST(SourceLinksTest, CollectsPlainThenHtmlLinksTrimmedAndOnce) {
  const QString body = QStringLiteral(
      "Form: https://forms.example.edu/apply. Slides (https://cdn.example.edu/s.pdf) and "
      "[https://a.example.edu/x] HTTPS://Upper.Example.edu/Path?q=1#frag!! "
      "\"https://quoted.example.edu/q\" https://user:pw@evil.example/ https://forms.example.edu/apply");
  const QString html = QStringLiteral(
      "<p><a href=\" https://forms.example.edu/apply \">again</a><a href=\"/relative\">r</a>"
      "<a href=\"mailto:office@example.edu\">m</a><a href=\"javascript:alert(1)\">j</a>"
      "<a href=\"ftp://files.example.edu/a\">f</a><a href=\"https://me@example.edu/\">u</a>"
      "<a href>empty</a><a href=\"http://old.example.edu/page;\">old</a><a name=\"x\">no href</a></p>");
  EXPECT_EQ(linkTexts(extractSourceLinks(detailWith(body, html))),
            (QStringList{"https://forms.example.edu/apply", "https://cdn.example.edu/s.pdf", "https://a.example.edu/x",
                         "https://upper.example.edu/Path?q=1#frag", "https://quoted.example.edu/q",
                         "http://old.example.edu/page"}));
}

TEST(SourceLinksTest, HtmlOnlyMailsBlankHtmlAndLongHrefs) {
  const QString longHref = QStringLiteral("https://long.example.edu/") + QString(3000, u'a');
  const QList<QUrl> fromHtml = extractSourceLinks(
      detailWith({}, QStringLiteral("<a href=\"%1\">long</a><a href=\"https://x.example.edu/r?token=abc\">r</a>").arg(longHref)));
  EXPECT_EQ(linkTexts(fromHtml), (QStringList{longHref, "https://x.example.edu/r?token=abc"}));
  EXPECT_TRUE(extractSourceLinks(detailWith(QStringLiteral("no links"), QStringLiteral("  \n "))).isEmpty());
  // A link that is not a valid URI in strict mode is skipped.
  EXPECT_TRUE(extractSourceLinks(detailWith({}, QStringLiteral("<a href=\"https://bad host.example/\">x</a>"))).isEmpty());
}

TEST(SourceLinksTest, KeepsTheFirstSixteen) {
  QString body;
  for (int i = 1; i <= 20; ++i) body += QStringLiteral("https://l%1.example.edu/ ").arg(i);
  const QStringList links = linkTexts(extractSourceLinks(detailWith(body)));
  ASSERT_EQ(links.size(), kMaxSourceLinks);
  EXPECT_EQ(links.front(), "https://l1.example.edu/");
  EXPECT_EQ(links.back(), "https://l16.example.edu/");
}

TEST(SourceLinksTest, LoneSurrogatesAreReplacedAndPairsKept) {
  const QChar high(char16_t(0xD83D));
  const QChar low(char16_t(0xDE00));
  const QString replacement(QChar(char16_t(0xFFFD)));
  const struct {
    QString text;
    QString expected;
  } cases[] = {
      {QStringLiteral("a") + kEmoji + QStringLiteral("b"), QStringLiteral("a") + kEmoji + QStringLiteral("b")},
      {QStringLiteral("a") + high + QStringLiteral("b"), QStringLiteral("a") + replacement + QStringLiteral("b")},
      {QString(low) + kEmoji, replacement + kEmoji},
      {kEmoji + high, kEmoji + replacement},
      {QString(low) + high, replacement + replacement},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceLoneSurrogates(c.text), c.expected);
}

TEST(SourceLinksTest, TruncateCleanNeverSplitsAPair) {
  const QString text = QStringLiteral("abcd") + kEmoji + QStringLiteral("ef");  // the pair at 4 and 5
  const struct {
    qsizetype limit;
    QString expected;
  } cases[] = {
      {5, QStringLiteral("abcd")},  // the unit at limit - 1 starts the pair
      {6, QStringLiteral("abcd") + kEmoji},
      {4, QStringLiteral("abcd")},
      {0, QString()},
      {8, text},
      {100, text},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateClean(text, c.limit), c.expected) << c.limit;
  EXPECT_EQ(truncateClean(QStringLiteral("ab") + QChar(char16_t(0xDC00)), 10),
            QStringLiteral("ab") + QChar(char16_t(0xFFFD)));
}

TEST(SourceLinksTest, TruncateMiddleAtItsEdges) {
  QString text;
  for (int i = 0; i < 300; ++i) text += QChar(u'a' + i % 26);
  const QString marker = QString::fromUtf16(kMiddleOmissionMarker);
  ASSERT_EQ(marker.size(), 14);

  EXPECT_EQ(truncateMiddle(text, 300), text);
  EXPECT_EQ(truncateMiddle(text, 79), text.left(79));
  const QString cut = truncateMiddle(text, 100);
  EXPECT_EQ(cut, text.left(70) + marker + text.right(12));
  EXPECT_EQ(cut.size(), 96);

  // A pair across the head's end: the head ends before it.
  QString headPair = text;
  headPair.replace(69, 2, kEmoji);
  EXPECT_EQ(truncateMiddle(headPair, 100), headPair.left(69) + marker + headPair.right(12));
  // A pair across the tail's start: the tail starts after it.
  QString tailPair = text;
  tailPair.replace(287, 2, kEmoji);
  EXPECT_EQ(truncateMiddle(tailPair, 100), tailPair.left(70) + marker + tailPair.right(11));
}

TEST(SourceLinksTest, CapUtf8BytesKeepsBothEnds) {
  const QString marker = QString::fromLatin1(kByteCapOmissionMarker);
  const QString exact(131072, u'x');
  EXPECT_EQ(capUtf8Bytes(exact, 131072), exact);

  const QString over = QString(70000, u'h') + QString(70000, u't');
  const QString capped = capUtf8Bytes(over, 131072);
  EXPECT_EQ(capped, QString(65504, u'h') + marker + QString(65504, u't'));

  // Three-byte characters: 100 bytes of head end inside the 34th character, the tail starts inside one.
  const QString han(200, QChar(u'中'));
  const QString cappedHan = capUtf8Bytes(han, 264);  // half = 100
  const QString replacement(QChar(char16_t(0xFFFD)));
  EXPECT_EQ(cappedHan, QString(33, QChar(u'中')) + replacement + marker + replacement + QString(33, QChar(u'中')));
}

}  // namespace
}  // namespace zota
