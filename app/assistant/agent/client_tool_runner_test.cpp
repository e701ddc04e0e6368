#include "app/assistant/agent/client_tool_runner.h"

#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "testing/coroutine_runner.h"

#include <QGeoPositionInfoSource>

#include <gtest/gtest.h>

namespace zota {
namespace {

using S = AssistantContextSource;

class ClientToolRunnerTest : public ::testing::Test {
 protected:
  AssistantToolCallInput input(const char* name, Json arguments = Json::object(), bool location = false) {
    AssistantToolCallInput call;
    call.call = AgentToolCall{QStringLiteral("c1"), QString::fromLatin1(name), std::move(arguments)};
    call.locationAllowed = location;
    call.contextProtocol = QStringLiteral("5");
    call.progress = [this](const QString& text) { progress.push_back(text); };
    return call;
  }

  QString refusal(AssistantToolCallInput call) {
    try {
      testing::runTask(runner.runClientToolCall(std::move(call)));
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("ok");
  }

  FakeClock clock;
  AssistantScreenContextRegistry registry;
  AssistantLocalTools tools{nullptr, &registry, nullptr, clock};
  // No device position source at all: the location service counts as off.
  AssistantToolRunner runner{tools, [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock};
  QStringList progress;
};

TEST_F(ClientToolRunnerTest, RefusalsPerToolWithTheirTexts) {
  Json arguments = Json::object();
  arguments["range"] = "today";
  struct Row {
    AssistantToolCallInput call;
    const char16_t* text;
    bool progressShown;
  } rows[] = {
      {input("get_weather"), u"Kiwo请求了客户端不支持的工具。", false},
      {input("get_schedule", arguments), u"Kiwo工具参数无效。", false},
      {input("get_current_page", arguments), u"Kiwo工具参数无效。", false},
      {input("get_academic_profile"), u"课表中暂时没有可识别的专业信息。", true},
      {input("get_current_location"), u"这次问题没有明确请求当前位置，已拒绝定位工具。", true},
      {input("get_current_location", Json::object(), true), u"请先在系统设置中开启定位服务。", true},
      {input("get_academic_calendar"), u"Kiwo请求了当前不可用的客户端工具。", true},
  };
  for (Row& row : rows) {
    progress.clear();
    const QString name = row.call.call.name;
    EXPECT_EQ(refusal(std::move(row.call)), QString::fromUtf16(row.text)) << name.toStdString();
    EXPECT_EQ(!progress.isEmpty(), row.progressShown) << name.toStdString();
  }
}

TEST_F(ClientToolRunnerTest, AnOutcomeHoldsTheToolsOneSourceAndItsDuration) {
  auto page = registry.registerScreenContext({.page = [this] {
    clock.advance(std::chrono::milliseconds(40));
    return std::optional(AssistantPageContext{"schedule", "课表", {}, {}, {}});
  }});
  const AssistantClientToolOutcome outcome = testing::runTask(runner.runClientToolCall(input("get_current_page")));
  EXPECT_EQ(outcome.callId, "c1");
  EXPECT_EQ(outcome.context.sources, QList<S>{S::currentPage});
  EXPECT_EQ(outcome.context.currentPage->title, "课表");
  EXPECT_EQ(outcome.clientDurationMs, 40);
  EXPECT_EQ(progress, QStringList{QStringLiteral("Kiwo正在调用「当前页面」技能")});
  const AssistantClientToolOutcome schedule = testing::runTask(runner.runClientToolCall(input("get_schedule")));
  EXPECT_EQ(schedule.context.sources, QList<S>{S::schedule});
  EXPECT_TRUE(schedule.context.schedule.isEmpty());  // nothing on this device: an empty part, not a failure
}

}  // namespace
}  // namespace zota
