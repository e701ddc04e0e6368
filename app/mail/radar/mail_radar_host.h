// MailRadarHost: the one coordinator of the mail radar. For the signed-in school account it decides
// whether the radar may run (the assistant must be on for that account), creates the account's
// controller with its mail-source store, keeps the radar's 120 s task with the poller (the one task that
// also runs in the background), keeps the inbox watch of its own mail connection running while the radar
// is on, and follows account switches, language changes and changes in the mail box.
//
// Concurrent callers share one permission check and one controller creation. Every awaited step checks
// the disposed flag and the account generation before it changes state, so a controller created for an
// earlier account is disposed, never adopted. A change notifier; nothing is emitted after dispose.
//
// The session is reached through RadarHostSession (SchoolSessionRadarSession is the app's), so the host's
// tables run on a fake. UI thread only.
#pragma once

#include "app/base/foreground_poller.h"
#include "app/base/single_flight.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/radar/mail_radar_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AccountHabitStore;
class AccountRecordStore;
class AppLanguageSettings;
class AssistantServiceClient;
class ImapMailService;
class PreferencesStore;
class QxAccountService;
class SchoolSessionController;

// What the host reads of the school session and the QX binding; changed() follows both.
class RadarHostSession : public QObject {
  Q_OBJECT

 public:
  // The signed-in account, trimmed; none when signed out.
  virtual std::optional<QString> signedInAccount() const = 0;
  virtual bool isAccountBound(const QString& account) const = 0;
  // The mail access's connected credentials after its check; none when signed out or the login changed.
  virtual QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() = 0;
  // The account the mail access is bound to and its connected credentials, as they are now.
  virtual std::optional<QString> mailAccessAccount() const = 0;
  virtual std::optional<MailCredentials> mailAccessCredentials() const = 0;

 signals:
  void changed();
};

class SchoolSessionRadarSession final : public RadarHostSession {
 public:
  // qx may be null (no binding: no radar).
  SchoolSessionRadarSession(SchoolSessionController& session, QxAccountService* qx);
  std::optional<QString> signedInAccount() const override;
  bool isAccountBound(const QString& account) const override;
  QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() override;
  std::optional<QString> mailAccessAccount() const override;
  std::optional<MailCredentials> mailAccessCredentials() const override;

 private:
  QPointer<SchoolSessionController> session_;
  QxAccountService* qx_;
};

class MailRadarHost final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kRefreshInterval{120};
  static inline const QString permissionUnavailableText = QStringLiteral("暂时无法确认邮件雷达权限，请稍后重试。");

  struct Services {
    std::unique_ptr<RadarHostSession> session;       // required
    AssistantServiceClient* client = nullptr;         // none: the radar never runs
    AppLanguageSettings* language = nullptr;          // none: simplified Chinese
    std::unique_ptr<ImapMailService> mail;            // required: the radar's own connection
    AccountRecordStore* records = nullptr;            // required with a client
    PreferencesStore* preferences = nullptr;          // required with a client
    const AccountHabitStore* habits = nullptr;        // required with a client
    ForegroundPoller* poller = nullptr;               // null: ForegroundPoller::instance()
    // Tests replace the mail work of each new controller; empty: ImapRadarMailWork.
    std::function<std::unique_ptr<RadarMailWork>(ImapMailService&, MailSourceStore&, QString)> makeMailWork;
    Clock* clock = nullptr;                           // null: systemClock()
    Sleeper* sleeper = nullptr;                       // null: systemSleeper()
  };

  explicit MailRadarHost(Services services);
  ~MailRadarHost() override;

  void startRadarHost();
  QCoro::Task<std::shared_ptr<MailRadarController>> radarControllerForCurrentAccount();
  QCoro::Task<bool> ensureRadarPermission();
  QCoro::Task<void> startRadarIfReady();
  QCoro::Task<void> resumeMailRadarHost();
  QCoro::Task<std::shared_ptr<MailRadarController>> prepareRadarForSettings();
  QCoro::Task<void> ensureRadarStarted();
  bool isMailRadarAvailable() const;
  void markRadarUnavailable();
  QString radarTargetLanguage() const;
  void disposeRadarHost();

  // Readable state.
  bool isAllowed() const { return allowed_; }
  bool isPermissionChecked() const { return permissionChecked_; }
  bool isChecking() const { return checking_; }
  const std::optional<QString>& unavailableText() const { return unavailableText_; }
  const std::shared_ptr<MailRadarController>& controller() const { return controller_; }
  bool isStarted() const { return started_; }
  bool isRunning() const { return running_; }
  bool isInboxWatchStarted() const { return inboxWatchStarted_; }
  bool isDisposed() const { return disposed_; }
  int accountGeneration() const { return accountGeneration_; }
  bool hasRefreshTask() const { return static_cast<bool>(cancelRefreshTask_); }
  ImapMailService& mailService() const { return *mail_; }

 signals:
  void changed();

 private:
  void notify();
  bool controllerIsOn() const;
  QCoro::Task<std::shared_ptr<MailRadarController>> createRadarController(int generation);
  QCoro::Task<bool> checkRadarPermission();
  void scheduleRadarRefresh();
  QCoro::Task<void> startInboxWatchOnce();
  QCoro::Task<void> refreshRadarFromHost();
  void stopRadarActivity();
  QCoro::Task<void> stopRadar();
  QCoro::Task<void> restartRadar();
  void handleAccountChange();
  void handleLanguageChange();
  void handleControllerChange();
  void cancelChangeSubscription();

  std::unique_ptr<RadarHostSession> session_;
  AssistantServiceClient* client_;
  AppLanguageSettings* language_;
  std::shared_ptr<ImapMailService> mail_;
  AccountRecordStore* records_;
  PreferencesStore* preferences_;
  const AccountHabitStore* habits_;
  ForegroundPoller& poller_;
  std::function<std::unique_ptr<RadarMailWork>(ImapMailService&, MailSourceStore&, QString)> makeMailWork_;
  Clock* clock_;
  Sleeper* sleeper_;

  std::shared_ptr<MailRadarController> controller_;
  ForegroundPoller::CancelFunction cancelRefreshTask_;
  std::optional<int> changeSubscription_;
  SingleFlight<std::shared_ptr<MailRadarController>> creation_;
  SingleFlight<bool> permissionCheck_;
  int accountGeneration_ = 0;
  bool started_ = false;
  bool running_ = false;
  bool inboxWatchStarted_ = false;
  bool disposed_ = false;
  bool allowed_ = false;
  bool permissionChecked_ = false;
  bool checking_ = false;
  std::optional<QString> unavailableText_;
  QMetaObject::Connection sessionConnection_;
  QMetaObject::Connection languageConnection_;
};

}  // namespace zota
