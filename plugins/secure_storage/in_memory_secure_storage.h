// An isolated secure store for unit tests: entries live in this object only. Switches make every
// operation fail as a locked or an unavailable keyring would. Answers arrive asynchronously, like the
// real store's; a call still waiting for its answer when the store is destroyed fails as unavailable.
#pragma once

#include "plugins/secure_storage/secure_storage_service.h"

#include <map>
#include <memory>
#include <utility>

namespace zota::plugins {

class InMemorySecureStorage final : public SecureStorageService {
 public:
  QCoro::Task<std::optional<QString>> read(SecureStorageOptions options, QString key) override;
  QCoro::Task<void> write(SecureStorageOptions options, QString key, QString value) override;
  QCoro::Task<void> remove(SecureStorageOptions options, QString key) override;

  // Every operation raises SecureStorageError with the kind denied (locked) or unavailable.
  void setLocked(bool locked) { locked_ = locked; }
  void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
  // The stored entries, by (service name, key), for tests to inspect.
  const std::map<std::pair<QString, QString>, QString>& entries() const { return entries_; }
  // Calls still waiting for their answer, for a fixture to let them end before it goes.
  int pendingCalls() const { return pendingCalls_; }

 private:
  QCoro::Task<void> answerLater() const;

  std::map<std::pair<QString, QString>, QString> entries_;
  bool locked_ = false;
  bool unavailable_ = false;
  mutable int pendingCalls_ = 0;
  // Expires with the store: a pending call checks it after its pause before touching the entries.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace zota::plugins
