#include "app/mail/radar/mail_radar_controller.h"

#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/iso_time.h"
#include "app/base/transport_errors.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "testing/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QTimer>

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

class MailRadarControllerTest : public RadarControllerFixture {
 protected:
  std::vector<qint64> uidsOf(const QList<MailMessageSummary>& mails) const {
    std::vector<qint64> uids;
    for (const MailMessageSummary& mail : mails) uids.push_back(mail.uid);
    return uids;
  }
  const MailRadarItem* itemOf(const MailRadarController& controller, qint64 uid) const {
    for (const MailRadarItem& item : controller.items()) {
      if (item.uid == uid) return &item;
    }
    return nullptr;
  }
};

TEST_F(MailRadarControllerTest, ThreeMailsTwoWorkersEveryResultSavedAndSynced) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(3, 1), inboxMail(2, 2), inboxMail(1, 3)};
  auto controller = makeController();
  runTask(controller->forceRadarRefresh());

  EXPECT_EQ(mail_->maxRunning, 2);
  EXPECT_EQ(mail_->order, (std::vector<qint64>{3, 2, 1}));
  EXPECT_EQ(controller->startedCount(), 3);
  EXPECT_EQ(controller->finishedCount(), 3);
  EXPECT_EQ(controller->failedCount(), 0);
  EXPECT_FALSE(controller->isRefreshRunning());
  EXPECT_TRUE(controller->inProgress().isEmpty());
  ASSERT_EQ(controller->items().size(), 3);
  for (const MailRadarItem& item : controller->items()) EXPECT_FALSE(item.analysisPending) << item.key.toStdString();
  EXPECT_EQ(keysOf(snapshotItems()), (QStringList{"7_1", "7_2", "7_3"}));

  // The sealed record holds them for the next start, before any network answer.
  radarSync_.setOffline(true);
  auto restarted = makeController();
  EXPECT_EQ(keysOf(restarted->items()), (QStringList{"7_1", "7_2", "7_3"}));
  ASSERT_TRUE(restarted->statusText().has_value());
  EXPECT_TRUE(restarted->statusText()->startsWith(QStringLiteral("暂时无法同步其他设备的雷达结果：")));
}

TEST_F(MailRadarControllerTest, SecondRunAnalysesNothingAlreadyAnalysed) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(2, 1), inboxMail(1, 2)};
  auto controller = makeController();
  runTask(controller->forceRadarRefresh());
  ASSERT_EQ(mail_->order.size(), 2u);
  const auto patchesBefore = radarSync_.requestsOf(campus::FakeRadarSync::Target::snapshot, "PATCH").size();
  runTask(controller->forceRadarRefresh());
  EXPECT_EQ(mail_->order.size(), 2u);
  const auto patches = radarSync_.requestsOf(campus::FakeRadarSync::Target::snapshot, "PATCH");
  for (auto i = patchesBefore; i < patches.size(); ++i) EXPECT_TRUE(patches[i].body["items"].empty()) << patches[i].body.dump();
}

