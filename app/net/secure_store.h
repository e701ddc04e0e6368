// A secure-storage handle bound to one option set of the platform's secret store.
//
// Values are texts; a missing key reads as none. Errors of the store (locked, unavailable, refused)
// propagate unchanged as plugins::SecureStorageError. On the desktop every option set passes the same
// platform options, so all keys live in one per-user store; the sets differ only on phone and Apple builds.
// The storage service must outlive the handle. UI thread only.
#pragma once

#include "plugins/secure_storage/secure_storage_service.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zota {

enum class SecureStoreOptionSet {
  device,        // QX device identity records
  installation,  // installation keys, ".sync" flags, data keys of the encrypted stores
  credential,    // the school credential record, the logout tombstone, migrated keys
  legacy,        // credential migration of the Apple builds; never used on the desktop
};

class SecureStore {
 public:
  SecureStore(plugins::SecureStorageService& storage, SecureStoreOptionSet optionSet);

  SecureStoreOptionSet optionSet() const { return optionSet_; }

  QCoro::Task<std::optional<QString>> read(QString key) const;
  QCoro::Task<void> write(QString key, QString value) const;
  QCoro::Task<void> remove(QString key) const;

  // What every operation passes to the platform store for an option set (the same for all four here).
  static plugins::SecureStorageOptions platformOptions(SecureStoreOptionSet optionSet);
  // The keychain service name under which the app keeps its secrets.
  static QString serviceName();

 private:
  plugins::SecureStorageService* storage_;
  SecureStoreOptionSet optionSet_;
};

}  // namespace zota
