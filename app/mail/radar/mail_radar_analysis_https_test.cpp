// One mail analysed through the fake mail source over real HTTPS, and the selection and order of the
// mails a radar run analyses. The mails here carry no attachment the extractor would read, so the mail
// service is never asked (the Dovecot test covers that path).
#include "app/mail/radar/mail_radar_analysis.h"

#include "app/base/iso_time.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/radar/mail_source_test_support.h"
#include "app/mail/radar/radar_candidates.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::campus::FakeMailSource;

MailMessageDetail analysedDetail(qint64 uid, const char* messageId, const char* subject, Instant date) {
  MailMessageDetail detail;
  detail.uid = uid;
  detail.uidValidity = 7;
  detail.folder = MailFolder::inbox;
  detail.subject = QString::fromUtf8(subject);
  detail.sender = QStringLiteral("教务处 <jwc@zota.edu.cn>");
  detail.recipients = QStringLiteral("bob@zota.edu.cn");
  detail.date = date;
  detail.body = QStringLiteral("正文。");
  detail.messageId = QString::fromLatin1(messageId);
  return detail;
}

MailMessageSummary rowOf(const MailMessageDetail& detail) {
  MailMessageSummary row;
  row.uid = detail.uid;
  row.uidValidity = detail.uidValidity;
  row.subject = detail.subject;
  row.date = detail.date;
  row.folder = detail.folder;
  return row;
}

class RadarAnalysisTest : public testing::MailSourceFixture {
 protected:
  QCoro::Task<MailRadarAnalysisOutcome> analyse(const MailMessageDetail& detail, bool manual = false) {
    return acquireRadarAnalysis(*store_, bob(), mailCredentialsFor(u"bob", QStringLiteral("pw")), rowOf(detail), detail,
                                mail_, {}, manual);
  }
  // "item", "skipped", "pending", or the failure as sourceOutcome gives it.
  QString outcomeKind(const MailMessageDetail& detail, bool manual = false, MailRadarItem* item = nullptr) {
    std::optional<MailRadarAnalysisOutcome> outcome;
    const QString failure = sourceOutcome([&]() -> QCoro::Task<void> {
      QCoro::Task<MailRadarAnalysisOutcome> running = analyse(detail, manual);
      outcome = co_await std::move(running);
    }());
    if (failure != u"ok") return failure;
    if (std::holds_alternative<MailRadarAnalysisSkipped>(*outcome)) return QStringLiteral("skipped");
    if (std::holds_alternative<MailRadarAnalysisPending>(*outcome)) return QStringLiteral("pending");
    if (item) *item = std::get<MailRadarItem>(*outcome);
    return QStringLiteral("item");
  }
  QString entryStatus(const MailMessageDetail& detail) {
    const std::optional<Json> entry = store_->observation(mailItemKey(MailFolder::inbox, 7, detail.uid));
    return entry ? qStringOf(entry->value("status", std::string())) : QStringLiteral("<none>");
  }
  std::size_t acquires() const { return mailSource_.requestsTo(QStringLiteral("acquire")).size(); }

  ImapMailService mail_;
};

