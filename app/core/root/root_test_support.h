// The root state tests' account stores: an isolated secure store, record folder and habit store.
#pragma once

#include "app/core/root/account_stores.h"
#include "app/base/preferences_store.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"

#include <QMetaMethod>

namespace zota {

// A habit store that tells whether anything still listens to it.
class WatchedHabitStore : public AccountHabitStore {
 public:
  using AccountHabitStore::AccountHabitStore;
  bool isWatched() const { return isSignalConnected(QMetaMethod::fromSignal(&AccountHabitStore::changed)); }
  int watchers() const { return receivers(SIGNAL(changed())); }
};

// The account stores of a test: an isolated secure store and record folder.
struct TestAccountStores {
  explicit TestAccountStores(const QString& folder)
      : keys(secrets, folder),
        records(folder, AccountRecordStore::dataKeyProvider(keys)),
        preferences(folder + QStringLiteral("/habit-preferences.json")),
        habits(records, preferences),
        portraits(keys, folder + QStringLiteral("/private-portrait-v1")) {}

  plugins::InMemorySecureStorage secrets;
  DataKeyStore keys;
  AccountRecordStore records;
  PreferencesStore preferences;
  WatchedHabitStore habits;
  PrivatePortraitCache portraits;
  AccountStores stores{keys, records, habits, portraits};
};

}  // namespace zota
