#include "app/mail/engine/mail_preview_text.h"
#include "app/mail/engine/mail_records.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const MailMessageKey kKey{MailFolder::sent, 42, 7};

MailMessageSummary sampleSummary() {
  MailMessageSummary summary;
  summary.uid = 42;
  summary.subject = QStringLiteral("课表调整");
  summary.sender = QStringLiteral("教务处");
  summary.recipients = QStringLiteral("alice");
  summary.preview = QStringLiteral("a b");
  summary.hasHtmlBody = true;
  summary.date = parseIsoInstant(u"2026-03-01T08:30:00.123456Z");
  summary.isSeen = true;
  summary.isFlagged = true;
  summary.previewLoaded = true;
  summary.messageId = QStringLiteral("<m@x>");
  summary.folder = MailFolder::sent;
  summary.uidValidity = 7;
  summary.messageSizeBytes = 1234;
  return summary;
}

MailMessageDetail sampleDetail() {
  MailMessageDetail detail;
  detail.uid = 42;
  detail.subject = QStringLiteral("s");
  detail.sender = QStringLiteral("from");
  detail.recipients = QStringLiteral("未解析到收件人");
  detail.cc = QStringLiteral("cc");
  detail.body = QString();
  detail.htmlBody = QStringLiteral("<p>x</p>");
  detail.inlineImagesLoaded = false;
  detail.attachments = {{QStringLiteral("a.pdf"), 10, QStringLiteral("application/pdf"), QStringLiteral("<c1>"),
                         QStringLiteral("2")},
                        {QStringLiteral("未命名附件"), 0, QStringLiteral("application/octet-stream"), std::nullopt,
                         std::nullopt}};
  detail.listId = QStringLiteral("<list>");
  detail.uidValidity = 7;
  detail.folder = MailFolder::sent;
  return detail;
}

TEST(MailRecordsTest, SummariesWriteEveryKeyInOrderAndReadBack) {
  const MailMessageSummary summary = sampleSummary();
  const Json json = summaryToJson(summary);
  EXPECT_EQ(toJsonBytes(json),
            QByteArray(R"({"subject":"课表调整","sender":"教务处","recipients":"alice","preview":"a b",)"
                       R"("hasHtmlBody":true,"date":"2026-03-01T08:30:00.123456Z","isSeen":true,"isFlagged":true,)"
                       R"("hasAttachments":false,"previewLoaded":true,"messageId":"<m@x>","inReplyTo":"",)"
                       R"("references":"","messageSizeBytes":1234})"));
  EXPECT_EQ(summaryFromJson(json, kKey), summary);

  MailMessageSummary bare = summary;
  bare.date.reset();
  bare.messageSizeBytes.reset();
  bare.messageId.clear();
  const Json bareJson = summaryToJson(bare);
  EXPECT_TRUE(bareJson.at("date").is_null());
  EXPECT_TRUE(bareJson.at("messageSizeBytes").is_null());
  EXPECT_EQ(bareJson.at("messageId"), "");  // absent headers are empty texts in a summary
  EXPECT_EQ(summaryFromJson(bareJson, kKey), bare);
}

TEST(MailRecordsTest, DetailsWriteNullsForAbsentValuesAndReadBack) {
  const MailMessageDetail detail = sampleDetail();
  const Json json = mailMessageDetailToJson(detail);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"subject", "sender", "recipients", "cc", "date", "body", "htmlBody",
                                            "inlineImagesLoaded", "isSeen", "messageId", "inReplyTo", "references",
                                            "listId", "precedence", "messageSizeBytes", "attachments"}));
  EXPECT_TRUE(json.at("messageId").is_null());
  EXPECT_TRUE(json.at("inReplyTo").is_null());
  EXPECT_TRUE(json.at("references").is_null());
  EXPECT_EQ(toJsonBytes(json.at("attachments").at(0)),
            QByteArray(R"({"name":"a.pdf","size":10,"mimeType":"application/pdf","contentId":"<c1>","partId":"2"})"));
  EXPECT_EQ(mailMessageDetailFromJson(json, kKey), detail);

  MailMessageDetail empty = detail;
  empty.attachments.clear();
  EXPECT_EQ(mailMessageDetailToJson(empty).at("attachments"), Json::array());
  EXPECT_EQ(mailMessageDetailFromJson(mailMessageDetailToJson(empty), kKey).attachments, QList<MailAttachmentInfo>{});
}

