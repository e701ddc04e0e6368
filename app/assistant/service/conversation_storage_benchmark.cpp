// prepareConversationsForStorage on the largest history it is given in practice (36 conversations of 40
// messages) just over the byte budget, beside one compact serialisation of the same list: the ratio shows
// what sanitising and trimming add. The plain trimming loop, which serialises the whole list after every
// dropped message, is the last row.
// Baseline: one compact serialisation. Target: ratio_to_compact_serialisation at most 3; the plain loop is
// shown without one.
#include "app/assistant/service/conversation_storage.h"
#include "app/assistant/service/conversation_storage_reference.h"
#include "app/base/iso_time.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zota;

// 36 × 40 messages of about 340 bytes, some 12 KB beyond the budget: the oldest conversation loses about
// 36 messages.
QList<AssistantConversation> historyJustOverBudget() {
  const Instant start = parseIsoInstant(u"2024-03-01T00:00:00Z");
  QList<AssistantConversation> conversations;
  for (int c = 0; c < 36; ++c) {
    AssistantConversation conversation;
    conversation.id = QStringLiteral("local-17092512000000%1-AbCdEfGh").arg(c, 2, 10, QLatin1Char('0'));
    conversation.title = QStringLiteral("关于作业的对话 %1").arg(c);
    conversation.createdAt = start;
    conversation.updatedAt = start + std::chrono::hours(36 - c);
    for (int m = 0; m < 40; ++m) {
      AssistantMessage message;
      message.role = m % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
      message.content = QStringLiteral("第 %1 条消息：").arg(m) + QString(40, u'内') + QString(40, u'x');
      message.createdAt = start + std::chrono::seconds(m);
      if (m % 2 == 1) message.activities.append(AssistantProgressStep{QStringLiteral("读取课程"), true, false});
      conversation.messages.append(makeMessage(std::move(message)));
    }
    conversations.append(std::move(conversation));
  }
  // Scale the message texts so the list lands just over the budget.
  const qsizetype size = conversationListJsonSize(conversations);
  const qsizetype perMessage = (kConversationListJsonBudget + 36 * 350 - size) / (36 * 40);
  for (AssistantConversation& conversation : conversations) {
    for (AssistantMessagePtr& message : conversation.messages) {
      AssistantMessage longer = *message;
      longer.content += QString(std::max<qsizetype>(0, perMessage), u'y');
      message = makeMessage(std::move(longer));
    }
  }
  return conversations;
}

const QList<AssistantConversation>& history() {
  static const QList<AssistantConversation> list = historyJustOverBudget();
  return list;
}

void BM_CompactSerialisation(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(conversationListJsonSize(history()));
  state.counters["bytes"] = double(conversationListJsonSize(history()));
  zota::testing::baselineSeconds()["compact_serialisation"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_CompactSerialisation)->Unit(benchmark::kMillisecond);

void BM_PrepareConversationsForStorage(benchmark::State& state) {
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(prepareConversationsForStorage(history()));
  const QList<AssistantConversation> stored = prepareConversationsForStorage(history());
  qsizetype messages = 0;
  for (const AssistantConversation& conversation : stored) messages += conversation.messages.size();
  state.counters["dropped_messages"] = double(36 * 40 - messages);
  zota::testing::reportRatioToBaseline(state, "ratio_to_compact_serialisation", clock.secondsPerIteration(state), "compact_serialisation", 3.0);
}
BENCHMARK(BM_PrepareConversationsForStorage)->Unit(benchmark::kMillisecond);

void BM_TrimmingLoopPlain(benchmark::State& state) {
  QList<AssistantConversation> sanitized;
  for (const AssistantConversation& conversation : history()) sanitized.append(*sanitizeConversation(conversation));
  for (auto _ : state) benchmark::DoNotOptimize(assistant_test::trimConversationsToBudgetNaively(sanitized));
}
BENCHMARK(BM_TrimmingLoopPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