TEST_F(RadarAnalysisTest, AnOrdinaryMailBecomesTheItemOfItsResult) {
  MailMessageDetail detail = analysedDetail(42, "<practice-report-2026@school.example.edu>", "暑期实践报告", clock_.now() - 1h);
  detail.isSeen = true;
  detail.attachments = {{QStringLiteral("海报.png"), 100, QStringLiteral("image/png"), std::nullopt, QStringLiteral("2")}};
  MailRadarItem item;
  ASSERT_EQ(outcomeKind(detail, false, &item), "item");

  EXPECT_EQ(item.key, "7_42");
  EXPECT_EQ(item.summaryZh, QString::fromUtf8("请在9月30日18:00前提交暑期实践报告。"));
  EXPECT_EQ(item.priority, MailRadarPriority::high);
  EXPECT_EQ(item.category, MailRadarCategory::deadline);
  EXPECT_EQ(item.actionZh, QString::fromUtf8("必须处理 · 提交暑期实践报告 · 全体本科生 · 9月30日 18:00\n自愿参与 · 参加报告交流会 · 有兴趣者"));
  EXPECT_EQ(item.deadlineAt, parseIsoInstant(u"2026-09-30T10:00:00Z"));
  EXPECT_EQ(item.deadlineText, QString::fromUtf8("9月30日 18:00"));
  EXPECT_EQ(item.bodyCoverage, "complete");
  EXPECT_TRUE(item.hasSourceAttachments);
  EXPECT_TRUE(item.originalIsSeen);
  EXPECT_FALSE(item.isUnread);
  EXPECT_EQ(item.analyzedAt, clock_.now());
  EXPECT_EQ(item.analysisLanguageTag, "zh-Hans");
  EXPECT_EQ(item.analysisContractVersion, kRadarAnalysisContractVersion);

  const Json entry = *store_->observation(QStringLiteral("7_42"));
  EXPECT_EQ(entry["status"], "ready");
  EXPECT_EQ(entry["policy_version"], 1);
  EXPECT_EQ(entry["checked_at"], utf8Of(formatIsoInstantMilliseconds(clock_.now())));
  EXPECT_EQ(entry["observation_id"], "obs-1");
  const auto sent = mailSource_.requestsTo(QStringLiteral("acquire"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, (Json{{"epoch", 1}, {"observation_id", "obs-1"}, {"mode", "automatic"}}));

  // In English, the English summary; a result without action items gives its action texts.
  radarLanguage_ = QStringLiteral("en");
  MailRadarItem partial;
  ASSERT_EQ(outcomeKind(analysedDetail(43, "<partial@zota.edu.cn>", "活动", clock_.now()), false, &partial), "item");
  EXPECT_EQ(partial.summaryZh, "Read in part.");
  EXPECT_EQ(partial.actionZh, QString::fromUtf8("报名\n到场签到"));
  EXPECT_EQ(partial.bodyCoverage, "partial");
  EXPECT_FALSE(partial.deadlineAt.has_value());
  EXPECT_EQ(partial.deadlineText, QString::fromUtf8("下周"));
  EXPECT_EQ(partial.attachmentNotes, QStringList{QString::fromUtf8("海报.png：图片未读取")});
  EXPECT_FALSE(partial.hasSourceAttachments);
  EXPECT_EQ(partial.analysisLanguageTag, "en");
  EXPECT_EQ(store_->observation(QStringLiteral("7_43"))->value("classification_pending", false), true);
}

TEST_F(RadarAnalysisTest, AcquireStatusesEntriesAndOutcomes) {
  const Instant now = clock_.now();
  const MailMessageDetail pending = analysedDetail(1, "<practice-report-2026@school.example.edu>", "报告", now);
  mailSource_.setPendingAcquires(1);
  EXPECT_EQ(outcomeKind(pending), "pending");
  EXPECT_EQ(entryStatus(pending), "observed");  // the observe step's entry, nothing recorded over it
  EXPECT_FALSE(store_->observation(QStringLiteral("7_1"))->contains("checked_at"));
  EXPECT_EQ(outcomeKind(pending), "item");  // the next run gets the result

  const MailMessageDetail ignored = analysedDetail(2, "<not-in-results@zota.edu.cn>", "周报", now);
  EXPECT_EQ(outcomeKind(ignored), "skipped");
  EXPECT_EQ(entryStatus(ignored), "not_selected");
  const std::size_t before = acquires();
  clock_.advance(200s);
  EXPECT_EQ(outcomeKind(ignored), "skipped");  // recently not selected: no new acquire
  EXPECT_EQ(acquires(), before);
  EXPECT_EQ(outcomeKind(ignored, true), "skipped");  // the user added it: ask again
  EXPECT_EQ(acquires(), before + 1);
  clock_.advance(301s);
  EXPECT_EQ(outcomeKind(ignored), "skipped");
  EXPECT_EQ(acquires(), before + 2);

  const MailMessageDetail secret = analysedDetail(3, "<code@zota.edu.cn>", "验证码：482913", now);
  for (const bool manual : {false, true}) {
    EXPECT_EQ(outcomeKind(secret, manual), "skipped");
    EXPECT_EQ(entryStatus(secret), "blocked_secret");
  }
  EXPECT_EQ(acquires(), before + 2);

  // A mail blocked under an older consent epoch is observed again; this time nothing in it is secret.
  const MailMessageDetail reopened = analysedDetail(10, "<practice-report-2026@school.example.edu>", "报告", now);
  store_->insertObservation(QStringLiteral("7_10"), Json{{"epoch", 0}, {"status", "blocked_secret"}});
  const std::size_t preflights = mailSource_.requestsTo(QStringLiteral("preflight")).size();
  EXPECT_EQ(outcomeKind(reopened), "item");
  EXPECT_EQ(mailSource_.requestsTo(QStringLiteral("preflight")).size(), preflights + 1);
  EXPECT_EQ(entryStatus(reopened), "ready");

  // Shape errors are raised after the answer was recorded.
  radarLanguage_ = QStringLiteral("en");
  const MailMessageDetail zhOnly = analysedDetail(4, "<summary-zh-only@zota.edu.cn>", "通知", now);
  EXPECT_EQ(outcomeKind(zhOnly), "Invalid radar analysis result");  // a type error, no mail-source code
  EXPECT_EQ(entryStatus(zhOnly), "ready");
  radarLanguage_ = QStringLiteral("zh-Hans");
  const MailMessageDetail unknownPriority = analysedDetail(5, "<unknown-priority@zota.edu.cn>", "通知", now);
  EXPECT_NE(outcomeKind(unknownPriority).indexOf(QStringLiteral("critical")), -1);
  EXPECT_EQ(entryStatus(unknownPriority), "ready");

  // The mail source's own refusals and a detail without identity.
  mailSource_.queueFault(QStringLiteral("acquire"), FakeMailSource::Fault::quotaExceeded);
  EXPECT_EQ(outcomeKind(analysedDetail(6, "<practice-report-2026@school.example.edu>", "报告", now)), "code:quota_exceeded");
  MailMessageDetail noDate = analysedDetail(8, "<x@zota.edu.cn>", "x", now);
  noDate.date.reset();
  EXPECT_EQ(outcomeKind(noDate), QString::fromUtf8("邮件身份或时间无效。"));
  mailSource_.policy()["consent"]["approved"] = false;
  runTask(store_->refreshMailSourcePolicy(bob()));
  EXPECT_EQ(outcomeKind(analysedDetail(9, "<x@zota.edu.cn>", "x", now)), "code:mail_source_device_approval_required");
}

// Every family of secret the test knows, in the subject, the plain body or only in an HTML link target:
// nothing of such a mail reaches the mail source, not even its headers; an ordinary mail full of near
// misses is uploaded whole.
TEST_F(RadarAnalysisTest, NoSecretOfAnyFamilyLeavesTheDevice) {
  const Instant now = clock_.now();
  const struct {
    const char* subject;
    const char* body;
    const char* html;   // null: a plain mail
    const char* secret;  // what must appear in no request
  } secrets[] = {
      {"统一身份认证", "您的验证码是 482913，10分钟内有效。", nullptr, "482913"},
      {"动态码 ５５８２１７", "请勿告诉他人。", nullptr, "５５８２１７"},
      {"账号开通", "您的初始密码为：Zota@2026，请尽快修改。", nullptr, "Zota@2026"},
      {"Account", "Password: Sp9ring!x", nullptr, "Sp9ring!x"},
      {"Sign-in", "Your OTP is 118822.", nullptr, "118822"},
      {"API", "Authorization: Bearer 9f8e7d6c5b4a3f2e1d0c", nullptr, "9f8e7d6c5b4a3f2e1d0c"},
      {"网盘", "资料见 https://pan.example.cn/s/1AbCd?pwd=k7q2", nullptr, "k7q2"},
      {"登录提醒", "点击下方按钮登录。", "<a href=\"https://sso.zota.edu.cn/login?ticket=ST-28391-abcDEF\">登录</a>",
       "ST-28391-abcDEF"},
      {"激活账号", "点击下方按钮激活。", "<p><a href=\"https://id.zota.edu.cn/activate?code=A1B2C3D4E5\">激活</a></p>",
       "A1B2C3D4E5"},
  };
  runTask(store_->refreshMailSourcePolicy(bob()));  // the one request a first analysis makes of its own
  qint64 uid = 100;
  for (const auto& c : secrets) {
    MailMessageDetail detail = analysedDetail(++uid, "<practice-report-2026@school.example.edu>", c.subject, now);
    detail.body = QString::fromUtf8(c.body);
    if (c.html) detail.htmlBody = QString::fromUtf8(c.html);
    const std::size_t before = mailSource_.requests().size();
    EXPECT_EQ(outcomeKind(detail), "skipped") << c.secret;
    EXPECT_EQ(entryStatus(detail), "blocked_secret") << c.secret;
    EXPECT_EQ(mailSource_.requests().size(), before) << c.secret;  // no preflight, upload or acquire
  }
  const std::string ordinary = "请于第3周周五前到 A301 教室提交 COMP3003 作业，截止 2026-09-30 18:00。"
                               "忘记密码请访问 https://id.zota.edu.cn/reset-password";
  MailMessageDetail plain = analysedDetail(++uid, "<practice-report-2026@school.example.edu>", "第3周作业", now);
  plain.body = QString::fromStdString(ordinary);
  EXPECT_EQ(outcomeKind(plain), "item");
  const auto uploads = mailSource_.requestsTo(QStringLiteral("observations"));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].body["body"], ordinary);

  for (const auto& request : mailSource_.requests()) {
    const std::string sent = request.body.dump();
    for (const auto& c : secrets) EXPECT_EQ(sent.find(c.secret), std::string::npos) << c.secret << " in " << sent;
  }
}

