#include "app/assistant/resources/assistant_resource.h"

#include "app/base/iso_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace zota {
namespace {

[[noreturn]] void raiseInvalid() { throw AssistantResourceFormatError(QStringLiteral("Kiwo资源记录格式无效。")); }

// A member that is present and a text; empty allowed only when `mayBeEmpty`.
QString textMember(const Json& entry, const char* key, bool mayBeEmpty) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) raiseInvalid();
  QString text;
  try {
    text = qStringOf(found->get<std::string>());
  } catch (const FormatError&) {
    raiseInvalid();
  }
  if (!mayBeEmpty && text.isEmpty()) raiseInvalid();
  return text;
}

// ISO 8601 with "Z" or an offset, or without a zone (then it is campus time).
QDateTime parseCreatedAt(const QString& text) {
  try {
    const Instant instant = parseIsoInstant(text);
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, campusTimeZone());
  } catch (const FormatError&) {
  }
  static const QRegularExpression zoneless(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,9})?)?$"));
  if (zoneless.match(text).hasMatch()) {
    const QDateTime fields = QDateTime::fromString(text.left(23), Qt::ISODateWithMs);
    if (fields.isValid()) return QDateTime(fields.date(), fields.time(), campusTimeZone());
  }
  raiseInvalid();
}

}  // namespace

QString assistantResourceKindWireName(AssistantResourceKind kind) {
  switch (kind) {
    case AssistantResourceKind::courseArchive:
      return QStringLiteral("course_archive");
  }
  return {};
}

AssistantResource parseAssistantResource(const Json& entry, const QString& folder) {
  if (!entry.is_object()) raiseInvalid();
  AssistantResource resource;
  resource.id = textMember(entry, "id", false);
  resource.fileName = textMember(entry, "file_name", false);
  resource.storedName = textMember(entry, "stored_name", false);
  resource.path = folder + u'/' + resource.storedName;
  resource.mimeType = textMember(entry, "mime_type", false);

  const auto byteCount = entry.find("byte_count");
  if (byteCount == entry.end()) raiseInvalid();
  const std::optional<qint64> count = jsonInt64(*byteCount);
  if (!count || *count <= 0) raiseInvalid();
  resource.byteCount = *count;

  resource.createdAt = parseCreatedAt(textMember(entry, "created_at", false));

  const QString kind = textMember(entry, "kind", true);
  resource.sourceTitle = textMember(entry, "source_title", true);
  resource.summary = textMember(entry, "summary", true);
  if (kind != assistantResourceKindWireName(AssistantResourceKind::courseArchive)) {
    throw AssistantResourceFormatError(QStringLiteral("不支持的Kiwo资源类型。"));
  }
  resource.kind = AssistantResourceKind::courseArchive;
  return resource;
}

Json resourceToJson(const AssistantResource& resource) {
  Json json = Json::object();
  json["id"] = resource.id.toStdString();
  json["file_name"] = resource.fileName.toStdString();
  json["stored_name"] = resource.storedName.toStdString();
  json["mime_type"] = resource.mimeType.toStdString();
  json["byte_count"] = resource.byteCount;
  json["created_at"] = formatIsoInstant(Instant(std::chrono::milliseconds(resource.createdAt.toMSecsSinceEpoch()))).toStdString();
  json["kind"] = assistantResourceKindWireName(resource.kind).toStdString();
  json["source_title"] = resource.sourceTitle.toStdString();
  json["summary"] = resource.summary.toStdString();
  return json;
}

bool compareResourcesNewestFirst(const AssistantResource& a, const AssistantResource& b) {
  return a.createdAt > b.createdAt;
}

}  // namespace zota
