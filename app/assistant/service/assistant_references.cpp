#include "app/assistant/service/assistant_references.h"

#include "app/assistant/service/assistant_json_fields.h"

namespace zota {

namespace {

[[noreturn]] void invalidMailReference() { throw FormatError(QStringLiteral("Kiwo邮件引用格式无效。")); }

}  // namespace

qint64 AssistantOutgoingAttachment::displaySize() const {
  if (localFileSize) return *localFileSize;
  if (resourceByteCount) return *resourceByteCount;
  return bytes.size();
}

AssistantAttachmentReferenceKind parseAttachmentReferenceKind(const Json& value) {
  if (value.is_string()) {
    if (const auto kind = assistantEnumFromWireName<AssistantAttachmentReferenceKind>(assistantTextOf(value))) {
      return *kind;
    }
  }
  throw FormatError(QStringLiteral("Kiwo附件引用类型无效。"));
}

Json attachmentReferenceToJson(const AssistantAttachmentReference& reference) {
  Json json = Json::object();
  json["kind"] = jsonOf(assistantWireName(reference.kind));
  json["name"] = jsonOf(reference.name);
  return json;
}

AssistantAttachmentReference attachmentReferenceFromJson(const Json& json) {
  if (!json.is_object()) throw AssistantTypeError(QStringLiteral("Attachment reference is not an object"));
  const std::optional<QString> name = textIfText(json, "name");
  const QString trimmed = name ? name->trimmed() : QString();
  if (trimmed.isEmpty() || name->size() > 255) throw FormatError(QStringLiteral("Kiwo附件引用名称无效。"));
  const Json* kind = assistantField(json, "kind");
  return AssistantAttachmentReference{parseAttachmentReferenceKind(kind ? *kind : Json()), trimmed};
}

Json mailReferenceToJson(const AssistantMailReference& reference) {
  Json json = Json::object();
  json["kind"] = jsonOf(enumValueName(reference.kind));
  if (reference.kind == AssistantMailReferenceKind::message) {
    json["folder"] = jsonOf(reference.folder);
    json["uid"] = reference.uid;
    json["mailbox_uid_validity"] = reference.mailboxUidValidity;
    json["sender"] = jsonOf(reference.sender);
    if (reference.receivedAt) json["received_at"] = jsonOf(*reference.receivedAt);
  } else {
    json["recipients"] = jsonOf(reference.recipients);
    json["body"] = jsonOf(reference.body);
  }
  json["subject"] = jsonOf(reference.subject);
  return json;
}

AssistantMailReference mailReferenceFromJson(const Json& json) {
  if (!json.is_object()) throw AssistantTypeError(QStringLiteral("Mail reference is not an object"));
  const std::optional<QString> kind = textIfText(json, "kind");
  const std::optional<QString> subject = textIfText(json, "subject");
  if (!kind || !subject || subject->size() > 300) invalidMailReference();
  AssistantMailReference reference;
  reference.subject = *subject;
  if (*kind == QLatin1String("message")) {
    reference.kind = AssistantMailReferenceKind::message;
    const std::optional<QString> folder = textIfText(json, "folder");
    const qint64 uidValue = jsonInt64(assistantMember(json, "uid")).value_or(0);
    const qint64 validityValue = jsonInt64(assistantMember(json, "mailbox_uid_validity")).value_or(0);
    const std::optional<QString> sender = textIfText(json, "sender");
    const std::optional<Instant> receivedAt = assistantTimeOf(assistantField(json, "received_at"));
    if (!folder || folder->isEmpty() || folder->size() > 80 || uidValue <= 0 || validityValue <= 0 || !sender || sender->trimmed().isEmpty() || sender->size() > 320 || !receivedAt) {
      invalidMailReference();
    }
    reference.folder = *folder;
    reference.uid = uidValue;
    reference.mailboxUidValidity = validityValue;
    reference.sender = *sender;
    reference.receivedAt = receivedAt;
    return reference;
  }
  if (*kind == QLatin1String("draft")) {
    reference.kind = AssistantMailReferenceKind::draft;
    const std::optional<QString> recipients = textIfText(json, "recipients");
    const std::optional<QString> body = textIfText(json, "body");
    if (!recipients || recipients->size() > 4000 || !body || body->size() > 12000) {
      throw FormatError(QStringLiteral("Kiwo邮件草稿引用格式无效。"));
    }
    reference.recipients = *recipients;
    reference.body = *body;
    return reference;
  }
  invalidMailReference();
}

QString mailReferenceTitle(const AssistantMailReference& reference) {
  const QString subject = reference.subject.trimmed();
  if (!subject.isEmpty()) return subject;
  return reference.kind == AssistantMailReferenceKind::message ? QStringLiteral("无主题邮件")
                                                                : QStringLiteral("未命名邮件草稿");
}

Json outgoingAttachmentToJson(const AssistantOutgoingAttachment& attachment) {
  if (attachment.mailReference) {
    throw StateError(QStringLiteral("邮件引用必须通过Kiwo邮件上下文读取，不能作为文件上传。"));
  }
  if (isLocalFileReference(attachment)) throw StateError(QStringLiteral("本机作业文件引用不能发送到Kiwo服务。"));
  Json json = Json::object();
  json["name"] = jsonOf(attachment.name);
  json["mime_type"] = jsonOf(attachment.mimeType);
  json["data_base64"] = attachment.bytes.toBase64().toStdString();
  return json;
}

bool isLocalFileReference(const AssistantOutgoingAttachment& attachment) {
  return attachment.localFilePath && !attachment.localFilePath->trimmed().isEmpty();
}

AssistantAttachmentReference attachmentReferenceOf(const AssistantOutgoingAttachment& attachment) {
  const QString name = attachment.name.trimmed();
  if (name.isEmpty() || name.size() > 255) throw FormatError(QStringLiteral("Kiwo附件引用名称无效。"));
  AssistantAttachmentReferenceKind kind = AssistantAttachmentReferenceKind::file;
  if (attachment.resourceId && !attachment.resourceId->trimmed().isEmpty()) kind = AssistantAttachmentReferenceKind::resource;
  else if (attachment.mimeType.startsWith(QStringLiteral("image/"))) kind = AssistantAttachmentReferenceKind::image;
  return {kind, name};
}

QString submissionFileLabel(const AssistantOutgoingAttachment& attachment) {
  return attachment.name + QStringLiteral("（") + QString::number(attachment.displaySize()) + QStringLiteral(" 字节）");
}

}  // namespace zota
