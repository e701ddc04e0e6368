#include "app/settings/data_key_store.h"

#include "app/settings/data_key_file_lock.h"

#include "app/base/errors.h"

#include <QDir>

namespace zota {

namespace {

// A load may end after its store went (a sign-out or quit while the keyring answers).
void ensureStoreAlive(const std::weak_ptr<const bool>& alive) {
  if (alive.expired()) throw StateError(QStringLiteral("Data key store disposed"));
}

}  // namespace

DataKeyStore::DataKeyStore(plugins::SecureStorageService& storage, QString lockFolder, Sleeper& sleeper,
                           std::chrono::milliseconds lockPatience)
    : store_(storage, SecureStoreOptionSet::installation),
      lockFolder_(std::move(lockFolder)),
      sleeper_(sleeper),
      lockPatience_(lockPatience) {}

QString DataKeyStore::lockFilePath() const { return QDir(lockFolder_).filePath(QStringLiteral("data-keys.lock")); }

QCoro::Task<DataKey> DataKeyStore::loadDataKey(QString name, QString invalidKeyText) {
  const std::weak_ptr<const bool> alive = alive_;
  if (!loaded_.count(name)) {
    auto& flight = flights_[name];
    if (!flight) flight = std::make_unique<SingleFlight<void>>();
    // The flight forgets a failed run by itself: the next run() starts afresh. The key itself is handed
    // out from the memo: a co_return of a stored lvalue would move it out of the memo.
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await expression twice.
    SingleFlight<void>::Factory factory = [this, name, invalidKeyText]() { return load(name, invalidKeyText); };
    QCoro::Task<void> shared = flight->run(std::move(factory));
    co_await std::move(shared);
    ensureStoreAlive(alive);
  }
  const DataKey key = loaded_.at(name);
  co_return key;
}

DataKey DataKeyStore::keyFromStored(const QString& stored, const QString& invalidKeyText) {
  QByteArray bytes = decodeStoredKey(stored);
  if (bytes.size() != kDataKeyLength) throw FormatError(invalidKeyText);
  return DataKey(std::move(bytes));
}

QCoro::Task<void> DataKeyStore::load(QString name, QString invalidKeyText) {
  const std::weak_ptr<const bool> alive = alive_;
  // Tasks are named before they are awaited: g++ 12 mishandles temporaries of a co_await expression.
  QCoro::Task<std::optional<QString>> firstRead = store_.read(name);
  const std::optional<QString> first = co_await std::move(firstRead);
  ensureStoreAlive(alive);
  if (first) {
    loaded_.emplace(name, keyFromStored(*first, invalidKeyText));
    co_return;
  }
  // Another process may be creating the same key right now: decide under the lock.
  const QString lockPath = lockFilePath();
  QCoro::Task<std::shared_ptr<DataKeyFileLock>> locking = DataKeyFileLock::acquire(lockPath, sleeper_, lockPatience_);
  const std::shared_ptr<DataKeyFileLock> lock = co_await std::move(locking);
  ensureStoreAlive(alive);
  QCoro::Task<std::optional<QString>> secondRead = store_.read(name);
  const std::optional<QString> second = co_await std::move(secondRead);
  ensureStoreAlive(alive);
  if (second) {
    loaded_.emplace(name, keyFromStored(*second, invalidKeyText));
    co_return;
  }
  DataKey key = newRandomAesKey();
  const QString stored = encodeStoredKey(key);
  QCoro::Task<void> writing = store_.write(name, stored);
  co_await std::move(writing);
  ensureStoreAlive(alive);
  loaded_.emplace(name, key);
}

}  // namespace zota
