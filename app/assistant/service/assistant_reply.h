// The reply of a chat or a completed agent turn, and the request status the back end reports for a chat
// request it may still be working on. Readers raise FormatError with the assistant's texts; a status
// reply that breaks any rule raises AssistantServiceException "Kiwo服务响应状态格式无效。".
#pragma once

#include "app/assistant/service/assistant_action.h"
#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_message.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace zota {

struct AssistantReply {
  QString answer;
  QList<AssistantAction> actions;
  QList<AssistantSuggestionOption> suggestions;
  QList<AssistantMemorySuggestion> memorySuggestions;  // at most 3
  QList<Json> publicToolReceipts;                      // at most 32, as received
  AssistantQuota quota;

  friend bool operator==(const AssistantReply&, const AssistantReply&) = default;
};

struct AssistantRequestStatus {
  QString status;
  QString code;
  QString stage;
  QString retryPolicy;
  std::optional<std::chrono::milliseconds> retryAfter;
  std::optional<AssistantReply> result;
};

AssistantReply parseAssistantReply(const Json& object);
// A reply's "usage" object: the three token counts, non-negative integers; FormatError otherwise.
void requireAssistantUsage(const Json& usage);
AssistantRequestStatus parseRequestStatus(const Json& object);
// Empty passes; else 2 to 5 options with the other option last and only there ("Kiwo建议选项格式无效。"),
// the labels (ignoring case) and the messages of the others all different ("Kiwo建议选项包含重复内容。").
void checkSuggestionOptions(const QList<AssistantSuggestionOption>& options);

}  // namespace zota
