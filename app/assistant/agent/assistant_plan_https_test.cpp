// The plan call against the fake back end over loopback HTTPS: what is sent, the one retry, the replies
// that are refused.
#include "app/assistant/agent/assistant_plan.h"

#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/base/uuid_text.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace zota {
namespace {

using S = AssistantContextSource;
using testing::FakeResponse;

// Each test starts from a valid request(), changes what it is about, and compares either the
// parsed plan or the text given by outcome().
class AssistantPlanTest : public AssistantControllerFixture {
 protected:
  void SetUp() override {
    AssistantControllerFixture::SetUp();
    loaded();  // enables the assistant and enrols the device
  }

  // Sources and actions are listed out of alphabetical order, so the lists expected in the body
  // show that they were sorted. The id is new for each call.
  AssistantPlanRequest request(const QString& text) const {
    AssistantPlanRequest plan;
    plan.allowedActions = {AssistantActionType::openAppTab, AssistantActionType::composeEmail};
    plan.offeredSources = {S::schedule, S::deadlines, S::courses};
    plan.requestId = newRandomUuid();
    plan.planningText = text;
    plan.account = kAccount;
    return plan;
  }

  // The count runs on through a test, including requests made by earlier rows, so tests compare it
  // with a value taken beforehand.
  int plans() const { return assistant_.requestCount(FakeAssistantService::planPath); }

  // Gives "ok" for a call that succeeds and the error's text for one that throws, which lets
  // refusals be compared as strings.
  QString outcome(AssistantPlanRequest plan) { return failureOf(requestAssistantPlan(*client_, std::move(plan))); }
};

TEST_F(AssistantPlanTest, TheBodyAndThePlanOfTheDemoQuestions) {
  AssistantPlanRequest plan = request(QStringLiteral("  我这周有什么课？下周的截止日期呢 "));
  // Eleven entries are one more than is sent. Entry "1" falls away, and the first one in the body
  // is "2".
  for (int i = 1; i <= 11; ++i) plan.history.push_back({QStringLiteral("user"), QString::number(i)});
  const AssistantPlanResult result = runTask(requestAssistantPlan(*client_, plan));
  EXPECT_EQ(result.sources, (QList<S>{S::schedule, S::deadlines}));
  EXPECT_FALSE(result.navigationTargetId);
  EXPECT_TRUE(result.quota.has_value());
  const AssistantJson& body = assistant_.planBodies().back();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // The comparison covers the order of the keys as well as their presence. The expected order is
  // not alphabetical, so sorting the keys anywhere on the way would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"client_request_id", "message", "history", "available_context_sources",
                                            "available_actions"}));
  EXPECT_EQ(body["message"], "我这周有什么课？下周的截止日期呢");
  ASSERT_EQ(body["history"].size(), 10u);
  EXPECT_EQ(body["history"][0]["content"], "2");
  EXPECT_EQ(body["available_context_sources"], AssistantJson({"courses", "deadlines", "schedule"}));
  EXPECT_EQ(body["available_actions"], AssistantJson({"compose_email", "open_app_tab"}));

  plan = request(QStringLiteral("打开课表"));
  // Exactly ten entries is the limit itself, and all of them must be sent.
  plan.history = QList<AssistantHistoryEntry>(10, {QStringLiteral("assistant"), QStringLiteral("x")});
  const AssistantPlanResult open = runTask(requestAssistantPlan(*client_, plan));
  EXPECT_EQ(open.navigationTargetId, QStringLiteral("schedule"));
  EXPECT_TRUE(open.sources.isEmpty());
  EXPECT_EQ(assistant_.planBodies().back()["history"].size(), 10u);
}

