// A secure store for the accounts tests: entries in memory, operations that fail for chosen keys, a
// locked switch, an operation log, and a latch that holds every operation back until the test opens it.
#pragma once

#include "app/base/async_latch.h"
#include "plugins/secure_storage/secure_storage_service.h"

#include <QCoroTimer>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace zota::testing {

class ScriptedSecureStorage final : public plugins::SecureStorageService {
 public:
  enum class Operation { read, write, remove };

  std::map<QString, QString> entries;  // by key; every option set reaches one store on the desktop
  std::set<std::pair<Operation, QString>> failing;
  bool locked = false;
  QStringList log;  // "read KEY", "write KEY", "remove KEY", in the order the operations ended
  int inFlight = 0;
  int mostInFlight = 0;
  std::shared_ptr<detail::AsyncLatch> hold;  // while set and closed, operations wait for it

  void fail(Operation operation, const QString& key) { failing.insert({operation, key}); }

  QCoro::Task<std::optional<QString>> read(plugins::SecureStorageOptions, QString key) override {
    co_await answer(Operation::read, key);
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return std::optional<QString>(it->second);
  }
  QCoro::Task<void> write(plugins::SecureStorageOptions, QString key, QString value) override {
    co_await answer(Operation::write, key);
    entries[key] = value;
  }
  QCoro::Task<void> remove(plugins::SecureStorageOptions, QString key) override {
    co_await answer(Operation::remove, key);
    entries.erase(key);
  }

 private:
  QCoro::Task<void> answer(Operation operation, QString key) {
    ++inFlight;
    mostInFlight = std::max(mostInFlight, inFlight);
    if (auto latch = hold) {
      co_await latch->wait();
    } else {
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    --inFlight;
    static const char* const names[] = {"read ", "write ", "remove "};
    log.append(QLatin1String(names[int(operation)]) + key);
    if (locked) throw plugins::SecureStorageError(plugins::SecureStorageError::Kind::denied, "keyring is locked");
    if (failing.count({operation, key})) {
      throw plugins::SecureStorageError(plugins::SecureStorageError::Kind::other, "refused: " + key);
    }
  }
};

}  // namespace zota::testing
