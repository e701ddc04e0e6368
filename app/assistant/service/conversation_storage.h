// The storage form of the assistant's history, the merge of two copies of one conversation, and the legacy
// form of the history upload. Pure functions over the records; nothing here stores or sends.
//
// Every list the store writes or the history upload sends has passed through
// prepareConversationsForStorage: each conversation in its storage form (sanitizeConversation), newest
// first, at most 36, and the oldest messages dropped until the compact JSON text of the list (toJsonBytes of
// an array of conversationToJson objects) is at most 491520 bytes.
#pragma once

#include "app/assistant/service/assistant_conversation.h"
#include "app/assistant/service/assistant_message.h"
#include "app/base/json_helpers.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zota {

inline constexpr int kStoredConversationsKept = 36;
inline constexpr qsizetype kConversationListJsonBudget = 491520;
inline constexpr int kStoredMessagesPerConversation = 40;

QList<AssistantConversation> prepareConversationsForStorage(const QList<AssistantConversation>& conversations);
// The last step of prepareConversationsForStorage on a list already in storage form and order: while the
// list's JSON text is larger than the budget, the conversation nearest the end that still has messages loses
// its first one; when none has messages, the last conversation goes. Each message is serialised once.
QList<AssistantConversation> trimConversationsToBudget(QList<AssistantConversation> conversations,
                                                       qsizetype budget = kConversationListJsonBudget);
// The UTF-8 length of the compact JSON text of the list.
qsizetype conversationListJsonSize(const QList<AssistantConversation>& conversations);

// None when the conversation must be dropped (a study document out of place or unreadable).
std::optional<AssistantConversation> sanitizeConversation(const AssistantConversation& conversation);
// None when the message must be dropped.
std::optional<AssistantMessage> sanitizeMessage(const AssistantMessage& message, AssistantConversationKind kind);
// The message's options when they form a valid option set, else an empty list.
QList<AssistantSuggestionOption> sanitizedSuggestionOptions(const AssistantMessage& message);

struct AssistantConversationMerge {
  // A new conversation holding the older copy's history when the two diverged.
  std::optional<AssistantConversation> branch;
  // What is kept under the id.
  AssistantConversation kept;
};

// Two copies of one conversation: the one already held (the server's) first, this device's second. When one
// history is a prefix of the other, the longer one wins with the newer copy's updated at and feedback;
// otherwise the newer copy stays and the older becomes the branch "<id>.sync-<12 hex digits>".
AssistantConversationMerge mergeConversationCopies(const AssistantConversation& first,
                                                   const AssistantConversation& second);
// Same role, content, created at, and the same JSON of attachment and mail references.
bool sameMessageForMerge(const AssistantMessage& a, const AssistantMessage& b);
// The conversations with at least one message whose id is not among the deleted ones.
QList<AssistantConversation> keptConversations(const QSet<QString>& deletedIds,
                                               const QList<AssistantConversation>& conversations);

// The legacy upload form, over the JSON of a conversation list as uploaded, for back ends that reject the
// newer message fields ("compact_error", "attachment_references", "mail_references", a step's "failed").
bool usesNewMessageFields(const Json& conversations);
Json toLegacyConversationJson(const Json& conversation);
// Every conversation has a "messages" list and every message object in it a non-blank "content" text.
bool legacyFormKeepsEveryMessage(const Json& legacyConversations);
// The answer body names one of the newer fields as the place of a validation failure.
bool isLegacyFieldRejection(QByteArrayView answerBody);

}  // namespace zota