TEST_F(MailRadarControllerTest, SecondRoundOnlyForFailuresWorthRepeating) {
  struct Case {
    const char* name;
    std::function<std::exception_ptr()> failure;
    int attempts;
    bool paused;
    const char16_t* status;
  };
  const std::vector<Case> cases = {
      {"network", [] { return std::make_exception_ptr(NetworkError(QStringLiteral("连接中断"))); }, 2, true,
       u"连接中断"},
      {"stale", [] { return std::make_exception_ptr(AssistantRequestStaleException()); }, 1, false, u"本次Kiwo请求已失效。"},
      {"disabled", [] { return std::make_exception_ptr(AssistantDisabledException()); }, 1, false,
       u"请先阅读说明并启用Kiwo。"},
      {"quota", [] { return std::make_exception_ptr(AssistantQuotaExceededException()); }, 1, false, u"本月Kiwo额度已用完。"},
      {"time-out", nullptr, 1, false, u"单封邮件分析超过安全时限，已释放该分析位置；刷新后会自动重试。"},
  };
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(1, 1)};
  for (const Case& c : cases) {
    sleeper_.pauses.clear();
    auto controller = makeController();
    auto release = std::make_shared<detail::AsyncLatch>();
    mail_->analysis = [&, release](MailMessageSummary, int) -> QCoro::Task<MailRadarAnalysisOutcome> {
      if (!c.failure) {
        QTimer::singleShot(0, [this] { sleeper_.fireLimits(); });
        co_await release->wait();  // never answers within the limit
      } else {
        std::rethrow_exception(c.failure());
      }
      co_return MailRadarAnalysisSkipped{};
    };
    runTask(controller->forceRadarRefresh());
    EXPECT_EQ(mail_->attempts[1], c.attempts) << c.name;
    EXPECT_EQ(controller->failedCount(), 1) << c.name;
    EXPECT_EQ(controller->finishedCount(), 1) << c.name;
    EXPECT_EQ(controller->statusText(), QString::fromUtf16(c.status)) << c.name;
    EXPECT_EQ(sleeper_.pauses.size(), c.paused ? 1u : 0u) << c.name;
    if (c.paused) EXPECT_EQ(sleeper_.pauses.front(), kRadarRetryPause) << c.name;
    // The failed mail keeps its pending item, so the next run selects it again.
    ASSERT_NE(itemOf(*controller, 1), nullptr) << c.name;
    EXPECT_TRUE(itemOf(*controller, 1)->analysisPending) << c.name;
    release->open();
    controller->dispose();
    mail_->attempts.clear();
  }
}

// A result of the wrong shape from the real mail source: one acquire, no second round, and the status
// names the type error rather than a mail-source code.
TEST_F(MailRadarControllerTest, AMalformedResultIsAskedForOnce) {
  storeSettings(true, true, 30);
  radarLanguage_ = QStringLiteral("en");  // the stored result has a simplified-Chinese summary only
  inbox_ = {inboxMail(1, 1)};
  auto controller = makeController();
  ImapMailService unused;  // the mail has no attachment to read
  MailSourceStore& store = controller->mailSourceStore();
  mail_->analysis = [&](MailMessageSummary mail, int) -> QCoro::Task<MailRadarAnalysisOutcome> {
    MailMessageDetail detail;
    detail.uid = mail.uid;
    detail.uidValidity = mail.uidValidity;
    detail.folder = mail.folder;
    detail.subject = mail.subject;
    detail.sender = mail.sender;
    detail.date = mail.date;
    detail.body = QStringLiteral("正文。");
    detail.messageId = QStringLiteral("<summary-zh-only@zota.edu.cn>");
    QCoro::Task<MailRadarAnalysisOutcome> acquiring =
        acquireRadarAnalysis(store, bob(), controller->credentials(), mail, detail, unused, {}, false);
    MailRadarAnalysisOutcome outcome = co_await std::move(acquiring);
    co_return outcome;
  };
  runTask(controller->forceRadarRefresh());
  EXPECT_EQ(mail_->attempts[1], 1);
  EXPECT_EQ(mailSource_.requestsTo(QStringLiteral("acquire")).size(), 1u);
  EXPECT_TRUE(sleeper_.pauses.empty());  // no second round
  EXPECT_EQ(controller->failedCount(), 1);
  EXPECT_EQ(controller->statusText(), QStringLiteral("Invalid radar analysis result"));
  EXPECT_NE(controller->statusText(), MailSourceException(QStringLiteral("analysis_schema_invalid")).text());
}

