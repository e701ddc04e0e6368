// The assistant controller against the fake back end over real HTTPS on loopback: the QX service binds
// the account, the assistant route set keeps the history and memory documents. The data keys live in an
// in-memory keyring of their own (so it can be locked alone), the preferences in a real file. Shared by
// the controller's HTTPS test files.
#pragma once

#include "app/accounts/qx/qx_test_support.h"
#include "testing/school_session_test_support.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_sync_requests.h"
#include "app/base/account_id.h"
#include "app/base/iso_time.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"
#include "testing/campus/fake_assistant_service.h"
#include "testing/dead_object_slot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;
using testing::campus::AssistantJson;
using testing::campus::FakeAssistantService;

const QString kAccount = QStringLiteral("bob");

AssistantMessagePtr message(const QString& role, const QString& content, Instant at) {
  AssistantMessage value;
  value.role = role;
  value.content = content;
  value.createdAt = at;
  return makeMessage(std::move(value));
}

// A general conversation with `count` alternating messages, updated at `at`.
AssistantConversation conversation(const QString& id, int count, Instant at, const QString& prefix = QString()) {
  AssistantConversation value;
  value.id = id;
  value.title = id;
  value.createdAt = at - 1h;
  value.updatedAt = at;
  for (int i = 0; i < count; ++i)
    value.messages.append(message(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                  prefix + id + QStringLiteral("-") + QString::number(i), at - 1h + std::chrono::minutes(i)));
  return value;
}

AssistantMemory memory(const QString& id, const QString& content, Instant at, bool deleted = false) {
  return AssistantMemory{id, content, at, at, deleted, QStringLiteral("instruction"), QString()};
}

QStringList idsOf(const QList<AssistantConversation>& list) {
  QStringList ids;
  for (const AssistantConversation& entry : list) ids.append(entry.id);
  return ids;
}

QStringList idsOf(const QList<AssistantMemory>& list) {
  QStringList ids;
  for (const AssistantMemory& entry : list) ids.append(entry.id);
  return ids;
}

AssistantJson wire(const AssistantConversation& value) {
  return AssistantJson::parse(toJsonBytes(conversationToJson(value)).toStdString());
}

AssistantJson wire(const AssistantMemory& value) {
  return AssistantJson::parse(toJsonBytes(memoryToJson(value)).toStdString());
}

template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
    return QStringLiteral("ok");
  } catch (const DeviceEnrollmentRequired&) {
    return QStringLiteral("enrollment");
  } catch (const Error& error) {
    return error.text();
  }
}

class TestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

class AssistantControllerFixture : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    // Table rows start afresh: no preferences file, no records.
    controller_.reset();
    QFile::remove(preferencesPath());
    QDir(folder_.filePath(QStringLiteral("support"))).removeRecursively();
    QxServiceFixture::SetUp();
    assistant_.mount(server_);
    bind();
    runTask(service_->setQxSyncEnabled(bob(), true));
    assistant_.history(bob()) = {};
    assistant_.memories(bob()) = {};
    preferences_ = std::make_unique<PreferencesStore>(preferencesPath());
    keys_ = std::make_unique<DataKeyStore>(keyStorage_, folder_.path(), clock_);
    records_ = std::make_unique<AccountRecordStore>(folder_.filePath(QStringLiteral("support")),
                                                    AccountRecordStore::dataKeyProvider(*keys_));
    AssistantServiceClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.tls = testing::testTlsConfiguration();
    options.timeouts.standard = 5s;
    options.clock = &clock_;
    options.sleeper = &clock_;
    client_.emplace(*service_, storage_, *preferences_, options);
    session_.setSession(true, QStringLiteral("Bob"));
  }

  void TearDown() override {
    if (controller_) controller_->disposeAssistantController();
  }

  QString preferencesPath() const { return folder_.filePath(QStringLiteral("preferences.json")); }

  // What the controller is made of, the fixture's parts.
  AssistantController::Services controllerServices() {
    AssistantController::Services services;
    services.session = &session_;
    services.client = client_.get();
    services.qx = service_.get();
    services.preferences = preferences_.get();
    services.historyKey = AssistantController::historyKeyFrom(*keys_);
    services.records = records_.get();
    services.poller = &poller_;
    services.clock = &clock_;
    services.sleeper = &clock_;
    services.agent = agent_;
    return services;
  }

  virtual AssistantController& makeController() {
    controller_ = std::make_unique<AssistantController>(controllerServices());
    return *controller_;
  }

  AssistantController& loaded() {
    AssistantController& controller = controller_ ? *controller_ : makeController();
    runTask(controller.ensureAssistantLoaded());
    EXPECT_EQ(controller.loadedAccount(), kAccount) << controller.statusText().value_or(QString()).toStdString();
    return controller;
  }

  // Waits until no sync run is active and nothing is queued.
  bool settled() {
    return waitUntil([&] {
      return !controller_->isHistorySyncInFlight() && !controller_->isMemorySyncInFlight() &&
             !controller_->isLoadInFlight() && !controller_->isRefreshInFlight() && !preferences_->hasPendingWrite();
    });
  }

  // Saves conversations through a store of its own, as an earlier run of the app did.
  void storeHistory(const QList<AssistantConversation>& list) {
    AssistantHistoryStore store(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
    runTask(store.loadHistory(kAccount));
    runTask(store.saveHistory(kAccount, list));
  }

  QList<AssistantConversation> storedHistory() {
    AssistantHistoryStore store(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
    return runTask(store.loadHistory(kAccount));
  }

  QList<AssistantConversation> serverConversations() {
    QList<AssistantConversation> list;
    for (const AssistantJson& entry : assistant_.history(bob()).conversations)
      list.append(conversationFromJson(parseJson(QByteArray::fromStdString(entry.dump()))));
    return list;
  }

  Instant at(int minutes) const { return clock_.now() - 24h + std::chrono::minutes(minutes); }

  FakeAssistantService assistant_{qx_};
  plugins::InMemorySecureStorage keyStorage_;
  std::unique_ptr<PreferencesStore> preferences_;
  std::unique_ptr<DataKeyStore> keys_;
  std::unique_ptr<AccountRecordStore> records_;
  // Teardown tests destroy it while work of it is pending: a later touch crashes.
  testing::DeadObjectSlot<AssistantServiceClient> client_;
  ForegroundPoller poller_{clock_, clock_};
  TestSession session_;
  std::unique_ptr<AssistantController> controller_;
  AssistantAgentServices* agent_ = nullptr;
};

}  // namespace
}  // namespace zota
