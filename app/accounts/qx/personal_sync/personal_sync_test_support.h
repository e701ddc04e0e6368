// Personal sync tests' devices: each with its own folder (or one shared with another process), record
// store, keyring, QX binding and an in-memory local document, syncing through the fake back end over real
// HTTPS on loopback.
#pragma once

#include "app/accounts/qx/qx_test_support.h"
#include "app/net/http_client.h"
#include "app/settings/account_habit_values.h"
#include "app/settings/account_record_store.h"
#include "app/accounts/qx/personal_sync/personal_sync_client.h"
#include "app/accounts/qx/personal_sync/personal_sync_controller.h"
#include "testing/campus/fake_personal_sync_service.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zota::personal_sync_testing {

using testing::runTask;
using testing::waitUntil;

// The device's settings as one document; applying a merged one keeps what changed here since "before".
class MemoryLocalSettings final : public PersonalSyncLocalSettings {
 public:
  QCoro::Task<Json> collectLocalSettings(QString) override {
    ++collects;
    if (notReady) throw StateError(QStringLiteral("Local settings not ready"));
    Json collected = document;
    if (afterCollect) afterCollect(collects);
    co_return collected;
  }
  QCoro::Task<void> applySyncedSettings(QString, Json before, Json target, std::function<bool()> isCurrent) override {
    if (!isCurrent()) co_return;
    if (failApply) throw StateError(QStringLiteral("apply failed"));
    if (onApply) onApply(before, target);
    document = mergeHabitValues(before, document, target);
    ++applications;
    co_return;
  }
  Json document = Json::object();
  bool notReady = false;
  bool failApply = false;
  int collects = 0;
  int applications = 0;
  std::function<void(int)> afterCollect;
  std::function<void(const Json& before, const Json& target)> onApply;
};

inline Json habit(const char* value, const char* source = "explicit") { return Json{{"value", value}, {"source", source}}; }

// One device's QX account with multi-device sync on, its folder, record store and keyring, and its personal
// sync client; a folder handed in outlives it (a crash test's child and parent share one).
struct SyncedAccount {
  SyncedAccount(testing::FakeHttpsServer& server, testing::campus::FakeQxService& qx, FakeClock& clock,
                const QString& sharedFolder = QString())
      : path(sharedFolder.isEmpty() ? folder.path() : sharedFolder),
        records(path, []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'r')); }) {
    QxAccountService::Options options;
    options.applicationSupportFolder = path;
    options.baseUrl = server.baseUrl().toString();
    options.clientFactory = [] { return createHttpClient(6, testing::testTlsConfiguration()); };
    options.clock = &clock;
    qxService = std::make_unique<QxAccountService>(storage, options);
    qxService->setQxCurrentAccount(email());
    const QString id = runTask(qxService->requestEmailChallenge(email()));
    runTask(qxService->verifyEmailChallenge(email(), id, *qx.codeOf(id)));
    clock.advance(std::chrono::minutes(10));
    runTask(qxService->setQxSyncEnabled(email(), true));
    PersonalSyncClient::Options clientOptions;
    clientOptions.baseUrl = server.baseUrl().toString();
    clientOptions.client = createHttpClient(6, testing::testTlsConfiguration());
    client = std::make_unique<PersonalSyncClient>(*qxService, storage, clientOptions);
  }
  static QString email() { return QStringLiteral("bob@") + schoolMailDomain(); }

  QTemporaryDir folder;
  QString path;
  plugins::InMemorySecureStorage storage;
  AccountRecordStore records;
  std::unique_ptr<QxAccountService> qxService;
  std::unique_ptr<PersonalSyncClient> client;
};

// One device whose settings are an in-memory document.
struct Device : SyncedAccount {
  Device(testing::FakeHttpsServer& server, testing::campus::FakeQxService& qx, FakeClock& clock,
         const QString& sharedFolder = QString())
      : SyncedAccount(server, qx, clock, sharedFolder) {
    controller = std::make_unique<PersonalSyncController>(
        PersonalSyncController::Peers{&local, client.get(), &records, nullptr, &clock});
  }
  ~Device() {
    controller->dispose();
    runTask(controller->recordSavesSettled());
  }
  void bind() {
    controller->bindPersonalSyncOwner(email());
    EXPECT_TRUE(waitUntil([&] { return controller->isLoaded() && !controller->isRunning(); }));
  }
  void pass() {
    runTask(controller->runPersonalSyncPass());
    runTask(controller->recordSavesSettled());
  }
  std::optional<Json> record() { return runTask(records.readAccountRecord(email(), PersonalSyncController::recordName)); }

  MemoryLocalSettings local;
  std::unique_ptr<PersonalSyncController> controller;
};

}  // namespace zota::personal_sync_testing
