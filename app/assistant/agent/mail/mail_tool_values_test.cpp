#include "app/assistant/agent/mail/mail_tool_values.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

Json json(const char* text) { return parseJson(QByteArray(text)); }

template <typename Exception, typename Call>
QString refusalOf(Call call) {
  try {
    call();
  } catch (const Exception& error) {
    return error.text();
  }
  return QStringLiteral("(accepted)");
}

TEST(MailToolArgumentsTest, FindArgumentsTakeDefaultsAndRefuseEachFaultWithItsText) {
  const MailSearchArgs defaults = parseFindMailMessagesArgs(json("{}"));
  EXPECT_EQ(defaults, MailSearchArgs{});
  EXPECT_EQ(defaults.folders, QList<MailFolder>{MailFolder::inbox});
  EXPECT_EQ(defaults.searchScope, QStringLiteral("all"));

  const MailSearchArgs full = parseFindMailMessagesArgs(json(R"({"protocol_version": 2, "query": " 教务 ", "sender": "jwc",
      "folders": ["sent", "junk"], "lookback_days": 0, "official_senders_only": true, "limit": 8, "include_body": false,
      "cursor": "abc", "search_scope": "body"})"));
  EXPECT_EQ(full.query, QStringLiteral(" 教务 "));
  EXPECT_EQ(full.folders, (QList<MailFolder>{MailFolder::sent, MailFolder::junk}));
  EXPECT_EQ(full.lookbackDays, 0);
  EXPECT_TRUE(full.officialSendersOnly);
  EXPECT_EQ(full.limit, 8);
  EXPECT_FALSE(full.includeBody);
  EXPECT_EQ(full.cursor, QStringLiteral("abc"));
  EXPECT_EQ(full.searchScope, QStringLiteral("body"));
  // Bounds are checked later, by the tool.
  EXPECT_EQ(parseFindMailMessagesArgs(json(R"({"limit": 99, "folders": []})")).limit, 99);

  const QString invalid = QStringLiteral("Kiwo邮件搜索参数无效。");
  const QString folder = QStringLiteral("Kiwo邮件文件夹参数无效。");
  const struct {
    const char* arguments;
    QString text;
  } refused[] = {
      {R"({"page": 1})", invalid},
      {R"({"query": 3})", invalid},
      {R"({"query": null})", invalid},
      {R"({"sender": ["a"]})", invalid},
      {R"({"lookback_days": "7"})", invalid},
      {R"({"lookback_days": 7.0})", invalid},
      {R"({"limit": true})", invalid},
      {R"({"official_senders_only": 1})", invalid},
      {R"({"include_body": "true"})", invalid},
      {R"({"cursor": 5})", invalid},
      {R"({"search_scope": false})", invalid},
      {R"({"folders": "inbox"})", invalid},
      {R"({"folders": ["inbox", 2]})", invalid},
      // A wrong type anywhere in the list wins over an unknown name before it.
      {R"({"folders": ["outbox", 2]})", invalid},
      {R"({"folders": ["Inbox"]})", folder},
      {R"({"folders": ["inbox", "spam"]})", folder},
      {R"([])", invalid},
  };
  for (const auto& row : refused) {
    EXPECT_EQ(refusalOf<AssistantToolArgumentException>([&] { parseFindMailMessagesArgs(json(row.arguments)); }), row.text)
        << row.arguments;
  }
}

