// One agent turn on the wire: the request body, the two transports (a plain POST for agent protocol
// versions 1 and 2, a server-sent-event stream from version 3 on), the network recovery with its limits
// and the reading of the reply.
//
// Recovery: at most 5 attempts within 180 s (versions 1 and 2) or 600 s (from 3 on), measured on the
// client's steady clock; back-offs of 700, 1400, 2800 and 5600 ms, or the detail's retry-after when
// longer, through the client's sleep hook. A transport failure of a stream resumes it with GET
// ".../turn/stream/<client_request_id>"; an HTTP answer that asks for another try posts the same body
// again; an "error" event is never retried. A 401, as the status or as an error event's status_code, goes
// to the token wrapper, which drops the rejected token (under the account lock, only while it is stored)
// and tries once more.
#pragma once

#include "app/assistant/service/agent_turn_response.h"
#include "app/assistant/service/assistant_chat.h"
#include "app/assistant/service/assistant_context_snapshot.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_service_client.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace zota {

struct AssistantClientTool {
  const char* name;
  AssistantContextSource source;
};
// The 24 client tools in their fixed order, each with the context source whose data it reads.
const QList<AssistantClientTool>& supportedClientTools();

struct AssistantClientToolOutcome {
  QString callId;
  AssistantContextSnapshot context;
  qint64 clientDurationMs = 0;
};
// A server tool the plan chose, by its wire name, with its query.
struct AssistantPlannedServerTool {
  QString tool;
  QString query;
};

Json toolOutcomeToJson(const AssistantClientToolOutcome& outcome, bool withDuration);
Json plannedServerToolToJson(const AssistantPlannedServerTool& tool);

struct AgentTurnInput {
  int protocolVersion = 3;
  QString clientRequestId;
  QString conversationId;  // the agent loop's turn id, a UUID version 4
  AssistantValidityCheck isCurrent;
  int maxOutputTokens = 2000;
  AssistantProgressCallback progress;
  bool sourcesPreplanned = false;
  AssistantThinkingMode thinking = AssistantThinkingMode::low;
  QString account;
  // A first turn.
  QString message;
  QList<AssistantHistoryEntry> history;
  QSet<AssistantContextSource> sources;
  QSet<AssistantActionType> actions;
  QList<AssistantPlannedServerTool> plannedServerTools;
  // A continuation.
  QString continuationToken;
  QList<AssistantClientToolOutcome> toolOutcomes;
};

// The request body; `capabilities` are the account's cached ones (none: no manifest, no radar).
Json agentTurnBody(const AgentTurnInput& input, const std::optional<AssistantCapabilities>& capabilities);

QCoro::Task<AgentTurnResponse> requestAgentTurn(AssistantServiceClient& client, AgentTurnInput input);

// The stream transport of one attempt; the outcome carries a result, or the HTTP answer to map.
QCoro::Task<AgentStreamOutcome> streamWithDeviceToken(AssistantServiceClient& client, QString account,
                                                      QString clientRequestId, QString conversationId, Json body,
                                                      bool resume, AssistantValidityCheck isCurrent);
QCoro::Task<AgentStreamOutcome> openAgentTurnStream(AssistantServiceClient& client, QString token, QString clientRequestId,
                                                    QString conversationId, Json body, bool resume,
                                                    AssistantValidityCheck isCurrent);

}  // namespace zota
