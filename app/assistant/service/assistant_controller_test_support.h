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

// A general conversation whose messages alternate user, assistant, ... one minute apart, the last at `at`.
inline AssistantConversation generalConversation(const QString& id, const QString& title, const QStringList& contents,
                                                 Instant at) {
  AssistantConversation value;
  value.id = id;
  value.title = title;
  value.createdAt = at - std::chrono::hours(1);
  value.updatedAt = at;
  for (qsizetype i = 0; i < contents.size(); ++i) {
    AssistantMessage message;
    message.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
    message.content = contents[i];
    message.createdAt = at - std::chrono::minutes(contents.size() - 1 - i);
    value.messages.append(makeMessage(std::move(message)));
  }
  return value;
}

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
