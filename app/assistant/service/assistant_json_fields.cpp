#include "app/assistant/service/assistant_json_fields.h"

#include "app/base/iso_time.h"
#include "app/base/utf8.h"

#include <QRegularExpression>

namespace zota {

namespace {

using assistant_fields::fail;

QString textOf(const Json& value) { return qStringOf(value.get_ref<const std::string&>()); }

std::optional<qint64> integerOf(const Json* value) {
  if (!value) return std::nullopt;
  return jsonInt64(*value);
}

}  // namespace

const Json* assistantField(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

const Json& assistantMember(const Json& object, std::string_view key) {
  static const Json none;
  const Json* value = assistantField(object, key);
  return value ? *value : none;
}

void requireJsonRecord(const Json& value, const char* what) {
  if (!value.is_object()) throw AssistantTypeError(QString::fromLatin1(what) + QStringLiteral(" is not an object"));
}

QString quotedJsonValue(const Json& value) {
  if (value.is_string()) return textOf(value);
  return QString::fromUtf8(toJsonBytes(value));
}

QString requireTextField(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_string()) fail(u"Kiwo服务响应缺少必要文本字段。");
  QString text = textOf(*value);
  if (text.trimmed().isEmpty()) fail(u"Kiwo服务响应缺少必要文本字段。");
  return text;
}

QString optionalTextField(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value) return {};
  if (!value->is_string()) fail(u"Kiwo服务响应文本字段格式无效。");
  return textOf(*value);
}

const Json& asJsonObject(const Json& value) {
  if (!value.is_object()) fail(u"Kiwo服务响应格式无效。");
  return value;
}

const Json& readObjectList(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_array()) fail(u"Kiwo服务响应列表格式无效。");
  for (const Json& element : *value) asJsonObject(element);
  return *value;
}

QStringList readStringList(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_array()) fail(u"Kiwo字符串列表格式无效。");
  QStringList texts;
  texts.reserve(qsizetype(value->size()));
  for (const Json& element : *value) {
    if (!element.is_string()) fail(u"Kiwo字符串列表格式无效。");
    QString text = textOf(element).trimmed();
    if (text.isEmpty()) fail(u"Kiwo字符串列表格式无效。");
    if (texts.contains(text)) fail(u"Kiwo字符串列表包含重复项。");
    texts.append(std::move(text));
  }
  return texts;
}

bool readBool(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_boolean()) fail(u"Kiwo服务响应布尔字段格式无效。");
  return value->get<bool>();
}

qint64 readCount(const Json& object, std::string_view key) {
  const std::optional<qint64> number = integerOf(assistantField(object, key));
  if (!number || *number < 0) fail(u"Kiwo服务响应数字字段格式无效。");
  return *number;
}

std::optional<qint64> readOptionalCount(const Json& object, std::string_view key) {
  if (!assistantField(object, key)) return std::nullopt;
  return readCount(object, key);
}

std::optional<qint64> readOptionalId(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value) return std::nullopt;
  const std::optional<qint64> number = integerOf(value);
  if (!number || *number <= 0) fail(u"Kiwo服务响应数字字段格式无效。");
  return number;
}

Instant readTime(const Json& object, std::string_view key) {
  const std::optional<Instant> time = assistantTimeOf(assistantField(object, key));
  if (!time) fail(u"Kiwo服务响应时间字段格式无效。");
  return *time;
}

std::optional<Instant> readOptionalTime(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || (value->is_string() && value->get_ref<const std::string&>().empty())) return std::nullopt;
  return readTime(object, key);
}

std::optional<Instant> readNotificationTime(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || (value->is_string() && value->get_ref<const std::string&>().empty())) return std::nullopt;
  // \z, not $: a zone followed by a line break is no zone.
  static const QRegularExpression zone(QStringLiteral("(?:Z|[+-][0-9]{2}:[0-9]{2})\\z"));
  if (!value->is_string() || !zone.match(textOf(*value)).hasMatch()) fail(u"Kiwo服务响应时间字段缺少时区。");
  return readTime(object, key);
}

qint64 readBoundedInt(const Json& object, std::string_view key, qint64 defaultValue, qint64 minimum, qint64 maximum) {
  const Json* value = assistantField(object, key);
  if (!value) return defaultValue;
  const std::optional<qint64> number = integerOf(value);
  if (!number || *number < minimum || *number > maximum) fail(u"Kiwo服务能力数字字段格式无效。");
  return *number;
}

QSet<QString> readStringSet(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_array()) fail(u"Kiwo服务能力列表格式无效。");
  QSet<QString> texts;
  for (const Json& element : *value) {
    if (!element.is_string()) fail(u"Kiwo服务能力列表格式无效。");
    texts.insert(textOf(element));
  }
  return texts;
}

std::optional<Instant> assistantTimeOf(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  try {
    return parseIsoInstantOrLocal(textOf(*value));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString assistantTextOf(const Json& value) {
  if (!value.is_string()) throw AssistantTypeError(QStringLiteral("Expected a JSON text"));
  return textOf(value);
}

std::optional<QString> textIfText(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return textOf(*value);
}

bool isExactlyTrue(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool isExactlyFalse(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  return value && value->is_boolean() && !value->get<bool>();
}

bool isExactlyInteger(const Json& object, std::string_view key, qint64 expected) {
  const std::optional<qint64> number = integerOf(assistantField(object, key));
  return number && *number == expected;
}

}  // namespace zota
