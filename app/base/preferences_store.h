// PreferencesStore: the plain typed key-value preferences of the device, in one JSON file.
//
// Values are texts, booleans, 64-bit integers, doubles and lists of texts, stored under the dotted keys the
// features name. The file is a JSON object written atomically (file + ".tmp", flushed, renamed); JSON keeps
// the types, so a bool stays a bool and 1 stays an integer while 1.0 stays a double.
//
// Reads are synchronous: the file is small and read once, on first use, into memory. They tell three cases
// apart: none (the key is absent), PreferenceTypeError (the key holds another type), PreferencesError (the
// file cannot be read or parsed; tried again at the next access, and never replaced by an empty store).
// Writes are coroutines, serialised in call order; each replaces the file on a worker thread and only then
// changes what reads return, so memory never runs ahead of the disk. A failed write throws PreferencesError
// to its caller and leaves both file and memory as they were; later writes still run.
//
// One store per file per process. UI thread. Tests construct it on a scratch path.
#pragma once

#include "app/base/errors.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zota {

class PreferencesError : public Error {
 public:
  using Error::Error;
};

// The key holds a value, but not of the type asked for.
class PreferenceTypeError : public PreferencesError {
 public:
  using PreferencesError::PreferencesError;
};

using PreferenceValue = std::variant<QString, bool, qint64, double, QStringList>;

// What `read` returns, or none when it raises PreferenceTypeError: for readers to whom a value of another
// type (one the app never wrote) is as good as a missing one. An unreadable file still throws.
template <typename Read>
auto missingIfOtherType(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const PreferenceTypeError&) {
    return std::nullopt;
  }
}

class PreferencesStore : public QObject {
  Q_OBJECT

 public:
  explicit PreferencesStore(QString filePath, QObject* parent = nullptr);
  ~PreferencesStore() override;

  QString filePath() const;

  std::optional<QString> readText(const QString& key) const;
  std::optional<bool> readBool(const QString& key) const;
  std::optional<qint64> readInt(const QString& key) const;
  std::optional<double> readDouble(const QString& key) const;
  std::optional<QStringList> readTextList(const QString& key) const;
  // Any stored type; PreferenceTypeError only for a value no setter writes (a hand-edited file).
  std::optional<PreferenceValue> readValue(const QString& key) const;
  bool contains(const QString& key) const;
  // Every key, in file order.
  QStringList keys() const;

  QCoro::Task<void> setText(const QString& key, const QString& value);
  QCoro::Task<void> setBool(const QString& key, bool value);
  QCoro::Task<void> setInt(const QString& key, qint64 value);
  // Non-finite numbers have no JSON form: PreferencesError.
  QCoro::Task<void> setDouble(const QString& key, double value);
  QCoro::Task<void> setTextList(const QString& key, const QStringList& value);
  QCoro::Task<void> setValue(const QString& key, const PreferenceValue& value);
  // Removing an absent key still waits for the writes before it and succeeds.
  QCoro::Task<void> remove(const QString& key);

  // True while a write is queued or running.
  bool hasPendingWrite() const;

 private:
  struct Shared;
  static QCoro::Task<void> writeChange(std::shared_ptr<Shared> shared, std::string key,
                                       std::optional<nlohmann::ordered_json> value);
  std::shared_ptr<Shared> shared_;
};

}  // namespace zota
