// One agent turn through the real controller whose tools read a real school session on the fake course
// platform, both fakes on one loopback HTTPS server: the back end asks for a module, then for its text.
#include "app/assistant/agent/assistant_agent.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "testing/campus/fake_course_platform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

const char* kTurnAssignment = "m1:101:345:11:assign";

AssistantJson toolCall(const char* id, const char* name, AssistantJson arguments) {
  return {{"call_id", id}, {"name", name}, {"arguments", std::move(arguments)}};
}

class LernioToolsTurnTest : public AssistantControllerFixture {
 protected:
  void SetUp() override {
    AssistantControllerFixture::SetUp();
    platform_ = std::make_unique<testing::campus::FakeCoursePlatform>(platformFolder_.path());
    platform_->mount(server_);
    AssistantJson& capabilities = assistant_.capabilitiesDocument();
    capabilities["agent_protocol_version"] = 3;
    capabilities["supported_agent_protocol_versions"] = {1, 2, 3};
    capabilities["agent_planning_required"] = false;
    capabilities["supported_context_versions"] = {"5", "4", "3", "2"};
    capabilities["context_sources"] = {"courses", "lernio_course_catalog", "lernio_tool_results"};
    capabilities["actions"] = {"open_app_tab"};

    MoodleClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.tls = testing::testTlsConfiguration();
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(options);
    services.sleeper = &clock_;
    services.clock = &clock_;
    school_ = std::make_unique<SchoolSessionController>(std::move(services));
    const MoodleLoginResult login = runTask(loginWithRetry(*school_, school_->generation(),
                                                           QStringLiteral("Lernio-demo-1"), QStringLiteral("2023010001")));
    school_->setLoginRecord(QStringLiteral("2023010001"), std::make_shared<const MoodleLoginResult>(login),
                            QStringLiteral("Lernio-demo-1"));
    runTask(school_->loadEnrolledCourses());
    tools_ = std::make_unique<AssistantLocalTools>(school_.get(), &registry_, nullptr, clock_);
    agent_owned_ = std::make_unique<AssistantAgent>(*tools_, school_.get(), client_.get(), clock_);
    agent_ = agent_owned_.get();
  }

  void TearDown() override {
    AssistantControllerFixture::TearDown();
    agent_ = nullptr;
  }

  const AssistantMessage& lastMessage() { return *controller_->currentConversation()->messages.last(); }
  QStringList labelsOfLast() {
    QStringList labels;
    for (const AssistantProgressStep& step : lastMessage().activities) labels.append(step.label);
    return labels;
  }

  std::vector<AssistantJson> agentTurns() const {
    std::vector<AssistantJson> turns;
    for (const AssistantJson& body : assistant_.agentBodies()) {
      if (!QString::fromStdString(body.value("message", std::string())).startsWith(QStringLiteral("请为下面")))
        turns.push_back(body);
    }
    return turns;
  }

  QTemporaryDir platformFolder_;
  std::unique_ptr<testing::campus::FakeCoursePlatform> platform_;
  std::unique_ptr<SchoolSessionController> school_;
  AssistantScreenContextRegistry registry_;
  std::unique_ptr<AssistantLocalTools> tools_;
  std::unique_ptr<AssistantAgent> agent_owned_;
};

TEST_F(LernioToolsTurnTest, TheBackEndReadsTheAssignmentThenItsText) {
  loaded();
  assistant_.queueAgentRound({{"tool_calls", {toolCall("m1", "get_lernio_module", {{"module_ref", kTurnAssignment}})}}});
  assistant_.queueAgentRound(
      {{"tool_calls", {toolCall("c1", "read_lernio_content", {{"module_ref", kTurnAssignment}, {"kind", "description"}})}}});
  assistant_.queueAgentRound({{"answer", "Lab 1 截止于 2026 年 10 月。"}});
  runTask(controller_->sendAssistantTurn(QStringLiteral("Lab 1: Variables 什么时候截止？")));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  const std::vector<AssistantJson> turns = agentTurns();
  ASSERT_EQ(turns.size(), 3u);
  const AssistantJson& module = turns[1]["tool_results"][0]["context"]["lernio_tool_results"][0];
  EXPECT_EQ(module["result_key"], std::string("module:") + kTurnAssignment);
  EXPECT_EQ(module["module_type"], "assign");
  // The due date the reply names comes from the module's activity.
  EXPECT_TRUE(module["activity"]["due_at"].is_string()) << module.dump();
  const AssistantJson& content = turns[2]["tool_results"][0]["context"]["lernio_tool_results"][0];
  EXPECT_EQ(content["result_key"], std::string("content:") + kTurnAssignment + ":description:0:0:0");
  EXPECT_TRUE(content["content"]["state"] == "complete" || content["content"]["state"] == "empty") << content.dump();
}

TEST_F(LernioToolsTurnTest, ASessionThatMovesDuringAReadEndsTheTurn) {
  loaded();
  // The module read waits on the platform while the session signs out and in again.
  platform_->faults().add(QStringLiteral("core_course_get_contents"),
                          testing::campus::CoursePlatformFault::delayed(std::chrono::milliseconds(300)));
  assistant_.queueAgentRound({{"tool_calls", {toolCall("m1", "get_lernio_module", {{"module_ref", kTurnAssignment}})}}});
  bool done = false;
  auto sending = [&]() -> QCoro::Task<void> {
    co_await controller_->sendAssistantTurn(QStringLiteral("Lab 1: Variables 什么时候截止？"));
    done = true;
  }();
  ASSERT_TRUE(testing::waitUntil([&] { return platform_->requestCount(QStringLiteral("core_course_get_contents")) >= 1; }));
  const MoodleLoginRecord record = school_->loginResult();
  school_->setLoginRecord(QStringLiteral("2023010001"), std::make_shared<const MoodleLoginResult>(*record),
                          QStringLiteral("Lernio-demo-1"));
  ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(lastMessage().isError);
  EXPECT_TRUE(lastMessage().content.contains(u"登录状态已变化")) << lastMessage().content.toStdString();
  // Only the first request went out: nothing of the stale read reached the back end.
  EXPECT_EQ(agentTurns().size(), 1u);
}

