// DeviceHeartbeatClient: tells the back end that this device is active for the signed-in account, and
// confirms the device's enrollment after a login. Owned by the school session controller.
#pragma once

#include "app/accounts/qx/qx_account_service.h"

#include <QCoroTask>

#include <map>

namespace zota {

class DeviceHeartbeatClient {
 public:
  struct Options {
    std::shared_ptr<HttpClient> client;  // default createHttpClient()
    QString baseUrl;                     // default SYNC_SERVICE_BASE_URL (requireHttpsBaseUrl)
    PackageInfoReader packageInfo;       // default currentPackageInfo
    Sleeper* sleeper = nullptr;          // retry pauses; default systemSleeper()
  };

  DeviceHeartbeatClient(QxAccountService& service, plugins::SecureStorageService& storage, Options options);
  ~DeviceHeartbeatClient();

  // One heartbeat, retried on transient failures; ends quietly when the account is not enrolled.
  QCoro::Task<void> sendDeviceHeartbeat(QString account);
  // Asks for the device token once (a status refresh); concurrent calls per base URL and address share it.
  QCoro::Task<void> confirmDeviceEnrollment(QString account);
  void close();

 private:
  QxAccountService& service_;
  SecureStore store_;
  std::shared_ptr<HttpClient> client_;
  QString baseUrl_;
  std::optional<QString> baseUrlError_;
  PackageInfoReader packageInfo_;
  Sleeper* sleeper_;
  std::map<QString, std::shared_ptr<SingleFlight<void>>> confirmations_;
};

}  // namespace zota
