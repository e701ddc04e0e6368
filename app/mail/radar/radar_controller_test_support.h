// The radar controller tests' common ground: a scripted mail box and mail source in place of the IMAP
// connection (the analysis of one mail answers what the test scripts, after a real turn of the event
// loop, so two analyses overlap), a sleeper whose 90 s limits fire only when the test says so, and a
// controller of bob over the fake back end on loopback.
#pragma once

#include "app/mail/access/mail_folder.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/radar/mail_radar_host.h"
#include "app/mail/radar/radar_sync_test_support.h"
#include "app/settings/account_habit_store.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace zota::testing {

class ScriptedRadarMail final : public RadarMailWork {
 public:
  using Analysis = std::function<QCoro::Task<MailRadarAnalysisOutcome>(MailMessageSummary mail, int attempt)>;

  QCoro::Task<MailPage> loadInboxPage(MailCredentials, std::optional<qint64> uidValidity, qint64 page) override {
    pagesLoaded.push_back(page);
    MailPage listed;
    listed.uidValidity = validity;
    listed.totalCount = inbox.size();
    listed.page = page;
    listed.pageSize = kRadarInboxPageSize;
    if (page > 1 && uidValidity != validity) throw StateError(QStringLiteral("page without validity"));
    listed.summaries = inbox.mid((page - 1) * kRadarInboxPageSize, kRadarInboxPageSize);
    co_return listed;
  }
  QCoro::Task<void> observeInbox(MailCredentials, AssistantValidityCheck) override {
    ++passes;
    if (onObserve) onObserve();
    if (store) {
      // As the real pass does first.
      QCoro::Task<Json> reading = store->refreshMailSourcePolicy(account);
      co_await std::move(reading);
    }
    if (!observeFailures.empty()) {
      const QString code = observeFailures.front();
      observeFailures.erase(observeFailures.begin());
      throw MailSourceException(code);
    }
    co_return;
  }
  QCoro::Task<MailRadarAnalysisOutcome> analyzeMail(MailCredentials, MailMessageSummary mail, bool manual,
                                                    AssistantValidityCheck isCurrent) override {
    const int attempt = ++attempts[mail.uid];
    manualFlags[mail.uid] = manual;
    ++running;
    maxRunning = std::max(maxRunning, running);
    order.push_back(mail.uid);
    std::exception_ptr failure;
    std::optional<MailRadarAnalysisOutcome> outcome;
    try {
      QCoro::Task<void> turning = systemSleeper().sleepFor(std::chrono::milliseconds(2));
      co_await std::move(turning);
      QCoro::Task<MailRadarAnalysisOutcome> answering = analysis ? analysis(mail, attempt) : analysed(mail);
      outcome.emplace(co_await std::move(answering));
    } catch (...) {
      failure = std::current_exception();
    }
    --running;
    lastCheck = std::move(isCurrent);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*outcome);
  }
  QCoro::Task<QMap<MailMessageKey, bool>> seenStates(MailCredentials, QList<MailMessageKey> keys) override {
    askedSeen = keys;
    if (onSeenStates) onSeenStates();
    co_return QMap<MailMessageKey, bool>(seenAnswer);  // a copy: co_return moves from an lvalue
  }

  // The result the fake mail source gives for a mail: analysed, in simplified Chinese, this contract.
  static QCoro::Task<MailRadarAnalysisOutcome> analysed(MailMessageSummary mail) {
    MailRadarItem item;
    item.key = radarCandidateKey(mail);
    item.uid = mail.uid;
    item.mailboxUidValidity = mail.uidValidity.value_or(0);
    item.sourceFolder = mail.folder;
    item.subject = mail.subject;
    item.sender = mail.sender;
    item.receivedAt = mail.date.value_or(Instant{});
    item.analyzedAt = mail.date.value_or(Instant{}) + std::chrono::hours(1);
    item.summaryZh = QStringLiteral("分析 ") + mail.subject;
    item.category = MailRadarCategory::action;
    item.analysisLanguageTag = QStringLiteral("zh-Hans");
    item.analysisContractVersion = QString::fromLatin1(kRadarAnalysisContractVersion);
    co_return MailRadarAnalysisOutcome(item);
  }

  QList<MailMessageSummary> inbox;
  qint64 validity = 7;
  MailSourceStore* store = nullptr;  // when set, each pass reads the policy
  QString account;
  Analysis analysis;
  std::function<void()> onObserve;
  std::function<void()> onSeenStates;
  std::vector<QString> observeFailures;
  QMap<MailMessageKey, bool> seenAnswer;
  QList<MailMessageKey> askedSeen;
  std::vector<qint64> pagesLoaded;
  std::map<qint64, int> attempts;
  std::map<qint64, bool> manualFlags;
  std::vector<qint64> order;
  AssistantValidityCheck lastCheck;
  int passes = 0;
  int running = 0;
  int maxRunning = 0;
  // Expires with the controller that owns this mail box.
  std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

