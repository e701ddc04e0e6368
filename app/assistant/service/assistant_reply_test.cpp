#include "app/assistant/service/agent_turn.h"
#include "app/assistant/service/assistant_chat.h"
#include "app/assistant/service/assistant_reply.h"
#include "app/assistant/service/assistant_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using assistant_test::json;
using assistant_test::keysOf;
using assistant_test::refusal;
using assistant_test::with;

Json quotaJson() {
  return json(R"({"period_start":"2026-12-01T00:00:00.000Z","period_end":"2027-01-01T00:00:00.000Z",
                 "credit_balance_tokens":0,"used_tokens":1,"reserved_tokens":0,"remaining_tokens":9})");
}

Json reply() {
  Json value = json(R"({"request_id":"r1","answer":"第一段\\n\\n第二段","actions":[],
                        "usage":{"input_tokens":1,"output_tokens":2,"total_tokens":3}})");
  value["quota"] = quotaJson();
  return value;
}

Json option(const char* label, const char* message, bool other = false) {
  Json value = Json::object();
  value["label"] = label;
  if (!other) value["message"] = message;
  value["kind"] = other ? "other" : "submit";
  return value;
}

QString serviceRefusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.text();
  }
  return {};
}

TEST(AssistantReplyTest, ReadsAReply) {
  Json value = reply();
  Json receipts = Json::array();
  for (int i = 0; i < 40; ++i) receipts.push_back(Json{{"tool", i}});
  value["public_tool_receipts"] = receipts;
  Json memories = Json::array();
  for (int i = 0; i < 5; ++i) memories.push_back(Json{{"content", "记忆" + std::to_string(i)}});
  value["memory_suggestions"] = memories;
  const AssistantReply parsed = parseAssistantReply(value);
  EXPECT_EQ(parsed.answer, QStringLiteral("第一段\n\n第二段"));
  EXPECT_EQ(parsed.publicToolReceipts.size(), 32);
  EXPECT_EQ(parsed.memorySuggestions.size(), 3);
  EXPECT_EQ(parsed.quota.remainingTokens, 9);

  struct Row {
    Json changes;
    const char* refusal;
  } rows[] = {
      {json(R"({"request_id":"  "})"), "Kiwo服务响应缺少必要文本字段。"},
      {json(R"({"answer":null})"), "Kiwo服务响应缺少必要文本字段。"},
      {json(R"({"actions":{}})"), "Kiwo服务响应列表格式无效。"},
      {json(R"({"actions":[1]})"), "Kiwo服务响应格式无效。"},
      {json(R"({"usage":{"input_tokens":-1,"output_tokens":0,"total_tokens":0}})"), "Kiwo服务响应数字字段格式无效。"},
      {json(R"({"usage":null})"), "Kiwo服务响应格式无效。"},
      {json(R"({"public_tool_receipts":[1]})"), "Kiwo服务响应格式无效。"},
  };
  for (const Row& row : rows) EXPECT_EQ(refusal([&] { parseAssistantReply(with(reply(), row.changes)); }), QString::fromUtf8(row.refusal)) << row.changes.dump();
}

TEST(AssistantReplyTest, ChecksSuggestionOptions) {
  auto suggestions = [](Json list) {
    Json value = reply();
    value["suggestions"] = std::move(list);
    return refusal([&] { parseAssistantReply(value); });
  };
  EXPECT_EQ(suggestions(Json::array()), QString());
  EXPECT_EQ(suggestions(Json::array({option("A", "a"), option("其他", "", true)})), QString());
  EXPECT_EQ(suggestions(Json::array({option("其他", "", true)})), QStringLiteral("Kiwo建议选项格式无效。"));
  EXPECT_EQ(suggestions(Json::array({option("A", "a"), option("其他", "", true), option("B", "b")})), QStringLiteral("Kiwo建议选项格式无效。"));
  EXPECT_EQ(suggestions(Json::array({option("Go", "a"), option("go", "b"), option("其他", "", true)})),
            QStringLiteral("Kiwo建议选项包含重复内容。"));
  EXPECT_EQ(suggestions(Json::array({option("A", "same"), option("B", "same"), option("其他", "", true)})),
            QStringLiteral("Kiwo建议选项包含重复内容。"));
}

