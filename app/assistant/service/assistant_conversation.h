// AssistantConversation: one conversation of the assistant's history, oldest message first, and its JSON
// form (the stored history and the history upload). An immutable value: changes make a copy
// (copyConversation, or a copy of the struct with fields replaced).
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_message.h"
#include "app/base/clock.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

inline constexpr char16_t kNewConversationTitle[] = u"新对话";

struct AssistantConversation {
  QString id;  // not empty; local ones begin with "local-"
  QString title;
  Instant createdAt;
  Instant updatedAt;  // orders conversations, newest first
  QList<AssistantMessagePtr> messages;
  // The id that all branches of one conversation share, and how many leading messages this branch shares
  // with its group.
  std::optional<QString> branchGroupId;
  std::optional<qint64> branchedFromMessageIndex;
  AssistantConversationKind kind = AssistantConversationKind::general;
  // Present exactly when the kind is study.
  std::optional<AssistantStudyDocument> studyDocument;

  // The number of messages with the role "assistant".
  int assistantMessageCount() const;

  // Field by field; messages compare by identity.
  friend bool operator==(const AssistantConversation&, const AssistantConversation&) = default;
};

// None or an empty text gives general; "general", "study"; anything else "不支持的Kiwo会话类型：<value>".
AssistantConversationKind parseConversationKind(const Json& value);

Json conversationToJson(const AssistantConversation& conversation);
// Messages that cannot be read (not an object, a format or type error) are left out; see the .cpp for the
// order of the checks and their messages.
AssistantConversation conversationFromJson(const Json& json);

// 6 bytes of the secure random source as unpadded base64url (8 characters).
QString randomIdSuffix();
// "local-<now in microseconds since the epoch>-<randomIdSuffix>", titled "新对话", created and updated now.
AssistantConversation newLocalConversation(const Clock& clock);

// The conversation with the given fields replaced; id, created at, the branch fields, kind and study
// document stay.
AssistantConversation copyConversation(const AssistantConversation& conversation,
                                       std::optional<QString> title = std::nullopt,
                                       std::optional<Instant> updatedAt = std::nullopt,
                                       std::optional<QList<AssistantMessagePtr>> messages = std::nullopt);

}  // namespace zota
