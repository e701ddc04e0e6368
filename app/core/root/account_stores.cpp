/*
 * Builds the process's account stores in one owning object and hands out references to them. Each
 * store is wired to the ones it depends on, and a missing secure storage is replaced by one whose
 * calls fail.
 */
#include "app/core/root/account_stores.h"

#include "app/base/application_support_folder.h"
#include "app/core/root/device_preferences.h"
#include "plugins/secure_storage/secure_storage_service.h"

namespace zota {
namespace {

// Stands in when no secure-storage plug-in exists: a store that cannot be reached.
class UnreachableSecureStorage final : public plugins::SecureStorageService {
 public:
  // The co_return makes this a coroutine, so the exception is kept in the task and reaches whoever
  // awaits it.
  QCoro::Task<std::optional<QString>> read(plugins::SecureStorageOptions, QString) override {
    fail();
    co_return std::nullopt;
  }
  QCoro::Task<void> write(plugins::SecureStorageOptions, QString, QString) override {
    fail();
    co_return;
  }
  QCoro::Task<void> remove(plugins::SecureStorageOptions, QString) override {
    fail();
    co_return;
  }

 private:
  [[noreturn]] static void fail() {
    throw plugins::SecureStorageError(plugins::SecureStorageError::Kind::unavailable,
                                      QStringLiteral("Secure storage is unavailable"));
  }
};

struct ProcessAccountStores {
  explicit ProcessAccountStores(std::shared_ptr<plugins::SecureStorageService> storage)
      : secureStorage(storage ? std::move(storage) : std::make_shared<UnreachableSecureStorage>()),
        dataKeys(*secureStorage, applicationSupportFolder()),
        records(applicationSupportFolder(), AccountRecordStore::dataKeyProvider(dataKeys)),
        habits(records, devicePreferences()),
        portraits(dataKeys, privatePortraitFolder()),
        stores{dataKeys, records, habits, portraits} {}

  // Members are built in this order whatever the initialiser list says, and each store is built
  // from ones above it, so the order must stay.
  std::shared_ptr<plugins::SecureStorageService> secureStorage;
  DataKeyStore dataKeys;
  AccountRecordStore records;
  AccountHabitStore habits;
  PrivatePortraitCache portraits;
  AccountStores stores;
};

}  // namespace

const AccountStores& processAccountStores(std::shared_ptr<plugins::SecureStorageService> secureStorage) {
  // Never deleted, so the returned references stay valid even during static destruction at exit.
  static auto* owner = new ProcessAccountStores(std::move(secureStorage));
  return owner->stores;
}

}  // namespace zota