TEST(AssistantReplyTest, ReadsARequestStatus) {
  const AssistantRequestStatus pending = parseRequestStatus(
      json(R"({"status":"reserved","code":"c","stage":"reservation","retry_policy":"retry_after","retry_after_ms":2500,"result_replayable":null})"));
  EXPECT_EQ(pending.retryAfter, std::chrono::milliseconds(2500));
  EXPECT_FALSE(pending.result);
  Json done = json(R"({"status":"completed","code":"c","stage":"completed","retry_policy":"none","result_replayable":true})");
  done["result"] = reply();
  EXPECT_TRUE(parseRequestStatus(done).result);
  for (const char* bad : {R"({"status":" ","code":"c","stage":"s","retry_policy":"p"})",
                          R"({"status":"s","code":"c","stage":"s"})",
                          R"({"status":"s","code":"c","stage":"s","retry_policy":"p","result_replayable":"yes"})",
                          R"({"status":"s","code":"c","stage":"s","retry_policy":"p","retry_after_ms":-5})",
                          R"({"status":"s","code":"c","stage":"s","retry_policy":"p","result":[]})"})
    EXPECT_EQ(serviceRefusal([&] { parseRequestStatus(json(bad)); }), QStringLiteral("Kiwo服务响应状态格式无效。")) << bad;
}

TEST(AssistantChatChecksTest, ChecksWhatAUserSends) {
  auto attachment = [](const char* name, const char* type, qsizetype size) {
    AssistantOutgoingAttachment value;
    value.name = QString::fromUtf8(name);
    value.mimeType = QString::fromUtf8(type);
    value.bytes = QByteArray(size, 'x');
    return value;
  };
  const auto ok = attachment("a.png", " Image/PNG ", 10);
  EXPECT_EQ(serviceRefusal([&] { checkOutgoingAttachments({ok, ok, ok}); }), QString());
  EXPECT_EQ(serviceRefusal([&] { checkOutgoingAttachments({ok, ok, ok, attachment("", "bad", 0)}); }), QStringLiteral("一次最多添加 3 个附件。"));
  EXPECT_EQ(serviceRefusal([&] { checkOutgoingAttachments({attachment("  ", "image/png", 1)}); }), QStringLiteral("附件名称无效。"));
  EXPECT_EQ(serviceRefusal([&] { checkOutgoingAttachments({attachment("a.exe", "application/x-msdownload", 1)}); }),
            QStringLiteral("Kiwo目前只支持图片和常见文本文件。"));
  EXPECT_EQ(serviceRefusal([&] { checkOutgoingAttachments({attachment("a.txt", "text/plain", 0)}); }), QStringLiteral("单个附件大小需在 50 MB 以内。"));
  AssistantOutgoingAttachment big = attachment("b.txt", "text/plain", 1);
  big.resourceByteCount = 30'000'000;
  EXPECT_EQ(serviceRefusal([&] { checkOutgoingAttachments({big, big}); }), QStringLiteral("附件总大小不能超过 50 MB。"));

  EXPECT_TRUE(containsSecretMarker(QStringLiteral("my Password: 123")));
  EXPECT_TRUE(containsSecretMarker(QStringLiteral("Authorization: Bearer x")));
  EXPECT_FALSE(containsSecretMarker(QStringLiteral("forgot my passwords again")));

  AssistantMessage message;
  EXPECT_EQ(describeAttachmentMessage(message), QStringLiteral("用户发送了一条附件消息。"));
  message.attachmentReferences = {AssistantAttachmentReference{AssistantAttachmentReferenceKind::file, QStringLiteral("讲义.pdf")}};
  AssistantMailReference mail;
  mail.subject = QStringLiteral("作业通知");
  message.mailReferences = {mail};
  EXPECT_EQ(describeAttachmentMessage(message), QStringLiteral("用户发送了附件：讲义.pdf、作业通知。"));
  message.content = QStringLiteral(" 看看 ");
  EXPECT_EQ(describeAttachmentMessage(message), QStringLiteral(" 看看 "));

  EXPECT_EQ(defaultConversationTitle(QStringLiteral("  明天\n\t的   课 ")), QStringLiteral("明天 的 课"));
  EXPECT_EQ(defaultConversationTitle(QString(30, u'字')), QString(24, u'字') + u'…');
}