TEST_F(AssistantPlanTest, RefusalsBeforeAnyRequest) {
  const int before = plans();
  // The limit is tested from both sides: 4001 characters are refused here, and 4000 are accepted
  // at the end of the test.
  EXPECT_EQ(outcome(request(QString(4001, u'问'))), QStringLiteral("问题需要包含 1 至 4000 个字符。"));
  // Three spaces are trimmed to nothing, so they get the same refusal as a text that is too long.
  EXPECT_EQ(outcome(request(QStringLiteral("   "))), QStringLiteral("问题需要包含 1 至 4000 个字符。"));
  EXPECT_EQ(outcome(request(QStringLiteral("我的 password=123 对吗"))),
            QStringLiteral("问题中疑似包含密码、Cookie 或令牌，请移除后重试。"));
  AssistantPlanRequest badId = request(QStringLiteral("课表"));
  // The id check accepts only the lower-case form, so the same UUID in capitals is refused.
  badId.requestId = badId.requestId.toUpper();
  EXPECT_EQ(outcome(badId), QStringLiteral("Kiwo规划请求标识无效。"));
  AssistantPlanRequest stale = request(QStringLiteral("课表"));
  stale.isCurrent = [] { return false; };
  EXPECT_EQ(outcome(stale), QStringLiteral("本次Kiwo请求已失效。"));
  // None of the five refusals above reached the plan path. The accepted question below then adds
  // exactly one request, which shows that the counter does move.
  EXPECT_EQ(plans(), before);
  EXPECT_EQ(outcome(request(QString(4000, u'问'))), QStringLiteral("ok"));
  EXPECT_EQ(plans(), before + 1);
}

