#include "app/mail/radar/mail_source_observation.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailSourceHeadersTest, EveryTextIsCutToItsLimit) {
  const QString emoji = QString::fromUtf8("😀");
  MailMessageDetail detail;
  detail.uid = 42;
  detail.uidValidity = 7;
  detail.date = Instant(std::chrono::seconds(1'790'000'000));
  detail.subject = QString(499, u's') + emoji;  // the pair would straddle the limit
  detail.sender = QString(400, u'f');
  detail.recipients = QString(1990, u'r');
  detail.cc = QStringLiteral("class@zota.edu.cn");
  detail.inReplyTo = QString(2500, u'i');
  detail.references = QString(5000, u'e');
  MailMessageSummary row;
  row.messageId = QString(600, u'm');

  const Json headers = mailSourceHeaders(row, detail);
  const struct {
    const char* key;
    qsizetype length;
  } cuts[] = {{"subject", 499}, {"sender", 320}, {"recipients", 2000}, {"message_id", 500},
              {"in_reply_to", 2000}, {"references", 4000}};
  for (const auto& cut : cuts) {
    EXPECT_EQ(qStringOf(headers.at(cut.key).get<std::string>()).size(), cut.length) << cut.key;
  }
  EXPECT_EQ(qStringOf(headers.at("recipients").get<std::string>()), QString(1990, u'r') + u';' + QStringLiteral("class@zot"));
  EXPECT_EQ(headers.at("folder"), "inbox");
  EXPECT_EQ(headers.at("uid"), 42);
  EXPECT_EQ(headers.at("uid_validity"), 7);
  EXPECT_EQ(headers.at("received_at"), "2026-09-21T14:13:20.000Z");

  // The detail's own Message-ID wins over the row's; absent texts are empty, the recipients keep their ";".
  MailMessageDetail plain;
  plain.uid = 1;
  plain.uidValidity = 7;
  plain.recipients = QStringLiteral("bob@zota.edu.cn");
  plain.messageId = QStringLiteral("<own@zota.edu.cn>");
  const Json small = mailSourceHeaders(row, plain);
  EXPECT_EQ(small.at("message_id"), "<own@zota.edu.cn>");
  EXPECT_EQ(small.at("recipients"), "bob@zota.edu.cn;");
  EXPECT_EQ(small.at("in_reply_to"), "");
  EXPECT_EQ(small.at("references"), "");
}

}  // namespace
}  // namespace zota
