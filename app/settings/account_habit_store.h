// AccountHabitStore: the signed-in school account's habits, kept as the record "habits" of the
// AccountRecordStore ({"values": habit values}) and carried by personal sync.
//
// Inactive until the first bindHabitOwner (to an account or to none); from then on the appearance and
// language settings live here instead of the device preferences. Every change of owner raises the
// generation; results of an older generation are dropped, and operations whose HabitScope is no longer
// current fail with StateError "Account habits operation expired". Saves run one after another; a save's
// failure reaches its caller and sets the error text, but never blocks the saves behind it. The first
// load of an account without a record migrates this device's old preferences once (only the first
// account migrated on the device takes the device-wide values). A record that cannot be read is left as
// it is and its error text shown. Notifies (changed) on every change of values, binding or loaded state.
//
// One per process, never disposed (the root state keeps it). UI thread only.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/base/serial_chain.h"
#include "app/settings/account_record_store.h"
#include "app/settings/account_habit_access.h"

#include <QObject>

#include <memory>
#include <optional>

namespace zota {

namespace detail {
class AsyncLatch;
}

// The values could not be loaded; text() is the user text (the store's error text, or the generic one).
class HabitsNotReadyError : public StateError {
 public:
  explicit HabitsNotReadyError(QString userText) : StateError(QStringLiteral("Habits not ready")), userText_(std::move(userText)) {}
  const QString& userText() const { return userText_; }

 private:
  QString userText_;
};

class AccountHabitStore : public QObject, public AccountHabitAccess {
  Q_OBJECT

 public:
  static inline const QString recordName = QStringLiteral("habits");
  static inline const QString legacyOwnerKey = QStringLiteral("account.habits.legacy-owner.v1");

  AccountHabitStore(AccountRecordStore& records, PreferencesStore& preferences, QObject* parent = nullptr);
  ~AccountHabitStore() override;

  bool isActive() const override { return active_; }
  bool isLoaded() const { return loaded_; }
  const std::optional<QString>& ownerKey() const { return owner_; }
  qint64 generation() const { return generation_; }
  const Json& values() const { return values_; }
  const std::optional<QString>& errorText() const { return errorText_; }

  // The entry's value when loaded and of the default's JSON type (an integer default wants an integer),
  // else the default. Never fails.
  Json habitValue(const QString& key, const Json& defaultValue) const override;
  std::optional<QString> habitText(const QString& key) const override;
  bool habitsBelongToAccount(const std::optional<QString>& account) const;
  HabitScope currentScope() const override { return HabitScope{owner_, generation_}; }
  bool isHabitScopeCurrent(const HabitScope& scope) const;

  // Switches to the account's owner key (schoolAccountLocalPart; empty or none unbinds) and loads it.
  QCoro::Task<void> bindHabitOwner(std::optional<QString> account);
  // FormatError "Invalid account habit: <key>"; StateError when the scope is not current; the save's error.
  QCoro::Task<void> setHabit(const QString& key, const Json& value, HabitScope scope) override;
  QCoro::Task<void> setHabit(const QString& key, const Json& value);
  // Replaces every value at once (readers see them before the disk write) and saves the record.
  QCoro::Task<void> saveHabitValues(Json values);
  // Waits until the current owner's values are loaded (and re-saves after a failed save); used by
  // personal sync. HabitsNotReadyError when they cannot be loaded.
  QCoro::Task<void> ensureHabitsLoaded();
  // Brings a synced state in: mergeHabitValues(before, current values, target), checked, saved when it
  // differs from the current values.
  QCoro::Task<void> mergeSyncedHabits(Json before, Json target);

 signals:
  void changed();

 private:
  QCoro::Task<void> runLoad(QString owner, qint64 generation, std::shared_ptr<detail::AsyncLatch> done);
  QCoro::Task<Json> migrateLegacyHabits(QString owner);
  QCoro::Task<void> waitForWrites();
  [[noreturn]] static void expired();

  AccountRecordStore& records_;
  PreferencesStore& preferences_;
  std::optional<QString> owner_;
  bool active_ = false;
  bool loaded_ = false;
  qint64 generation_ = 0;
  Json values_ = Json::object();
  SerialChain writes_;
  std::optional<QString> errorText_;
  std::shared_ptr<detail::AsyncLatch> load_;
};

}  // namespace zota
