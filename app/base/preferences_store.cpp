#include "app/base/preferences_store.h"

#include "app/base/atomic_file.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/base/worker.h"

#include <QCoroFuture>
#include <QFile>

#include <cmath>
#include <exception>

namespace zota {

struct PreferencesStore::Shared {
  QString path;
  std::optional<Json> values;  // loaded object, or none before the first successful load
  SerialChain writes;

  const Json& loaded() {
    if (!values) values = load();
    return *values;
  }

  Json load() const {
    QFile file(path);
    if (!file.exists()) return Json::object();
    if (!file.open(QIODevice::ReadOnly)) {
      throw PreferencesError(QStringLiteral("Preferences file cannot be read: ") + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      throw PreferencesError(QStringLiteral("Preferences file cannot be read: ") + file.errorString());
    }
    Json parsed;
    try {
      parsed = parseJson(bytes);
    } catch (const FormatError&) {
      throw PreferencesError(QStringLiteral("Preferences file is corrupt"));
    }
    if (!parsed.is_object()) throw PreferencesError(QStringLiteral("Preferences file is corrupt"));
    return parsed;
  }

  const Json* find(const QString& key) {
    const Json& object = loaded();
    const auto it = object.find(utf8Of(key));
    return it == object.end() ? nullptr : &*it;
  }
};

namespace {

[[noreturn]] void wrongType(const QString& key) {
  throw PreferenceTypeError(QStringLiteral("Preference has another type: ") + key);
}

Json toJson(const PreferenceValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, QString>) {
          return utf8Of(v);
        } else if constexpr (std::is_same_v<V, QStringList>) {
          Json list = Json::array();
          for (const QString& item : v) list.push_back(utf8Of(item));
          return list;
        } else if constexpr (std::is_same_v<V, double>) {
          if (!std::isfinite(v)) throw PreferencesError(QStringLiteral("Preference value is not a finite number"));
          return v;
        } else {
          return v;
        }
      },
      value);
}

std::optional<PreferenceValue> fromJson(const Json& value) {
  if (value.is_string()) return qStringOf(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_float()) return value.get<double>();
  if (auto integer = jsonInt64(value)) return *integer;
  if (value.is_array()) {
    QStringList list;
    for (const Json& item : value) {
      if (!item.is_string()) return std::nullopt;
      list.append(qStringOf(item.get_ref<const std::string&>()));
    }
    return list;
  }
  return std::nullopt;
}

}  // namespace

PreferencesStore::PreferencesStore(QString filePath, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(filePath);
}

PreferencesStore::~PreferencesStore() = default;

QString PreferencesStore::filePath() const { return shared_->path; }

std::optional<QString> PreferencesStore::readText(const QString& key) const {
  const Json* value = shared_->find(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(key);
  return qStringOf(value->get_ref<const std::string&>());
}

std::optional<bool> PreferencesStore::readBool(const QString& key) const {
  const Json* value = shared_->find(key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) wrongType(key);
  return value->get<bool>();
}

std::optional<qint64> PreferencesStore::readInt(const QString& key) const {
  const Json* value = shared_->find(key);
  if (!value) return std::nullopt;
  auto integer = jsonInt64(*value);
  if (!integer) wrongType(key);
  return integer;
}

std::optional<double> PreferencesStore::readDouble(const QString& key) const {
  const Json* value = shared_->find(key);
  if (!value) return std::nullopt;
  if (!value->is_number_float()) wrongType(key);
  return value->get<double>();
}

std::optional<QStringList> PreferencesStore::readTextList(const QString& key) const {
  const Json* value = shared_->find(key);
  if (!value) return std::nullopt;
  auto converted = fromJson(*value);
  if (!converted || !std::holds_alternative<QStringList>(*converted)) wrongType(key);
  return std::get<QStringList>(std::move(*converted));
}

std::optional<PreferenceValue> PreferencesStore::readValue(const QString& key) const {
  const Json* value = shared_->find(key);
  if (!value) return std::nullopt;
  auto converted = fromJson(*value);
  if (!converted) wrongType(key);
  return converted;
}

bool PreferencesStore::contains(const QString& key) const { return shared_->find(key) != nullptr; }

QStringList PreferencesStore::keys() const {
  QStringList keys;
  for (auto it = shared_->loaded().begin(); it != shared_->loaded().end(); ++it) keys.append(qStringOf(it.key()));
  return keys;
}

QCoro::Task<void> PreferencesStore::setText(const QString& key, const QString& value) {
  return setValue(key, PreferenceValue(value));
}

QCoro::Task<void> PreferencesStore::setBool(const QString& key, bool value) { return setValue(key, PreferenceValue(value)); }

QCoro::Task<void> PreferencesStore::setInt(const QString& key, qint64 value) { return setValue(key, PreferenceValue(value)); }

QCoro::Task<void> PreferencesStore::setDouble(const QString& key, double value) {
  return setValue(key, PreferenceValue(value));
}

QCoro::Task<void> PreferencesStore::setTextList(const QString& key, const QStringList& value) {
  return setValue(key, PreferenceValue(value));
}

QCoro::Task<void> PreferencesStore::setValue(const QString& key, const PreferenceValue& value) {
  auto shared = shared_;
  // Conversion errors (lone surrogates, NaN) surface from the returned task, like write errors.
  std::optional<Json> json;
  std::string utf8Key;
  std::exception_ptr invalid;
  try {
    utf8Key = utf8Of(key);
    json = toJson(value);
  } catch (const FormatError& error) {
    invalid = std::make_exception_ptr(PreferencesError(error.text()));
  } catch (...) {
    invalid = std::current_exception();
  }
  return shared->writes.run([shared, utf8Key = std::move(utf8Key), json = std::move(json), invalid]() {
    if (invalid) std::rethrow_exception(invalid);
    return writeChange(shared, utf8Key, json);
  });
}

QCoro::Task<void> PreferencesStore::remove(const QString& key) {
  auto shared = shared_;
  std::string utf8Key = key.toStdString();
  return shared->writes.run([shared, utf8Key = std::move(utf8Key)]() { return writeChange(shared, utf8Key, std::nullopt); });
}

bool PreferencesStore::hasPendingWrite() const { return !shared_->writes.isIdle(); }

// Applies the change to a copy of the committed values, replaces the file on a worker, then commits the
// copy. Runs on the store's chain, so it always starts from the result of the write before.
QCoro::Task<void> PreferencesStore::writeChange(std::shared_ptr<Shared> shared, std::string key,
                                                std::optional<Json> value) {
  Json next = shared->loaded();  // a corrupt file throws here: it is never overwritten with a fresh store
  if (value) {
    next[key] = std::move(*value);
  } else {
    if (!next.contains(key)) co_return;
    next.erase(key);
  }
  const QByteArray bytes = toJsonBytes(next);
  auto replace = [path = shared->path, bytes] { replaceFileAtomically(path, bytes); };
  QFuture<WorkerOutcome<void>> written = startOnWorker(std::move(replace));
  WorkerOutcome<void> outcome = co_await written;
  try {
    takeOutcome(std::move(outcome));
  } catch (const Error& error) {
    throw PreferencesError(QStringLiteral("Preferences cannot be saved: ") + error.text());
  }
  shared->values = std::move(next);
}

}  // namespace zota

#include "moc_preferences_store.cpp"
