#include "app/assistant/service/agent_turn_response.h"

#include "app/assistant/service/assistant_json_fields.h"

namespace zota {

namespace {

bool isToolName(const QString& name) {
  if (name.isEmpty() || name.size() > 80 || name[0] < u'a' || name[0] > u'z') return false;
  for (const QChar c : name)
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return true;
}

}  // namespace

AgentTurnResponse parseAgentTurnResponse(const Json& object) {
  asJsonObject(object);
  AgentTurnResponse response;
  const QString status = requireTextField(object, "status");
  const qint64 round = readCount(object, "round");
  if (round < 1) throw FormatError(QStringLiteral("Kiwo Agent 轮次无效。"));
  for (const Json& element : readObjectList(object, "tool_calls")) {
    AgentToolCall call;
    call.callId = requireTextField(element, "call_id");
    call.name = requireTextField(element, "name");
    if (call.callId.size() > 200 || !isToolName(call.name)) throw FormatError(QStringLiteral("Kiwo工具调用格式无效。"));
    call.arguments = asJsonObject(assistantMember(element, "arguments"));
    response.toolCalls.append(std::move(call));
  }
  response.continuationToken = optionalTextField(object, "continuation_token");
  const Json* usage = assistantField(object, "usage");
  if (!usage) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  requireAssistantUsage(*usage);
  const Json* quota = assistantField(object, "quota");
  if (!quota) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  response.quota = quotaFromJson(*quota);
  if (status == QStringLiteral("requires_tools")) {
    if (response.toolCalls.isEmpty() || response.toolCalls.size() > 4 || response.continuationToken.isEmpty())
      throw FormatError(QStringLiteral("Kiwo Agent 工具请求格式无效。"));
  } else if (status == QStringLiteral("completed")) {
    if (!response.toolCalls.isEmpty() || !response.continuationToken.isEmpty())
      throw FormatError(QStringLiteral("Kiwo Agent 完成结果格式无效。"));
    response.reply = parseAssistantReply(object);
  } else {
    throw FormatError(QStringLiteral("Kiwo Agent 状态无效。"));
  }
  response.requestId = requireTextField(object, "request_id");
  response.conversationId = requireTextField(object, "conversation_id");
  return response;
}

}  // namespace zota
