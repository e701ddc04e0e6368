// The root state's local settings: the LocalSettingsController over the school session, the fixed
// schedule store, the process's QX account and account habits, composed with its PersonalSyncController
// and that controller's client. Without secure storage there is no QX account, hence no device token and
// no personal sync: the controller then drives a pass that never runs.
//
// Created by the root state on first use and disposed in its dispose order (dispose() of the controller
// disposes the sync controller too). UI thread only.
#pragma once

#include "app/settings/local_settings_controller.h"
#include "app/accounts/qx/personal_sync/personal_sync_client.h"

#include <memory>

namespace zota {

class AccountRecordStore;
class FixedScheduleStore;
class PersonalSyncController;
class QxAccountService;
class SchoolSessionController;

namespace plugins {
class SecureStorageService;
}

struct LocalSettingsServicesInputs {
  SchoolSessionController* session = nullptr;    // required
  FixedScheduleStore* fixedSchedule = nullptr;   // required
  AccountHabitStore* habits = nullptr;           // required
  AccountRecordStore* records = nullptr;         // required
  PreferencesStore* preferences = nullptr;       // required
  QxAccountService* qx = nullptr;                // null: no personal sync
  plugins::SecureStorageService* secureStorage = nullptr;  // with qx
  PersonalSyncClient::Options client;            // the back end of SYNC_SERVICE_BASE_URL by default
  ForegroundPoller* poller = nullptr;
  Sleeper* sleeper = nullptr;
};

class LocalSettingsServices {
 public:
  explicit LocalSettingsServices(LocalSettingsServicesInputs inputs);
  ~LocalSettingsServices();

  LocalSettingsController& controller() { return *controller_; }
  // None without a QX account.
  PersonalSyncController* personalSync() const { return personalSync_; }

 private:
  class Session;
  class AccountSync;
  std::unique_ptr<Session> session_;
  std::unique_ptr<AccountSync> accountSync_;
  std::unique_ptr<PersonalSyncClient> client_;
  PersonalSyncController* personalSync_ = nullptr;  // owned by the controller
  std::unique_ptr<LocalSettingsController> controller_;
};

}  // namespace zota
