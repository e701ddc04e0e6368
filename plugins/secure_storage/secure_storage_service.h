// The secure-storage plug-in's service: texts kept in the platform's secret store, by key, under
// the keychain service named in the options.
//
// Guarantees: an empty optional from read() means exactly "no value stored under this key". A store
// that cannot answer (no Secret Service, a locked keyring, a refused unlock, any other failure) raises
// SecureStorageError, never "no value". remove() of a missing key succeeds.
// Thread: the UI thread; each operation is one asynchronous request.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace zota::plugins {

struct SecureStorageOptions {
  // The keychain service the keys live under (the same for every option set on the desktop).
  QString serviceName;
};

class SecureStorageError : public std::runtime_error {
 public:
  enum class Kind {
    unavailable,  // no secret store reachable
    denied,       // locked, or access refused
    other,
  };
  SecureStorageError(Kind kind, const QString& message)
      : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }

 private:
  Kind kind_;
  QString message_;
};

class SecureStorageService {
 public:
  static constexpr const char* serviceId = "zota.secure_storage";
  virtual ~SecureStorageService() = default;

  virtual QCoro::Task<std::optional<QString>> read(SecureStorageOptions options, QString key) = 0;
  virtual QCoro::Task<void> write(SecureStorageOptions options, QString key, QString value) = 0;
  virtual QCoro::Task<void> remove(SecureStorageOptions options, QString key) = 0;
};

}  // namespace zota::plugins
