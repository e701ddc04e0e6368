// MailRadarController: the mail radar of one school account. It holds the account's radar settings
// (consent, switched on, days back), its rules and its items, and runs the refresh that turns inbox mail
// into items: pull the snapshot, let the mail-source store observe recent mail, list the candidates, give
// new mail a pending item, and analyse the selected mails through the mail source, two at a time, over
// at most two rounds. Every result is merged into the list, saved on the device and pushed to the back end.
// It also takes the user's changes from the mail list (membership, read state) and from the radar
// settings (switching off, a consented range).
//
// Every change of the item list runs under runRadarExclusive, one at a time in call order. The generation
// makes stale work harmless: each step checks isCurrentRadarRun after every await, and a settings change, a
// refusal or dispose raises it. After dispose nothing is notified. A saved item list that does not open
// (key unavailable, file unreadable, authentication failure) is never saved over: its error becomes the
// status text and ends every run and every change of the list.
//
// The controller is held by a shared pointer: its running work keeps it alive until that work ends, so
// the host may drop it right after dispose. The mail box and the mail source are reached through
// RadarMailWork (ImapRadarMailWork is the app's), and the 90 s time-out and the 800 ms pause through the
// given sleeper, so the state tables run without waiting. UI thread only.
#pragma once

#include "app/assistant/service/assistant_service_client.h"
#include "app/base/clock.h"
#include "app/base/serial_chain.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/radar/mail_radar_analysis.h"
#include "app/mail/radar/mail_radar_item.h"
#include "app/mail/radar/mail_radar_preferences.h"
#include "app/mail/radar/radar_refresh_requests.h"
#include "app/mail/radar/radar_rules.h"
#include "app/mail/radar/radar_snapshot_sync.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AccountHabitStore;
class AccountRecordStore;
class ImapMailService;
class PreferencesStore;

inline constexpr std::chrono::seconds kRadarAnalysisTimeLimit{90};
inline constexpr std::chrono::milliseconds kRadarRetryPause{800};
inline constexpr int kRadarAnalysisSlots = 2;
inline constexpr int kRadarInboxPageSize = 50;

// The per-mail time-out: the slot is released; the IMAP command it may have left running is ended by the
// engine's own inactivity limit.
class RadarAnalysisTimeoutError : public Error {
 public:
  RadarAnalysisTimeoutError();
};

// What the radar does with the mail box and the mail source.
class RadarMailWork {
 public:
  virtual ~RadarMailWork() = default;
  // Inbox pages of 50, newest arrival first; pages beyond the first with the validity page 1 reported.
  virtual QCoro::Task<MailPage> loadInboxPage(MailCredentials credentials, std::optional<qint64> uidValidity,
                                              qint64 page) = 0;
  // One observation pass of the mail-source store.
  virtual QCoro::Task<void> observeInbox(MailCredentials credentials, AssistantValidityCheck isCurrent) = 0;
  // The mail's detail (not marked seen), then its analysis by the mail source.
  virtual QCoro::Task<MailRadarAnalysisOutcome> analyzeMail(MailCredentials credentials, MailMessageSummary mail,
                                                            bool manual, AssistantValidityCheck isCurrent) = 0;
  virtual QCoro::Task<QMap<MailMessageKey, bool>> seenStates(MailCredentials credentials,
                                                             QList<MailMessageKey> keys) = 0;
};

// Over the radar host's own mail service and the controller's mail-source store.
class ImapRadarMailWork final : public RadarMailWork {
 public:
  // Both must outlive the work.
  ImapRadarMailWork(ImapMailService& service, MailSourceStore& store, QString account);
  QCoro::Task<MailPage> loadInboxPage(MailCredentials credentials, std::optional<qint64> uidValidity,
                                      qint64 page) override;
  QCoro::Task<void> observeInbox(MailCredentials credentials, AssistantValidityCheck isCurrent) override;
  QCoro::Task<MailRadarAnalysisOutcome> analyzeMail(MailCredentials credentials, MailMessageSummary mail, bool manual,
                                                    AssistantValidityCheck isCurrent) override;
  QCoro::Task<QMap<MailMessageKey, bool>> seenStates(MailCredentials credentials, QList<MailMessageKey> keys) override;

 private:
  ImapMailService& service_;
  MailSourceStore& store_;
  QString account_;
};

