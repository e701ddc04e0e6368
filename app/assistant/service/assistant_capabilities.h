// What the back end announces and allows: the monthly token quota, the capabilities (context formats and
// sources, allowed actions, the agent protocol and its budgets, thinking levels, the mail radar), and the
// thinking level's names. An answer that fails any check is refused whole with the first failing check's
// FormatError; fields that are checked but not kept refuse it too.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zota {

struct AssistantQuota {
  std::optional<qint64> remainingTokens;
  bool unlimited = false;

  friend bool operator==(const AssistantQuota&, const AssistantQuota&) = default;
};

// A set of thinking levels, kept in the levels' order.
using AssistantThinkingModes = QList<AssistantThinkingMode>;

struct AssistantCapabilities {
  bool available = false;
  int fixedScheduleVersion = 0;         // 0 or 2
  int publicDirectoryToolsVersion = 0;  // 0 or 1
  QSet<QString> supportedContextVersions{QStringLiteral("2")};
  QSet<QString> contextSources;
  // Wire names of the action types the back end allows.
  QSet<QString> actions;
  int agentProtocolVersion = 0;  // 0: no agent turns
  bool agentPlanningRequired = true;
  bool clientToolManifestSupported = false;
  int agentMaxOutputTokens = 2000;
  int agentExecutionBudgetSeconds = 480;
  AssistantThinkingModes thinkingModes{AssistantThinkingMode::low, AssistantThinkingMode::high};
  bool mailRadarEnabled = false;

  friend bool operator==(const AssistantCapabilities&, const AssistantCapabilities&) = default;
};

AssistantQuota quotaFromJson(const Json& json);
AssistantCapabilities capabilitiesFromJson(const Json& json);

// "simple" gives low and "deep" high (the legacy names); a wire name gives that level; anything else
// "不支持的Kiwo思考强度：<value>".
AssistantThinkingMode parseThinkingMode(const Json& value);
// Not a list, a list naming a legacy level, or an empty list: {low, high}; otherwise the levels named.
AssistantThinkingModes parseThinkingModes(const Json& value);
// 0 when "agent_protocol_version" is absent or 0; otherwise the highest of 3, 2 and 1 that the answer
// supports, or "Kiwo服务协议需要更新客户端。".
int chooseAgentProtocolVersion(const Json& capabilities);
// The name a request carries: peers of agent protocol 0 or 1 know only "simple" and "deep".
QString thinkingModeRequestName(AssistantThinkingMode mode, int agentProtocolVersion);

}  // namespace zota
