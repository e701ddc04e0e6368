// One user turn with the assistant as agent rounds: the first request carries the question, each answer
// either finishes the turn or asks for one to four client tools, whose outcomes go back with the
// continuation token. When rounds cannot go on (the server's round, step and state limits, the turn's time
// budget) or a local read answers better, the loop falls back: it fills the missing sources with local
// tool calls and asks for one plain chat answer with the merged context.
//
// The loop talks to the back end and the controller through AgentLoopHooks, so its rules run the same over
// the real transport and in tests. A turn that stops being current returns nothing and changes nothing.
// UI thread only.
#pragma once

#include "app/assistant/agent/client_tool_runner.h"
#include "app/assistant/service/assistant_agent_services.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zota {

struct AgentLoopHooks {
  AssistantValidityCheck isCurrent;
  std::function<void(const QString&)> progress;
  std::function<void(const AssistantQuota&)> setQuota;
  AssistantProgressCallback requestProgress;
  std::function<QCoro::Task<AgentTurnResponse>(AgentTurnInput)> sendRound;
  std::function<QCoro::Task<AssistantReply>(AssistantContextSnapshot)> sendChat;
  std::function<QCoro::Task<AssistantClientToolOutcome>(AssistantToolCallInput)> runTool;
};

QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentLoop(AssistantAgentTurnRequest request, AgentLoopHooks hooks,
                                                                 const Clock& clock);

// The parts of one turn as one snapshot: later parts replace a source's section, tool results are appended
// (the first of each result key kept), the term goes with its courses and the TA fields go together.
AssistantContextSnapshot mergeContextSnapshots(const QList<AssistantContextSnapshot>& parts);

// Whether an agent error with this code leads to the local fallback answer instead of the error.
struct AgentFallbackFacts {
  QList<AssistantContextSource> available;
  QList<AssistantContextSnapshot> results;
  bool moduleReadExpected = false;
  bool uniqueModuleFound = false;
};
bool shouldFallBackOnAgentError(const QString& code, const AgentFallbackFacts& facts);

// The one course-platform module the question names among the catalogs read in the turn.
std::optional<QString> uniqueModuleRefOfQuestion(const QString& message, const QList<AssistantContextSnapshot>& results);

// The fallback's catalog query: the trimmed message, at most 300 characters, never cut inside a pair.
QString fallbackCatalogQuery(const QString& message);

}  // namespace zota