// The one key of a listed mail: its folder, its UID validity (0 when it has none) and its UID.
QString radarCandidateKey(const MailMessageSummary& mail);

// The six field groups, each with the item's time for it, else its updated_at (else analyzed_at).
RadarTextMap completeRadarFieldTimes(const MailRadarItem& item);
// The six field groups, each with the item's time for it (else its updated_at, else analyzed_at), then the
// given group stamped with now; UTC ISO-8601 texts.
RadarTextMap stampRadarFieldTime(const MailRadarItem& item, QStringView group, Instant now);

// The analysed result in place of the held item: the user's fields kept (membership, read and seen states,
// completion, status and snooze, corrected category and field times), suggestion statuses carried over by
// equal content and type; the rule's category applies unless the user corrected it.
MailRadarItem radarResultOverItem(const MailRadarItem& held, MailRadarItem result, Instant now);

class MailRadarController final : public QObject,
                                  public RadarSyncOwner,
                                  public std::enable_shared_from_this<MailRadarController> {
  Q_OBJECT

 public:
  struct Setup {
    QString account;  // trimmed
    MailCredentials credentials;
    AssistantServiceClient* client = nullptr;     // required
    std::unique_ptr<MailSourceStore> store;       // required
    AccountRecordStore* records = nullptr;        // required
    PreferencesStore* preferences = nullptr;      // required
    const AccountHabitStore* habits = nullptr;    // required
    std::unique_ptr<RadarMailWork> mail;          // required
    std::function<void()> markUnavailable;        // the host's
    std::function<QString()> language;            // the host's radarTargetLanguage
    Clock* clock = nullptr;                       // null: systemClock()
    Sleeper* sleeper = nullptr;                   // null: systemSleeper()
  };

  static std::shared_ptr<MailRadarController> create(Setup setup);
  ~MailRadarController() override;

  QCoro::Task<void> loadRadarController();
  QCoro::Task<void> refreshRadarIfDue();
  QCoro::Task<void> forceRadarRefresh();
  QCoro::Task<void> reloadRadarRulesAndSettings();
  // refreshRadarIfDue for a caller that does not wait for the run.
  void startRefreshIfDue();
  // FormatError "请先选择邮件雷达的分析天数。" or "只能加入近60天且身份有效的邮件。" when not allowed.
  QCoro::Task<void> setRadarMembership(QList<MailMessageSummary> mails, MailRadarMembership membership);
  QCoro::Task<void> setRadarItemsSeen(QList<MailMessageSummary> mails, bool seen);
  QCoro::Task<void> refreshRadarSeenStates();
  QCoro::Task<void> disableRadar();
  QCoro::Task<void> applyConsentedRange(int days, qint64 settingsVersion);
  QList<MailRadarItem> radarItemsInLookback() const;
  void dispose();

  // The list rows the radar should know about now, newest first (open for the tests).
  QCoro::Task<QList<MailMessageSummary>> collectRadarCandidates(quint64 generation);
  QCoro::Task<void> addPendingRadarItems(QList<MailMessageSummary> candidates);
  // The selected result merged into the list; recheck: the mail was selected because its observation
  // needed another look, so an unchanged language and contract do not keep the held item.
  QCoro::Task<void> mergeRadarResult(MailRadarItem result, bool recheck = false);

  template <typename Job>
  auto runRadarExclusive(Job job) {
    return exclusive_.run(std::move(job));
  }

  // Readable state.
  const QList<MailRadarItem>& items() const { return items_; }
  const QList<MailRadarRule>& rules() const { return rules_; }
  bool consent() const { return consent_; }
  bool radarEnabled() const { return enabled_; }
  bool consentRenewalPending() const { return renewalPending_; }
  int lookbackDays() const { return lookbackDays_; }
  bool isLoading() const { return loading_; }
  bool isRefreshRunning() const { return refreshRunning_; }
  bool isPaused() const { return requests_.isPaused(); }
  bool runAgainRequested() const { return requests_.runAgainRequested(); }
  bool isDisposed() const { return disposed_; }
  const std::optional<QString>& statusText() const { return statusText_; }
  int startedCount() const { return started_; }
  int finishedCount() const { return finished_; }
  int failedCount() const { return failed_; }
  const QMap<QString, QString>& inProgress() const { return inProgress_; }
  int analysesRunning() const { return analysesRunning_; }
  quint64 generation() const { return generation_; }
  const QString& account() const { return account_; }
  const MailCredentials& credentials() const { return credentials_; }
  MailRadarPreferences& preferences() { return radarPreferences_; }
  QString currentRadarLanguage() const;
  Instant now() const { return clock_->now(); }
  bool isCurrentRadarRun(quint64 generation) const;

  // RadarSyncOwner.
  QString radarAccount() const override { return account_; }
  const QList<MailRadarItem>& radarItems() const override { return items_; }
  qint64 snapshotVersion() const override { return snapshotVersion_; }
  void setSnapshotVersion(qint64 version) override { snapshotVersion_ = version; }
  bool hasRadarConsent() const override { return consent_; }
  AssistantServiceClient* radarClient() const override { return client_; }
  MailSourceStore& mailSourceStore() const override { return *store_; }
  QCoro::Task<void> storeRadarItems(QList<MailRadarItem> items) override;
  void setRadarStatusText(std::optional<QString> text) override { statusText_ = std::move(text); }
  QCoro::Task<void> handleRadarAccessRefusal(bool policyOutdated) override;

 signals:
  void changed();

 private:
  struct RunQueue;

  explicit MailRadarController(Setup setup);

  void notify();
  QCoro::Task<void> requestRadarRefresh();
  static QCoro::Task<void> runHeld(std::shared_ptr<MailRadarController> self, quint64 generation);
  void completeRefreshWaiters();
  void dropRunningWork();
  QCoro::Task<void> runRadarRefreshLoop();
  QCoro::Task<void> runRadarRefresh(quint64 generation);
  QCoro::Task<void> pullUnderExclusive();
  // A refusal goes to handleRadarAccessRefusal; any other failure becomes the status text after prefix.
  QCoro::Task<void> reportFailure(std::exception_ptr failure, QString prefix);
  QCoro::Task<void> runRadarWorker(std::shared_ptr<RunQueue> queue, int round, quint64 generation);
  QCoro::Task<bool> analyzeRadarCandidate(MailMessageSummary mail, bool mayRetry, bool firstRound, bool recheck,
                                          quint64 generation);
  QCoro::Task<MailRadarAnalysisOutcome> acquireAnalysisSlot(quint64 generation, MailMessageSummary mail);
  QCoro::Task<MailRadarAnalysisOutcome> analyzeWithRequestId(MailMessageSummary mail, quint64 generation);
  QCoro::Task<void> saveAndNotify(QList<MailRadarItem> items);
  // Under the exclusive runner: every item the change answers for is replaced; saved when any was.
  using ItemChange = std::function<std::optional<MailRadarItem>(const MailRadarItem& item, Instant now)>;
  QCoro::Task<void> changeItems(ItemChange change);
  qsizetype indexOfKey(const QString& key) const;
  const MailRadarItem* itemWithKey(const QString& key) const;

  QString account_;
  MailCredentials credentials_;
  AssistantServiceClient* client_;
  std::unique_ptr<MailSourceStore> store_;
  PreferencesStore& devicePreferences_;
  const AccountHabitStore& habits_;
  std::unique_ptr<RadarMailWork> mail_;
  std::function<void()> markUnavailable_;
  std::function<QString()> language_;
  Clock* clock_;
  Sleeper* sleeper_;
  MailRadarPreferences radarPreferences_;
  RadarRefreshRequests requests_;
  SerialChain exclusive_;

  QList<MailRadarRule> rules_;
  QList<MailRadarItem> items_;
  bool consent_ = false;
  bool enabled_ = false;
  bool renewalPending_ = false;
  int lookbackDays_ = 30;
  bool loading_ = true;
  bool refreshRunning_ = false;
  quint64 generation_ = 0;
  qint64 snapshotVersion_ = 0;
  std::optional<QString> statusText_;
  // Why the saved item list could not be read at load; while set, nothing saves over the record.
  std::exception_ptr savedItemsFailure_;
  int started_ = 0;
  int finished_ = 0;
  int failed_ = 0;
  QMap<QString, QString> inProgress_;
  int analysesRunning_ = 0;
  QList<std::shared_ptr<detail::AsyncLatch>> slotWaiters_;
  bool disposed_ = false;
};

}  // namespace zota