TEST(MailToolArgumentsTest, SearchBoundsAreTheToolsOwnRefusal) {
  const auto with = [](auto change) {
    MailSearchArgs args;
    change(args);
    return args;
  };
  const struct {
    const char* name;
    MailSearchArgs args;
    bool accepted;
  } rows[] = {
      {"defaults", MailSearchArgs{}, true},
      {"query of 300 after trimming", with([](MailSearchArgs& a) { a.query = QStringLiteral("  ") + QString(300, u'查') + QStringLiteral("  "); }), true},
      {"query of 301", with([](MailSearchArgs& a) { a.query = QString(301, u'a'); }), false},
      {"sender of 254", with([](MailSearchArgs& a) { a.sender = QString(254, u'a'); }), true},
      {"sender of 255", with([](MailSearchArgs& a) { a.sender = QString(255, u'a'); }), false},
      {"no folder", with([](MailSearchArgs& a) { a.folders.clear(); }), false},
      {"five folders",
       with([](MailSearchArgs& a) {
         a.folders = {MailFolder::inbox, MailFolder::sent, MailFolder::drafts, MailFolder::trash, MailFolder::junk};
       }),
       true},
      {"a folder twice", with([](MailSearchArgs& a) { a.folders = {MailFolder::sent, MailFolder::sent}; }), false},
      {"lookback -1", with([](MailSearchArgs& a) { a.lookbackDays = -1; }), false},
      {"lookback 36500", with([](MailSearchArgs& a) { a.lookbackDays = 36'500; }), true},
      {"lookback 36501", with([](MailSearchArgs& a) { a.lookbackDays = 36'501; }), false},
      {"limit 0", with([](MailSearchArgs& a) { a.limit = 0; }), false},
      {"limit 9", with([](MailSearchArgs& a) { a.limit = 9; }), false},
      {"scope metadata", with([](MailSearchArgs& a) { a.searchScope = QStringLiteral("metadata"); }), true},
      {"scope subject", with([](MailSearchArgs& a) { a.searchScope = QStringLiteral("subject"); }), false},
      {"cursor of 160", with([](MailSearchArgs& a) { a.cursor = QString(160, u'c'); }), true},
      {"cursor of 161", with([](MailSearchArgs& a) { a.cursor = QString(161, u'c'); }), false},
  };
  for (const auto& row : rows) {
    const QString outcome = refusalOf<AssistantMailToolException>([&] { validateMailSearchArgs(row.args); });
    EXPECT_EQ(outcome, row.accepted ? QStringLiteral("(accepted)") : QStringLiteral("Kiwo邮件搜索参数无效。")) << row.name;
  }
}

TEST(MailToolArgumentsTest, ReadArgumentsGiveDistinctKeysInOrderOrTheirRefusal) {
  const QList<MailMessageKey> keys = parseReadMailMessagesArgs(json(R"({"messages": [
      {"folder": "sent", "mailbox_uid_validity": 9, "uid": 3}, {"uid": 42, "folder": "inbox", "mailbox_uid_validity": 7}],
      "body_offset": 0, "protocol_version": 2})"));
  EXPECT_EQ(keys, (QList<MailMessageKey>{{MailFolder::sent, 3, 9}, {MailFolder::inbox, 42, 7}}));

  const QString invalid = QStringLiteral("Kiwo邮件读取参数无效。");
  const QString batch = QStringLiteral("Kiwo单批可读取一至八封邮件，请分批读取更多邮件。");
  const std::string nine = [] {
    std::string list;
    for (int uid = 1; uid <= 9; ++uid)
      list += (uid > 1 ? "," : "") + std::string(R"({"folder":"inbox","mailbox_uid_validity":1,"uid":)") + std::to_string(uid) + "}";
    return R"({"messages":[)" + list + "]}";
  }();
  const struct {
    std::string arguments;
    QString text;
  } refused[] = {
      {R"({"messages": [], "limit": 1})", invalid},
      {R"({"messages": {"folder": "inbox"}})", invalid},
      {R"({"body_offset": 0})", invalid},
      {R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 1, "uid": 1}], "body_offset": -1})",
       QStringLiteral("邮件续读位置无效。")},
      {R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 1, "uid": 1}], "body_offset": "0"})",
       QStringLiteral("邮件续读位置无效。")},
      {R"({"messages": []})", batch},
      {nine, batch},
      {R"({"messages": ["inbox:1:1"]})", invalid},
      {R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 1, "uid": 1, "subject": "x"}]})", invalid},
      {R"({"messages": [{"folder": "inbox", "uid": 1}]})", invalid},
      {R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 0, "uid": 1}]})", invalid},
      {R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 1, "uid": "1"}]})", invalid},
      {R"({"messages": [{"folder": 1, "mailbox_uid_validity": 1, "uid": 1}]})", invalid},
      {R"({"messages": [{"folder": "archive", "mailbox_uid_validity": 1, "uid": 1}]})",
       QStringLiteral("Kiwo邮件文件夹参数无效。")},
      {R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 1, "uid": 1},
                        {"uid": 1, "mailbox_uid_validity": 1, "folder": "inbox"}]})",
       QStringLiteral("Kiwo邮件读取参数包含重复邮件。")},
  };
  for (const auto& row : refused) {
    EXPECT_EQ(refusalOf<AssistantToolArgumentException>(
                  [&] { parseReadMailMessagesArgs(parseJson(QByteArray::fromStdString(row.arguments))); }),
              row.text)
        << row.arguments;
  }
}

