// A reference to one item the user asks the assistant about (a course, a file, a course module, or a mail
// or mail draft); the assistant panel starts with such items attached. Plain values, here below the screens
// and the assistant so both can name them.
#pragma once

#include "app/base/enum_text.h"
#include "app/base/instant.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace zota {

// Written in JSON by value name.
enum class AssistantMailReferenceKind { message, draft };
constexpr auto zotaEnumInfo(AssistantMailReferenceKind) {
  return EnumInfo<2>{"AssistantMailReferenceKind", {"message", "draft"}};
}

// A mail attached to a user message: a received message (folder, uid, validity, sender, received at) or a
// draft (recipients, body); the subject belongs to both and the other kind's fields stay empty or 0.
struct AssistantMailReference {
  AssistantMailReferenceKind kind = AssistantMailReferenceKind::message;
  QString folder;
  qint64 uid = 0;
  qint64 mailboxUidValidity = 0;
  QString sender;
  QString recipients;
  QString subject;
  QString body;
  std::optional<Instant> receivedAt;

  friend bool operator==(const AssistantMailReference&, const AssistantMailReference&) = default;
};

struct AssistantItemReference {
  enum class Kind { course, file, module, mail };

  Kind kind = Kind::course;
  QString id;
  QString title;
  // Set for a mail.
  std::optional<AssistantMailReference> mail;

  friend bool operator==(const AssistantItemReference&, const AssistantItemReference&) = default;
};

// The item form of a mail reference.
inline AssistantItemReference assistantMailItem(AssistantMailReference mail) {
  AssistantItemReference item;
  item.kind = AssistantItemReference::Kind::mail;
  item.title = mail.subject;
  item.mail = std::move(mail);
  return item;
}

using AssistantAttachments = QList<AssistantItemReference>;

}  // namespace zota

Q_DECLARE_METATYPE(zota::AssistantItemReference)
