/*
 * Passes reads, writes and removals on to the platform's storage service under one service name.
 */
#include "app/net/secure_store.h"

namespace zota {

// Keeps only a pointer to the service and does not own it.
SecureStore::SecureStore(plugins::SecureStorageService& storage, SecureStoreOptionSet optionSet)
    : storage_(&storage), optionSet_(optionSet) {}

// Stored entries are found by this name together with their key, so under another name existing
// secrets would no longer be found.
QString SecureStore::serviceName() { return QStringLiteral("ZOTA.QX"); }

plugins::SecureStorageOptions SecureStore::platformOptions(SecureStoreOptionSet) {
  // The sets differ only in phone and Apple keychain attributes, none of which exist here.
  return plugins::SecureStorageOptions{serviceName()};
}

// Returns the service's own task and is no coroutine itself, so an error in that task reaches the
// awaiting caller without being wrapped.
QCoro::Task<std::optional<QString>> SecureStore::read(QString key) const {
  return storage_->read(platformOptions(optionSet_), std::move(key));
}

QCoro::Task<void> SecureStore::write(QString key, QString value) const {
  return storage_->write(platformOptions(optionSet_), std::move(key), std::move(value));
}

QCoro::Task<void> SecureStore::remove(QString key) const {
  return storage_->remove(platformOptions(optionSet_), std::move(key));
}

}  // namespace zota
