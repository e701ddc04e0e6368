// What a user message carries besides its text: references to attached files and mails (kept in the
// history), and the attachment prepared for sending one turn (kept in memory only). Plain immutable values.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/ui/app_state/assistant_item_reference.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zota {

// A file attached to a user message; the file itself is never kept in the history.
struct AssistantAttachmentReference {
  AssistantAttachmentReferenceKind kind = AssistantAttachmentReferenceKind::file;
  QString name;  // trimmed, 1 to 255 characters

  friend bool operator==(const AssistantAttachmentReference&, const AssistantAttachmentReference&) = default;
};

// A file, text or reference prepared for one turn.
struct AssistantOutgoingAttachment {
  // Set when the attachment stands for a mail; its bytes are then empty.
  std::optional<AssistantMailReference> mailReference;
  QString name;
  QString mimeType;
  QByteArray bytes;
  // A file of the assistant's saved-files library that the attachment describes, and its size.
  std::optional<QString> resourceId;
  std::optional<qint64> resourceByteCount;
  // An assignment file on this computer that is referenced, not read, and its size.
  std::optional<QString> localFilePath;
  std::optional<qint64> localFileSize;

  // The size shown: the local file size, else the library file's size, else the byte count.
  qint64 displaySize() const;

  friend bool operator==(const AssistantOutgoingAttachment&, const AssistantOutgoingAttachment&) = default;
};

inline constexpr char16_t kMailReferenceMimeType[] = u"application/x-zota-mail-reference";

AssistantAttachmentReferenceKind parseAttachmentReferenceKind(const Json& value);
Json attachmentReferenceToJson(const AssistantAttachmentReference& reference);
AssistantAttachmentReference attachmentReferenceFromJson(const Json& json);

Json mailReferenceToJson(const AssistantMailReference& reference);
AssistantMailReference mailReferenceFromJson(const Json& json);
// The trimmed subject; when blank "无主题邮件" for a message and "未命名邮件草稿" for a draft.
QString mailReferenceTitle(const AssistantMailReference& reference);

// {"name", "mime_type", "data_base64"}. Mail references and local file references are never uploaded:
// they raise StateError (the send pipeline passes neither, so this guards against misuse).
Json outgoingAttachmentToJson(const AssistantOutgoingAttachment& attachment);
// The local file path is set and not blank.
bool isLocalFileReference(const AssistantOutgoingAttachment& attachment);

// What the history keeps of an attachment without a mail reference: the trimmed name (1 to 255 characters,
// else FormatError "Kiwo附件引用名称无效。"), a resource with a resource id, an image by its MIME type, else a
// file.
AssistantAttachmentReference attachmentReferenceOf(const AssistantOutgoingAttachment& attachment);
// "name（size 字节）" for a local submission file, the size as displaySize gives it.
QString submissionFileLabel(const AssistantOutgoingAttachment& attachment);

}  // namespace zota
