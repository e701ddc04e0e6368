#include "app/accounts/school_web/school_web_json.h"

namespace zota {

std::optional<bool> jsonFlag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<qint64>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
  }
  return std::nullopt;
}

QString jsonText(const Json& value) {
  if (!value.is_string()) return {};
  return QString::fromStdString(value.get<std::string>()).trimmed();
}

Json jsonObject(const Json& value) { return value.is_object() ? value : Json::object(); }

const Json& jsonMember(const Json& object, std::string_view key) {
  static const Json null;
  if (!object.is_object()) return null;
  const auto found = object.find(std::string(key));
  return found == object.end() ? null : *found;
}

}  // namespace zota