// A saved list that does not open stays byte for byte: the load fails with the record's text, and neither
// a run nor a change of the list writes over it afterwards.
TEST_F(MailRadarControllerTest, ASavedListThatDoesNotOpenIsNeverSavedOver) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(2, 1), inboxMail(1, 2)};
  auto first = makeController();
  runTask(first->forceRadarRefresh());
  ASSERT_EQ(first->items().size(), 2);
  first->dispose();
  const QString path = records_->recordPath(accountRecordFileName(bob(), QString::fromLatin1(kRadarItemsRecord)));
  const QByteArray sealed = fileContents(path);
  ASSERT_FALSE(sealed.isEmpty());
  QByteArray flipped = sealed;
  flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 0x01);

  inbox_ = {inboxMail(3, 0), inboxMail(2, 1), inboxMail(1, 2)};  // a new mail a run would add
  const auto expectUntouched = [&](const char* why, AccountSyncReadError error, const std::function<void()>& check) {
    const QString text = AccountSyncReadException::userText(error);
    auto controller = makeController();
    EXPECT_FALSE(controller->isLoading()) << why;
    EXPECT_EQ(controller->statusText(), text) << why;
    EXPECT_TRUE(controller->items().isEmpty()) << why;
    runTask(controller->forceRadarRefresh());
    EXPECT_EQ(controller->statusText(), text) << why;
    EXPECT_TRUE(mail_->order.empty()) << why;
    EXPECT_EQ(sourceOutcome(controller->setRadarMembership({inboxMail(3, 0)}, MailRadarMembership::included)), text)
        << why;
    check();
    controller->dispose();
  };
  const struct {
    const char* why;
    QByteArray bytes;
    AccountSyncReadError error;
  } cases[] = {
      {"authentication fails", flipped, AccountSyncReadError::authentication},
      {"too short to be sealed", sealed.first(20), AccountSyncReadError::invalidRecord},
  };
  for (const auto& c : cases) {
    writeTestFile(path, c.bytes);
    expectUntouched(c.why, c.error, [&] { EXPECT_EQ(fileContents(path), c.bytes) << c.why; });
  }
  // A folder in place of the file: the file system refuses the read.
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(path));
  expectUntouched("unreadable file", AccountSyncReadError::unavailable, [&] { EXPECT_TRUE(QFileInfo(path).isDir()); });

  // The record restored, the list is there again.
  ASSERT_TRUE(QDir(path).removeRecursively());
  writeTestFile(path, sealed);
  auto restored = makeController();
  EXPECT_FALSE(restored->statusText());
  EXPECT_EQ(keysOf(restored->items()), (QStringList{"7_1", "7_2"}));
}

TEST_F(MailRadarControllerTest, RequestsDuringARunAskForOneMoreRun) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(1, 1)};
  auto controller = makeController();
  std::vector<QCoro::Task<void>> during;
  mail_->onObserve = [&] {
    if (mail_->passes == 1) {
      for (int i = 0; i < 3; ++i) during.push_back(controller->refreshRadarIfDue());
    }
  };
  runTask(controller->forceRadarRefresh());
  for (QCoro::Task<void>& waiting : during) runTask(std::move(waiting));
  EXPECT_EQ(mail_->passes, 2);
  EXPECT_FALSE(controller->runAgainRequested());
}

TEST_F(MailRadarControllerTest, MailSourceCodesThatLetTheRunContinue) {
  struct Case {
    const char* code;
    bool continues;
  };
  const std::vector<Case> cases = {{"provider_unavailable", true}, {"platform_budget_exceeded", true},
                                   {"provider_http_429", true},    {"provider_http_403", true},
                                   {"invalid_request", true},      {"provider_not_configured", false}};
  storeSettings(true, true, 30);
  qint64 uid = 10;
  for (const Case& c : cases) {
    // A new mail for every case: the earlier ones are analysed already.
    inbox_ = {inboxMail(++uid, 1)};
    auto controller = makeController();
    mail_->observeFailures = {QString::fromLatin1(c.code)};
    runTask(controller->forceRadarRefresh());
    EXPECT_EQ(controller->statusText(), MailSourceException(QString::fromLatin1(c.code)).text()) << c.code;
    EXPECT_EQ(mail_->order, c.continues ? std::vector<qint64>{uid} : std::vector<qint64>{}) << c.code;
    controller->dispose();
  }
}

