// PersonalSyncClient: the back end's "/v1/personal-sync/" endpoints, the one road of the personal settings
// document between the device and the server.
//
// ensure gives the account's sync status (enabled, epoch), read the document of an epoch with its version,
// write a new version on top of the one read. Every call needs the account's multi-device sync flag
// (otherwise DeviceEnrollmentRequired and nothing is sent) and sends the device token as the bearer; no
// redirect is followed, the head and every chunk must come within 12 s, and the body may not pass 552,960
// bytes. 409 raises PersonalSyncConflict, 412 PersonalSyncEpochMismatch; any other refusal is "Personal sync
// unavailable", and a 401 first drops the token it was sent with. Answers are strict UTF-8 JSON objects
// checked member by member. UI thread only.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/lifetime_token.h"
#include "app/net/secure_store.h"
#include "app/settings/personal_settings_map.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zota {

class HttpClient;
class QxAccountService;

class PersonalSyncConflict : public Error {
 public:
  PersonalSyncConflict() : Error(QStringLiteral("Personal sync conflict")) {}
};

class PersonalSyncEpochMismatch : public Error {
 public:
  PersonalSyncEpochMismatch() : Error(QStringLiteral("Personal sync epoch mismatch")) {}
};

struct PersonalSyncSnapshot {
  qint64 version = 0;
  Json value = Json::object();  // normalised
};

class PersonalSyncClient {
 public:
  static constexpr qint64 kMaxResponseBytes = 552'960;

  struct Options {
    QString baseUrl;                      // empty: SYNC_SERVICE_BASE_URL
    std::shared_ptr<HttpClient> client;   // null: createHttpClient()
  };

  PersonalSyncClient(QxAccountService& qx, plugins::SecureStorageService& storage, Options options);
  ~PersonalSyncClient();

  QCoro::Task<PersonalSyncStatus> ensure(QString account);
  QCoro::Task<PersonalSyncSnapshot> read(QString account, qint64 epoch);
  // The new version (expected + 1).
  QCoro::Task<qint64> write(QString account, qint64 epoch, qint64 expectedVersion, Json value);

  const QString& baseUrl() const { return baseUrl_; }

 private:
  QCoro::Task<Json> exchange(QString account, QByteArray method, QString path, QByteArray body);

  QxAccountService& qx_;
  SecureStore store_;
  plugins::SecureStorageService* storage_;
  std::shared_ptr<HttpClient> client_;
  QString baseUrl_;
  std::optional<QString> baseUrlError_;
  // The owner (the app's local settings) may go while an exchange waits; it checks this after each wait.
  LifetimeToken lifetime_{QStringLiteral("Personal sync client")};
};

}  // namespace zota