TEST_F(RadarAnalysisTest, CandidatesThatNeedAnAnalysis) {
  mailSource_.policy()["version"] = 3;
  runTask(store_->refreshMailSourcePolicy(bob()));
  const Instant now = clock_.now();
  auto candidate = [&](qint64 uid) {
    MailMessageSummary row;
    row.uid = uid;
    row.uidValidity = 7;
    row.date = now;
    return row;
  };
  auto item = [&](qint64 uid, bool pending, const char* language, MailRadarMembership membership) {
    MailRadarItem radarItem;
    radarItem.key = mailItemKey(MailFolder::inbox, 7, uid);
    radarItem.analysisPending = pending;
    radarItem.analysisLanguageTag = QString::fromLatin1(language);
    radarItem.membership = membership;
    return radarItem;
  };
  auto observed = [&](qint64 uid, int version, bool pendingFlag, std::optional<Instant> checkedAt) {
    Json entry{{"epoch", 1}, {"status", "ready"}, {"policy_version", version}, {"analysis_pending", pendingFlag}};
    if (checkedAt) entry["checked_at"] = utf8Of(formatIsoInstantMilliseconds(*checkedAt));
    store_->insertObservation(mailItemKey(MailFolder::inbox, 7, uid), entry);
  };
  QHash<QString, MailRadarItem> items;
  for (const MailRadarItem& radarItem :
       {item(1, false, "zh-Hans", MailRadarMembership::automatic), item(2, false, "zh-Hans", MailRadarMembership::excluded),
        item(3, true, "zh-Hans", MailRadarMembership::automatic), item(4, false, "en", MailRadarMembership::included),
        item(5, false, "zh-Hans", MailRadarMembership::automatic), item(6, false, "zh-Hans", MailRadarMembership::automatic),
        item(7, false, "zh-Hans", MailRadarMembership::automatic), item(8, false, "zh-Hans", MailRadarMembership::automatic)}) {
    items.insert(radarItem.key, radarItem);
  }
  observed(1, 3, false, now);
  observed(2, 2, true, std::nullopt);   // excluded wins over any observation
  observed(5, 2, false, now);           // analysed under an older policy
  observed(6, 3, true, now - 200s);     // pending, checked recently
  observed(7, 3, true, now - 400s);     // pending, checked long ago
  observed(8, 3, true, std::nullopt);   // pending, never checked

  const struct {
    qint64 uid;
    bool selected;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {5, true}, {6, false}, {7, true}, {8, true}, {99, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(needsRadarAnalysis(candidate(c.uid), items, u"zh-Hans", *store_, now), c.selected) << c.uid;
  }
  MailMessageSummary withoutValidity = candidate(99);
  withoutValidity.uidValidity.reset();
  EXPECT_FALSE(needsRadarAnalysis(withoutValidity, items, u"zh-Hans", *store_, now));
  // Switching the app to English selects what was analysed in Chinese, and the other way round.
  EXPECT_TRUE(needsRadarAnalysis(candidate(1), items, u"en", *store_, now));
  EXPECT_FALSE(needsRadarAnalysis(candidate(4), items, u"en", *store_, now));
  // A new policy version asks for every observed item again.
  mailSource_.policy()["version"] = 4;
  runTask(store_->refreshMailSourcePolicy(bob()));
  EXPECT_TRUE(needsRadarAnalysis(candidate(1), items, u"zh-Hans", *store_, now));
}

TEST(RadarCandidateOrderTest, NewestFirstThenRankThenUid) {
  const Instant day = parseIsoInstant(u"2026-09-10T02:00:00Z");
  auto row = [&](qint64 uid, std::optional<Instant> date, const char* subject, bool attachments) {
    MailMessageSummary summary;
    summary.uid = uid;
    summary.date = date;
    summary.subject = QString::fromUtf8(subject);
    summary.hasAttachments = attachments;
    return summary;
  };
  QList<MailMessageSummary> rows{row(1, day, "通知", true),          row(2, day, "通知", false),
                                 row(3, day, "Recall: 通知", true),  row(4, day - 1h, "通知", false),
                                 row(5, std::nullopt, "无日期", false), row(6, day, "通知", false),
                                 row(7, day + 1h, "通知", true)};
  std::sort(rows.begin(), rows.end(),
            [](const MailMessageSummary& a, const MailMessageSummary& b) { return compareRadarCandidates(a, b) < 0; });
  QList<qint64> order;
  for (const MailMessageSummary& summary : rows) order.append(summary.uid);
  EXPECT_EQ(order, (QList<qint64>{7, 3, 6, 2, 1, 4, 5}));
  EXPECT_EQ(candidateRank(row(3, day, "Recall: 通知", true)), 0);
  EXPECT_EQ(candidateRank(row(1, day, "通知", false)), 1);
  EXPECT_EQ(candidateRank(row(1, day, "通知", true)), 2);
  EXPECT_EQ(compareRadarCandidates(row(2, day, "a", false), row(2, day, "b", false)), 0);
}

}  // namespace
}  // namespace zota