TEST_F(MailRadarControllerTest, MergeKeepsTheUsersFieldsAndOnlyRechecksReplaceAFinishedItem) {
  storeSettings(true, true, 30);
  auto controller = makeController();
  const MailMessageSummary mail = inboxMail(1, 1);
  MailRadarItem first = std::get<MailRadarItem>(runTask(ScriptedRadarMail::analysed(mail)));
  runTask(controller->mergeRadarResult(first));
  ASSERT_EQ(controller->items().size(), 1);
  EXPECT_TRUE(controller->items().front().isUnread);

  // The user corrects the category and completes the item.
  MailRadarItemChanges user;
  user.category = MailRadarCategory::event;
  user.userCorrectedCategory = true;
  user.completed = true;
  user.taskStatus = MailRadarTaskStatus::completed;
  const MailRadarItem corrected = radarItemCopyWith(controller->items().front(), user);
  runTask(controller->runRadarExclusive([&]() -> QCoro::Task<void> {
    QCoro::Task<void> saving = controller->storeRadarItems({corrected});
    co_await std::move(saving);
  }));

  MailRadarItem again = first;
  again.summaryZh = QStringLiteral("重新分析");
  runTask(controller->mergeRadarResult(again));
  EXPECT_EQ(controller->items().front().summaryZh, first.summaryZh) << "same language and contract: kept";

  runTask(controller->mergeRadarResult(again, true));
  const MailRadarItem& merged = controller->items().front();
  EXPECT_EQ(merged.summaryZh, QStringLiteral("重新分析")) << "a recheck replaces";
  EXPECT_EQ(merged.category, MailRadarCategory::event);
  EXPECT_TRUE(merged.userCorrectedCategory);
  EXPECT_TRUE(merged.completed);
  EXPECT_EQ(merged.taskStatus, MailRadarTaskStatus::completed);
}

TEST_F(MailRadarControllerTest, RuleCategoryAppliesToNewResults) {
  runTask(preferences_->setText(radarRulesPreferenceKey(bob()),
                                QStringLiteral(R"([{"sender":"office@school.example","category":"notice","enabled":true}])")));
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(1, 1)};
  auto controller = makeController();
  runTask(controller->forceRadarRefresh());
  ASSERT_NE(itemOf(*controller, 1), nullptr);
  EXPECT_EQ(itemOf(*controller, 1)->category, MailRadarCategory::notice);
  EXPECT_FALSE(itemOf(*controller, 1)->userCorrectedCategory);
}

TEST_F(MailRadarControllerTest, CandidatesOneKeyPerMail) {
  storeSettings(true, true, 7);
  // Page 1: 50 mails, the last 10 older than 7 days; page 2 only old mail; page 3 is never read.
  for (int i = 0; i < 150; ++i) inbox_.append(inboxMail(1000 - i, i < 40 ? 1 : 20));
  auto controller = makeController();
  MailMessageSummary included = inboxMail(1000, 1);  // also listed on page 1
  MailMessageSummary elsewhere = inboxMail(5, 20);
  elsewhere.folder = MailFolder::sent;
  runTask(controller->setRadarMembership({included, elsewhere}, MailRadarMembership::included));
  MailMessageSummary excluded = inboxMail(999, 0);
  runTask(controller->setRadarMembership({excluded}, MailRadarMembership::excluded));
  runTask(controller->refreshRadarIfDue());  // the run the inclusion started
  mail_->pagesLoaded.clear();

  const QList<MailMessageSummary> candidates = runTask(controller->collectRadarCandidates(controller->generation()));
  EXPECT_EQ(mail_->pagesLoaded, (std::vector<qint64>{1, 2}));
  EXPECT_EQ(candidates.size(), 40);  // 40 recent rows, one of them included too, one excluded, one elsewhere
  QSet<QString> keys;
  for (const MailMessageSummary& mail : candidates) keys.insert(radarCandidateKey(mail));
  EXPECT_EQ(keys.size(), candidates.size());
  EXPECT_TRUE(keys.contains(radarCandidateKey(elsewhere)));
  EXPECT_FALSE(keys.contains(radarCandidateKey(excluded)));
  for (qsizetype i = 1; i < candidates.size(); ++i) EXPECT_GE(*candidates[i - 1].date, *candidates[i].date);
}

