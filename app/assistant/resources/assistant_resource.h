// AssistantResource: one file that the assistant saved for the user (a course archive so far), as listed in
// the account's manifest of the resource library.
//
// parseAssistantResource accepts a manifest entry only when every field has its form; anything else raises
// AssistantResourceFormatError, whose text is the user-facing message. Plain values.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace zota {

// A manifest entry without the record's form ("Kiwo资源记录格式无效。") or of an unknown kind
// ("不支持的Kiwo资源类型。").
class AssistantResourceFormatError : public FormatError {
 public:
  using FormatError::FormatError;
};

enum class AssistantResourceKind { courseArchive };

// "course_archive"
QString assistantResourceKindWireName(AssistantResourceKind kind);

struct AssistantResource {
  QString id;
  QString fileName;    // as shown
  QString storedName;  // on disk, inside the library folder
  QString path;        // the library folder, "/", the stored name
  QString mimeType;
  qint64 byteCount = 0;
  QDateTime createdAt;  // local time
  AssistantResourceKind kind = AssistantResourceKind::courseArchive;
  QString sourceTitle;  // may be empty
  QString summary;      // may be empty

  friend bool operator==(const AssistantResource&, const AssistantResource&) = default;
};

// `folder` is the account's library folder; the record's path is folder + "/" + stored name.
AssistantResource parseAssistantResource(const Json& entry, const QString& folder);

// The record's manifest object: "id", "file_name", "stored_name", "mime_type", "byte_count", "created_at"
// (UTC), "kind", "source_title", "summary", in this order.
Json resourceToJson(const AssistantResource& resource);
// Later created-at first.
bool compareResourcesNewestFirst(const AssistantResource& a, const AssistantResource& b);

}  // namespace zota
