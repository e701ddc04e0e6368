/*
 * Asks the back end for a plan and turns the reply into a checked AssistantPlanResult.
 * requestAssistantPlan first refuses unsuitable input, then builds one body with planRequestBody
 * and posts it, at most twice. A 200 reply goes through parsePlan, which knows the permitted names
 * and shapes but not what this request offered. The comparison with the offered sources and
 * allowed actions therefore follows in requestAssistantPlan. Refusals leave as exceptions, so a
 * caller never receives a partly checked plan.
 */
#include "app/assistant/agent/assistant_plan.h"

#include "app/assistant/agent/context/context_sources.h"
#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/uuid_text.h"

#include <algorithm>

namespace zota {

namespace {

using namespace std::chrono_literals;
using assistant_errors::refuse;

const QString kPlanPath = QStringLiteral("/v1/assistant/plan");
const QString kPlanOperation = QStringLiteral("规划Kiwo上下文");
constexpr qsizetype kHistoryLimit = 10;

// The checks in parsePlan depend on this not returning: a pointer tested for null in the condition
// is dereferenced on the next line.
[[noreturn]] void malformed(const char16_t* text) { throw FormatError(QString::fromUtf16(text)); }

// Sorting and removing repeats makes the list independent of the caller's order: schedule,
// deadlines, courses is sent as courses, deadlines, schedule.
template <typename E>
Json sortedWireNames(const QList<E>& values) {
  QStringList names;
  for (const E value : values) names.push_back(assistantWireName(value));
  names.removeDuplicates();
  std::sort(names.begin(), names.end());
  Json list = Json::array();
  for (const QString& name : names) list.push_back(jsonOf(name));
  return list;
}

// Without a readable detail the status decides, and only 502, 503 and 504 count. With a detail the
// status is ignored: a 500 carrying provider_timeout and new_request is retried, while a 503
// carrying provider_not_configured and do_not_retry is not.
bool retriesOnce(const AssistantHttpResponse& response, const std::optional<AssistantErrorDetail>& detail) {
  if (!detail) return response.status == 502 || response.status == 503 || response.status == 504;
  static const QStringList codes{QStringLiteral("provider_timeout"), QStringLiteral("provider_transport_error"),
                                 QStringLiteral("provider_server_error")};
  return detail->retryPolicy == QLatin1String("new_request") && codes.contains(detail->code);
}

}  // namespace

Json planRequestBody(const AssistantPlanRequest& request) {
  Json body = Json::object();
  body["client_request_id"] = jsonOf(request.requestId);
  body["message"] = jsonOf(request.planningText.trimmed());
  Json history = Json::array();
  // With 11 entries from is 1, so the oldest is dropped. With 3 entries the difference is -7, and
  // the max turns it into 0, which keeps them all.
  const qsizetype from = std::max<qsizetype>(0, request.history.size() - kHistoryLimit);
  for (const AssistantHistoryEntry& entry : request.history.mid(from)) {
    Json item = Json::object();
    item["role"] = jsonOf(entry.role);
    item["content"] = jsonOf(entry.content);
    history.push_back(std::move(item));
  }
  body["history"] = std::move(history);
  body["available_context_sources"] = sortedWireNames(request.offeredSources);
  body["available_actions"] = sortedWireNames(request.allowedActions);
  return body;
}

// Throws at the first field that fails. The request id and the usage are required and checked but
// not stored in the plan.
AssistantPlanResult parsePlan(const Json& object) {
  AssistantPlanResult plan;
  const Json* sources = assistantField(object, "sources");
  if (!sources || !sources->is_array()) malformed(u"Kiwo上下文规划结果格式无效。");
  for (const Json& element : *sources) {
    if (!element.is_string()) malformed(u"Kiwo上下文规划结果格式无效。");
    addContextSource(plan.sources, parseContextSource(assistantTextOf(element)));
  }
  // addContextSource does not add a source twice, so a shorter list reveals a repeat: two times
  // "schedule" gives 1 against 2.
  if (plan.sources.size() != qsizetype(sources->size())) malformed(u"Kiwo上下文规划结果包含重复来源。");

  const Json* tools = assistantField(object, "server_tools");
  // A missing list and an explicit null both mean that no server tool was planned.
  if (tools && !tools->is_null()) {
    if (!tools->is_array()) malformed(u"Kiwo服务端工具规划结果格式无效。");
    for (const Json& element : *tools) {
      const Json& tool = asJsonObject(element);
      const QString query = requireTextField(tool, "query").trimmed();
      // The length is counted in UTF-16 units after trimming, so 254 pass and 255 do not. The
      // query is only validated; the plan keeps just the tool's name.
      if (query.isEmpty() || query.size() > 254) malformed(u"Kiwo服务端工具查询词无效。");
      const Json* name = assistantField(tool, "name");
      const QString wire = name && name->is_string() ? assistantTextOf(*name) : QString();
      if (wire != QLatin1String("official_directory"))
        throw FormatError(QString::fromUtf16(u"不支持的Kiwo服务端工具：") + wire);
      if (plan.serverTools.contains(wire)) malformed(u"Kiwo服务端工具规划结果包含重复项。");
      plan.serverTools.push_back(wire);
    }
  }

  // Called for its check alone: a reply without this text is refused, and the value is dropped.
  requireTextField(object, "request_id");

  const Json* navigation = assistantField(object, "navigation");
  if (navigation && !navigation->is_null()) {
    if (!navigation->is_object()) malformed(u"Kiwo规划了不支持的导航动作。");
    const Json* type = assistantField(*navigation, "type");
    if (!type || !type->is_string() || assistantTextOf(*type) != QLatin1String("open_app_tab"))
      malformed(u"Kiwo规划了不支持的导航动作。");
    const Json* target = assistantField(*navigation, "target_id");
    static const QStringList tabs{QStringLiteral("home"), QStringLiteral("mail"), QStringLiteral("lernio"),
                                  QStringLiteral("schedule"), QStringLiteral("user")};
    // A missing or non-string target becomes an empty string, which is no tab, so it ends in the
    // same refusal as an unknown page.
    const QString targetId = target && target->is_string() ? assistantTextOf(*target) : QString();
    if (!tabs.contains(targetId)) malformed(u"Kiwo规划了不支持的页面。");
    plan.navigationTargetId = targetId;
  }

  const Json* usage = assistantField(object, "usage");
  if (!usage) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  requireAssistantUsage(*usage);
  const Json* quota = assistantField(object, "quota");
  if (!quota) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  plan.quota = quotaFromJson(asJsonObject(*quota));
  return plan;
}

// The request is taken by value so that it lives in the coroutine across the awaits. The client is
// only referenced and must outlive the task. The checks up to the request id run before the plan
// is posted.
QCoro::Task<AssistantPlanResult> requestAssistantPlan(AssistantServiceClient& client, AssistantPlanRequest request) {
  ensureAssistantRequestCurrent(request.isCurrent);
  const QString question = request.planningText.trimmed();
  if (question.isEmpty() || question.size() > 4000) refuse(u"问题需要包含 1 至 4000 个字符。");
  if (containsSecretMarker(question)) refuse(u"问题中疑似包含密码、Cookie 或令牌，请移除后重试。");
  client.ensureAssistantEnabled(request.account, request.isCurrent);
  ensureAssistantRequestCurrent(request.isCurrent);
  if (!isUuidV4(request.requestId)) refuse(u"Kiwo规划请求标识无效。");

  // Built once and captured by send, so a retry repeats the same client_request_id and content.
  // Only the token is obtained anew for each attempt.
  const Json body = planRequestBody(request);
  const std::chrono::milliseconds timeout = client.timeouts().plan;
  AssistantServiceClient* sender = &client;
  const AssistantServiceClient::AuthorisedRequest send = [sender, body, timeout](QString token) {
    return sender->sendAssistantJsonRequest("POST", kPlanPath, std::move(token), body, false, timeout);
  };
  QCoro::Task<AssistantHttpResponse> first = client.withAssistantDeviceToken(request.account, send, request.isCurrent);
  AssistantHttpResponse response = co_await std::move(first);
  std::optional<AssistantErrorDetail> detail = readErrorBody(response);
  // An if and not a loop: a second failure falls through to the status handling below, judged by
  // its own response and detail.
  if (response.status != 200 && retriesOnce(response, detail)) {
    QCoro::Task<void> waiting = client.assistantSleep(250ms, request.isCurrent);
    co_await std::move(waiting);
    QCoro::Task<AssistantHttpResponse> second = client.withAssistantDeviceToken(request.account, send, request.isCurrent);
    response = co_await std::move(second);
    detail = readErrorBody(response);
  }
  // The request may have been superseded during the awaits. Checking first means that a late
  // reply, good or bad, is reported as stale and its status is not interpreted.
  ensureAssistantRequestCurrent(request.isCurrent);
  // These two statuses come before the general error path, so a 429 raises the quota exception
  // even when its body carries a detail.
  if (response.status == 429) throw AssistantQuotaExceededException();
  if (response.status == 422) refuse(u"Kiwo无法为这次问题规划安全的上下文。");
  if (detail && response.status != 200) assistantHttpErrorFrom(*detail, kPlanOperation)->raise();
  checkAssistantStatus(response, kPlanOperation);
  const AssistantPlanResult plan = parsePlan(requireJsonObject(response.body));
  // A source can have a valid wire name and still not have been offered, for example
  // current_location when only schedule, deadlines and courses were. Such a plan is refused as a
  // whole, not trimmed.
  for (const AssistantContextSource source : plan.sources) {
    if (!request.offeredSources.contains(source)) refuse(u"Kiwo请求了客户端未提供的上下文来源。");
  }
  if (plan.navigationTargetId && !request.allowedActions.contains(AssistantActionType::openAppTab))
    refuse(u"Kiwo请求了客户端未提供的导航动作。");
  co_return plan;
}

}  // namespace zota