TEST_F(MailRadarControllerTest, MembershipRules) {
  struct Case {
    const char* name;
    bool consent;
    bool enabled;
    int daysAgo;
    bool withValidity;
    MailRadarMembership membership;
    const char16_t* error;  // null: allowed
  };
  const std::vector<Case> cases = {
      {"include recent", true, true, 3, true, MailRadarMembership::included, nullptr},
      {"include old", true, true, 61, true, MailRadarMembership::included, u"只能加入近60天且身份有效的邮件。"},
      {"include without identity", true, true, 3, false, MailRadarMembership::included, u"只能加入近60天且身份有效的邮件。"},
      {"include while off", true, false, 3, true, MailRadarMembership::included, u"请先选择邮件雷达的分析天数。"},
      {"include without consent", false, false, 3, true, MailRadarMembership::included, u"请先选择邮件雷达的分析天数。"},
      {"exclude while off", true, false, 3, true, MailRadarMembership::excluded, nullptr},
  };
  for (const Case& c : cases) {
    storeSettings(c.consent, c.enabled, 30);
    auto controller = makeController();
    MailMessageSummary mail = inboxMail(1, c.daysAgo);
    if (!c.withValidity) mail.uidValidity.reset();
    QString error;
    try {
      runTask(controller->setRadarMembership({mail}, c.membership));
    } catch (const FormatError& failure) {
      error = failure.text();
    }
    EXPECT_EQ(error, c.error ? QString::fromUtf16(c.error) : QString()) << c.name;
    if (!c.error) {
      const MailRadarItem* item = itemOf(*controller, 1);
      ASSERT_NE(item, nullptr) << c.name;
      EXPECT_EQ(item->membership, c.membership) << c.name;
      EXPECT_EQ(item->userFieldTimes.size(), 6) << c.name;
      EXPECT_EQ(radarTextMapValue(item->userFieldTimes, u"membership"), formatIsoInstantMilliseconds(clock_.now())) << c.name;
    }
    controller->dispose();
  }
}

TEST_F(MailRadarControllerTest, SeenStateRefreshLeavesAUserChangeMadeMeanwhile) {
  storeSettings(true, true, 30);
  auto controller = makeController();
  const MailMessageSummary a = inboxMail(1, 1);
  const MailMessageSummary b = inboxMail(2, 1);
  runTask(controller->mergeRadarResult(std::get<MailRadarItem>(runTask(ScriptedRadarMail::analysed(a)))));
  runTask(controller->mergeRadarResult(std::get<MailRadarItem>(runTask(ScriptedRadarMail::analysed(b)))));
  mail_->seenAnswer = {{MailMessageKey{MailFolder::inbox, 1, 7}, true}, {MailMessageKey{MailFolder::inbox, 2, 7}, true}};
  std::optional<QCoro::Task<void>> userChange;
  // The user marks mail 2 unread again on the server while the refresh asks: seen false, stamped now.
  mail_->onSeenStates = [&] {
    clock_.advance(std::chrono::seconds(5));
    userChange.emplace(controller->setRadarItemsSeen({b}, false));
  };
  runTask(controller->refreshRadarSeenStates());
  runTask(std::move(*userChange));
  EXPECT_EQ(mail_->askedSeen.size(), 2);
  EXPECT_TRUE(itemOf(*controller, 1)->originalIsSeen);
  EXPECT_FALSE(itemOf(*controller, 2)->originalIsSeen);
}

TEST_F(MailRadarControllerTest, LookbackCorrectedEvenWhenTheWriteBackFails) {
  // Ranges older versions kept on the device; the back end is out of reach, so the device copy counts
  // and the write-back fails: the radar loads with the corrected range all the same.
  const std::vector<std::pair<int, int>> cases = {{45, 30}, {90, 60}, {7, 7}, {3, 30}};
  for (const auto& [stored, loaded] : cases) {
    storeSettings(true, true, stored);
    radarSync_.setOffline(true);
    auto controller = makeController();
    EXPECT_FALSE(controller->isLoading()) << stored;
    EXPECT_EQ(controller->lookbackDays(), loaded) << stored;
    controller->dispose();
    radarSync_.setOffline(false);
  }
}

