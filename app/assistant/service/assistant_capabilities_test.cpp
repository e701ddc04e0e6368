#include "app/assistant/service/assistant_capabilities.h"

#include "app/assistant/service/assistant_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

const Json kQuota = json(R"({"period_start": "2024-03-01T00:00:00Z", "period_end": "2024-04-01T00:00:00Z",
    "credit_balance_tokens": 0, "used_tokens": 10, "reserved_tokens": 0, "remaining_tokens": 990})");
const Json kCapabilities = json(R"({"available": true, "stores_conversation_content": false,
    "purchase_api_available": false, "context_sources": ["courses"], "actions": ["open_page"]})");

TEST(AssistantCapabilitiesTest, QuotaAnswers) {
  EXPECT_EQ(quotaFromJson(kQuota), (AssistantQuota{990, false}));
  EXPECT_EQ(quotaFromJson(with(kQuota, json(R"({"unlimited": true, "remaining_tokens": null})"))),
            (AssistantQuota{std::nullopt, true}));
  EXPECT_EQ(quotaFromJson(with(kQuota, json(R"({"unlimited": "true"})"))).unlimited, false);
  const struct {
    const char* changes;
    const char16_t* error;
  } refused[] = {
      {R"({"used_tokens": null})", u"Kiwo服务响应数字字段格式无效。"},
      {R"({"remaining_tokens": -1})", u"Kiwo服务响应数字字段格式无效。"},
      {R"({"monthly_quota_tokens": 1.5})", u"Kiwo服务响应数字字段格式无效。"},
      {R"({"reserved_tokens": "0"})", u"Kiwo服务响应数字字段格式无效。"},
      {R"({"period_end": "next month"})", u"Kiwo服务响应时间字段格式无效。"},
      {R"({"period_start": null, "used_tokens": null})", u"Kiwo服务响应时间字段格式无效。"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(refusal([&] { quotaFromJson(with(kQuota, json(c.changes))); }), QString::fromUtf16(c.error)) << c.changes;
  }
  EXPECT_EQ(refusal([&] { quotaFromJson(json("[]")); }), QStringLiteral("Kiwo服务响应格式无效。"));
}

TEST(AssistantCapabilitiesTest, CapabilitiesDefaultsAndKeptValues) {
  const AssistantCapabilities defaults = capabilitiesFromJson(kCapabilities);
  EXPECT_TRUE(defaults.available);
  EXPECT_EQ(defaults.supportedContextVersions, QSet<QString>{QStringLiteral("2")});
  EXPECT_EQ(defaults.agentProtocolVersion, 0);
  EXPECT_TRUE(defaults.agentPlanningRequired);
  EXPECT_EQ(defaults.agentMaxOutputTokens, 2000);
  EXPECT_EQ(defaults.agentExecutionBudgetSeconds, 480);
  EXPECT_EQ(defaults.thinkingModes, (AssistantThinkingModes{AssistantThinkingMode::low, AssistantThinkingMode::high}));
  EXPECT_EQ(defaults.fixedScheduleVersion, 0);

  const AssistantCapabilities full = capabilitiesFromJson(with(kCapabilities, json(R"({
      "context_version": "4", "fixed_schedule_version": 2, "public_directory_tools_version": 1, "model": "m",
      "mail_radar_enabled": true, "client_tool_manifest_supported": true, "agent_planning_required": false,
      "agent_protocol_version": 2, "supported_agent_protocol_versions": [1, 2],
      "agent_max_output_tokens": 256, "agent_execution_budget_seconds": 540, "agent_total_token_budget": 10000,
      "thinking_modes": ["high", "low", "medium", "low"]})")));
  EXPECT_EQ(full.supportedContextVersions, QSet<QString>{QStringLiteral("4")});
  EXPECT_EQ(full.fixedScheduleVersion, 2);
  EXPECT_EQ(full.publicDirectoryToolsVersion, 1);
  EXPECT_TRUE(full.mailRadarEnabled);
  EXPECT_TRUE(full.clientToolManifestSupported);
  EXPECT_FALSE(full.agentPlanningRequired);
  EXPECT_EQ(full.agentProtocolVersion, 2);
  EXPECT_EQ(full.agentMaxOutputTokens, 256);
  EXPECT_EQ(full.thinkingModes, (AssistantThinkingModes{AssistantThinkingMode::low, AssistantThinkingMode::medium,
                                                        AssistantThinkingMode::high}));

  for (const char* notKept : {R"({"fixed_schedule_version": 3})", R"({"fixed_schedule_version": 2.0})",
                              R"({"mail_radar_enabled": 1})", R"({"agent_planning_required": "false"})"}) {
    const AssistantCapabilities read = capabilitiesFromJson(with(kCapabilities, json(notKept)));
    EXPECT_EQ(read.fixedScheduleVersion, 0) << notKept;
    EXPECT_FALSE(read.mailRadarEnabled) << notKept;
    EXPECT_TRUE(read.agentPlanningRequired) << notKept;
  }
  EXPECT_EQ(capabilitiesFromJson(with(kCapabilities, json(R"({"supported_context_versions": ["5", "3"],
      "context_version": "4"})"))).supportedContextVersions,
            (QSet<QString>{QStringLiteral("5"), QStringLiteral("3")}));
}

TEST(AssistantCapabilitiesTest, CapabilitiesRefusalsInReadOrder) {
  const struct {
    const char* changes;
    const char16_t* error;
  } refused[] = {
      {R"({"context_version": 4, "available": null})", u"Kiwo服务响应文本字段格式无效。"},
      {R"({"available": null, "model": 1})", u"Kiwo服务响应布尔字段格式无效。"},
      {R"({"model": 1, "context_sources": null})", u"Kiwo服务响应文本字段格式无效。"},
      {R"({"supported_context_versions": [4], "context_sources": null})", u"Kiwo服务能力列表格式无效。"},
      {R"({"context_sources": null})", u"Kiwo服务能力列表格式无效。"},
      {R"({"actions": "open_page"})", u"Kiwo服务能力列表格式无效。"},
      {R"({"stores_conversation_content": null})", u"Kiwo服务响应布尔字段格式无效。"},
      {R"({"purchase_api_available": null, "agent_protocol_version": 4})", u"Kiwo服务响应布尔字段格式无效。"},
      {R"({"agent_protocol_version": 4, "agent_max_output_tokens": 5000})", u"Kiwo服务协议需要更新客户端。"},
      {R"({"agent_max_output_tokens": 5000})", u"Kiwo服务能力数字字段格式无效。"},
      {R"({"agent_execution_budget_seconds": 59})", u"Kiwo服务能力数字字段格式无效。"},
      {R"({"agent_total_token_budget": 500001})", u"Kiwo服务能力数字字段格式无效。"},
      {R"({"agent_total_token_budget": 1e5})", u"Kiwo服务能力数字字段格式无效。"},
      {R"({"thinking_modes": ["low", "turbo"]})", u"不支持的Kiwo思考强度：turbo"},
      {R"({"thinking_modes": ["low", 2]})", u"不支持的Kiwo思考强度：2"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(refusal([&] { capabilitiesFromJson(with(kCapabilities, json(c.changes))); }), QString::fromUtf16(c.error))
        << c.changes;
  }
}

TEST(AssistantCapabilitiesTest, AgentProtocolChoice) {
  const struct {
    const char* answer;
    int version;  // -1: refused
  } cases[] = {
      {R"({})", 0},
      {R"({"agent_protocol_version": 0, "supported_agent_protocol_versions": [3]})", 0},
      {R"({"agent_protocol_version": null})", 0},
      {R"({"agent_protocol_version": 2, "supported_agent_protocol_versions": [1, 2, 3]})", 3},
      {R"({"agent_protocol_version": 2})", 2},
      {R"({"agent_protocol_version": 1, "supported_agent_protocol_versions": "3"})", 1},
      {R"({"agent_protocol_version": 3, "supported_agent_protocol_versions": [4, 1]})", 1},
      {R"({"agent_protocol_version": 4})", -1},
      {R"({"agent_protocol_version": 2.0})", -1},
      {R"({"agent_protocol_version": 2, "supported_agent_protocol_versions": []})", -1},
  };
  for (const auto& c : cases) {
    if (c.version < 0) {
      EXPECT_EQ(refusal([&] { chooseAgentProtocolVersion(json(c.answer)); }),
                QStringLiteral("Kiwo服务协议需要更新客户端。"))
          << c.answer;
    } else {
      EXPECT_EQ(chooseAgentProtocolVersion(json(c.answer)), c.version) << c.answer;
    }
  }
  EXPECT_EQ(refusal([&] { chooseAgentProtocolVersion(json(R"({"agent_protocol_version": 2,
      "supported_agent_protocol_versions": [2, "3"]})")); }),
            QStringLiteral("Kiwo服务能力列表格式无效。"));
}

TEST(AssistantCapabilitiesTest, ThinkingModesAndTheirNames) {
  using M = AssistantThinkingMode;
  const AssistantThinkingModes lowHigh{M::low, M::high};
  EXPECT_EQ(parseThinkingModes(json(R"(["low", "medium"])")), (AssistantThinkingModes{M::low, M::medium}));
  EXPECT_EQ(parseThinkingModes(json(R"(["deep", "high"])")), lowHigh);
  EXPECT_EQ(parseThinkingModes(json(R"(["medium", "simple", "turbo"])")), lowHigh);  // legacy names win
  EXPECT_EQ(parseThinkingModes(json(R"([])")), lowHigh);
  EXPECT_EQ(parseThinkingModes(json(R"("high")")), lowHigh);
  EXPECT_EQ(parseThinkingModes(Json()), lowHigh);
  EXPECT_EQ(parseThinkingMode(json(R"("simple")")), M::low);
  EXPECT_EQ(parseThinkingMode(json(R"("deep")")), M::high);
  EXPECT_EQ(refusal([] { parseThinkingMode(json(R"("High")")); }), QStringLiteral("不支持的Kiwo思考强度：High"));

  EXPECT_EQ(thinkingModeRequestName(M::high, 1), QStringLiteral("deep"));
  EXPECT_EQ(thinkingModeRequestName(M::medium, 1), QStringLiteral("simple"));
  EXPECT_EQ(thinkingModeRequestName(M::medium, 2), QStringLiteral("medium"));
  EXPECT_EQ(assistantThinkingModeLabel(M::medium), QStringLiteral("Medium"));
  EXPECT_EQ(enumTextForm(M::high), QStringLiteral("AssistantThinkingMode.high"));
  EXPECT_EQ(assistantWireName(AssistantCourseFileScope::presentationsAndPdf), QStringLiteral("presentations_and_pdf"));
  EXPECT_EQ(assistantWireName(AssistantActionType::openQxLifeEntry), QStringLiteral("open_qx_life_entry"));
  EXPECT_EQ(assistantEnumFromWireName<AssistantContextSource>(u"lernio_tool_results"),
            AssistantContextSource::lernioToolResults);
  EXPECT_EQ(assistantEnumFromWireName<AssistantContextSource>(u"lernioToolResults"), std::nullopt);
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

TEST(AssistantCapabilitiesTest, HostileValuesAtEveryFieldNeverCrash) {
  using namespace assistant_test;
  const Json full = with(kCapabilities, json(R"({"context_version": "4", "fixed_schedule_version": 2,
      "public_directory_tools_version": 1, "model": "m", "supported_context_versions": ["4"],
      "mail_radar_enabled": true, "agent_protocol_version": 2, "supported_agent_protocol_versions": [2],
      "client_tool_manifest_supported": true, "agent_planning_required": false, "agent_max_output_tokens": 300,
      "agent_execution_budget_seconds": 100, "agent_total_token_budget": 20000, "thinking_modes": ["low"]})"));
  const Json hostile[] = {Json(), Json(2.0), Json(0), Json(-1), Json("2\n"), Json::array({1}), Json::object()};
  for (const Json& answer : {full, kQuota}) {
    for (auto it = answer.begin(); it != answer.end(); ++it) {
      for (const Json& value : hostile) {
        Json changed = answer;
        changed[it.key()] = value;
        try {
          if (answer.contains("available")) {
            capabilitiesFromJson(changed);
          } else {
            quotaFromJson(changed);
          }
        } catch (const FormatError&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace zota
