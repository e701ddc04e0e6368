#include "app/assistant/service/assistant_reply.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/assistant/service/escaped_newline_repair.h"

#include <QSet>

namespace zota {

namespace {

[[noreturn]] void failStatus() { throw AssistantServiceException(QStringLiteral("Kiwo服务响应状态格式无效。")); }

QString requireStatusText(const Json& object, std::string_view key) {
  const Json* value = assistantField(object, key);
  if (!value || !value->is_string()) failStatus();
  QString text;
  try {
    text = qStringOf(value->get<std::string>());
  } catch (const FormatError&) {
    failStatus();
  }
  if (text.trimmed().isEmpty()) failStatus();
  return text;
}

}  // namespace

void checkSuggestionOptions(const QList<AssistantSuggestionOption>& options) {
  if (options.isEmpty()) return;
  if (options.size() < 2 || options.size() > 5 || !options.last().isOther) throw FormatError(QStringLiteral("Kiwo建议选项格式无效。"));
  QSet<QString> labels;
  QSet<QString> messages;
  for (qsizetype i = 0; i + 1 < options.size(); ++i) {
    if (options[i].isOther) throw FormatError(QStringLiteral("Kiwo建议选项格式无效。"));
  }
  for (qsizetype i = 0; i + 1 < options.size(); ++i) {
    const QString label = options[i].label.toLower();
    if (labels.contains(label) || messages.contains(options[i].message))
      throw FormatError(QStringLiteral("Kiwo建议选项包含重复内容。"));
    labels.insert(label);
    messages.insert(options[i].message);
  }
}

AssistantReply parseAssistantReply(const Json& object) {
  asJsonObject(object);
  AssistantReply reply;
  if (assistantField(object, "suggestions")) {
    for (const Json& element : readObjectList(object, "suggestions")) reply.suggestions.append(suggestionOptionFromJson(element));
    checkSuggestionOptions(reply.suggestions);
  }
  if (assistantField(object, "memory_suggestions")) {
    const Json& list = readObjectList(object, "memory_suggestions");
    for (const Json& element : list) {
      if (reply.memorySuggestions.size() == 3) break;
      reply.memorySuggestions.append(memorySuggestionFromJson(element));
    }
  }
  requireTextField(object, "request_id");
  reply.answer = repairEscapedNewlines(requireTextField(object, "answer"));
  for (const Json& element : readObjectList(object, "actions")) reply.actions.append(actionFromJson(element));
  if (assistantField(object, "public_tool_receipts")) {
    const Json& list = readObjectList(object, "public_tool_receipts");
    for (const Json& element : list) {
      if (reply.publicToolReceipts.size() == 32) break;
      reply.publicToolReceipts.append(element);
    }
  }
  const Json* usage = assistantField(object, "usage");
  if (!usage) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  requireAssistantUsage(*usage);
  const Json* quota = assistantField(object, "quota");
  if (!quota) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  reply.quota = quotaFromJson(*quota);
  return reply;
}

AssistantRequestStatus parseRequestStatus(const Json& object) {
  if (!object.is_object()) failStatus();
  AssistantRequestStatus status;
  status.status = requireStatusText(object, "status");
  status.code = requireStatusText(object, "code");
  status.stage = requireStatusText(object, "stage");
  status.retryPolicy = requireStatusText(object, "retry_policy");
  const Json* result = assistantField(object, "result");
  if (const Json* replayable = assistantField(object, "result_replayable"); replayable && !replayable->is_boolean()) failStatus();
  status.retryAfter = readRetryAfter(object);
  if (result) {
    if (!result->is_object()) failStatus();
    status.result = parseAssistantReply(*result);
  }
  return status;
}

void requireAssistantUsage(const Json& usage) {
  asJsonObject(usage);
  readCount(usage, "input_tokens");
  readCount(usage, "output_tokens");
  readCount(usage, "total_tokens");
}

}  // namespace zota
