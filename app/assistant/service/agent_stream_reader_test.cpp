#include "app/assistant/service/agent_stream_reader.h"

#include "app/assistant/service/assistant_service_errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kClient = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");
const QString kServer = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kConversation = QStringLiteral("aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee");

QByteArray quota() {
  return R"({"period_start":"2026-12-01T00:00:00.000Z","period_end":"2027-01-01T00:00:00.000Z","credit_balance_tokens":0,)"
         R"("used_tokens":1,"reserved_tokens":0})";
}

QByteArray common(const char* event, const QString& server = kServer) {
  return QByteArray(R"("version":1,"event":")") + event + R"(","request_id":")" + server.toUtf8() +
         R"(","client_request_id":")" + kClient.toUtf8() + "\"";
}

QByteArray ready() { return "event: ready\ndata: {" + common("ready") + R"(,"heartbeat_interval_ms":15000,"execution_budget_seconds":480})" + "\n\n"; }
QByteArray heartbeat(int sequence) {
  return "event: heartbeat\ndata: {" + common("heartbeat") + R"(,"sequence":)" + QByteArray::number(sequence) + "}\n\n";
}
QByteArray resultEvent(const QString& answer = QStringLiteral("好的"), const QString& conversation = kConversation) {
  const QByteArray response = R"({"status":"completed","round":1,"tool_calls":[],"request_id":")" + kServer.toUtf8() +
                              R"(","conversation_id":")" + conversation.toUtf8() + R"(","answer":")" + answer.toUtf8() +
                              R"(","actions":[],"usage":{"input_tokens":1,"output_tokens":1,"total_tokens":2},"quota":)" +
                              quota() + "}";
  return "event: result\ndata: {" + common("result") + R"(,"response":)" + response + "}\n\n";
}

// Feeds the text in pieces of `size` bytes; the outcome, or the text of the refusal.
struct Reading {
  std::optional<AgentStreamOutcome> outcome;
  QString refusal;
  bool transport = false;
};
Reading feed(const QByteArray& text, qsizetype size = 0, bool end = true) {
  AgentStreamReader reader(kClient, kConversation);
  Reading run;
  try {
    const qsizetype step = size > 0 ? size : std::max<qsizetype>(text.size(), 1);
    for (qsizetype at = 0; at < text.size() && !run.outcome; at += step) run.outcome = reader.feed(QByteArrayView(text).sliced(at, std::min(step, text.size() - at)));
    if (!run.outcome && end) reader.finish();
  } catch (const AssistantTransportException& error) {
    run.transport = true;
    run.refusal = error.text();
  } catch (const AssistantBodyDecodingError&) {
    run.refusal = QStringLiteral("decoding");
  } catch (const Error& error) {
    run.refusal = error.text();
  }
  return run;
}

TEST(AgentStreamReaderTest, ReadsTheResultInAnyPieces) {
  const QByteArray stream = ready() + heartbeat(1) + heartbeat(2) + heartbeat(7) + resultEvent(QStringLiteral("今天有两节课"));
  for (qsizetype size : {0, 1, 2, 3, 7, 64}) {
    const Reading run = feed(stream, size);
    ASSERT_TRUE(run.outcome) << size << " " << run.refusal.toStdString();
    ASSERT_TRUE(run.outcome->result);
    EXPECT_EQ(run.outcome->result->reply->answer, QStringLiteral("今天有两节课"));
    EXPECT_EQ(run.outcome->response.status, 200);
    EXPECT_TRUE(run.outcome->response.body.isEmpty());
    EXPECT_FALSE(run.outcome->fromErrorEvent);
  }
}

TEST(AgentStreamReaderTest, ReadsCrlfCommentsAndIgnoredFields) {
  QByteArray stream = ": hello\nretry: 1000\n\n" + ready() + "id: 3\n" + "event: x-progress\ndata: {" + common("x-progress") +
                      R"(,"optional":true})" + "\n\n" + resultEvent();
  stream.replace("\n", "\r\n");
  const Reading run = feed(stream, 5);
  ASSERT_TRUE(run.outcome) << run.refusal.toStdString();
  EXPECT_TRUE(run.outcome->result);
  // A lone CR stays inside the line, so the field name is not "data".
  EXPECT_EQ(feed(ready() + "event: heartbeat\rdata: {}\n\n").refusal, QStringLiteral("Kiwo流式事件缺少数据。"));
}

TEST(AgentStreamReaderTest, KeepsACharacterSplitBetweenPieces) {
  const QByteArray stream = ready() + resultEvent(QStringLiteral("周三下午𝄞"));
  const Reading run = feed(stream, 1);
  ASSERT_TRUE(run.outcome) << run.refusal.toStdString();
  EXPECT_EQ(run.outcome->result->reply->answer, QStringLiteral("周三下午𝄞"));
  EXPECT_EQ(feed(ready() + "data: \xe5\x91\n\n", 1).refusal, QStringLiteral("decoding"));
  EXPECT_EQ(feed(ready() + ": \xe5\x91", 1).refusal, QStringLiteral("decoding"));
}