TEST(AssistantChatChecksTest, MakesRequestIdentifiers) {
  for (int i = 0; i < 200; ++i) {
    const QString id = newRandomUuid();
    ASSERT_TRUE(isUuidV4(id)) << id.toStdString();
  }
  EXPECT_NE(newRandomUuid(), newRandomUuid());
  const QString valid = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");
  EXPECT_TRUE(isUuidV4(valid));
  EXPECT_FALSE(isUuidV4(valid + u'\n'));
  EXPECT_FALSE(isUuidV4(valid.toUpper()));
  EXPECT_FALSE(isUuidV4(QStringLiteral("0f0e0d0c-0b0a-1908-8706-050403020100")));
  EXPECT_FALSE(isUuidV4(QStringLiteral("0f0e0d0c-0b0a-4908-c706-050403020100")));

  const QString title = titleRequestId(QStringLiteral("local-1"), QStringLiteral("你好"));
  EXPECT_TRUE(isUuidV4(title));
  EXPECT_EQ(title, titleRequestId(QStringLiteral("local-1"), QStringLiteral("你好")));
  EXPECT_NE(title, titleRequestId(QStringLiteral("local-2"), QStringLiteral("你好")));
  EXPECT_EQ(title.mid(19, 1), QStringLiteral("a"));

  EXPECT_EQ(chatRetryBackoff(1), std::chrono::milliseconds(850));
  EXPECT_EQ(chatRetryBackoff(2), std::chrono::milliseconds(1200));
  EXPECT_EQ(chatRetryBackoff(9), std::chrono::milliseconds(3650));
  EXPECT_EQ(chatRetryBackoff(10), std::chrono::milliseconds(4000));
}

TEST(AssistantChatChecksTest, WritesTheBodiesInOrder) {
  AssistantContextSnapshot snapshot;
  snapshot.version = QStringLiteral("3");
  QList<AssistantHistoryEntry> history;
  for (int i = 0; i < 14; ++i) history.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QString::number(i)});
  const Json chat = chatRequestBody(QStringLiteral("id"), QStringLiteral("问题"), lastHistoryEntries(history), snapshot, {});
  EXPECT_EQ(keysOf(chat), QStringLiteral("client_request_id,mode,message,history,context,max_output_tokens"));
  ASSERT_EQ(chat["history"].size(), 10u);
  EXPECT_EQ(chat["history"][0]["content"], "4");
  EXPECT_EQ(chat["max_output_tokens"], 800);

  AgentTurnInput first;
  first.protocolVersion = 3;
  first.clientRequestId = QStringLiteral("c");
  first.conversationId = QStringLiteral("v");
  first.message = QStringLiteral("  课表 ");
  first.sources = {AssistantContextSource::schedule, AssistantContextSource::courses};
  first.actions = {AssistantActionType::openPage, AssistantActionType::composeEmail};
  first.plannedServerTools = {AssistantPlannedServerTool{QStringLiteral("web_search"), QStringLiteral("校历")}};
  first.maxOutputTokens = 100;
  first.thinking = AssistantThinkingMode::high;
  AssistantCapabilities capabilities;
  capabilities.clientToolManifestSupported = true;
  const Json body = agentTurnBody(first, capabilities);
  EXPECT_EQ(keysOf(body), QStringLiteral("client_request_id,conversation_id,supported_client_tools,message,history,"
                                         "available_context_sources,available_actions,planned_server_tools,thinking_mode,"
                                         "sources_preplanned,max_output_tokens"));
  EXPECT_EQ(body["supported_client_tools"].size(), 23u);
  EXPECT_EQ(body["message"], "课表");
  EXPECT_EQ(body["available_context_sources"], json(R"(["courses","schedule"])"));
  EXPECT_EQ(body["available_actions"], json(R"(["compose_email","open_page"])"));
  EXPECT_EQ(body["thinking_mode"], "high");
  EXPECT_EQ(body["max_output_tokens"], 256);
  capabilities.mailRadarEnabled = true;
  first.protocolVersion = 1;
  first.maxOutputTokens = 5000;
  const Json legacy = agentTurnBody(first, capabilities);
  EXPECT_EQ(legacy["supported_client_tools"].size(), 24u);
  EXPECT_EQ(legacy["thinking_mode"], "deep");
  EXPECT_EQ(legacy["max_output_tokens"], 4096);
  EXPECT_FALSE(agentTurnBody(first, std::nullopt).contains("supported_client_tools"));

  AgentTurnInput continuation;
  continuation.clientRequestId = QStringLiteral("c");
  continuation.conversationId = QStringLiteral("v");
  continuation.continuationToken = QStringLiteral("ct");
  AssistantClientToolOutcome outcome;
  outcome.callId = QStringLiteral("call-1");
  outcome.context.version = QStringLiteral("3");
  outcome.clientDurationMs = 42;
  continuation.toolOutcomes = {outcome};
  const Json next = agentTurnBody(continuation, std::nullopt);
  EXPECT_EQ(keysOf(next), QStringLiteral("client_request_id,conversation_id,continuation_token,tool_results,thinking_mode,"
                                         "sources_preplanned,max_output_tokens"));
  EXPECT_EQ(keysOf(next["tool_results"][0]), QStringLiteral("call_id,context"));
  capabilities.clientToolManifestSupported = true;
  EXPECT_EQ(agentTurnBody(continuation, capabilities)["tool_results"][0]["client_duration_ms"], 42);
}

