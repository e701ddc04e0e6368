#include "app/core/root/local_settings_services.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/accounts/qx/personal_sync/personal_sync_controller.h"

namespace zota {

// The signed-in account as the controller follows it: the session's normalised user id while signed in.
class LocalSettingsServices::Session final : public LocalSettingsSession {
 public:
  explicit Session(SchoolSessionController& session) : session_(session) {
    connect(&session_, &SchoolSessionController::changed, this, &LocalSettingsSession::changed);
  }
  std::optional<QString> signedInAccount() const override { return session_.currentAccount(); }

 private:
  SchoolSessionController& session_;
};

// The QX account's stored binding and multi-device sync flag; without a QX account sync stays off.
class LocalSettingsServices::AccountSync final : public LocalSettingsAccountSync {
 public:
  explicit AccountSync(QxAccountService* qx) : qx_(qx) {
    if (qx_) connect(qx_, &QxAccountService::changed, this, &LocalSettingsAccountSync::changed);
  }
  QCoro::Task<void> loadStoredBindingOnce(QString ownerKey) override {
    if (!qx_) co_return;
    QCoro::Task<void> loading = qx_->loadStoredBindingOnce(std::move(ownerKey));
    co_await std::move(loading);
  }
  bool isCloudSyncEnabled(const QString& ownerKey) const override {
    if (!qx_) return false;
    try {
      return qx_->isCloudSyncEnabled(ownerKey);
    } catch (const QxAccountException&) {
      // An id that makes no mail address has no QX account.
      return false;
    }
  }

 private:
  QxAccountService* qx_;
};

namespace {

// Stands in for personal sync where there is no QX account: bound to nobody, it never runs.
class NoPersonalSync final : public PersonalSyncPass {
 public:
  void bindPersonalSyncOwner(std::optional<QString>) override {}
  QCoro::Task<void> runPersonalSyncPass() override { co_return; }
  void dispose() override {}
};

}  // namespace

LocalSettingsServices::LocalSettingsServices(LocalSettingsServicesInputs inputs)
    : session_(std::make_unique<Session>(*inputs.session)),
      accountSync_(std::make_unique<AccountSync>(inputs.qx)) {
  Q_ASSERT(inputs.fixedSchedule && inputs.habits && inputs.records && inputs.preferences);
  if (inputs.qx && inputs.secureStorage) {
    client_ = std::make_unique<PersonalSyncClient>(*inputs.qx, *inputs.secureStorage, std::move(inputs.client));
  }
  LocalSettingsPeers peers;
  peers.session = session_.get();
  peers.fixedSchedule = inputs.fixedSchedule;
  peers.accountSync = accountSync_.get();
  peers.habits = inputs.habits;
  peers.poller = inputs.poller;
  peers.sleeper = inputs.sleeper;
  PersonalSyncClient* client = client_.get();
  AccountRecordStore* records = inputs.records;
  PreferencesStore* preferences = inputs.preferences;
  peers.makePersonalSync = [this, client, records,
                            preferences](PersonalSyncLocalSettings& local) -> std::unique_ptr<PersonalSyncPass> {
    if (!client) return std::make_unique<NoPersonalSync>();
    auto controller = std::make_unique<PersonalSyncController>(
        PersonalSyncController::Peers{&local, client, records, preferences, nullptr});
    personalSync_ = controller.get();
    return controller;
  };
  controller_ = std::make_unique<LocalSettingsController>(std::move(peers), *inputs.preferences);
}

LocalSettingsServices::~LocalSettingsServices() {
  // The controller goes first: its sync controller still refers to the client.
  controller_.reset();
}

}  // namespace zota