TEST(MailToolValuesTest, ResultKeysHashTheCompactJsonText) {
  EXPECT_EQ(mailSearchFingerprint(MailSearchArgs{}),
            QStringLiteral("mail-search:fc7ae10ff695ade1bf97d967a9a8c9069e28cbeaf18df3be91bb67e9aa476af0"));
  MailSearchArgs args;
  args.query = QStringLiteral("  教务 通知 ");
  args.sender = QStringLiteral("JWC ");
  args.folders = {MailFolder::inbox, MailFolder::sent};
  args.lookbackDays = 30;
  args.officialSendersOnly = true;
  args.limit = 8;
  args.includeBody = false;
  args.searchScope = QStringLiteral("body");
  args.cursor = QStringLiteral("never part of the fingerprint");
  EXPECT_EQ(mailSearchFingerprint(args),
            QStringLiteral("mail-search:5852f882ad87c8a5c737a0ad9903c254b3e73c650612505087762a42e68677ab"));
  EXPECT_EQ(mailResultKey(QStringLiteral("messages"), Json::array({Json::array({"inbox:7:42", "sent:9:3"}), 0})),
            QStringLiteral("mail-messages:8ea6e415c8fa74ae6d2f9965755413f373cff3db6c09a766b5de721b86525fea"));
  EXPECT_EQ(mailResultKey(QStringLiteral("attachment"), Json::array({"inbox", 7, 42, "2", 16000})),
            QStringLiteral("mail-attachment:e78e16411209875eb6a20983a7dd6eff833533b9d4b6f470a9f290d32b931256"));
  EXPECT_EQ(mailKeyText({MailFolder::trash, 5, 77}), QStringLiteral("trash:77:5"));
}

TEST(MailToolValuesTest, SenderRulesOfASearch) {
  // The build's university domain is zota.edu.cn; the students' mailboxes live at mail.zota.edu.cn.
  const struct {
    const char* address;
    bool official;
  } senders[] = {
      {"jwc@zota.edu.cn", true},          {"  JWC@ZOTA.EDU.CN ", true},  {"s2023@mail.zota.edu.cn", false},
      {"news@lib.zota.edu.cn", false},    {"jwc@zota.edu.cn.evil.com", false}, {"x@notzota.edu.cn", false},
      {"", false},
  };
  for (const auto& row : senders) EXPECT_EQ(isOfficialSender(QString::fromUtf8(row.address)), row.official) << row.address;

  MailMessageSummary summary;
  summary.sender = QStringLiteral("\"教务处\" <JWC@zota.edu.cn>");
  const auto matches = [&](const QString& sender, bool official) {
    MailSearchArgs args;
    args.sender = sender;
    args.officialSendersOnly = official;
    return matchesMailSearchFilters(summary, args);
  };
  EXPECT_TRUE(matches(QString(), false));
  EXPECT_TRUE(matches(QStringLiteral(" 教务 "), true));
  EXPECT_TRUE(matches(QStringLiteral("jwc@zota"), false));
  EXPECT_TRUE(matches(QStringLiteral("处 jwc"), false));  // name + " " + address
  EXPECT_FALSE(matches(QStringLiteral("lib"), false));
  summary.sender = QStringLiteral("同学 <s2023@mail.zota.edu.cn>");
  EXPECT_FALSE(matches(QString(), true));

  EXPECT_TRUE(mailQueryMatches(QStringLiteral("期末 考试 安排 Final"), QStringLiteral("  final   考试 ")));
  EXPECT_FALSE(mailQueryMatches(QStringLiteral("期末 考试"), QStringLiteral("考试 补考")));
  EXPECT_TRUE(mailQueryMatches(QString(), QStringLiteral("   ")));
}

MailMessageDetail detailWithBody(const QString& body) {
  MailMessageDetail detail;
  detail.uid = 42;
  detail.uidValidity = 7;
  detail.folder = MailFolder::inbox;
  detail.sender = QStringLiteral("\"教务处\" <JWC@zota.edu.cn>");
  detail.recipients = QString(1200, u'r');
  detail.subject = QString(320, u's');
  detail.body = body;
  return detail;
}