TEST_F(AssistantPlanTest, OneRetryForProviderHiccupsWithTheSameBody) {
  // Builds an error body whose code and retry policy vary while the stage stays the same, since
  // the retry decision reads only the first two.
  const auto detail = [](const char* code, const char* policy) {
    return QByteArray(R"({"detail":{"code":")") + code + R"(","stage":"provider_request","retry_policy":")" + policy + R"("}})";
  };
  // answers holds what is queued for the row, and requests is the number of posts expected. A row
  // with one queued failure and two requests gets its second answer from the fake service's
  // ordinary plan, which is why it can end in success.
  struct Row {
    const char* name;
    std::vector<FakeResponse> answers;
    int requests;
    bool ok;
  } rows[] = {
      {"503 without a detail", {FakeResponse::html("<html>busy</html>", 503)}, 2, true},
      {"provider timeout", {FakeResponse::json(detail("provider_timeout", "new_request"), 500)}, 2, true},
      {"not configured", {FakeResponse::json(detail("provider_not_configured", "do_not_retry"), 503)}, 1, false},
      {"502 twice", {FakeResponse::html("<html>bad</html>", 502), FakeResponse::html("<html>bad</html>", 502)}, 2, false},
      {"quota", {FakeResponse::json(detail("quota_exhausted", "do_not_retry"), 429)}, 1, false},
  };
  // The retry's wait sleeps on the fake clock: wake it as soon as it sleeps, and keep what it slept.
  std::chrono::microseconds slept{0};
  QTimer waker;
  waker.setInterval(1);
  QObject::connect(&waker, &QTimer::timeout, [&] {
    // Nothing is returned while no one sleeps, so rows without a retry leave slept at zero. The
    // timer needs the event loop, which runs while the task is awaited.
    if (const auto wait = clock_.nextWakeIn()) {
      slept += *wait;
      clock_.advance(*wait);
    }
  });
  waker.start();
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    slept = {};
    const int before = plans();
    // The server's log grows from row to row, so this row's first request is found at index
    // sentBefore and its retry at the next one.
    const qsizetype sentBefore = server_.requestsTo(FakeAssistantService::planPath).size();
    for (FakeResponse& answer : row.answers) assistant_.queueAnswer(FakeAssistantService::planPath, std::move(answer));
    const QString result = outcome(request(QStringLiteral("我这周有什么课？")));
    EXPECT_EQ(result == QStringLiteral("ok"), row.ok) << result.toStdString();
    EXPECT_EQ(plans() - before, row.requests);
    const QList<testing::FakeHttpRequest> sent = server_.requestsTo(FakeAssistantService::planPath);
    // Whole bodies are compared, so a new request id on the retry would fail here.
    if (row.requests == 2) EXPECT_EQ(sent[sentBefore].body, sent[sentBefore + 1].body);
    // The retry waits 250 ms, which is 250'000 in microseconds. A call without a retry must not
    // sleep at all.
    EXPECT_EQ(slept, row.requests == 2 ? std::chrono::microseconds(250'000) : std::chrono::microseconds(0));
  }
  // The table above checks only whether a call succeeds. These two calls check the texts that a
  // 429 and a 422 lead to.
  assistant_.queueAnswer(FakeAssistantService::planPath, FakeResponse::json(detail("quota_exhausted", "do_not_retry"), 429));
  EXPECT_EQ(outcome(request(QStringLiteral("课"))), QStringLiteral("本月Kiwo额度已用完。"));
  assistant_.queueAnswer(FakeAssistantService::planPath, FakeResponse::json(detail("unsafe", "do_not_retry"), 422));
  EXPECT_EQ(outcome(request(QStringLiteral("课"))), QStringLiteral("Kiwo无法为这次问题规划安全的上下文。"));
}

TEST_F(AssistantPlanTest, MalformedPlansAreRefusedWithTheirTexts) {
  // One character above the limit of 254, which the accepted query below the table meets exactly.
  const QString longQuery(255, u'查');
  // The fields replace parts of an otherwise valid plan, so a row that sets only server_tools
  // still passes the sources check. The blank query is stopped by the required-text check, before
  // its length is looked at. The unoffered source parses correctly and is refused only when
  // compared with the request.
  struct Row {
    const char* name;
    AssistantJson fields;
    const char16_t* text;  // the refusal
  } rows[] = {
      {"no sources", {{"sources", nullptr}}, u"Kiwo上下文规划结果格式无效。"},
      {"repeated source", {{"sources", {"schedule", "schedule"}}}, u"Kiwo上下文规划结果包含重复来源。"},
      {"unknown source", {{"sources", {"weather"}}}, u"不支持的Kiwo上下文来源：weather"},
      {"tools not a list", {{"server_tools", "x"}}, u"Kiwo服务端工具规划结果格式无效。"},
      {"blank query", {{"server_tools", {{{"name", "official_directory"}, {"query", "  "}}}}}, u"Kiwo服务响应缺少必要文本字段。"},
      {"255-character query",
       {{"server_tools", {{{"name", "official_directory"}, {"query", longQuery.toStdString()}}}}},
       u"Kiwo服务端工具查询词无效。"},
      {"unknown tool", {{"server_tools", {{{"name", "web_search"}, {"query", "x"}}}}}, u"不支持的Kiwo服务端工具：web_search"},
      {"repeated tool",
       {{"server_tools", {{{"name", "official_directory"}, {"query", "a"}}, {{"name", "official_directory"}, {"query", "b"}}}}},
       u"Kiwo服务端工具规划结果包含重复项。"},
      {"other navigation", {{"navigation", {{"type", "open_page"}, {"target_id", "home"}}}}, u"Kiwo规划了不支持的导航动作。"},
      {"portal", {{"navigation", {{"type", "open_app_tab"}, {"target_id", "portal"}}}}, u"Kiwo规划了不支持的页面。"},
      {"negative usage", {{"usage", {{"input_tokens", -1}, {"output_tokens", 0}, {"total_tokens", 0}}}}, u"Kiwo服务响应数字字段格式无效。"},
      {"unoffered source", {{"sources", {"current_location"}}}, u"Kiwo请求了客户端未提供的上下文来源。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int before = plans();
    assistant_.queuePlan(row.fields);
    EXPECT_EQ(outcome(request(QStringLiteral("随便问问"))), QString::fromUtf16(row.text));
    // A malformed plan arrives with a successful status, so it is refused after one request and
    // not retried.
    EXPECT_EQ(plans() - before, 1);
  }
  // An empty source list is a valid plan, unlike a null one.
  assistant_.queuePlan({{"sources", AssistantJson::array()},
                        {"server_tools", {{{"name", "official_directory"}, {"query", QString(254, u'查').toStdString()}}}}});
  const AssistantPlanResult empty = runTask(requestAssistantPlan(*client_, request(QStringLiteral("随便问问"))));
  EXPECT_TRUE(empty.sources.isEmpty());
  EXPECT_EQ(empty.serverTools, QStringList{QStringLiteral("official_directory")});
  AssistantPlanRequest noTabs = request(QStringLiteral("打开课表"));
  // The reply plans to open a tab, as in the demo question, but this request does not allow that
  // action, so the whole plan is refused.
  noTabs.allowedActions = {AssistantActionType::composeEmail};
  EXPECT_EQ(outcome(noTabs), QStringLiteral("Kiwo请求了客户端未提供的导航动作。"));
}

}  // namespace
}  // namespace zota
