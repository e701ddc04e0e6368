#include "app/assistant/service/assistant_capabilities.h"

#include "app/assistant/service/assistant_json_fields.h"

namespace zota {

namespace {

void insertInOrder(AssistantThinkingModes& modes, AssistantThinkingMode mode) {
  if (modes.contains(mode)) return;
  qsizetype at = 0;
  while (at < modes.size() && modes[at] < mode) ++at;
  modes.insert(at, mode);
}

const AssistantThinkingModes kDefaultThinkingModes{AssistantThinkingMode::low, AssistantThinkingMode::high};

}  // namespace

AssistantQuota quotaFromJson(const Json& json) {
  asJsonObject(json);
  readTime(json, "period_start");
  readTime(json, "period_end");
  readOptionalCount(json, "monthly_quota_tokens");
  readCount(json, "credit_balance_tokens");
  readCount(json, "used_tokens");
  readCount(json, "reserved_tokens");
  AssistantQuota quota;
  quota.remainingTokens = readOptionalCount(json, "remaining_tokens");
  quota.unlimited = isExactlyTrue(json, "unlimited");
  return quota;
}

AssistantCapabilities capabilitiesFromJson(const Json& json) {
  asJsonObject(json);
  AssistantCapabilities capabilities;
  const QString contextVersion = optionalTextField(json, "context_version");
  capabilities.fixedScheduleVersion = isExactlyInteger(json, "fixed_schedule_version", 2) ? 2 : 0;
  capabilities.publicDirectoryToolsVersion = isExactlyInteger(json, "public_directory_tools_version", 1) ? 1 : 0;
  capabilities.available = readBool(json, "available");
  optionalTextField(json, "model");
  if (assistantField(json, "supported_context_versions")) {
    capabilities.supportedContextVersions = readStringSet(json, "supported_context_versions");
  } else {
    capabilities.supportedContextVersions = {contextVersion.isEmpty() ? QStringLiteral("2") : contextVersion};
  }
  capabilities.contextSources = readStringSet(json, "context_sources");
  capabilities.actions = readStringSet(json, "actions");
  readBool(json, "stores_conversation_content");
  readBool(json, "purchase_api_available");
  capabilities.mailRadarEnabled = isExactlyTrue(json, "mail_radar_enabled");
  capabilities.agentProtocolVersion = chooseAgentProtocolVersion(json);
  capabilities.clientToolManifestSupported = isExactlyTrue(json, "client_tool_manifest_supported");
  capabilities.agentPlanningRequired = !isExactlyFalse(json, "agent_planning_required");
  capabilities.agentMaxOutputTokens = int(readBoundedInt(json, "agent_max_output_tokens", 2000, 256, 4096));
  capabilities.agentExecutionBudgetSeconds = int(readBoundedInt(json, "agent_execution_budget_seconds", 480, 60, 540));
  readBoundedInt(json, "agent_total_token_budget", 120000, 10000, 500000);
  capabilities.thinkingModes = parseThinkingModes(assistantMember(json, "thinking_modes"));
  return capabilities;
}

AssistantThinkingMode parseThinkingMode(const Json& value) {
  if (value.is_string()) {
    const QString name = assistantTextOf(value);
    if (name == QLatin1String("simple")) return AssistantThinkingMode::low;
    if (name == QLatin1String("deep")) return AssistantThinkingMode::high;
    if (const auto mode = assistantEnumFromWireName<AssistantThinkingMode>(name)) return *mode;
  }
  throw FormatError(QStringLiteral("不支持的Kiwo思考强度：") + quotedJsonValue(value));
}

AssistantThinkingModes parseThinkingModes(const Json& value) {
  if (!value.is_array()) return kDefaultThinkingModes;
  for (const Json& element : value) {
    if (element.is_string() && (element == "simple" || element == "deep")) return kDefaultThinkingModes;
  }
  AssistantThinkingModes modes;
  for (const Json& element : value) insertInOrder(modes, parseThinkingMode(element));
  return modes.isEmpty() ? kDefaultThinkingModes : modes;
}

int chooseAgentProtocolVersion(const Json& capabilities) {
  const Json* version = assistantField(capabilities, "agent_protocol_version");
  if (!version || isExactlyInteger(capabilities, "agent_protocol_version", 0)) return 0;
  QList<qint64> supported;
  const Json* list = assistantField(capabilities, "supported_agent_protocol_versions");
  if (list && list->is_array()) {
    for (const Json& element : *list) {
      const std::optional<qint64> number = jsonInt64(element);
      if (!number) throw FormatError(QStringLiteral("Kiwo服务能力列表格式无效。"));
      supported.append(*number);
    }
  } else if (const std::optional<qint64> number = jsonInt64(*version)) {
    supported.append(*number);
  }
  for (const int candidate : {3, 2, 1}) {
    if (supported.contains(candidate)) return candidate;
  }
  throw FormatError(QStringLiteral("Kiwo服务协议需要更新客户端。"));
}

QString thinkingModeRequestName(AssistantThinkingMode mode, int agentProtocolVersion) {
  if (agentProtocolVersion < 2) {
    return mode == AssistantThinkingMode::high ? QStringLiteral("deep") : QStringLiteral("simple");
  }
  return assistantWireName(mode);
}

}  // namespace zota
