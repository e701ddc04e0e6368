// A controller's stores in a scratch folder and a QX account service over an in-memory keyring, without a
// back end: for tests of what sits above the controller (the assistant host, the launcher).
#pragma once

#include "app/accounts/qx/qx_account_service.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_record_store.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>

#include <memory>

namespace zota::testing {

inline QCoro::Task<DataKey> noAccountRecordKey() {
  throw StateError(QStringLiteral("no account record key in this test"));
  co_return newRandomAesKey();
}

class OfflineAssistant {
 public:
  OfflineAssistant()
      : preferences(folder.filePath(QStringLiteral("preferences.json"))),
        records(folder.path(), [] { return noAccountRecordKey(); }) {
    QxAccountService::Options options;
    options.applicationSupportFolder = folder.path();
    qx = std::make_unique<QxAccountService>(storage, options);
  }

  AssistantController::Services services(SchoolSessionController* session) {
    AssistantController::Services services;
    services.session = session;
    services.qx = qx.get();
    services.preferences = &preferences;
    services.records = &records;
    return services;
  }

  // The account becomes the QX account's current one, bound by a device token stored on this device.
  void bindOffline(const QString& account) {
    qx->setQxCurrentAccount(account);
    const QString address = schoolMailAddressOf(account);
    const QString installation = runTask(qx->installationId());
    runTask(qx->writeDeviceIdentity(address, DeviceIdentityRecord{installation, QStringLiteral("device-token")}));
    runTask(qx->loadStoredBindingOnce(account));
  }

  QTemporaryDir folder;
  plugins::InMemorySecureStorage storage;
  PreferencesStore preferences;
  AccountRecordStore records;
  std::unique_ptr<QxAccountService> qx;
};

}  // namespace zota::testing