TEST(AgentTurnResponseTest, ReadsToolCallsAndCompletions) {
  Json tools = json(R"({"status":"requires_tools","round":1,"continuation_token":"ct","request_id":"r","conversation_id":"c",
                       "usage":{"input_tokens":1,"output_tokens":2,"total_tokens":3},
                       "tool_calls":[{"call_id":"call-1","name":"get_schedule","arguments":{"range":"today"}}]})");
  tools["quota"] = quotaJson();
  const AgentTurnResponse parsed = parseAgentTurnResponse(tools);
  EXPECT_TRUE(hasToolCalls(parsed));
  EXPECT_EQ(parsed.toolCalls[0].arguments, json(R"({"range":"today"})"));
  EXPECT_FALSE(parsed.reply);

  Json completed = reply();
  completed["status"] = "completed";
  completed["round"] = 2;
  completed["tool_calls"] = Json::array();
  completed["conversation_id"] = "c";
  EXPECT_EQ(parseAgentTurnResponse(completed).reply->answer, QStringLiteral("第一段\n\n第二段"));

  Json five = tools;
  for (int i = 0; i < 4; ++i) five["tool_calls"].push_back(tools["tool_calls"][0]);
  struct Row {
    Json value;
    const char* refusal;
  } rows[] = {
      {five, "Kiwo Agent 工具请求格式无效。"},
      {with(tools, json(R"({"continuation_token":""})")), "Kiwo Agent 工具请求格式无效。"},
      {with(completed, json(R"({"continuation_token":"x"})")), "Kiwo Agent 完成结果格式无效。"},
      {with(tools, json(R"({"status":"thinking"})")), "Kiwo Agent 状态无效。"},
      {with(tools, json(R"({"round":0})")), "Kiwo Agent 轮次无效。"},
      {with(tools, json(R"({"round":1.0})")), "Kiwo服务响应数字字段格式无效。"},
      {with(tools, json(R"({"tool_calls":[{"call_id":"x","name":"Get","arguments":{}}]})")), "Kiwo工具调用格式无效。"},
      {with(tools, json(R"({"tool_calls":[{"call_id":"x","name":"get","arguments":[]}]})")), "Kiwo服务响应格式无效。"},
      {with(tools, json(R"({"conversation_id":" "})")), "Kiwo服务响应缺少必要文本字段。"},
  };
  for (const Row& row : rows) EXPECT_EQ(refusal([&] { parseAgentTurnResponse(row.value); }), QString::fromUtf8(row.refusal)) << row.value.dump();
}

}  // namespace
}  // namespace zota
