/*
 * Checks how the assistant's failures become exceptions, retry decisions and text for the user.
 * Error bodies are first parsed into an AssistantErrorDetail; details and ended request statuses
 * are then mapped to failure objects, and further tests ask which failures may be retried and what
 * markdown or progress steps they produce. The tables rely on two helpers, one building an input
 * detail and one reducing a failure to a short name. The tests share no state, so they can run in
 * any order.
 */
#include "app/assistant/service/assistant_reply.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/assistant/service/assistant_test_support.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace zota {
namespace {

using namespace std::chrono_literals;

using assistant_test::json;

// Leaves the retry delay empty. The default policy is "do_not_retry", so a case that expects a
// retry has to name its policy.
AssistantErrorDetail detail(int status, const char* code, const char* policy = "do_not_retry", const char* stage = "provider_request") {
  return AssistantErrorDetail{status, QString::fromUtf8(code), QString::fromUtf8(stage), QString::fromUtf8(policy), std::nullopt};
}

// Goes by the dynamic type behind the pointer. "service" is the fallback for whatever is neither
// quota nor HTTP, and a null pointer would end there too, so that name alone does not prove the
// exact type.
QString kindOf(const AssistantFailure& failure) {
  if (dynamic_cast<const AssistantQuotaExceededException*>(failure.get())) return QStringLiteral("quota");
  if (dynamic_cast<const AssistantHttpException*>(failure.get())) return QStringLiteral("http");
  return QStringLiteral("service");
}

TEST(AssistantErrorDetailTest, ReadsTheDetailOfAnyStatus) {
  // A detail is read even from a successful status, and empty strings count as present. Only the
  // shape of the three text fields matters here.
  const std::optional<AssistantErrorDetail> empty =
      assistantErrorDetailFrom(200, json(R"({"detail":{"code":"","stage":"","retry_policy":""}})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_TRUE(empty->code.isEmpty());
  // A wrong shape gives no detail instead of an exception: a number as the stage, a string in
  // place of the detail object, or an array as the whole body.
  EXPECT_FALSE(assistantErrorDetailFrom(502, json(R"({"detail":{"code":"x","stage":3,"retry_policy":"new_request"}})")));
  EXPECT_FALSE(assistantErrorDetailFrom(502, json(R"({"detail":"oops"})")));
  EXPECT_FALSE(assistantErrorDetailFrom(502, json(R"([1])")));

  // Zero is a real delay and must stay distinct from a missing one, so the optional is tested
  // before its value.
  const auto zero = assistantErrorDetailFrom(503, json(R"({"detail":{"code":"c","stage":"s","retry_policy":"p","retry_after_ms":0}})"));
  ASSERT_TRUE(zero && zero->retryAfter);
  EXPECT_EQ(*zero->retryAfter, 0ms);
  // Once the three texts are valid, a bad delay is not ignored but refused with an exception. The
  // values cover a negative number, a fraction and a number written as a string.
  for (const char* bad : {R"({"detail":{"code":"c","stage":"s","retry_policy":"p","retry_after_ms":-1}})",
                          R"({"detail":{"code":"c","stage":"s","retry_policy":"p","retry_after_ms":1.5}})",
                          R"({"detail":{"code":"c","stage":"s","retry_policy":"p","retry_after_ms":"9"}})"}) {
    try {
      assistantErrorDetailFrom(503, json(bad));
      // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // values are still tried.
      ADD_FAILURE() << bad;
    } catch (const AssistantServiceException& error) {
      EXPECT_EQ(error.text(), QStringLiteral("Kiwo服务响应状态格式无效。"));
    }
  }
  // A body that is not JSON, such as an HTML page from a gateway, reads as nothing and does not
  // throw.
  EXPECT_FALSE(readErrorBody(AssistantHttpResponse{502, QStringLiteral("<html>")}));
}

// Several rows match more than one rule and so fix the order of the checks. Status 429 beats the
// code "provider_timeout", and "client_request_id_conflict" is a service failure under 422 but an
// HTTP failure with its own text under 409. "provider_auth_error" has a special text under 503
// only; under 502 it falls through to the general one.
TEST(AssistantErrorDetailTest, MapsDetailsFirstMatchWins) {
  struct Row {
    int status;
    const char* code;
    const char* kind;
    const char* text;
  } rows[] = {
      {429, "provider_timeout", "quota", "本月Kiwo额度已用完。"},
      {400, "quota_exceeded", "quota", "本月Kiwo额度已用完。"},
      {422, "client_request_id_conflict", "service", "Kiwo请求包含不支持或可能敏感的数据。"},
      {400, "invalid_client_request_id", "service", "Kiwo请求包含不支持或可能敏感的数据。"},
      {409, "client_request_id_conflict", "http", "本次Kiwo请求标识已被另一条不同请求使用，请不要重复发送同一请求。"},
      {409, "other", "http", "本次Kiwo请求结果暂时无法确认，请不要重复发送同一请求。"},
      {410, "other", "http", "本次Kiwo回复已完成，但当前结果已无法安全重放。"},
      {200, "result_not_replayable", "http", "本次Kiwo回复已完成，但当前结果已无法安全重放。"},
      {503, "provider_not_configured", "http", "Kiwo暂未配置完成，请稍后再试。"},
      {503, "provider_auth_error", "http", "Kiwo服务配置暂时不可用，请联系管理员处理。"},
      {503, "provider_rate_limited", "http", "Kiwo服务暂时繁忙，请稍后再试。"},
      {503, "other", "http", "请求Kiwo暂时不可用，请稍后再试。"},
      {502, "provider_auth_error", "http", "请求Kiwo失败（HTTP 502）。"},
      {500, "", "http", "请求Kiwo失败（HTTP 500）。"},
  };
  for (const Row& row : rows) {
    // The second argument names the action and opens the general texts, as in the rows for 502,
    // 500 and the unknown code under 503. The policy is the same for each row, so status and code
    // alone make the difference.
    const AssistantFailure failure = assistantHttpErrorFrom(detail(row.status, row.code, "new_request"), QStringLiteral("请求Kiwo"));
    EXPECT_EQ(kindOf(failure), QString::fromUtf8(row.kind)) << row.status << " " << row.code;
    EXPECT_EQ(failure->text(), QString::fromUtf8(row.text)) << row.status << " " << row.code;
  }
  // Uses a different value in each field, so a mix-up between code, stage and policy in the
  // exception would show.
  const AssistantFailure http = assistantHttpErrorFrom(detail(502, "provider_x", "retry_after", "reservation"), QStringLiteral("运行Kiwo Agent"));
  const auto* carried = dynamic_cast<const AssistantHttpException*>(http.get());
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->status(), 502);
  EXPECT_EQ(carried->code(), QStringLiteral("provider_x"));
  EXPECT_EQ(carried->stage(), QStringLiteral("reservation"));
  EXPECT_EQ(carried->retryPolicy(), QStringLiteral("retry_after"));
  // The failure is held through a general handle, yet raise has to throw the concrete type;
  // otherwise a catch clause for AssistantHttpException would miss it.
  EXPECT_THROW(http->raise(), AssistantHttpException);
}

// Here the HTTP status and the request's own status both have a say. 429 wins over "completed",
// while under 200 the request's status decides: "ambiguous" reads like a 409 and "completed" like
// a 410. The last two rows show that the general text varies as well: "provider_not_configured"
// under 200 reports a failed request, "x" under 500 one that could not be completed.
TEST(AssistantErrorDetailTest, MapsEndingRequestStatuses) {
  struct Row {
    int httpStatus;
    const char* status;
    const char* code;
    bool withResult;
    const char* kind;
    const char* text;
  } rows[] = {
      {429, "completed", "x", false, "quota", "本月Kiwo额度已用完。"},
      {200, "failed_permanent", "quota_exceeded", false, "quota", "本月Kiwo额度已用完。"},
      {422, "failed_permanent", "x", false, "service", "Kiwo请求包含不支持或可能敏感的数据。"},
      {200, "failed_permanent", "invalid_client_request_id", false, "service", "Kiwo请求包含不支持或可能敏感的数据。"},
      {409, "failed_permanent", "x", false, "http", "本次Kiwo请求结果暂时无法确认，请不要重复发送同一请求。"},
      {200, "ambiguous", "x", false, "http", "本次Kiwo请求结果暂时无法确认，请不要重复发送同一请求。"},
      {410, "failed_permanent", "x", false, "http", "本次Kiwo回复已完成，但当前结果已无法安全重放。"},
      {200, "completed", "x", false, "http", "本次Kiwo回复已完成，但当前结果已无法安全重放。"},
      {503, "failed_transient", "provider_auth_error", false, "http", "Kiwo服务配置暂时不可用，请联系管理员处理。"},
      {200, "failed_permanent", "provider_not_configured", false, "http", "请求Kiwo失败（HTTP 200）。"},
      {500, "failed_permanent", "x", false, "http", "本次Kiwo请求未能完成（HTTP 500）。"},
  };
  for (const Row& row : rows) {
    AssistantRequestStatus status;
    status.status = QString::fromUtf8(row.status);
    status.code = QString::fromUtf8(row.code);
    // Stage and policy stay fixed, so a differing result can come only from the HTTP status, the
    // request status or the code.
    status.stage = QStringLiteral("provider_request");
    status.retryPolicy = QStringLiteral("do_not_retry");
    const AssistantFailure failure = requestStatusFailure(status, row.httpStatus);
    EXPECT_EQ(kindOf(failure), QString::fromUtf8(row.kind)) << row.httpStatus << " " << row.status;
    EXPECT_EQ(failure->text(), QString::fromUtf8(row.text)) << row.httpStatus << " " << row.status;
  }
}

TEST(AssistantErrorDetailTest, KeepsTheRetryClassesApart) {
  AssistantRequestStatus failed;
  failed.status = QStringLiteral("failed_transient");
  failed.code = QStringLiteral("provider_timeout");
  failed.retryPolicy = QStringLiteral("new_request");
  // All three calls keep the code and policy. Changing only the HTTP status to 503, or only the
  // request status to "ambiguous", is enough to forbid a new request; with an ambiguous outcome
  // the first request may already have taken effect.
  EXPECT_TRUE(shouldStartNewRequest(failed, 502));
  EXPECT_FALSE(shouldStartNewRequest(failed, 503));
  failed.status = QStringLiteral("ambiguous");
  EXPECT_FALSE(shouldStartNewRequest(failed, 502));

  // Chat: 502 + new_request + provider_ code; the agent: its status set and the recoverable codes.
  const auto providerTimeout = detail(502, "provider_timeout", "new_request");
  const auto capacity = detail(502, "idempotency_capacity_exhausted", "new_request");
  const auto rateLimited = detail(503, "provider_rate_limited", "retry_after");
  const auto unknownProvider = detail(502, "provider_quirk", "new_request");
  // Only the code separates the first two: "idempotency_capacity_exhausted" lacks the provider_
  // prefix. The rate-limited detail has the prefix but fails on status and policy, and without a
  // detail there is no retry at all.
  EXPECT_TRUE(isChatProviderRetry(502, providerTimeout));
  EXPECT_FALSE(isChatProviderRetry(502, capacity));
  EXPECT_TRUE(isChatProviderRetry(502, unknownProvider));
  EXPECT_FALSE(isChatProviderRetry(503, rateLimited));
  EXPECT_FALSE(isChatProviderRetry(502, std::nullopt));

  // The agent decides the opposite way for two of these details. It knows the capacity code as
  // recoverable, whereas "provider_quirk" has the right prefix but is not among its codes.
  EXPECT_TRUE(classifyAgentRetry(502, capacity));
  EXPECT_FALSE(classifyAgentRetry(502, unknownProvider));
  EXPECT_TRUE(classifyAgentRetry(503, rateLimited));
  // Same status and code as the line before, so the policy alone vetoes the retry.
  EXPECT_FALSE(classifyAgentRetry(503, detail(503, "provider_rate_limited", "do_not_retry")));
  EXPECT_TRUE(classifyAgentRetry(504, std::nullopt));
  // With no detail to consult, the HTTP status decides by itself.
  for (int status : {408, 425, 502, 503, 504}) EXPECT_TRUE(classifyAgentRetry(status, std::nullopt)) << status;
  for (int status : {400, 429, 500, 501}) {
    EXPECT_FALSE(classifyAgentRetry(status, std::nullopt)) << status;
    // A recoverable detail cannot rescue a status outside the set. The detail itself says 502, so
    // this also shows that the status passed as the argument is the one that counts.
    EXPECT_FALSE(classifyAgentRetry(status, providerTimeout)) << status;
  }

  // The three exceptions share status and stage and differ in code or policy. The first two differ
  // in policy only.
  const AssistantHttpException doNotRetry(QStringLiteral("x"), 503, QStringLiteral("provider_timeout"), QStringLiteral("s"),
                                          QStringLiteral("do_not_retry"));
  const AssistantHttpException recoverable(QStringLiteral("x"), 503, QStringLiteral("provider_timeout"), QStringLiteral("s"),
                                           QStringLiteral("retry_after"));
  const AssistantHttpException retryOther(QStringLiteral("x"), 503, QStringLiteral("other"), QStringLiteral("s"),
                                          QStringLiteral("new_request"));
  EXPECT_TRUE(userMayRetry(AssistantServiceException(QStringLiteral("x"))));
  EXPECT_FALSE(userMayRetry(doNotRetry));
  // An unknown code does not stop the user from retrying, but the same exception is not kept for
  // recovery below. The two questions must therefore not be merged into one.
  EXPECT_TRUE(userMayRetry(retryOther));
  EXPECT_TRUE(keepsQuestionForRecovery(AssistantGatewayUnavailable(QStringLiteral("x"))));
  EXPECT_TRUE(keepsQuestionForRecovery(AssistantTransportException(QStringLiteral("x"))));
  // This exception and retryOther differ in both code and policy, so the pair does not show which
  // of the two decides.
  EXPECT_TRUE(keepsQuestionForRecovery(recoverable));
  EXPECT_FALSE(keepsQuestionForRecovery(retryOther));
  EXPECT_FALSE(keepsQuestionForRecovery(AssistantQuotaExceededException()));
}

TEST(AssistantErrorDetailTest, WritesTheFailureMarkdownAndRecoverySteps) {
  const AssistantHttpException http(QStringLiteral("请求Kiwo失败（HTTP 502）。"), 502, QStringLiteral("provider_timeout"),
                                    QStringLiteral("provider_request"), QStringLiteral("new_request"));
  // The whole text is compared, including the blank lines that separate the markdown paragraphs
  // from the list. The policy "new_request" appears as a readable sentence, not as its raw value.
  EXPECT_EQ(turnFailureMarkdown(http, http.text()),
            QStringLiteral("**这轮请求没有完成**\n\n请求Kiwo失败（HTTP 502）。\n\n详细信息：\n- HTTP 状态：`502`\n- 错误代码："
                           "`provider_timeout`\n- 发生阶段：`provider_request`\n- 处理建议：可以安全重试，将创建新的请求"));
  const AgentNetworkRecoveryExhausted agent(QStringLiteral("Kiwo网络恢复已达到安全时限。"));
  // This failure has no HTTP status, so that line is left out, while code, stage and advice are
  // still filled in.
  EXPECT_EQ(turnFailureMarkdown(agent, agent.text()),
            QStringLiteral("**这轮请求没有完成**\n\nKiwo网络恢复已达到安全时限。\n\n详细信息：\n- 错误代码："
                           "`agent_network_recovery_exhausted`\n- 发生阶段：`network`\n- 处理建议：Agent 网络恢复已达到安全边界，可以点击下方按钮重试"));
  EXPECT_TRUE(turnFailureMarkdown(AssistantGatewayUnavailable(QStringLiteral("g")), QStringLiteral("g"))
                  .contains(QStringLiteral("`network_recovery_exhausted`")));
  EXPECT_TRUE(turnFailureMarkdown(AssistantTransportException(QStringLiteral("t")), QStringLiteral("t"))
                  .endsWith(QStringLiteral("网络恢复次数已用完，可以点击下方按钮重试")));
  // For an exception from outside the assistant's own types the details list is dropped. The text
  // passed in is shown and the exception's own "x" is not.
  EXPECT_EQ(turnFailureMarkdown(std::runtime_error("x"), QStringLiteral("出错了")),
            QStringLiteral("**这轮请求没有完成**\n\n出错了\n\n你可以点击下方按钮重新发送这轮请求。"));

  const QList<AssistantProgressStep> steps = recoveryEndSteps({AssistantProgressStep{QStringLiteral("读取课表"), false, false}}, http);
  // Stops the test on a wrong count, since the next lines index into the list. The step passed in
  // stays in front and two closing steps follow it.
  ASSERT_EQ(steps.size(), 3);
  EXPECT_EQ(steps[1], (AssistantProgressStep{QStringLiteral("网络恢复结束 · provider_timeout · provider_request"), true, false}));
  EXPECT_EQ(steps[2], (AssistantProgressStep{QStringLiteral("网络连接暂未恢复，已保留这轮问题"), true, true}));
  // Without earlier steps the closing step comes first, and its label joins code and stage for
  // this failure too.
  EXPECT_EQ(recoveryEndSteps({}, agent)[0].label, QStringLiteral("网络恢复结束 · agent_network_recovery_exhausted · network"));
}

// The rows give the order of choice: an attempt number beats the status, a known status beats the
// stage, and an unknown status such as "odd" falls back to the stage. An attempt without a maximum
// is shown out of 10, so attempt 3 reads 3/10.
TEST(AssistantErrorDetailTest, ProgressTextsAndSteps) {
  struct Row {
    std::optional<QString> status;
    std::optional<QString> stage;
    std::optional<int> attempt;
    std::optional<int> maximum;
    const char* text;
  } rows[] = {
      {std::nullopt, std::nullopt, 3, std::nullopt, "重试中…3/10"},
      {QStringLiteral("received"), std::nullopt, 2, 4, "重试中…2/4"},
      {QStringLiteral("reserved"), QStringLiteral("received"), std::nullopt, std::nullopt, "已预留本次额度，正在准备请求"},
      {QStringLiteral("ambiguous"), std::nullopt, std::nullopt, std::nullopt, "Kiwo请求已结束，正在整理结果"},
      {QStringLiteral("odd"), QStringLiteral("provider_request"), std::nullopt, std::nullopt, "Kiwo正在生成回复"},
      {std::nullopt, QStringLiteral("status_reconciliation"), std::nullopt, std::nullopt, "正在核对Kiwo请求状态"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(progressStatusText(AssistantRequestProgress{row.status, row.stage, row.attempt, row.maximum}), QString::fromUtf8(row.text));

  std::vector<AssistantRequestProgress> sent;
  // Without a detail the stage is "network"; with one, the detail's own stage is used. Both
  // reports must have been delivered by the time the calls return, because the list is checked
  // right afterwards.
  createRequestProgress([&](const AssistantRequestProgress& progress) { sent.push_back(progress); }, 2, std::nullopt);
  createRequestProgress([&](const AssistantRequestProgress& progress) { sent.push_back(progress); }, 3, detail(503, "c", "p", "reservation"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].stage, QStringLiteral("network"));
  EXPECT_EQ(sent[1].stage, QStringLiteral("reservation"));
  EXPECT_EQ(sent[1].attempt, 3);
  EXPECT_EQ(sent[1].maximum, 4);

  QList<AssistantProgressStep> steps;
  // Labels are trimmed before they are compared, so the second call repeats the last step and adds
  // nothing. A label of blanks is ignored.
  steps = createTurnProgressStep(steps, QStringLiteral("  读取邮件 "));
  steps = createTurnProgressStep(steps, QStringLiteral("读取邮件"));
  steps = createTurnProgressStep(steps, QStringLiteral("   "));
  ASSERT_EQ(steps.size(), 1);
  EXPECT_EQ(steps[0], (AssistantProgressStep{QStringLiteral("读取邮件"), false, false}));
  // Adding a step sets the first flag of the step before it and leaves that step's second flag as
  // it was.
  steps = {AssistantProgressStep{QStringLiteral("a"), false, true}};
  steps = createTurnProgressStep(steps, QStringLiteral("b"));
  EXPECT_EQ(steps[0], (AssistantProgressStep{QStringLiteral("a"), true, true}));
  // Two steps plus 40 make 42, and the list keeps the newest 32. The ten oldest, "a", "b" and "0"
  // to "7", drop out, which leaves "8" in front.
  for (int i = 0; i < 40; ++i) steps = createTurnProgressStep(steps, QString::number(i));
  ASSERT_EQ(steps.size(), 32);
  EXPECT_EQ(steps.first().label, QStringLiteral("8"));
  EXPECT_EQ(steps.last().label, QStringLiteral("39"));
}

}  // namespace
}  // namespace zota
