#include "plugins/secure_storage/in_memory_secure_storage.h"

#include <QCoroTimer>

#include <chrono>

namespace zota::plugins {

QCoro::Task<void> InMemorySecureStorage::answerLater() const {
  const std::weak_ptr<const bool> alive = alive_;
  ++pendingCalls_;
  // Checked after the pause, so a switch flipped while a call waits still applies.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (alive.expired()) {
    throw SecureStorageError(SecureStorageError::Kind::unavailable, QStringLiteral("in-memory store destroyed"));
  }
  --pendingCalls_;
  if (unavailable_) {
    throw SecureStorageError(SecureStorageError::Kind::unavailable, QStringLiteral("no secret service"));
  }
  if (locked_) throw SecureStorageError(SecureStorageError::Kind::denied, QStringLiteral("keyring is locked"));
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(SecureStorageOptions options, QString key) {
  co_await answerLater();
  auto it = entries_.find({options.serviceName, key});
  if (it == entries_.end()) co_return std::nullopt;
  // A copy: QCoro's co_return of a non-const lvalue moves from it and would empty the entry.
  co_return std::optional<QString>(it->second);
}

QCoro::Task<void> InMemorySecureStorage::write(SecureStorageOptions options, QString key, QString value) {
  co_await answerLater();
  entries_[{options.serviceName, key}] = value;
}

QCoro::Task<void> InMemorySecureStorage::remove(SecureStorageOptions options, QString key) {
  co_await answerLater();
  entries_.erase({options.serviceName, key});
}

}  // namespace zota::plugins