// With only the catalog offered, a counting question of at most 300 characters is answered from one local
// catalog search and one chat: no agent request, and the search's statistics are kept for the conversation.
// One character more and the agent is asked.
TEST_F(LernioToolsTurnTest, ACountingQuestionOnTheCatalogAloneIsPrefetchedWithoutAnAgentRequest) {
  assistant_.capabilitiesDocument()["context_sources"] = {"lernio_course_catalog", "lernio_tool_results"};
  loaded();
  const auto questionChats = [this] {
    std::vector<AssistantJson> chats;
    for (const AssistantJson& body : assistant_.chatBodies()) {
      if (!QString::fromStdString(body.value("message", std::string())).startsWith(QStringLiteral("请为下面")))
        chats.push_back(body);
    }
    return chats;
  };
  const QString question = QStringLiteral("我的课程一共有多少个模块？");
  const QString padded = question + QString(300 - question.size(), u'呢');
  runTask(controller_->sendAssistantTurn(QStringLiteral("  ") + padded + QStringLiteral("  ")));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  EXPECT_TRUE(agentTurns().empty()) << (agentTurns().empty() ? std::string() : agentTurns()[0].dump());
  ASSERT_EQ(questionChats().size(), 1u);
  const AssistantJson context = questionChats()[0]["context"];
  EXPECT_EQ(context["sources"], AssistantJson({"lernio_course_catalog"}));
  EXPECT_FALSE(context["lernio_course_catalog"]["courses"].empty()) << context.dump();
  const auto diagnostics = controller_->catalogObservations().constFind(controller_->currentConversation()->id);
  ASSERT_NE(diagnostics, controller_->catalogObservations().constEnd());
  EXPECT_EQ(diagnostics->value("detail_level", std::string()), "aggregates") << diagnostics->dump();
  EXPECT_TRUE(labelsOfLast().contains(QStringLiteral("Kiwo正在整理已有结果")));

  runTask(controller_->sendAssistantTurn(padded + u'呢'));
  ASSERT_TRUE(settled());
  EXPECT_EQ(agentTurns().size(), 1u);
  EXPECT_EQ(questionChats().size(), 1u);
}

// A back end without the agent protocol gets the catalog in the one chat: the send reads it through the
// agent, which keeps its statistics for the conversation.
TEST_F(LernioToolsTurnTest, WithoutTheAgentProtocolTheChatCarriesTheCatalog) {
  assistant_.capabilitiesDocument()["agent_protocol_version"] = 0;
  assistant_.capabilitiesDocument()["supported_agent_protocol_versions"] = AssistantJson::array();
  assistant_.capabilitiesDocument()["context_sources"] = {"lernio_course_catalog"};
  loaded();
  runTask(controller_->sendAssistantTurn(QStringLiteral("我这学期的 Lernio 课程有哪些？")));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  EXPECT_TRUE(agentTurns().empty());
  const AssistantJson& body = assistant_.chatBodies().front();
  EXPECT_EQ(body["context"]["sources"], AssistantJson({"lernio_course_catalog"})) << body["context"].dump();
  EXPECT_FALSE(body["context"]["lernio_course_catalog"]["courses"].empty()) << body["context"].dump();
  EXPECT_TRUE(controller_->catalogObservations().contains(controller_->currentConversation()->id));
  const QStringList labels = labelsOfLast();
  EXPECT_TRUE(labels.contains(QStringLiteral("已读取 Lernio 课程目录，正在向Kiwo发送请求")) ||
              labels.contains(QStringLiteral("已读取部分 Lernio 课程目录，正在向Kiwo发送请求")))
      << labels.join(u'|').toStdString();
}

// A reply based on one module leaves a receipt: the next question that refers back to it carries a note
// naming that course and activity, also one more turn later; a question that turns away carries none.
TEST_F(LernioToolsTurnTest, AFollowUpNamesTheModuleThePreviousReplyRead) {
  loaded();
  assistant_.queueAgentRound({{"tool_calls", {toolCall("m1", "get_lernio_module", {{"module_ref", kTurnAssignment}})}}});
  assistant_.queueAgentRound({{"answer", "Lab 1 有两部分。"}});
  runTask(controller_->sendAssistantTurn(QStringLiteral("Lab 1: Variables 要交什么？")));
  ASSERT_TRUE(settled());
  ASSERT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  const QString note = QStringLiteral("\n\n本机前文指代：课程Introduction to Programming，活动Lab 1: Variables。请重新核对内容和权限。");
  for (const char* question : {"继续说第 2 部分", "接着讲"}) {
    assistant_.queueAgentRound({{"answer", "第 2 部分是函数。"}});
    runTask(controller_->sendAssistantTurn(QString::fromUtf8(question)));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
    EXPECT_EQ(QString::fromStdString(agentTurns().back().value("message", std::string())), QString::fromUtf8(question) + note);
  }
  assistant_.queueAgentRound({{"answer", "好的。"}});
  runTask(controller_->sendAssistantTurn(QStringLiteral("换成另一个测验")));
  ASSERT_TRUE(settled());
  EXPECT_EQ(QString::fromStdString(agentTurns().back().value("message", std::string())), QStringLiteral("换成另一个测验"));
}

}  // namespace
}  // namespace zota
