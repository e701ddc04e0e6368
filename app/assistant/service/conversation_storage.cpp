#include "app/assistant/service/conversation_storage.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/base/bounded_text.h"
#include "app/base/sha256.h"
#include "app/base/utf8.h"
#include "app/ui/text/ecma_pattern.h"

#include <QRegularExpression>

#include <algorithm>

namespace zota {

namespace {

constexpr int kTitleLength = 60;
constexpr qsizetype kContentLength = 12000;
constexpr qsizetype kRetryMessageLength = 4000;
constexpr qsizetype kReceiptKeyLength = 128;
constexpr qsizetype kActionsKept = 8;
constexpr qsizetype kMemorySuggestionsKept = 3;
constexpr qsizetype kProgressStepsKept = 32;
constexpr qsizetype kReferencesKept = 3;

bool isStorableId(const QString& id) {
  static const QRegularExpression pattern(pcrePatternForEcmaScript(u"^[0-9A-Za-z._-]+$"));
  return !id.isEmpty() && id.size() <= 128 && pattern.match(id).hasMatch();
}

bool isKnownStudyScope(const QString& scope) {
  return scope == QLatin1String("current_page") || scope == QLatin1String("selected_pages") ||
         scope == QLatin1String("whole_document");
}

qsizetype jsonSize(const Json& json) { return toJsonBytes(json).size(); }

Json referencesJson(const QList<AssistantAttachmentReference>& references) {
  Json list = Json::array();
  for (const AssistantAttachmentReference& reference : references) list.push_back(attachmentReferenceToJson(reference));
  return list;
}

Json referencesJson(const QList<AssistantMailReference>& references) {
  Json list = Json::array();
  for (const AssistantMailReference& reference : references) list.push_back(mailReferenceToJson(reference));
  return list;
}

template <typename Read>
bool survivesReading(Read read) {
  try {
    read();
    return true;
  } catch (const FormatError&) {
    return false;
  } catch (const AssistantTypeError&) {
    return false;
  }
}

bool isNewerThan(const AssistantConversation& a, const AssistantConversation& b) { return a.updatedAt > b.updatedAt; }

}  // namespace

QList<AssistantSuggestionOption> sanitizedSuggestionOptions(const AssistantMessage& message) {
  return isValidSuggestionOptionSet(message.suggestions) ? message.suggestions : QList<AssistantSuggestionOption>();
}

std::optional<AssistantMessage> sanitizeMessage(const AssistantMessage& message, AssistantConversationKind kind) {
  if (!message.isUser() && !message.isAssistant()) return std::nullopt;
  const bool study = kind == AssistantConversationKind::study;
  if (study != message.studyContext.has_value()) return std::nullopt;

  AssistantMessage stored;
  stored.role = message.role;
  stored.createdAt = message.createdAt;
  stored.studyContext = message.studyContext;
  if (stored.studyContext && !isKnownStudyScope(stored.studyContext->scope)) {
    stored.studyContext->scope =
        stored.studyContext->pages.size() == 1 ? QStringLiteral("current_page") : QStringLiteral("selected_pages");
  }

  if (message.isUser()) {
    for (const AssistantAttachmentReference& reference : message.attachmentReferences) {
      if (stored.attachmentReferences.size() == kReferencesKept) break;
      if (survivesReading([&] { attachmentReferenceFromJson(attachmentReferenceToJson(reference)); })) {
        stored.attachmentReferences.append(reference);
      }
    }
    for (const AssistantMailReference& reference : message.mailReferences) {
      if (stored.attachmentReferences.size() + stored.mailReferences.size() >= kReferencesKept) break;
      if (survivesReading([&] { mailReferenceFromJson(mailReferenceToJson(reference)); })) {
        stored.mailReferences.append(reference);
      }
    }
  }

  stored.content = truncateText(message.content, kContentLength);
  if (stored.content.trimmed().isEmpty() && stored.attachmentReferences.isEmpty() && stored.mailReferences.isEmpty()) {
    return std::nullopt;
  }
  stored.receiptKey = message.receiptKey.size() <= kReceiptKeyLength ? message.receiptKey : QString();

  if (message.isAssistant()) {
    stored.actions = message.actions.mid(0, kActionsKept);
    stored.suggestions = sanitizedSuggestionOptions(message);
    stored.memorySuggestions = message.memorySuggestions.mid(0, kMemorySuggestionsKept);
    stored.isError = message.isError;
    stored.compactError = message.isError && message.compactError;
    if (message.isError && message.retryMessage) stored.retryMessage = truncateText(*message.retryMessage, kRetryMessageLength);
    if (!message.isError) stored.feedback = message.feedback;
    for (qsizetype i = 0; i < message.activities.size() && i < kProgressStepsKept; ++i) {
      stored.activities.append(AssistantProgressStep{message.activities[i].label, true, message.activities[i].failed});
    }
  }
  return stored;
}

std::optional<AssistantConversation> sanitizeConversation(const AssistantConversation& conversation) {
  AssistantConversation stored;
  stored.id = isStorableId(conversation.id)
                  ? conversation.id
                  : QStringLiteral("legacy-") + sha256Hex(encodeUtf8(conversation.id)).left(32);
  stored.title = truncateText(conversation.title, kTitleLength);
  if (stored.title.isEmpty()) stored.title = QStringLiteral("旧对话");

  const bool study = conversation.kind == AssistantConversationKind::study;
  if (study != conversation.studyDocument.has_value()) return std::nullopt;
  if (conversation.studyDocument &&
      !survivesReading([&] { studyDocumentFromJson(studyDocumentToJson(*conversation.studyDocument)); })) {
    return std::nullopt;
  }

  const qsizetype first = std::max<qsizetype>(0, conversation.messages.size() - kStoredMessagesPerConversation);
  for (qsizetype i = first; i < conversation.messages.size(); ++i) {
    if (std::optional<AssistantMessage> message = sanitizeMessage(*conversation.messages[i], conversation.kind)) {
      stored.messages.append(makeMessage(std::move(*message)));
    }
  }

  if (conversation.branchGroupId && isStorableId(*conversation.branchGroupId)) stored.branchGroupId = conversation.branchGroupId;
  stored.createdAt = conversation.createdAt;
  stored.updatedAt = conversation.updatedAt < conversation.createdAt ? conversation.createdAt : conversation.updatedAt;
  if (conversation.branchedFromMessageIndex && *conversation.branchedFromMessageIndex >= 0 &&
      *conversation.branchedFromMessageIndex < kStoredMessagesPerConversation) {
    stored.branchedFromMessageIndex = conversation.branchedFromMessageIndex;
  }
  stored.kind = conversation.kind;
  stored.studyDocument = conversation.studyDocument;
  return stored;
}

qsizetype conversationListJsonSize(const QList<AssistantConversation>& conversations) {
  Json list = Json::array();
  for (const AssistantConversation& conversation : conversations) list.push_back(conversationToJson(conversation));
  return jsonSize(list);
}

QList<AssistantConversation> trimConversationsToBudget(QList<AssistantConversation> conversations, qsizetype budget) {
  // The list's text is "[" c1 "," c2 ... "]" and a conversation's text is its text without messages with
  // "[]" growing to "[" m1 "," m2 ... "]": so the sizes of each conversation without messages and of each
  // message give every intermediate size without serialising again.
  struct Sizes {
    qsizetype withoutMessages = 0;
    QList<qsizetype> messages;
    qsizetype dropped = 0;  // leading messages dropped so far
    qsizetype remainingBytes = 0;

    qsizetype remaining() const { return messages.size() - dropped; }
    qsizetype total() const { return withoutMessages + remainingBytes + std::max<qsizetype>(0, remaining() - 1); }
  };
  QList<Sizes> sizes;
  sizes.reserve(conversations.size());
  qsizetype total = 2;
  for (const AssistantConversation& conversation : conversations) {
    Sizes entry;
    entry.withoutMessages = jsonSize(conversationToJson(copyConversation(conversation, std::nullopt, std::nullopt,
                                                                          QList<AssistantMessagePtr>())));
    entry.messages.reserve(conversation.messages.size());
    for (const AssistantMessagePtr& message : conversation.messages) {
      entry.messages.append(jsonSize(messageToJson(*message)));
      entry.remainingBytes += entry.messages.last();
    }
    total += entry.total() + (sizes.isEmpty() ? 0 : 1);
    sizes.append(std::move(entry));
  }

  qsizetype candidate = sizes.size() - 1;  // nearest the end with messages left; only ever moves left
  while (!sizes.isEmpty() && total > budget) {
    while (candidate >= 0 && sizes[candidate].remaining() == 0) --candidate;
    if (candidate >= 0) {
      Sizes& entry = sizes[candidate];
      const qsizetype before = entry.total();
      entry.remainingBytes -= entry.messages[entry.dropped];
      ++entry.dropped;
      total -= before - entry.total();
    } else {
      total -= sizes.last().total() + (sizes.size() > 1 ? 1 : 0);
      sizes.removeLast();
      conversations.removeLast();
    }
  }

  for (qsizetype i = 0; i < sizes.size(); ++i) {
    if (sizes[i].dropped == 0) continue;
    conversations[i] =
        copyConversation(conversations[i], std::nullopt, std::nullopt, conversations[i].messages.mid(sizes[i].dropped));
  }
  return conversations;
}

QList<AssistantConversation> prepareConversationsForStorage(const QList<AssistantConversation>& conversations) {
  QList<AssistantConversation> stored;
  stored.reserve(conversations.size());
  for (const AssistantConversation& conversation : conversations) {
    if (std::optional<AssistantConversation> sanitized = sanitizeConversation(conversation)) {
      stored.append(std::move(*sanitized));
    }
  }
  std::stable_sort(stored.begin(), stored.end(), isNewerThan);
  if (stored.size() > kStoredConversationsKept) stored.resize(kStoredConversationsKept);
  return trimConversationsToBudget(std::move(stored));
}

bool sameMessageForMerge(const AssistantMessage& a, const AssistantMessage& b) {
  return a.role == b.role && a.content == b.content && a.createdAt == b.createdAt &&
         referencesJson(a.attachmentReferences) == referencesJson(b.attachmentReferences) &&
         referencesJson(a.mailReferences) == referencesJson(b.mailReferences);
}

AssistantConversationMerge mergeConversationCopies(const AssistantConversation& first,
                                                   const AssistantConversation& second) {
  const qsizetype shorter = std::min(first.messages.size(), second.messages.size());
  qsizetype shared = 0;
  while (shared < shorter && sameMessageForMerge(*first.messages[shared], *second.messages[shared])) ++shared;

  const bool secondNewer = isNewerThan(second, first);
  const AssistantConversation& newer = secondNewer ? second : first;
  const AssistantConversation& older = secondNewer ? first : second;

  if (shared == shorter) {
    const AssistantConversation& winner =
        first.messages.size() == second.messages.size() ? newer
        : first.messages.size() > second.messages.size() ? first
                                                         : second;
    QList<AssistantMessagePtr> messages = winner.messages;
    for (qsizetype k = 0; k < shared; ++k) {
      const std::optional<AssistantMessageFeedback>& feedback = newer.messages[k]->feedback;
      if (messages[k]->feedback == feedback) continue;  // keeps the record itself
      AssistantMessage changed = *messages[k];
      changed.feedback = feedback;
      messages[k] = makeMessage(std::move(changed));
    }
    return {std::nullopt, copyConversation(winner, std::nullopt, newer.updatedAt, std::move(messages))};
  }

  AssistantConversation branch = older;
  branch.id = older.id + QStringLiteral(".sync-") + sha256Hex(toJsonBytes(conversationToJson(older))).left(12);
  branch.branchGroupId = newer.branchGroupId ? *newer.branchGroupId : newer.id;
  branch.branchedFromMessageIndex = shared;
  return {std::move(branch), newer};
}

QList<AssistantConversation> keptConversations(const QSet<QString>& deletedIds,
                                               const QList<AssistantConversation>& conversations) {
  QList<AssistantConversation> kept;
  for (const AssistantConversation& conversation : conversations) {
    if (!conversation.messages.isEmpty() && !deletedIds.contains(conversation.id)) kept.append(conversation);
  }
  return kept;
}

bool usesNewMessageFields(const Json& conversations) {
  if (!conversations.is_array()) return false;
  for (const Json& conversation : conversations) {
    const Json* messages = assistantField(conversation, "messages");
    if (!messages || !messages->is_array()) continue;
    for (const Json& message : *messages) {
      if (!message.is_object()) continue;
      if (isExactlyTrue(message, "compact_error")) return true;
      for (const char* key : {"attachment_references", "mail_references"}) {
        const Json* list = assistantField(message, key);
        if (list && list->is_array() && !list->empty()) return true;
      }
      const Json* steps = assistantField(message, "activities");
      if (!steps || !steps->is_array()) continue;
      for (const Json& step : *steps) {
        if (step.is_object() && isExactlyTrue(step, "failed")) return true;
      }
    }
  }
  return false;
}

Json toLegacyConversationJson(const Json& conversation) {
  Json legacy = conversation;
  if (!legacy.is_object()) return legacy;
  const auto messages = legacy.find("messages");
  if (messages == legacy.end() || !messages->is_array()) return legacy;
  for (Json& message : *messages) {
    if (!message.is_object()) continue;
    message.erase("compact_error");
    message.erase("attachment_references");
    message.erase("mail_references");
    const auto steps = message.find("activities");
    if (steps == message.end() || !steps->is_array()) continue;
    for (Json& step : *steps) {
      if (step.is_object()) step.erase("failed");
    }
  }
  return legacy;
}

bool legacyFormKeepsEveryMessage(const Json& legacyConversations) {
  if (!legacyConversations.is_array()) return false;
  for (const Json& conversation : legacyConversations) {
    const Json* messages = assistantField(conversation, "messages");
    if (!messages || !messages->is_array()) return false;
    for (const Json& message : *messages) {
      if (!message.is_object()) continue;
      const std::optional<QString> content = textIfText(message, "content");
      if (!content || content->trimmed().isEmpty()) return false;
    }
  }
  return true;
}

bool isLegacyFieldRejection(QByteArrayView answerBody) {
  Json answer;
  try {
    answer = parseJson(answerBody);
  } catch (const FormatError&) {
    return false;
  }
  const Json* detail = assistantField(answer, "detail");
  if (!detail || !detail->is_array()) return false;
  for (const Json& entry : *detail) {
    const Json* location = assistantField(entry, "loc");
    if (!location || !location->is_array() || location->empty()) continue;
    const Json& last = location->back();
    if (last == "attachment_references" || last == "compact_error" || last == "failed" || last == "mail_references") {
      return true;
    }
  }
  return false;
}

}  // namespace zota