// The host's view of the session, set by the test; credentials wait on the gate while it is set.
class FakeRadarHostSession final : public RadarHostSession {
 public:
  std::optional<QString> signedInAccount() const override { return account; }
  bool isAccountBound(const QString& name) const override { return bound && account && name == *account; }
  QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() override {
    ++credentialCalls;
    const std::shared_ptr<detail::AsyncLatch> waitFor = gate;
    if (waitFor) co_await waitFor->wait();
    co_return std::optional<MailCredentials>(credentials);  // a copy: co_return moves from an lvalue
  }
  std::optional<QString> mailAccessAccount() const override { return accessAccount; }
  std::optional<MailCredentials> mailAccessCredentials() const override { return credentials; }
  void change() { emit changed(); }

  std::optional<QString> account;
  bool bound = true;
  std::optional<MailCredentials> credentials;
  std::optional<QString> accessAccount;
  std::shared_ptr<detail::AsyncLatch> gate;
  int credentialCalls = 0;
};

// Pauses below the analysis limit pass at once (and are recorded); the limit fires only after fireLimits().
class RadarTestSleeper final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    if (duration < kRadarAnalysisTimeLimit) {
      pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
      co_return;
    }
    auto latch = limit_;
    co_await latch->wait();
  }
  void fireLimits() {
    limit_->open();
    limit_ = std::make_shared<detail::AsyncLatch>();
  }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  std::shared_ptr<detail::AsyncLatch> limit_ = std::make_shared<detail::AsyncLatch>();
};

class RadarControllerFixture : public RadarSyncFixture {
 protected:
  void SetUp() override {
    RadarSyncFixture::SetUp();
    habits_ = std::make_unique<AccountHabitStore>(*records_, *preferences_);
    radarPreferences_ = std::make_unique<MailRadarPreferences>(*client_, *records_, *preferences_);
  }
  // A controller's work keeps it alive and runs on the fixture's client, stores and sleeper: every
  // controller made here is disposed and gone (its scripted mail box with it) before they go.
  void TearDown() override {
    for (const std::weak_ptr<MailRadarController>& made : controllers_) {
      if (const std::shared_ptr<MailRadarController> controller = made.lock()) controller->dispose();
    }
    const auto working = [this] {
      return std::any_of(scriptedMail_.begin(), scriptedMail_.end(), [](const auto& mail) { return !mail.expired(); });
    };
    if (working()) {
      sleeper_.fireLimits();
      EXPECT_TRUE(waitUntil([&] { return !working(); }, std::chrono::seconds(20))) << "a radar controller outlives the test";
    }
    RadarSyncFixture::TearDown();
  }

  // The account's settings afresh, on the device and on the back end.
  void storeSettings(bool consent, bool enabled, int days) {
    radarSync_.setting(bob()).reset();
    radarPreferences_ = std::make_unique<MailRadarPreferences>(*client_, *records_, *preferences_);
    runTask(radarPreferences_->storeRadarSettings(bob(), MailRadarLocalSettings{consent, enabled, days}, 0));
  }
  qint64 remoteSettingsVersion() { return radarSync_.setting(bob()) ? radarSync_.setting(bob())->version : 0; }

