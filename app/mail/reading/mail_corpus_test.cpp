// Every corpus message parsed whole, as the structure-less fallbacks read it.
#include "app/mail/reading/mail_corpus_rows.h"
#include "app/mail/reading/mail_message_conversion.h"

#include "app/base/html/html_node.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using corpus::CorpusRow;

TEST(MailCorpusTest, EveryRowParsedWhole) {
  const QList<CorpusRow> rows = corpus::corpusRows();
  ASSERT_GE(rows.size(), 15);
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE(row.file.toStdString());
    FetchedMessage message = FetchedMessage::fromWholeMessage(corpus::corpusFile(row.file));
    message.uid = 7;
    const MailMessageDetail detail = buildMailMessageDetail(message, MailFolder::inbox, 3, true);
    EXPECT_EQ(detail.subject, row.subject);
    EXPECT_EQ(detail.sender, row.sender);
    EXPECT_EQ(detail.recipients, row.recipients);
    EXPECT_EQ(detail.cc, row.cc);
    EXPECT_EQ(detail.body, row.body);
    EXPECT_EQ(detail.htmlBody.has_value(), row.html);
    ASSERT_TRUE(detail.date.has_value());
    EXPECT_EQ(formatIsoInstant(*detail.date, 0), row.date);
    EXPECT_EQ(corpus::attachmentRows(detail), row.whole);
    const MailMessageSummary summary = summaryFromFetchedMessage(message, MailFolder::inbox, 3);
    EXPECT_EQ(summary.hasAttachments, !row.whole.isEmpty());
    EXPECT_EQ(summary.hasHtmlBody, row.html);
  }
}

// The reader document of every HTML row: nothing active or remote-loading is left, and its tree reads the
// same after another serialisation and parse.
TEST(MailCorpusTest, ReaderDocumentsKeepNothingActive) {
  for (const CorpusRow& row : corpus::corpusRows()) {
    if (!row.html) continue;
    SCOPED_TRACE(row.file.toStdString());
    const FetchedMessage message = FetchedMessage::fromWholeMessage(corpus::corpusFile(row.file));
    const QString document = readerDocumentOf(message);
    HtmlDocument first = HtmlDocument::parse(document);
    HtmlDocument second = HtmlDocument::parse(first.root().outerHtml());
    EXPECT_TRUE(sameHtmlTree(first.root(), second.root()));
    for (HtmlDocument* parsed : {&first, &second}) {
      EXPECT_TRUE(parsed->root().querySelectorAll(u"script,iframe,object,embed,form,base,link,noscript").empty());
      EXPECT_EQ(parsed->root().querySelectorAll(u"meta").size(), 3u);  // ours only
      for (HtmlNode* element : parsed->root().querySelectorAll(u"*")) {
        for (const HtmlAttribute& attribute : element->attributes()) {
          EXPECT_FALSE(attribute.name.startsWith(u"on", Qt::CaseInsensitive)) << attribute.name.toStdString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace zota
