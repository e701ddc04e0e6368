// LocalSettingsController: ties the stores of the signed-in account together and drives personal sync.
//
// It follows the school session's signed-in account (trimmed, lower-cased): on every change it unbinds
// the personal sync controller, then binds in order the account habits, the course display store, the
// fixed schedule (its current load) and the QX account's stored device state, and finally the personal
// sync controller (to the owner when multi-device sync is on for it, else to none); each step is dropped
// when the controller was disposed or the owner changed meanwhile. A change of the QX account state only
// re-binds the personal sync controller.
//
// Sync passes start: when the app comes to the foreground (setSyncTriggerEnabled(true)); 1 s after the
// last of a burst of changes of the fixed schedule, course display or habit stores (only in the
// foreground); and from a 45 s task of the ForegroundPoller (foreground only, first run 45 s after
// creation). The pass itself belongs to the personal sync controller behind PersonalSyncPass.
//
// Owned by the root state; dispose() before destruction. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/foreground_poller.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/course_display_preference_store.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

// What the controller needs of the school session: the signed-in account, and a signal when it changes.
class LocalSettingsSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual std::optional<QString> signedInAccount() const = 0;

 signals:
  void changed();
};

// The fixed schedule store: notifies on every change; currentFixedSchedule starts or joins the load of
// the bound account (failures are the store's to record and never reach the binding).
class LocalSettingsFixedSchedule : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual QCoro::Task<void> currentFixedSchedule() = 0;
  // The same load, answering whether it succeeded.
  virtual QCoro::Task<bool> currentFixedScheduleSucceeded() = 0;
  virtual QList<FixedScheduleEntry> fixedScheduleEntries() const = 0;
  // A personal-sync pass's entries merged in and taken over while isCurrent holds.
  virtual QCoro::Task<void> applyFixedScheduleSync(QString account, Json before, Json target,
                                                   std::function<bool()> isCurrent) = 0;

 signals:
  void changed();
};

// The QX account service: the owner's stored device binding and its multi-device sync flag.
class LocalSettingsAccountSync : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual QCoro::Task<void> loadStoredBindingOnce(QString ownerKey) = 0;
  virtual bool isCloudSyncEnabled(const QString& ownerKey) const = 0;

 signals:
  void changed();
};

// The local side of a personal-sync pass: the account's current document and the application of a merged
// one.
class PersonalSyncLocalSettings {
 public:
  virtual ~PersonalSyncLocalSettings() = default;
  // Fails with StateError "Local settings not ready" (or the habit store's HabitsNotReadyError).
  virtual QCoro::Task<Json> collectLocalSettings(QString account) = 0;
  virtual QCoro::Task<void> applySyncedSettings(QString account, Json before, Json target,
                                                std::function<bool()> isCurrent) = 0;
};

// The personal sync controller (its protocol and pass come with personal sync).
class PersonalSyncPass {
 public:
  virtual ~PersonalSyncPass() = default;
  virtual void bindPersonalSyncOwner(std::optional<QString> ownerKey) = 0;
  // Does nothing until the owner's local record is loaded, while a pass runs and after disposal.
  virtual QCoro::Task<void> runPersonalSyncPass() = 0;
  virtual void dispose() = 0;
};

struct LocalSettingsPeers {
  LocalSettingsSession* session = nullptr;           // required
  LocalSettingsFixedSchedule* fixedSchedule = nullptr;  // required
  LocalSettingsAccountSync* accountSync = nullptr;      // required
  AccountHabitStore* habits = nullptr;                  // required; process-wide
  PersonalSyncPass* personalSync = nullptr;             // owned by the caller; or makePersonalSync
  ForegroundPoller* poller = nullptr;                   // null: ForegroundPoller::instance()
  Sleeper* sleeper = nullptr;                           // null: the system sleeper (debounce)
  // Instead of personalSync: the controller makes the pass (handing it itself as the pass's local side),
  // owns and disposes it.
  std::function<std::unique_ptr<PersonalSyncPass>(PersonalSyncLocalSettings&)> makePersonalSync;
};

class LocalSettingsController : public QObject, public PersonalSyncLocalSettings {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds debounceDelay{1000};
  static constexpr std::chrono::milliseconds pollInterval{45000};

  LocalSettingsController(LocalSettingsPeers peers, PreferencesStore& preferences, QObject* parent = nullptr);
  ~LocalSettingsController() override;

  CourseDisplayPreferenceStore& courseDisplay() { return courseDisplay_; }
  PersonalSyncPass& personalSync() { return *peers_.personalSync; }
  const std::optional<QString>& ownerKey() const { return owner_; }
  bool isDisposed() const { return disposed_; }
  bool isSyncTriggerEnabled() const { return foreground_; }

  // The account's document: the course display members, the fixed schedule's entries and the habits.
  QCoro::Task<Json> collectLocalSettings(QString account) override;
  // Each part only while not disposed, bound to the account and isCurrent holds; a part changed here since
  // "before" keeps the local value.
  QCoro::Task<void> applySyncedSettings(QString account, Json before, Json target,
                                        std::function<bool()> isCurrent) override;

  void setSyncTriggerEnabled(bool foreground);
  void triggerPersonalSync();
  // A guard for long work of one owner: true while not disposed, still that owner, and inner holds.
  std::function<bool()> isLocalSettingsCurrent(std::optional<QString> owner, std::function<bool()> inner = {}) const;
  void dispose();

 private:
  void rebindOwner();
  void bindPersonalSyncToAccountState();
  void scheduleDebouncedSync();
  QCoro::Task<void> rebindLocalSettings(std::optional<QString> owner);
  QCoro::Task<void> debounce(quint64 burst);
  QCoro::Task<void> runPass();

  LocalSettingsPeers peers_;
  std::unique_ptr<PersonalSyncPass> ownPersonalSync_;
  Sleeper& sleeper_;
  CourseDisplayPreferenceStore courseDisplay_;
  std::optional<QString> owner_;
  bool foreground_ = true;
  bool disposed_ = false;
  quint64 burst_ = 0;
  ForegroundPoller::CancelFunction cancelPoller_;
  QList<QMetaObject::Connection> connections_;
  // Lets a debounce or binding that outlives the controller find out.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