TEST(MailRecordsTest, TheSeenOverrideWinsOverTheStoredFlag) {
  MailMessageDetail detail = sampleDetail();
  detail.isSeen = true;
  Json json = mailMessageDetailToJson(detail);
  EXPECT_FALSE(mailMessageDetailFromJson(json, kKey, false).isSeen);
  json.erase("isSeen");
  EXPECT_TRUE(mailMessageDetailFromJson(json, kKey, true).isSeen);
  EXPECT_THROW(mailMessageDetailFromJson(json, kKey), FormatError);
}

TEST(MailRecordsTest, OldDetailsWithoutTheImageFlagLookForCidSources) {
  const struct {
    const char* html;  // nullptr: no htmlBody
    bool loaded;
  } cases[] = {
      {"<img SRC = 'cid:part1@x'>", false},
      {"<img src=\"CID:a\">", false},
      {"<img src=\"https://x/a.png\">", true},
      {"<p>cid: in text</p>", true},
      {nullptr, true},
  };
  for (const auto& c : cases) {
    MailMessageDetail detail = sampleDetail();
    detail.htmlBody = c.html ? std::optional<QString>(QString::fromUtf8(c.html)) : std::nullopt;
    Json json = mailMessageDetailToJson(detail);
    json.erase("inlineImagesLoaded");
    EXPECT_EQ(mailMessageDetailFromJson(json, kKey).inlineImagesLoaded, c.loaded) << (c.html ? c.html : "none");
  }
}

// One change per row to an otherwise readable record; every row must be refused.
TEST(MailRecordsTest, StrictReadersRefuseMissingKeysWrongTypesAndNullTexts) {
  const auto withChange = [](Json json, const std::string& key, const Json* value) {
    if (value) {
      json[key] = *value;
    } else {
      json.erase(key);
    }
    return json;
  };
  const Json one = 1, real = 1.0, text = "x", null = nullptr, number = 5, array = Json::array();
  const struct {
    const char* key;
    const Json* value;
  } summaryRows[] = {{"subject", nullptr}, {"subject", &null},  {"preview", &number},     {"isSeen", &one},
                     {"hasHtmlBody", &text}, {"messageId", &null}, {"references", nullptr}, {"messageSizeBytes", &real},
                     {"date", &number},   {"previewLoaded", nullptr}};
  const Json summary = summaryToJson(sampleSummary());
  for (const auto& row : summaryRows) {
    EXPECT_THROW(summaryFromJson(withChange(summary, row.key, row.value), kKey), FormatError) << row.key;
  }
  EXPECT_THROW(summaryFromJson(Json::array(), kKey), FormatError);

  const struct {
    const char* key;
    const Json* value;
  } detailRows[] = {{"body", nullptr},     {"body", &null},      {"attachments", nullptr}, {"attachments", &text},
                    {"cc", &number},       {"messageSizeBytes", &real}, {"inlineImagesLoaded", &text},
                    {"htmlBody", &array}};
  const Json detail = mailMessageDetailToJson(sampleDetail());
  for (const auto& row : detailRows) {
    EXPECT_THROW(mailMessageDetailFromJson(withChange(detail, row.key, row.value), kKey), FormatError) << row.key;
  }
  const Json attachment = attachmentToJson(sampleDetail().attachments[0]);
  for (const auto& [key, value] : std::vector<std::pair<std::string, const Json*>>{
           {"name", nullptr}, {"size", &real}, {"size", &text}, {"mimeType", &null}, {"partId", &number}}) {
    EXPECT_THROW(attachmentFromJson(withChange(attachment, key, value)), FormatError) << key;
    Json broken = detail;
    broken["attachments"] = Json::array({withChange(attachment, key, value)});
    EXPECT_THROW(mailMessageDetailFromJson(broken, kKey), FormatError) << key;
  }
}

