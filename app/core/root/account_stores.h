// The account stores of the process: the data keys in secure storage, the sealed per-account records
// sealed under one of them, the account habits kept as one of those records, and the cache of the
// students' portal photos (sealed under a data key of its own).
//
// The root state creates them on first use and never disposes them: they outlive every root state, and
// their pending writes finish after a window has closed. processAccountStores() makes them once, from
// the arguments of its first call (the secure storage of the first root state; the device preferences,
// which the habits migrate from); later calls answer the same stores. Tests build their own and hand them
// to the root state. UI thread only.
#pragma once

#include "app/accounts/school_web/private_portrait_cache.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"

#include <memory>

namespace zota::plugins {
class SecureStorageService;
}

namespace zota {

struct AccountStores {
  DataKeyStore& dataKeys;
  AccountRecordStore& records;
  AccountHabitStore& habits;
  PrivatePortraitCache& portraits;
};

// secureStorage may be null (no plug-in published it): every key load then fails as unavailable.
const AccountStores& processAccountStores(std::shared_ptr<plugins::SecureStorageService> secureStorage);

}  // namespace zota
