// Local settings tests' peers: a session whose signed-in account the test sets, a fixed schedule that
// records what sync hands it, and a QX account state whose sync flag the test sets.
#pragma once

#include "app/settings/local_settings_controller.h"

namespace zota::testing {

class FakeSession final : public LocalSettingsSession {
 public:
  std::optional<QString> account;
  std::optional<QString> signedInAccount() const override { return account; }
  void signIn(std::optional<QString> next) {
    account = std::move(next);
    emit changed();
  }
};

class FakeFixedSchedule final : public LocalSettingsFixedSchedule {
 public:
  int loads = 0;
  bool succeeds = true;
  QList<FixedScheduleEntry> entries;
  QList<std::pair<Json, Json>> synced;
  QCoro::Task<void> currentFixedSchedule() override {
    ++loads;
    co_return;
  }
  QCoro::Task<bool> currentFixedScheduleSucceeded() override {
    ++loads;
    co_return succeeds;
  }
  QList<FixedScheduleEntry> fixedScheduleEntries() const override { return entries; }
  QCoro::Task<void> applyFixedScheduleSync(QString, Json before, Json target, std::function<bool()> isCurrent) override {
    if (isCurrent()) synced.append(std::pair{before, target});
    co_return;
  }
};

class FakeAccountSync final : public LocalSettingsAccountSync {
 public:
  QStringList loaded;
  bool syncEnabled = true;
  QCoro::Task<void> loadStoredBindingOnce(QString ownerKey) override {
    loaded << ownerKey;
    co_return;
  }
  bool isCloudSyncEnabled(const QString&) const override { return syncEnabled; }
};

}  // namespace zota::testing
