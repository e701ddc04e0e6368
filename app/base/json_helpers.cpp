#include "app/base/json_helpers.h"

#include "app/base/errors.h"
#include "app/base/utf8.h"

#include <cmath>
#include <limits>

namespace zota {

namespace {

[[noreturn]] void invalidMember(std::string_view key) {
  throw FormatError(QStringLiteral("Invalid JSON member: ") + QString::fromUtf8(key.data(), qsizetype(key.size())));
}

// The member's value, or nullptr when absent or null.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid JSON object"));
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

template <typename T>
T required(std::optional<T> value, std::string_view key) {
  if (!value) invalidMember(key);
  return std::move(*value);
}

const Json& required(const Json* value, std::string_view key) {
  if (!value) invalidMember(key);
  return *value;
}

}  // namespace

Json parseJson(QByteArrayView bytes) {
  if (!isValidUtf8(bytes)) throw FormatError(QStringLiteral("Invalid JSON"));
  // depth counts the containers around the one that starts.
  const auto boundNesting = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kJsonNestingLimit) {
      throw FormatError(QStringLiteral("Invalid JSON"));
    }
    return true;
  };
  try {
    return Json::parse(bytes.begin(), bytes.end(), boundNesting);
  } catch (const Json::exception&) {
    throw FormatError(QStringLiteral("Invalid JSON"));
  }
}

QByteArray toJsonBytes(const Json& value) {
  try {
    const std::string text = value.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
  } catch (const Json::exception&) {
    throw FormatError(QStringLiteral("Invalid JSON"));
  }
}

QString qStringOf(const std::string& utf8) { return decodeUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size()))); }

std::string utf8Of(QStringView text) { return encodeUtf8(text).toStdString(); }

bool isJsonInteger(const Json& value) { return value.is_number_integer(); }

std::optional<qint64> jsonInt64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto raw = value.get<std::uint64_t>();
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(raw);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<qint64> jsonWholeNumber(const Json& value) {
  if (!value.is_number_float()) return jsonInt64(value);
  const double number = value.get<double>();
  // 2^63 itself is not representable as qint64; every double below it with no fraction is.
  if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
      number >= 9223372036854775808.0)
    return std::nullopt;
  return static_cast<qint64>(number);
}

std::optional<qint64> optionalInt(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  auto number = jsonInt64(*value);
  if (!number) invalidMember(key);
  return number;
}

std::optional<double> optionalNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) invalidMember(key);
  return value->get<double>();
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) invalidMember(key);
  return value->get<bool>();
}

std::optional<QString> optionalText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) invalidMember(key);
  return qStringOf(value->get_ref<const std::string&>());
}

std::optional<QStringList> optionalTextList(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) invalidMember(key);
  QStringList list;
  list.reserve(qsizetype(value->size()));
  for (const Json& item : *value) {
    if (!item.is_string()) invalidMember(key);
    list.append(qStringOf(item.get_ref<const std::string&>()));
  }
  return list;
}

const Json* optionalObject(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value && !value->is_object()) invalidMember(key);
  return value;
}

const Json* optionalArray(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value && !value->is_array()) invalidMember(key);
  return value;
}

QString stringOrEmpty(const Json& value) {
  if (!value.is_string()) return QString();
  return qStringOf(value.get_ref<const std::string&>()).trimmed();
}

QString stringOrEmpty(const Json& object, std::string_view key) {
  if (!object.is_object()) return QString();
  const auto it = object.find(key);
  return it == object.end() ? QString() : stringOrEmpty(*it);
}

qint64 requireInt(const Json& object, std::string_view key) { return required(optionalInt(object, key), key); }
double requireNumber(const Json& object, std::string_view key) { return required(optionalNumber(object, key), key); }
bool requireBool(const Json& object, std::string_view key) { return required(optionalBool(object, key), key); }
QString requireText(const Json& object, std::string_view key) { return required(optionalText(object, key), key); }
const Json& requireObject(const Json& object, std::string_view key) { return required(optionalObject(object, key), key); }
const Json& requireArray(const Json& object, std::string_view key) { return required(optionalArray(object, key), key); }

bool jsonDeepEquals(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !jsonDeepEquals(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!jsonDeepEquals(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number() && b.is_number()) {
    if (a.is_number_integer() && b.is_number_integer()) {
      // Exact, also for values beyond what a double holds; signed and unsigned compared without wrapping.
      const bool aNegative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
      const bool bNegative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
      if (aNegative != bNegative) return false;
      if (aNegative) return a.get<std::int64_t>() == b.get<std::int64_t>();
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    return a.get<double>() == b.get<double>();
  }
  // Same kind required: true is not 1, "1" is not 1. Plain equality of strings, booleans and null.
  return a == b;
}

}  // namespace zota