  // A controller of bob over the scripted mail; loaded unless told otherwise. records: the sealed record
  // store it reads and writes (the fixture's unless given).
  std::shared_ptr<MailRadarController> makeController(bool load = true, AccountRecordStore* records = nullptr) {
    if (!records) records = records_.get();
    auto store = makeStore(*records);
    runTask(store->refreshMailSourcePolicy(bob()));
    auto work = std::make_unique<ScriptedRadarMail>();
    work->inbox = inbox_;
    mail_ = work.get();
    scriptedMail_.push_back(work->alive);
    MailRadarController::Setup setup;
    setup.account = bob();
    setup.credentials = MailCredentials{QStringLiteral("bob"), bob(), QStringLiteral("secret")};
    setup.client = client_.get();
    setup.store = std::move(store);
    setup.records = records;
    setup.preferences = preferences_.get();
    setup.habits = habits_.get();
    setup.mail = std::move(work);
    setup.markUnavailable = [this] { ++unavailableCalls_; };
    setup.language = [this] { return radarLanguage_; };
    setup.clock = &clock_;
    setup.sleeper = &sleeper_;
    auto controller = MailRadarController::create(std::move(setup));
    controllers_.push_back(controller);
    QObject::connect(controller.get(), &MailRadarController::changed, [this] { ++notifications_; });
    if (load) runTask(controller->loadRadarController());
    return controller;
  }

  MailMessageSummary inboxMail(qint64 uid, int daysAgo, qint64 validity = 7) const {
    MailMessageSummary mail;
    mail.uid = uid;
    mail.subject = QStringLiteral("Mail %1").arg(uid);
    mail.sender = QStringLiteral("Office <office@school.example>");
    mail.date = clock_.now() - std::chrono::days(daysAgo) - std::chrono::minutes(uid);
    mail.uidValidity = validity;
    mail.messageId = QStringLiteral("<m%1@school.example>").arg(uid);
    return mail;
  }

  campus::RadarSyncJson& snapshotItems() { return radarSync_.snapshot(bob()).items; }

  std::unique_ptr<AccountHabitStore> habits_;
  std::unique_ptr<MailRadarPreferences> radarPreferences_;
  QList<MailMessageSummary> inbox_;
  ScriptedRadarMail* mail_ = nullptr;
  RadarTestSleeper sleeper_;
  int unavailableCalls_ = 0;
  int notifications_ = 0;
  std::vector<std::weak_ptr<MailRadarController>> controllers_;
  std::vector<std::weak_ptr<const bool>> scriptedMail_;  // every scripted mail box handed out
};

// A radar host of bob over the fake back end. Without `mail` each controller it makes works on the scripted
// mail box (mail_ is the newest one's) and the host's own inbox watch fails quietly; with it the host and
// its controllers use that connection and the app's own mail work.
class RadarHostFixture : public RadarControllerFixture {
 protected:
  std::unique_ptr<MailRadarHost> makeHost(std::unique_ptr<ImapMailService> mail = nullptr) {
    auto session = std::make_unique<FakeRadarHostSession>();
    session->account = bob();
    session->credentials = MailCredentials{QStringLiteral("bob"), bob(), QStringLiteral("secret")};
    session_ = session.get();
    const bool scripted = !mail;
    if (!mail) {
      MailServerSettings unreachable;
      unreachable.imapHost = QStringLiteral("127.0.0.1");
      unreachable.imapPort = 1;  // refused at once: the inbox watch fails quietly
      mail = std::make_unique<ImapMailService>(unreachable, nullptr);
    }
    MailRadarHost::Services services;
    services.session = std::move(session);
    services.client = client_.get();
    services.mail = std::move(mail);
    services.records = records_.get();
    services.preferences = preferences_.get();
    services.habits = habits_.get();
    services.poller = &poller_;
    if (scripted) services.makeMailWork = [this](ImapMailService&, MailSourceStore& store, QString account) {
      auto work = std::make_unique<ScriptedRadarMail>();
      work->inbox = inbox_;
      work->store = &store;
      work->account = std::move(account);
      mail_ = work.get();
      scriptedMail_.push_back(work->alive);
      return work;
    };
    services.clock = &clock_;
    services.sleeper = &sleeper_;
    auto host = std::make_unique<MailRadarHost>(std::move(services));
    QObject::connect(host.get(), &MailRadarHost::changed, [this] { ++hostNotifications_; });
    return host;
  }

  ForegroundPoller poller_{clock_, clock_};
  FakeRadarHostSession* session_ = nullptr;
  int hostNotifications_ = 0;
};

}  // namespace zota::testing
