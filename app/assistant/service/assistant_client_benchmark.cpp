// The assistant client's readers on their largest inputs, each beside the bare work it cannot avoid:
// - the agent-turn stream reader on a 1.9 MiB stream fed in 16 KiB pieces, beside a memchr line split of
//   the same pieces (the ratio is what UTF-8 checking, field handling and event checks cost);
// - a 2 MiB chat reply read through the app's JSON reader and parseAssistantReply, beside nlohmann's parse;
// - repairEscapedNewlines on 2 MiB of ordinary text and of unclosed openers, beside a plain copy.
// Targets: ratio_to_memchr_split at most 4, ratio_to_nlohmann at most 1.5, ratio_to_plain_copy at most 3 for
// both repairs (linear in the text).
#include "app/assistant/service/agent_stream_reader.h"
#include "app/assistant/service/assistant_reply.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/escaped_newline_repair.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace zota;

const QString kClient = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");
const QString kServer = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kConversation = QStringLiteral("aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee");

QByteArray quotaJson() {
  return R"({"period_start":"2026-12-01T00:00:00.000Z","period_end":"2027-01-01T00:00:00.000Z","credit_balance_tokens":0,)"
         R"("used_tokens":1,"reserved_tokens":0})";
}

// A reply whose answer makes it about `size` bytes: Chinese prose with escaped breaks, lists and code.
QByteArray replyJson(qsizetype size, const QByteArray& extra = {}) {
  const QByteArray paragraph = QByteArray("本周三下午两点在教学楼 A203 上课，记得带上实验报告。\\n\\n- 第一项：`make test`\\n- 第二项 $x^2$\\n");
  QByteArray answer;
  while (answer.size() + paragraph.size() < size - 600) answer += paragraph;
  return R"({"request_id":")" + kServer.toUtf8() + R"(","answer":")" + answer + R"(","actions":[],)" + extra +
         R"("usage":{"input_tokens":1,"output_tokens":1,"total_tokens":2},"quota":)" + quotaJson() + "}";
}

QByteArray common(const char* event) {
  return QByteArray(R"("version":1,"event":")") + event + R"(","request_id":")" + kServer.toUtf8() +
         R"(","client_request_id":")" + kClient.toUtf8() + "\"";
}

const QByteArray& streamBytes() {
  static const QByteArray bytes = [] {
    QByteArray stream = "event: ready\ndata: {" + common("ready") + R"(,"heartbeat_interval_ms":15000,"execution_budget_seconds":480})" + "\n\n";
    for (int i = 1; i <= 100; ++i)
      stream += ": keep-alive\nevent: heartbeat\ndata: {" + common("heartbeat") + R"(,"sequence":)" + QByteArray::number(i) + "}\n\n";
    QByteArray response = replyJson(1'900'000, R"("status":"completed","round":1,"tool_calls":[],"conversation_id":")" +
                                                   kConversation.toUtf8() + "\",");
    stream += "event: result\ndata: {" + common("result") + R"(,"response":)" + response + "}\n\n";
    return stream;
  }();
  return bytes;
}

constexpr qsizetype kPiece = 16384;

void BM_StreamReader(benchmark::State& state) {
  const QByteArray& stream = streamBytes();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    AgentStreamReader reader(kClient, kConversation);
    std::optional<AgentStreamOutcome> outcome;
    for (qsizetype at = 0; at < stream.size() && !outcome; at += kPiece)
      outcome = reader.feed(QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at)));
    if (!outcome) state.SkipWithError("no result");
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
  zota::testing::reportRatioToBaseline(state, "ratio_to_memchr_split", clock.secondsPerIteration(state), "memchr_split", 4.0);
}

void BM_MemchrLineSplit(benchmark::State& state) {
  const QByteArray& stream = streamBytes();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QByteArray buffer;
    qsizetype lines = 0;
    for (qsizetype at = 0; at < stream.size(); at += kPiece) {
      buffer.append(QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at)));
      qsizetype start = 0;
      while (const void* found = std::memchr(buffer.constData() + start, '\n', size_t(buffer.size() - start))) {
        start = static_cast<const char*>(found) - buffer.constData() + 1;
        ++lines;
      }
      buffer.remove(0, start);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
  zota::testing::baselineSeconds()["memchr_split"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_MemchrLineSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReader)->Unit(benchmark::kMillisecond);

const QString& replyText() {
  static const QString text = QString::fromUtf8(replyJson(2'097'152));
  return text;
}

void BM_ParseAssistantReply(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(parseAssistantReply(requireJsonObject(replyText())));
  state.counters["bytes"] = double(replyText().toUtf8().size());
  zota::testing::reportRatioToBaseline(state, "ratio_to_nlohmann", clock.secondsPerIteration(state), "nlohmann_reply", 1.5);
}

void BM_NlohmannParse(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    const QByteArray bytes = replyText().toUtf8();
    benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes.begin(), bytes.end()));
  }
  zota::testing::baselineSeconds()["nlohmann_reply"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAssistantReply)->Unit(benchmark::kMillisecond);

const QString& ordinaryText() {
  static const QString text = [] {
    const QString paragraph = QStringLiteral("本周三下午两点上课。\\n\\n- 带上 `报告.pdf`\\n1. 复习 $x^2$ 与 \\(y\\)\\n## 小结\\n");
    QString all;
    while (all.size() < 1'048'576) all += paragraph;
    return all;
  }();
  return text;
}

const QString& pathologicalText() {
  static const QString text = QStringLiteral("\\[ `` $$ \\( a\\n- ").repeated(1'048'576 / 16);
  return text;
}

void BM_RepairOrdinary(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(repairEscapedNewlines(ordinaryText()));
  state.SetBytesProcessed(int64_t(state.iterations()) * ordinaryText().size() * 2);
  zota::testing::reportRatioToBaseline(state, "ratio_to_plain_copy", clock.secondsPerIteration(state), "plain_copy", 3.0);
}

void BM_RepairPathological(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(repairEscapedNewlines(pathologicalText()));
  state.SetBytesProcessed(int64_t(state.iterations()) * pathologicalText().size() * 2);
  zota::testing::reportRatioToBaseline(state, "ratio_to_plain_copy", clock.secondsPerIteration(state), "plain_copy", 3.0);
}

void BM_PlainCopy(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QString copy(ordinaryText().constData(), ordinaryText().size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ordinaryText().size() * 2);
  zota::testing::baselineSeconds()["plain_copy"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairPathological)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairOrdinary)->Unit(benchmark::kMillisecond);

}  // namespace