TEST(AgentStreamReaderTest, RefusesWhatBreaksTheRules) {
  const QByteArray readyData = "data: {" + common("ready") + R"(,"heartbeat_interval_ms":15000,"execution_budget_seconds":480})" + "\n\n";
  struct Row {
    QByteArray stream;
    const char* refusal;
  } rows[] = {
      {"event: ready\n\n", "Kiwo流式事件缺少数据。"},
      {"data: {" + common("message") + "}\n\n", "Kiwo流式事件类型无效。"},
      {heartbeat(1), "Kiwo流式响应顺序无效。"},
      {ready() + heartbeat(5) + heartbeat(3), "Kiwo流式心跳事件格式无效。"},
      {ready() + heartbeat(0), "Kiwo流式心跳事件格式无效。"},
      {ready() + ready(), "Kiwo流式响应包含重复就绪事件。"},
      {"event: ready\ndata: {" + common("ready") + R"(,"heartbeat_interval_ms":4999,"execution_budget_seconds":480})" + "\n\n",
       "Kiwo流式就绪事件格式无效。"},
      {"event: ready\ndata: {" + common("ready") + R"(,"heartbeat_interval_ms":5000,"execution_budget_seconds":541})" + "\n\n",
       "Kiwo流式就绪事件格式无效。"},
      {"event: ready\n" + QByteArray(readyData).replace("\"version\":1", "\"version\":2"), "Kiwo流式事件身份无效。"},
      {"event: ready\ndata: {" + common("heartbeat") + "}\n\n", "Kiwo流式事件身份无效。"},
      {"event: ready\ndata: {" + common("ready", kConversation.toUpper()) + "}\n\n", "Kiwo流式事件身份无效。"},
      {ready() + "event: heartbeat\ndata: {" + common("heartbeat", kConversation) + R"(,"sequence":1})" + "\n\n",
       "Kiwo流式事件身份发生变化。"},
      {ready() + "event: x-note\ndata: {" + common("x-note") + "}\n\n", "Kiwo流式事件类型无效。"},
      {"event: x-note\ndata: {" + common("x-note") + R"(,"optional":true})" + "\n\n", "Kiwo流式事件类型无效。"},
      {"event: ready\nevent: ready\n", "Kiwo流式事件格式无效。"},
      {"data: {}\nevent: ready\n", "Kiwo流式事件格式无效。"},
      {"event: " + QByteArray(33, 'x') + "\n", "Kiwo流式事件类型过长。"},
      {"comment: x\n", "Kiwo流式事件字段无效。"},
      {"event: ready\ndata: [1]\n\n", "Kiwo服务响应格式无效。"},
      {"event: ready\ndata: {\n\n", "Kiwo服务响应格式无效。"},
      {ready() + "event: result\ndata: {" + common("result") + R"(,"response":[]})" + "\n\n", "Kiwo流式结果格式无效。"},
      {ready() + resultEvent(QStringLiteral("x"), kClient), "Kiwo流式结果会话无效。"},
      {ready() + "event: error\ndata: {" + common("error") + R"(,"status_code":600})" + "\n\n", "Kiwo流式错误状态无效。"},
      {ready() + "event: error\ndata: {" + common("error") + R"(,"status_code":503})" + "\n\n", "Kiwo流式错误格式无效。"},
      {ready(), "Kiwo流式响应未返回结果。"},
      {ready() + heartbeat(1) + "event: result\ndata: {", "Kiwo流式响应意外结束。"},
      {ready() + "event: heartbeat\n", "Kiwo流式响应意外结束。"},
  };
  for (const Row& row : rows) {
    const Reading run = feed(row.stream, 3);
    EXPECT_FALSE(run.outcome) << row.stream.toStdString();
    EXPECT_EQ(run.refusal, QString::fromUtf8(row.refusal)) << row.stream.toStdString();
  }
  EXPECT_TRUE(feed(ready()).transport);
  EXPECT_FALSE(feed(ready() + ready()).transport);
}

TEST(AgentStreamReaderTest, AnErrorEventCarriesItsStatusAndDetail) {
  const QByteArray stream = ready() + "event: error\ndata: {" + common("error") +
                            R"(,"status_code":429,"detail":{"code":"quota_exceeded","stage":"reservation","retry_policy":"do_not_retry"}})" +
                            "\n\n" + "garbage after the end\n";
  const Reading run = feed(stream);
  ASSERT_TRUE(run.outcome) << run.refusal.toStdString();
  EXPECT_FALSE(run.outcome->result);
  EXPECT_TRUE(run.outcome->fromErrorEvent);
  EXPECT_EQ(run.outcome->response.status, 429);
  const std::optional<AssistantErrorDetail> detail = readErrorBody(run.outcome->response);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->code, QStringLiteral("quota_exceeded"));
}

TEST(AgentStreamReaderTest, EnforcesItsLimits) {
  // 128 events pass; the 129th does not.
  QByteArray many = ready();
  for (int i = 1; i <= 127; ++i) many += heartbeat(i);
  EXPECT_EQ(feed(many).refusal, QStringLiteral("Kiwo流式响应未返回结果。"));
  EXPECT_EQ(feed(many + heartbeat(200)).refusal, QStringLiteral("Kiwo流式事件数量超出安全上限。"));
  // A body over 2 MiB (the line and data limits lie within it, so it is what stops an endless line).
  EXPECT_EQ(feed(": " + QByteArray(2'097'151, 'c') + "\n", 65536, false).refusal, QStringLiteral("Kiwo流式响应过大，已停止读取。"));
  EXPECT_EQ(feed(": " + QByteArray(2'097'149, 'c') + "\n", 65536, false).refusal, QString());
}

}  // namespace
}  // namespace zota