TEST(MailRecordsTest, StoredDatesAreReadTolerantly) {
  const struct {
    const char* stored;
    const char* utc;  // nullptr: no date
  } cases[] = {
      {"2026-03-01T08:30:00.123456Z", "2026-03-01T08:30:00.123456Z"},
      {"2026-03-01T08:30:00.123Z", "2026-03-01T08:30:00.123000Z"},
      {"2026-03-01 16:30:00+08:00", "2026-03-01T08:30:00.000000Z"},
      {"2026-03-01T16:30+0800", "2026-03-01T08:30:00.000000Z"},
      {"not a date", nullptr},
      {"2026-02-30T00:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    Json json = summaryToJson(sampleSummary());
    json["date"] = c.stored;
    const MailMessageSummary read = summaryFromJson(json, kKey);
    if (c.utc) {
      ASSERT_TRUE(read.date) << c.stored;
      EXPECT_EQ(formatIsoInstant(*read.date), c.utc) << c.stored;
    } else {
      EXPECT_FALSE(read.date) << c.stored;
    }
  }
}

TEST(MailRecordsTest, StoredPreviewsAreDecodedButNotShortened) {
  Json json = summaryToJson(sampleSummary());
  json["preview"] = "a&amp;nbsp; b";
  EXPECT_EQ(summaryFromJson(json, kKey).preview, "a b");
  const QString longPreview = QString(200, u'字');
  json["preview"] = utf8Of(longPreview);
  EXPECT_EQ(summaryFromJson(json, kKey).preview, longPreview);
}

TEST(MailPreviewTextTest, EntitiesAreDecodedAndBlankRunsCollapsed) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"x&nbsp y", "x y"},
      {"a&amp;nbsp; b", "a b"},
      {"&lt;b&gt; &amp;amp; &#20013;&#x6587;", "<b> & 中文"},
      {"&amp;amp;amp;amp;lt;", "&lt;"},  // four passes at most
      {"&unknownname; &#xZZ; & alone", "&unknownname; &#xZZ; & alone"},
      {"  a \t\n b\u00a0\u2007\u202fc  ", "a b c"},
      {"&#0;", "\uFFFD"},
      {"&nbsp;&nbsp;", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodePreviewEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(MailRecordsTest, IdentityTextsKeysAndCopies) {
  MailMessageSummary summary = sampleSummary();
  EXPECT_EQ(mailMessageKey(summary), "sent:7:42");
  EXPECT_EQ(messageKeyOf(summary), kKey);
  summary.uidValidity.reset();
  summary.folder = MailFolder::inbox;
  EXPECT_EQ(mailMessageKey(summary), "inbox:0:42");
  EXPECT_FALSE(messageKeyOf(summary));

  const MailMessageSummary base = sampleSummary();
  const MailMessageSummary changed = summaryCopyWith(base, {.preview = QStringLiteral("p"), .isFlagged = false});
  EXPECT_EQ(changed.preview, "p");
  EXPECT_FALSE(changed.isFlagged);
  MailMessageSummary expected = base;
  expected.preview = "p";
  expected.isFlagged = false;
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(summaryCopyWith(base, {}), base);

  const MailMessageDetail detail = sampleDetail();
  EXPECT_TRUE(detailWithSeen(detail, true).isSeen);
  const MailMessageDetail inlined = detailWithInlineImages(detail, QStringLiteral("<img src=data:...>"));
  EXPECT_TRUE(inlined.inlineImagesLoaded);
  EXPECT_EQ(inlined.htmlBody, "<img src=data:...>");
  EXPECT_EQ(inlined.attachments, detail.attachments);

  MailPage page;
  page.accountAddress = "a@x";
  page.totalCount = 9;
  page.page = 2;
  page.pageSize = 50;
  page.unseenCount = 3;
  const MailPage copied = copyMailPage(page, {base}, 10);
  EXPECT_EQ(copied.summaries.size(), 1);
  EXPECT_EQ(copied.totalCount, 10);
  EXPECT_EQ(copied.unseenCount, 3);
  EXPECT_EQ(copied.page, 2);
  EXPECT_EQ(copied.pageSize, 50);
  EXPECT_EQ(copyMailPage(page, {}, std::nullopt, 0, 1).page, 1);
}

}  // namespace
}  // namespace zota
