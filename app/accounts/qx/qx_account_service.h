// QxAccountService: the app's own back-end account of the signed-in school account, and this
// installation's proof that it acts for that account's school mail address.
//
// Three credentials: the installation id (file "qx-installation-v1" in the application-support folder),
// the installation key per installation and account (secure storage, the bearer of every QX call) and the
// device token the back end issues after the e-mail verification (the bearer of every other back-end
// client, handed out by DeviceTokenProvider). Every per-account value is keyed by the school mail address.
//
// The service is process-wide; the root state sets the current account. Every operation that waits
// captures the account generation first and checks it after each wait that precedes a change of state;
// one that finds the service destroyed after a wait (the root state's teardown) touches nothing more and
// fails with StateError "QX account service disposed".
// Every read-compare-write of one account's device identity record (verification, clearing, dropping a
// rejected token) runs on one chain per address, so an old rejection never wipes a newer token. The
// installation id and installation keys are minted only on a definite "not found", under a lock file
// shared by the processes, after reading again. UI thread only.
#pragma once

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_device_identity.h"
#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/base/package_info.h"
#include "app/base/serial_chain.h"
#include "app/base/single_flight.h"
#include "app/net/http_client.h"
#include "app/net/secure_store.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zota {

using HttpClientFactory = std::function<std::shared_ptr<HttpClient>()>;

class QxAccountService : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString applicationSupportFolder;  // default: applicationSupportFolder()
    QString baseUrl;                   // checked with requireHttpsBaseUrl; default SYNC_SERVICE_BASE_URL
    HttpClientFactory clientFactory;   // one client per call; default createHttpClient(6)
    PackageInfoReader packageInfo;     // default currentPackageInfo
    Clock* clock = nullptr;            // default systemClock()
    Sleeper* sleeper = nullptr;        // lock-file polling; default systemSleeper()
  };

  QxAccountService(plugins::SecureStorageService& storage, Options options);
  ~QxAccountService() override;

  // The process-wide service, once the root state has installed it (none before).
  static QxAccountService* instance();
  static void setInstance(QxAccountService* service);

  // Current account: the school mail address of the signed-in account (an account id or an address), or
  // none. A change of address increments the generation and notifies.
  void setQxCurrentAccount(const std::optional<QString>& account);
  std::optional<QString> currentAccount() const { return current_; }
  int generation() const { return generation_; }
  bool isCurrentQxAccount(const QString& account) const;
  bool isAccountBound(const std::optional<QString>& account) const;
  // The multi-device sync flag: bound and the account's sync flag true.
  bool isCloudSyncEnabled(const std::optional<QString>& account) const;
  // QxAccountException "登录账号已变化，请返回当前账号重新操作。" unless the account is current and the
  // generation unchanged.
  void checkAccountGeneration(const QString& address, int generation) const;

  QCoro::Task<void> loadStoredBindingOnce(QString account);
  QCoro::Task<void> refreshAccountStatus(QString account);
  // The authenticated QX call: GET without a body, POST with one; the answer's JSON object.
  QCoro::Task<Json> sendQxRequest(QString address, QString path, std::optional<Json> body = std::nullopt);
  QCoro::Task<void> clearQxBinding(QString account, std::optional<QString> rejectedToken = std::nullopt);

  QCoro::Task<QString> installationId();
  QCoro::Task<QString> installationKeyFor(QString address);

  // The record of the address in `store` (the service's device store when none), or none.
  QCoro::Task<std::optional<DeviceIdentityRecord>> readDeviceIdentity(QString address,
                                                                      const SecureStore* store = nullptr);
  QCoro::Task<void> writeDeviceIdentity(QString address, DeviceIdentityRecord record,
                                        const SecureStore* store = nullptr);
  // Runs a read-compare-write of the address's device identity record after the ones queued before.
  QCoro::Task<void> runIdentityChange(QString address, std::function<QCoro::Task<void>()> change);
  // Forgets the token when it is still the stored one (see DeviceTokenProvider).
  QCoro::Task<void> dropRejectedDeviceToken(QString account, QString rejectedToken, const SecureStore* store = nullptr);

  // Binding, devices, sync and legacy data.
  QCoro::Task<QString> requestEmailChallenge(QString account);
  int resendWaitSeconds(const QString& account) const;
  QCoro::Task<void> verifyEmailChallenge(QString account, QString challengeId, QString code);
  QCoro::Task<QList<Json>> listQxDevices(QString account);
  QCoro::Task<void> revokeQxDevice(QString account, QString deviceId);
  QCoro::Task<void> setQxSyncEnabled(QString account, bool enabled);
  QCoro::Task<Json> fetchLegacyData(QString account);
  QCoro::Task<Json> recoverLegacyData(QString account, QStringList domains, QStringList memoryIds);

  const SecureStore& deviceStore() const { return deviceStore_; }
  const QString& baseUrl() const { return baseUrl_; }
  Clock& clock() const { return *clock_; }
  const PackageInfoReader& packageInfo() const { return packageInfo_; }
  QString installationIdPath() const;
  QString lockFilePath() const;

  // After a wait: the app's teardown may have destroyed the service meanwhile (StateError then).
  static void ensureAlive(const QPointer<QxAccountService>& service);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> loadStoredBinding(QString address);
  QCoro::Task<void> runStatusRefresh(QString address, QString key);
  QCoro::Task<QString> readOrCreateInstallationId();
  QCoro::Task<QString> mintInstallationKey(QString name);
  QCoro::Task<QString> installationIdForRebinding();
  QCoro::Task<QString> requestChallengeSteps(QString address, int generation);
  QCoro::Task<QString> syncFlagKey(QString address);
  void notify() { Q_EMIT changed(); }

  SecureStore deviceStore_;
  SecureStore installationStore_;
  QString folder_;
  QString baseUrl_;
  std::optional<QString> baseUrlError_;
  HttpClientFactory clientFactory_;
  PackageInfoReader packageInfo_;
  Clock* clock_;
  Sleeper* sleeper_;

  std::optional<QString> current_;
  int generation_ = 0;
  std::map<QString, bool> bound_;
  std::map<QString, bool> syncEnabled_;
  std::map<QString, Instant> resendNotBefore_;
  std::map<QString, Instant> lastStatusRefresh_;
  std::map<QString, std::shared_ptr<SingleFlight<void>>> refreshes_;
  std::map<QString, std::shared_ptr<SingleFlight<void>>> bindingLoads_;
  std::map<QString, bool> bindingLoaded_;
  std::optional<QString> installationId_;
  SingleFlight<QString> installationIdFlight_;
  std::map<QString, QString> installationKeys_;
  KeyedSerialChain identityChain_;
};

// The device token for the other back-end clients, read with the client's own store.
class DeviceTokenProvider {
 public:
  DeviceTokenProvider(QxAccountService& service, SecureStore store) : service_(service), store_(store) {}

  // The token after a status refresh, for the current account only; else DeviceEnrollmentRequired.
  QCoro::Task<QString> deviceTokenFor(QString account);
  // Forgets `rejectedToken` when it is still the stored token of the account; a newer token survives.
  QCoro::Task<void> dropRejectedDeviceToken(QString account, QString rejectedToken);

 private:
  QxAccountService& service_;
  SecureStore store_;
};

// Runs the work after the previous work of the same scope and account: runExclusive under the key
// scope + ":" + the account's school mail address.
QCoro::Task<void> withAccountLock(QString scope, QString account, std::function<QCoro::Task<void>()> work);

}  // namespace zota
