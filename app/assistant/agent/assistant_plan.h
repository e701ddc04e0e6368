// The plan call: before an agent turn the back end chooses which of the offered sources the question needs,
// whether a server tool runs, and whether the question only asks to open one of the app's tabs. One POST
// "/v1/assistant/plan", retried once with the same body after a provider hiccup. UI thread only.
#pragma once

#include "app/assistant/service/assistant_agent_services.h"

#include <QCoroTask>

namespace zota {

class AssistantServiceClient;

QCoro::Task<AssistantPlanResult> requestAssistantPlan(AssistantServiceClient& client, AssistantPlanRequest request);

// The reply's plan; FormatError with the assistant's texts, checked in the order the fields are listed.
AssistantPlanResult parsePlan(const Json& object);

// The request body, keys in order, wire lists sorted; the history cut to its last 10 entries.
Json planRequestBody(const AssistantPlanRequest& request);

}  // namespace zota
