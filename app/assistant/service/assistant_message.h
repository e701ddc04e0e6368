// AssistantMessage and the small records a message carries: progress steps, reply options, memory
// suggestions, the study document and study context, and the message's own JSON form (shared by the stored
// history and the history upload; the small records' readers also serve the reply parsers).
//
// Records are immutable values; a change makes a new record. Messages and memory suggestions are held
// through shared pointers to const records, because the screens and the edit operations find "the very
// record shown" by identity: pointer equality, never content. A list never holds a null pointer.
//
// Readers raise FormatError with the quoted message, or AssistantTypeError for a value of the wrong JSON
// type where a record was expected; nothing is partially built.
#pragma once

#include "app/assistant/service/assistant_action.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_references.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zota {

inline constexpr char16_t kUserRole[] = u"user";
inline constexpr char16_t kAssistantRole[] = u"assistant";
// The label of the step that stands for a turn kept back while offline; such a step always counts as failed.
inline constexpr char16_t kOfflineStepLabel[] = u"网络连接暂未恢复，已保留这轮问题";
// The label of the free-answer option.
inline constexpr char16_t kOtherOptionLabel[] = u"其他";

// The document a study conversation is about.
struct AssistantStudyDocument {
  QString key;        // 1 to 128 characters, as sent
  QString title;      // trimmed, not blank
  QString sourceUrl;  // trimmed, not blank

  friend bool operator==(const AssistantStudyDocument&, const AssistantStudyDocument&) = default;
};

// The pages of the study document a message is about.
struct AssistantStudyContext {
  AssistantStudyEntryType type = AssistantStudyEntryType::question;
  QList<qint64> pages;  // 1 to 120 distinct page numbers >= 1, ascending
  // "current_page", "selected_pages" or "whole_document"; other texts of 1 to 32 characters are read and
  // replaced by the storage form.
  QString scope;

  friend bool operator==(const AssistantStudyContext&, const AssistantStudyContext&) = default;
};

struct AssistantProgressStep {
  QString label;  // trimmed, 1 to 160 characters
  bool completed = true;
  bool failed = false;

  friend bool operator==(const AssistantProgressStep&, const AssistantProgressStep&) = default;
};

// A reply option: a submit option (a label other than "其他" and the message sent when picked) or the other
// option (labelled "其他", no message: the user types a free answer).
struct AssistantSuggestionOption {
  QString label;    // trimmed, at most 40 characters
  QString message;  // trimmed, at most 300 characters
  bool isOther = false;

  friend bool operator==(const AssistantSuggestionOption&, const AssistantSuggestionOption&) = default;
};

struct AssistantMemorySuggestion {
  QString content;  // trimmed, 1 to 1000 characters
  AssistantMemorySuggestionStatus status = AssistantMemorySuggestionStatus::pending;
  QString memoryType;  // "episodic", "instruction" or "persona"
  QString sourceId;    // empty when none

  friend bool operator==(const AssistantMemorySuggestion&, const AssistantMemorySuggestion&) = default;
};
using AssistantMemorySuggestionPtr = std::shared_ptr<const AssistantMemorySuggestion>;

struct AssistantMessage {
  // Set on the reply reporting a proposed action's outcome, so that each outcome is reported once.
  QString receiptKey;
  QString role;  // kUserRole or kAssistantRole
  QString content;
  Instant createdAt;
  QList<AssistantAction> actions;
  QList<AssistantSuggestionOption> suggestions;
  QList<AssistantMemorySuggestionPtr> memorySuggestions;
  bool isError = false;
  // The error reply stands for a turn kept back while the network was unavailable.
  bool compactError = false;
  // The user text to send again when the failed turn is retried.
  std::optional<QString> retryMessage;
  // Never written: the outgoing attachments of a failed turn (error replies) and of a sent user message.
  QList<AssistantOutgoingAttachment> retryAttachments;
  QList<AssistantOutgoingAttachment> sentAttachments;
  QList<AssistantAttachmentReference> attachmentReferences;
  QList<AssistantMailReference> mailReferences;
  std::optional<AssistantMessageFeedback> feedback;
  QList<AssistantProgressStep> activities;
  std::optional<AssistantStudyContext> studyContext;

  bool isUser() const { return role == QStringView(kUserRole); }
  bool isAssistant() const { return role == QStringView(kAssistantRole); }

  // Field by field; memory suggestions compare by identity.
  friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
};
using AssistantMessagePtr = std::shared_ptr<const AssistantMessage>;

inline AssistantMessagePtr makeMessage(AssistantMessage message) {
  return std::make_shared<const AssistantMessage>(std::move(message));
}

// None or an empty text gives no feedback; "up", "down"; anything else "不支持的Kiwo回复反馈：<value>".
std::optional<AssistantMessageFeedback> parseMessageFeedback(const Json& value);
// "question", "organization"; anything else "不支持的学业记录类型：<value>".
AssistantStudyEntryType parseStudyEntryType(const Json& value);

Json studyDocumentToJson(const AssistantStudyDocument& document);
AssistantStudyDocument studyDocumentFromJson(const Json& json);
Json studyContextToJson(const AssistantStudyContext& context);
AssistantStudyContext studyContextFromJson(const Json& json);
Json progressStepToJson(const AssistantProgressStep& step);
AssistantProgressStep progressStepFromJson(const Json& json);
Json suggestionOptionToJson(const AssistantSuggestionOption& option);
AssistantSuggestionOption suggestionOptionFromJson(const Json& json);
Json memorySuggestionToJson(const AssistantMemorySuggestion& suggestion);
AssistantMemorySuggestion memorySuggestionFromJson(const Json& json);

// 2 to 5 options, the other option last and only there, and the submit options' labels and messages
// pairwise different ignoring case.
bool isValidSuggestionOptionSet(const QList<AssistantSuggestionOption>& options);

Json messageToJson(const AssistantMessage& message);
AssistantMessage messageFromJson(const Json& json);

// The content without the line that names the message's mail references ("\n\n附件：" and their titles
// joined with "、") when it ends with exactly that line.
QString stripAttachmentLine(const QString& content, const QList<AssistantMailReference>& mailReferences);

// The memory type kept for a read value: "episodic" and "instruction" stay, everything else is "persona".
QString normalizedMemoryType(const Json* value);

}  // namespace zota