TEST_F(MailRadarControllerTest, SnapshotRefusals) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(1, 1)};
  {
    auto controller = makeController();
    radarSync_.setRefusal(campus::FakeRadarSync::Target::snapshot, 403);
    runTask(controller->forceRadarRefresh());
    EXPECT_EQ(unavailableCalls_, 1);
    EXPECT_TRUE(controller->isPaused());
    EXPECT_FALSE(controller->statusText().has_value());
    EXPECT_TRUE(mail_->order.empty());
    controller->dispose();
  }
  {
    radarSync_.setRefusal(campus::FakeRadarSync::Target::snapshot, 0);
    auto controller = makeController();
    radarSync_.setRefusal(campus::FakeRadarSync::Target::snapshot, 412);
    // The settings cannot be confirmed: the radar stays off until they are.
    radarSync_.setRefusal(campus::FakeRadarSync::Target::setting, 503);
    const quint64 before = controller->generation();
    runTask(controller->forceRadarRefresh());
    EXPECT_TRUE(controller->consentRenewalPending());
    EXPECT_FALSE(controller->radarEnabled());
    EXPECT_FALSE(controller->isRefreshRunning());
    EXPECT_GT(controller->generation(), before);
    EXPECT_TRUE(mail_->order.empty());
    radarSync_.setRefusal(campus::FakeRadarSync::Target::setting, 0);
    runTask(controller->reloadRadarRulesAndSettings());
    EXPECT_FALSE(controller->consentRenewalPending());
    EXPECT_TRUE(controller->radarEnabled());
  }
}

TEST_F(MailRadarControllerTest, DisposeDuringARunDropsTheResultsAndFallsSilent) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(3, 1), inboxMail(2, 2), inboxMail(1, 3)};
  auto controller = makeController();
  std::weak_ptr<MailRadarController> watched = controller;
  int atDispose = 0;
  mail_->analysis = [&](MailMessageSummary mail, int) -> QCoro::Task<MailRadarAnalysisOutcome> {
    if (mail.uid == 3) {
      controller->dispose();
      atDispose = notifications_;
    }
    QCoro::Task<MailRadarAnalysisOutcome> answering = ScriptedRadarMail::analysed(mail);
    co_return co_await std::move(answering);
  };
  QCoro::Task<void> running = controller->forceRadarRefresh();
  runTask(std::move(running));
  EXPECT_EQ(notifications_, atDispose);
  EXPECT_EQ(mail_->order.size(), 2u) << "the third mail is never taken";
  for (const MailRadarItem& item : controller->items()) EXPECT_TRUE(item.analysisPending);
  controller.reset();
  EXPECT_TRUE(watched.expired());
}

TEST_F(MailRadarControllerTest, SwitchingOffAndConsentedRange) {
  storeSettings(true, true, 30);
  auto controller = makeController();
  runTask(controller->disableRadar());
  EXPECT_FALSE(controller->radarEnabled());
  EXPECT_TRUE(controller->consent());
  runTask(controller->forceRadarRefresh());
  EXPECT_EQ(mail_->passes, 0) << "no run while switched off";

  // The back end took the new consent and range with the consent call.
  const qint64 version = remoteSettingsVersion() + 1;
  radarSync_.setting(bob()) =
      campus::FakeRadarSync::Setting{version, campus::FakeRadarSync::settingValue(true, 60, QString::fromLatin1(kRadarConsentVersion))};
  const quint64 before = controller->generation();
  runTask(controller->applyConsentedRange(60, version));
  EXPECT_GT(controller->generation(), before);
  EXPECT_TRUE(controller->radarEnabled());
  EXPECT_EQ(controller->lookbackDays(), 60);
}

}  // namespace
}  // namespace zota::testing