TEST(MailToolValuesTest, BodyWindowsNeverSplitACharacterAndContinueWhereTheLastEnded) {
  // 3 bytes each in UTF-8; the emoji is a surrogate pair of 4 bytes.
  const QString body = QString(5000, u'汉') + QStringLiteral("😀") + QString(10, u'a');
  const AssistantMailMessage first = buildAssistantMailMessage(detailWithBody(QStringLiteral("  \n") + body + QStringLiteral("\n ")), 6144);
  EXPECT_EQ(first.bodyText, QString(2048, u'汉'));
  EXPECT_EQ(first.bodyOffset, 0);
  EXPECT_EQ(first.totalBodyCharacters, body.size());
  EXPECT_EQ(first.nextBodyOffset, 2048);
  EXPECT_EQ(first.contentState, QStringLiteral("truncated"));
  EXPECT_EQ(first.senderName, QStringLiteral("教务处"));
  EXPECT_EQ(first.senderEmail, QStringLiteral("jwc@zota.edu.cn"));
  EXPECT_EQ(first.recipients.size(), 1000);
  EXPECT_EQ(first.subject.size(), 300);
  EXPECT_EQ(first.folder, QStringLiteral("inbox"));
  EXPECT_EQ(first.mailboxUidValidity, 7);

  // The budget is clamped to 12,288 bytes; a window stops before the pair that would not fit.
  const AssistantMailMessage big = buildAssistantMailMessage(detailWithBody(body), 1'000'000);
  EXPECT_EQ(big.bodyText, QString(4096, u'汉'));
  EXPECT_EQ(big.nextBodyOffset, 4096);
  const AssistantMailMessage pair = buildAssistantMailMessage(detailWithBody(body), 5, 4999);
  EXPECT_EQ(pair.bodyText, QStringLiteral("汉"));
  EXPECT_EQ(pair.nextBodyOffset, 5000);
  const AssistantMailMessage last = buildAssistantMailMessage(detailWithBody(body), 12'288, 5000);
  EXPECT_EQ(last.bodyText, QStringLiteral("😀") + QString(10, u'a'));
  EXPECT_FALSE(last.nextBodyOffset);
  EXPECT_EQ(last.contentState, QStringLiteral("truncated"));  // it started after 0

  const AssistantMailMessage whole = buildAssistantMailMessage(detailWithBody(QStringLiteral(" 短正文 ")), 12'288);
  EXPECT_EQ(whole.bodyText, QStringLiteral("短正文"));
  EXPECT_EQ(whole.contentState, QStringLiteral("complete"));
  EXPECT_FALSE(whole.nextBodyOffset);

  const QString refusal = QStringLiteral("邮件正文读取位置无效，请使用上次返回的续读位置。");
  const struct {
    const char* name;
    QString body;
    qint64 offset;
  } badOffsets[] = {
      {"the body's length", body, body.size()},
      {"inside the surrogate pair", body, 5001},
      {"negative", body, -1},
      {"positive on an empty body", QString(), 1},
  };
  for (const auto& row : badOffsets) {
    EXPECT_EQ(refusalOf<AssistantMailToolException>([&] { buildAssistantMailMessage(detailWithBody(row.body), 100, row.offset); }),
              refusal)
        << row.name;
  }
}

TEST(MailToolValuesTest, ContentStatesAndAttachmentsOfAMessage) {
  MailMessageDetail html = detailWithBody(QStringLiteral("   "));
  html.htmlBody = QStringLiteral("<p>只有网页正文</p>");
  EXPECT_EQ(buildAssistantMailMessage(html, 100).contentState, QStringLiteral("parse_failed"));
  MailMessageDetail blankHtml = detailWithBody(QString());
  blankHtml.htmlBody = QStringLiteral("  ");
  EXPECT_EQ(buildAssistantMailMessage(blankHtml, 100).contentState, QStringLiteral("empty"));

  MailMessageDetail attached = detailWithBody(QString());
  for (int i = 0; i < 20; ++i) {
    MailAttachmentInfo info;
    info.name = QStringLiteral(" 附件%1.pdf ").arg(i);
    info.partId = QString::number(i + 2);
    info.size = i == 0 ? -5 : qint64(3'000'000'000);
    info.mimeType = QStringLiteral(" application/pdf ");
    attached.attachments << info;
  }
  attached.attachments[1].partId.reset();     // no part id: not listed
  attached.attachments[2].name = QStringLiteral("  ");  // blank name: not listed
  const AssistantMailMessage message = buildAssistantMailMessage(attached, 100);
  EXPECT_EQ(message.contentState, QStringLiteral("attachment_only"));
  ASSERT_EQ(message.attachments.size(), 16);
  EXPECT_EQ(message.attachments[0].name, QStringLiteral("附件0.pdf"));
  EXPECT_EQ(message.attachments[0].size, 0);
  EXPECT_EQ(message.attachments[0].mimeType, QStringLiteral("application/pdf"));
  EXPECT_EQ(message.attachments[1].partId, QStringLiteral("5"));
  EXPECT_EQ(message.attachments[1].size, 2'147'483'647);
  EXPECT_EQ(message.attachments[15].partId, QStringLiteral("19"));

  MailMessageSummary summary;
  summary.uid = 3;
  summary.folder = MailFolder::sent;
  summary.uidValidity = 9;
  summary.sender = QStringLiteral("bare@Example.com");
  summary.subject = QStringLiteral("主题");
  summary.date = Instant(std::chrono::seconds(1'790'000'000));
  const AssistantMailMessage metadata = metadataOnlyMailMessage(summary);
  EXPECT_EQ(metadata.contentState, QStringLiteral("metadata_only"));
  EXPECT_EQ(metadata.senderEmail, QStringLiteral("bare@example.com"));
  EXPECT_EQ(metadata.folder, QStringLiteral("sent"));
  EXPECT_EQ(metadata.receivedAt, summary.date);
  EXPECT_TRUE(metadata.bodyText.isEmpty());
  EXPECT_EQ(metadataOnlyMailMessage(summary, QStringLiteral("unavailable")).contentState, QStringLiteral("unavailable"));
}

}  // namespace
}  // namespace zota
