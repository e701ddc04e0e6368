// One agent turn's reply: the tool calls the back end asks for with a continuation token, or the completed
// reply. parseAgentTurnResponse raises FormatError with the assistant's texts.
#pragma once

#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_reply.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct AgentToolCall {
  QString callId;     // 1 to 200 characters
  QString name;       // 1 to 80 characters, ^[a-z][a-z0-9_]*$
  Json arguments;     // an object
  friend bool operator==(const AgentToolCall&, const AgentToolCall&) = default;
};

struct AgentTurnResponse {
  QString requestId;
  QString conversationId;
  QList<AgentToolCall> toolCalls;
  QString continuationToken;  // empty when none
  std::optional<AssistantReply> reply;
  AssistantQuota quota;
  friend bool operator==(const AgentTurnResponse&, const AgentTurnResponse&) = default;
};

AgentTurnResponse parseAgentTurnResponse(const Json& object);
inline bool hasToolCalls(const AgentTurnResponse& response) { return !response.toolCalls.isEmpty(); }

// What one stream request (or one plain POST) yields for the recovery loop.
struct AgentStreamOutcome {
  std::optional<AgentTurnResponse> result;
  AssistantHttpResponse response;  // a synthetic 200 with an empty body when a result arrived
  bool fromErrorEvent = false;
};

}  // namespace zota
