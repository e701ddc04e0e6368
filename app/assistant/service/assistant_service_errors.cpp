#include "app/assistant/service/assistant_service_errors.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_reply.h"

#include <QStringList>

namespace zota {

namespace {

const QStringList& recoverableServerCodes() {
  static const QStringList codes = {
      QStringLiteral("idempotency_capacity_exhausted"),  QStringLiteral("provider_agent_error"),
      QStringLiteral("provider_connection_timeout"),     QStringLiteral("provider_destination_timeout"),
      QStringLiteral("provider_destination_unresolved"), QStringLiteral("provider_http_error"),
      QStringLiteral("provider_rate_limited"),           QStringLiteral("provider_server_error"),
      QStringLiteral("provider_timeout"),                QStringLiteral("provider_transport_error"),
      QStringLiteral("provider_unavailable"),
  };
  return codes;
}

std::optional<QString> textMember(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  try {
    return qStringOf(found->get<std::string>());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

AssistantFailure httpFailure(QString text, int status, const QString& code, const QString& stage, const QString& policy) {
  return std::make_shared<AssistantHttpException>(std::move(text), status, code, stage, policy);
}

bool asksForAnotherTry(const QString& policy) {
  return policy == QStringLiteral("new_request") || policy == QStringLiteral("retry_after");
}

// The code and stage of a transport failure in the failure Markdown and the recovery steps.
QString transportCode(const std::exception& failure) {
  if (dynamic_cast<const AssistantGatewayUnavailable*>(&failure)) return QStringLiteral("network_recovery_exhausted");
  if (dynamic_cast<const AgentNetworkRecoveryExhausted*>(&failure)) return QStringLiteral("agent_network_recovery_exhausted");
  return QStringLiteral("network_request_failed");
}

}  // namespace

bool isRecoverableServerCode(const QString& code) { return recoverableServerCodes().contains(code); }

std::optional<std::chrono::milliseconds> readRetryAfter(const Json& object) {
  const auto found = object.find("retry_after_ms");
  if (found == object.end() || found->is_null()) return std::nullopt;
  const std::optional<qint64> value = isJsonInteger(*found) ? jsonInt64(*found) : std::nullopt;
  if (!value || *value < 0) throw AssistantServiceException(QStringLiteral("Kiwo服务响应状态格式无效。"));
  return std::chrono::milliseconds(*value);
}

std::optional<AssistantErrorDetail> assistantErrorDetailFrom(int status, const Json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto detail = body.find("detail");
  if (detail == body.end() || !detail->is_object()) return std::nullopt;
  const std::optional<QString> code = textMember(*detail, "code");
  const std::optional<QString> stage = textMember(*detail, "stage");
  const std::optional<QString> policy = textMember(*detail, "retry_policy");
  if (!code || !stage || !policy) return std::nullopt;
  return AssistantErrorDetail{status, *code, *stage, *policy, readRetryAfter(*detail)};
}

std::optional<AssistantErrorDetail> readErrorBody(const AssistantHttpResponse& response) {
  Json body;
  try {
    body = parseJson(response.body.toUtf8());
  } catch (const FormatError&) {
    return std::nullopt;
  }
  return assistantErrorDetailFrom(response.status, body);
}

AssistantFailure assistantHttpErrorFrom(const AssistantErrorDetail& detail, const QString& operation) {
  const int status = detail.status;
  const QString& code = detail.code;
  auto http = [&](QString text) { return httpFailure(std::move(text), status, code, detail.stage, detail.retryPolicy); };
  if (status == 429 || code == QStringLiteral("quota_exceeded")) return std::make_shared<AssistantQuotaExceededException>();
  if (status == 422 || code == QStringLiteral("invalid_client_request_id"))
    return std::make_shared<AssistantServiceException>(QStringLiteral("Kiwo请求包含不支持或可能敏感的数据。"));
  if (code == QStringLiteral("client_request_id_conflict"))
    return http(QStringLiteral("本次Kiwo请求标识已被另一条不同请求使用，请不要重复发送同一请求。"));
  if (status == 409) return http(QStringLiteral("本次Kiwo请求结果暂时无法确认，请不要重复发送同一请求。"));
  if (status == 410 || code == QStringLiteral("result_not_replayable"))
    return http(QStringLiteral("本次Kiwo回复已完成，但当前结果已无法安全重放。"));
  if (status == 503) {
    if (code == QStringLiteral("provider_not_configured")) return http(QStringLiteral("Kiwo暂未配置完成，请稍后再试。"));
    if (code == QStringLiteral("provider_auth_error")) return http(QStringLiteral("Kiwo服务配置暂时不可用，请联系管理员处理。"));
    if (code == QStringLiteral("provider_rate_limited")) return http(QStringLiteral("Kiwo服务暂时繁忙，请稍后再试。"));
    return http(operation + QStringLiteral("暂时不可用，请稍后再试。"));
  }
  return http(operation + QStringLiteral("失败（HTTP ") + QString::number(status) + QStringLiteral("）。"));
}

AssistantFailure requestStatusFailure(const AssistantRequestStatus& status, int httpStatus) {
  auto http = [&](QString text) {
    return httpFailure(std::move(text), httpStatus, status.code, status.stage, status.retryPolicy);
  };
  if (httpStatus == 429 || status.code == QStringLiteral("quota_exceeded"))
    return std::make_shared<AssistantQuotaExceededException>();
  if (httpStatus == 422 || status.code == QStringLiteral("invalid_client_request_id"))
    return std::make_shared<AssistantServiceException>(QStringLiteral("Kiwo请求包含不支持或可能敏感的数据。"));
  if (httpStatus == 409 || status.status == QStringLiteral("ambiguous"))
    return http(QStringLiteral("本次Kiwo请求结果暂时无法确认，请不要重复发送同一请求。"));
  if (httpStatus == 410 || (status.status == QStringLiteral("completed") && !status.result))
    return http(QStringLiteral("本次Kiwo回复已完成，但当前结果已无法安全重放。"));
  if (httpStatus == 503 || status.code == QStringLiteral("provider_not_configured")) {
    const AssistantErrorDetail detail{httpStatus, status.code, status.stage, status.retryPolicy, status.retryAfter};
    return assistantHttpErrorFrom(detail, QStringLiteral("请求Kiwo"));
  }
  return http(QStringLiteral("本次Kiwo请求未能完成（HTTP ") + QString::number(httpStatus) + QStringLiteral("）。"));
}

bool shouldStartNewRequest(const AssistantRequestStatus& status, int httpStatus) {
  return httpStatus == 502 && status.retryPolicy == QStringLiteral("new_request") &&
         status.code.startsWith(QStringLiteral("provider_")) &&
         (status.status == QStringLiteral("failed_transient") || status.status == QStringLiteral("failed_permanent"));
}

bool isChatProviderRetry(int httpStatus, const std::optional<AssistantErrorDetail>& detail) {
  return httpStatus == 502 && detail && detail->retryPolicy == QStringLiteral("new_request") &&
         detail->code.startsWith(QStringLiteral("provider_"));
}

bool classifyAgentRetry(int httpStatus, const std::optional<AssistantErrorDetail>& detail) {
  if (httpStatus != 408 && httpStatus != 425 && httpStatus != 502 && httpStatus != 503 && httpStatus != 504) return false;
  if (!detail) return true;
  return asksForAnotherTry(detail->retryPolicy) && isRecoverableServerCode(detail->code);
}

bool userMayRetry(const std::exception& failure) {
  const auto* http = dynamic_cast<const AssistantHttpException*>(&failure);
  return !http || asksForAnotherTry(http->retryPolicy());
}

bool keepsQuestionForRecovery(const std::exception& failure) {
  if (dynamic_cast<const AssistantTransportException*>(&failure)) return true;
  const auto* http = dynamic_cast<const AssistantHttpException*>(&failure);
  return http && asksForAnotherTry(http->retryPolicy()) && isRecoverableServerCode(http->code());
}

QString turnFailureMarkdown(const std::exception& failure, const QString& failureText) {
  QStringList lines = {QStringLiteral("**这轮请求没有完成**"), QString(), failureText};
  auto item = [](const QString& label, const QString& value) { return QStringLiteral("- ") + label + u'：' + value; };
  auto code = [](const QString& value) { return u'`' + value + u'`'; };
  if (const auto* http = dynamic_cast<const AssistantHttpException*>(&failure)) {
    const QString& policy = http->retryPolicy();
    QString advice = QStringLiteral("可以点击下方按钮再次尝试");
    if (policy == QStringLiteral("new_request")) advice = QStringLiteral("可以安全重试，将创建新的请求");
    else if (policy == QStringLiteral("retry_after")) advice = QStringLiteral("服务繁忙，稍后可以重试");
    else if (policy == QStringLiteral("contact_admin")) advice = QStringLiteral("需要管理员检查服务配置");
    else if (policy == QStringLiteral("do_not_retry")) advice = QStringLiteral("请不要直接重复提交");
    lines << QString() << QStringLiteral("详细信息：") << item(QStringLiteral("HTTP 状态"), code(QString::number(http->status())))
          << item(QStringLiteral("错误代码"), code(http->code())) << item(QStringLiteral("发生阶段"), code(http->stage()))
          << item(QStringLiteral("处理建议"), advice);
  } else if (dynamic_cast<const AssistantTransportException*>(&failure)) {
    const bool agent = dynamic_cast<const AgentNetworkRecoveryExhausted*>(&failure) != nullptr;
    lines << QString() << QStringLiteral("详细信息：") << item(QStringLiteral("错误代码"), code(transportCode(failure)))
          << item(QStringLiteral("发生阶段"), code(QStringLiteral("network")))
          << item(QStringLiteral("处理建议"), agent ? QStringLiteral("Agent 网络恢复已达到安全边界，可以点击下方按钮重试")
                                                : QStringLiteral("网络恢复次数已用完，可以点击下方按钮重试"));
  } else {
    lines << QString() << QStringLiteral("你可以点击下方按钮重新发送这轮请求。");
  }
  return lines.join(u'\n');
}

QList<AssistantProgressStep> recoveryEndSteps(const QList<AssistantProgressStep>& steps, const std::exception& failure) {
  QList<AssistantProgressStep> result = steps;
  QString detail;
  if (const auto* http = dynamic_cast<const AssistantHttpException*>(&failure)) {
    detail = http->code() + QStringLiteral(" · ") + http->stage();
  } else {
    detail = transportCode(failure) + QStringLiteral(" · network");
  }
  result.append(AssistantProgressStep{QStringLiteral("网络恢复结束 · ") + detail, true, false});
  result.append(AssistantProgressStep{QStringLiteral("网络连接暂未恢复，已保留这轮问题"), true, true});
  return result;
}

void createRequestProgress(const AssistantProgressCallback& callback, int attempt,
                           const std::optional<AssistantErrorDetail>& detail) {
  if (!callback) return;
  AssistantRequestProgress progress;
  progress.stage = detail ? detail->stage : QStringLiteral("network");
  progress.attempt = attempt;
  progress.maximum = 4;
  callback(progress);
}

QString progressStatusText(const AssistantRequestProgress& progress) {
  if (progress.attempt)
    return QStringLiteral("重试中…") + QString::number(*progress.attempt) + u'/' + QString::number(progress.maximum.value_or(10));
  if (progress.status) {
    const QString& status = *progress.status;
    if (status == QStringLiteral("received")) return QStringLiteral("Kiwo已接收请求，正在排队处理");
    if (status == QStringLiteral("reserved")) return QStringLiteral("已预留本次额度，正在准备请求");
    if (status == QStringLiteral("provider_pending")) return QStringLiteral("Kiwo正在生成回复");
    if (status == QStringLiteral("completed")) return QStringLiteral("Kiwo已完成回复，正在读取结果");
    if (status == QStringLiteral("failed_transient") || status == QStringLiteral("failed_permanent") ||
        status == QStringLiteral("ambiguous"))
      return QStringLiteral("Kiwo请求已结束，正在整理结果");
  }
  if (progress.stage) {
    const QString& stage = *progress.stage;
    if (stage == QStringLiteral("received")) return QStringLiteral("Kiwo已接收请求，正在排队处理");
    if (stage == QStringLiteral("reservation")) return QStringLiteral("已预留本次额度，正在准备请求");
    if (stage == QStringLiteral("provider_request")) return QStringLiteral("Kiwo正在生成回复");
    if (stage == QStringLiteral("completed")) return QStringLiteral("Kiwo已完成回复，正在读取结果");
  }
  return QStringLiteral("正在核对Kiwo请求状态");
}

QList<AssistantProgressStep> createTurnProgressStep(const QList<AssistantProgressStep>& steps, const QString& text) {
  const QString label = text.trimmed();
  if (label.isEmpty() || (!steps.isEmpty() && steps.last().label == label)) return steps;
  QList<AssistantProgressStep> result;
  result.reserve(steps.size() + 1);
  for (AssistantProgressStep step : steps) {
    step.completed = true;
    result.append(step);
  }
  result.append(AssistantProgressStep{label, false, false});
  if (result.size() > 32) result.erase(result.begin(), result.begin() + (result.size() - 32));
  return result;
}

}  // namespace zota
