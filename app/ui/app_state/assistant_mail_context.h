// The plain records of what the assistant is told about mail on screen and the page a screen shows, with
// their JSON forms. They sit here, below every screen and the assistant's client, so screens fill them
// without knowing the assistant and the assistant writes them without knowing the screens. Writers never
// fail and never change the record.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_writers.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zota {

// The most mail items the assistant is told of at once.
inline constexpr qsizetype kScreenContextItemLimit = 24;

struct AssistantMailAttachmentContext {
  QString partId;
  QString name;
  qint64 size = 0;
  QString mimeType;

  Json toJson() const;
  friend bool operator==(const AssistantMailAttachmentContext&, const AssistantMailAttachmentContext&) = default;
};

// A mail item on screen.
struct AssistantSnapshotMailSummary {
  qint64 uid = 0;
  QString folder;  // the folder's value name ("inbox")
  std::optional<qint64> mailboxUidValidity;
  QString senderName;
  QString senderEmail;
  QString subject;
  Instant receivedAt;
  QString preview;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotMailSummary&, const AssistantSnapshotMailSummary&) = default;
};

// The mail open on screen.
struct AssistantSnapshotSelectedMail {
  qint64 uid = 0;
  QString folder;
  std::optional<qint64> mailboxUidValidity;
  QString senderName;
  QString senderEmail;
  QString subject;
  Instant receivedAt;
  QString bodyExcerpt;
  QList<AssistantMailAttachmentContext> attachments;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotSelectedMail&, const AssistantSnapshotSelectedMail&) = default;
};

// The page a screen shows, and the page it was opened from; the JSON form goes one level deep only.
struct AssistantPageContext {
  QString pageType;
  QString title;
  QString selectedItemId;  // empty when none
  QString summary;         // empty when none
  std::shared_ptr<const AssistantPageContext> sourcePage;

  Json toJson() const;
  // Source pages compare by content, not by pointer.
  friend bool operator==(const AssistantPageContext& a, const AssistantPageContext& b);
};

}  // namespace zota
