// The chat body of a turn with three attachments of 50 MiB together, beside a plain base64 of the same
// bytes (the ratio is what the JSON form and the rest of the body cost), and the longest stall of the UI
// thread while the body is built off it: a 1 ms timer on the UI thread records the longest gap between
// its ticks, reported as the counter "ui_stall_ms".
// Baseline: plain base64 of the bytes. Targets: ratio_to_base64 at most 1.5, and the UI thread's longest
// stall within one frame (ui_stall_ms at most 16.7).
#include "app/assistant/service/assistant_chat.h"

#include "testing/benchmark_application.h"
#include "testing/benchmark_target.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace zota;

std::shared_ptr<const AssistantChatInput> input() {
  static const std::shared_ptr<const AssistantChatInput> value = [] {
    auto made = std::make_shared<AssistantChatInput>();
    const qint64 third = 52'428'800 / 3;
    for (int i = 0; i < 3; ++i) {
      AssistantOutgoingAttachment attachment;
      attachment.name = QStringLiteral("part-%1.txt").arg(i);
      attachment.mimeType = QStringLiteral("text/plain");
      QByteArray bytes(i == 2 ? 52'428'800 - 2 * third : third, Qt::Uninitialized);
      for (qsizetype j = 0; j < bytes.size(); ++j) bytes[j] = char('a' + (j * 7 + i) % 26);
      attachment.bytes = bytes;
      made->attachments.append(attachment);
    }
    made->snapshot.version = QStringLiteral("5");
    made->message = QStringLiteral("请帮我总结这三个文件。");
    made->history = {AssistantHistoryEntry{QStringLiteral("user"), QStringLiteral("你好")},
                     AssistantHistoryEntry{QStringLiteral("assistant"), QStringLiteral("你好，有什么可以帮你？")}};
    return made;
  }();
  return value;
}

const QString kRequestId = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");

void BM_ChatBodyWithThreeAttachments(benchmark::State& state) {
  const std::shared_ptr<const AssistantChatInput> chat = input();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    const QByteArray body = encodeChatRequestBody(kRequestId, *chat);
    benchmark::DoNotOptimize(body.constData());
  }
  state.SetBytesProcessed(state.iterations() * 52'428'800);
  zota::testing::reportRatioToBaseline(state, "ratio_to_base64", clock.secondsPerIteration(state), "chat_base64", 1.5);
}

void BM_PlainBase64OfTheSameBytes(benchmark::State& state) {
  const std::shared_ptr<const AssistantChatInput> chat = input();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const AssistantOutgoingAttachment& attachment : chat->attachments) {
      const QByteArray encoded = attachment.bytes.toBase64();
      benchmark::DoNotOptimize(encoded.constData());
    }
  }
  state.SetBytesProcessed(state.iterations() * 52'428'800);
  zota::testing::baselineSeconds()["chat_base64"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_PlainBase64OfTheSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatBodyWithThreeAttachments)->Unit(benchmark::kMillisecond);

void BM_UiThreadStallWhileTheBodyIsBuilt(benchmark::State& state) {
  zota::testing::benchmarkCoreApplication();
  const std::shared_ptr<const AssistantChatInput> chat = input();
  qint64 longest = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 stall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      stall = std::max(stall, sinceTick.restart());
    });
    bool done = false;
    auto build = [&]() -> QCoro::Task<void> {
      QCoro::Task<QByteArray> encoding = encodeChatRequestBodyOffThread(kRequestId, chat);
      const QByteArray body = co_await std::move(encoding);
      benchmark::DoNotOptimize(body.constData());
      done = true;
      loop.quit();
    };
    sinceTick.start();
    ticker.start();
    QCoro::Task<void> running = build();
    if (!done) loop.exec();
    ticker.stop();
    stall = std::max(stall, sinceTick.elapsed());
    longest = std::max(longest, stall);
  }
  zota::testing::reportWithTarget(state, "ui_stall_ms", double(longest), 16.7);
}
BENCHMARK(BM_UiThreadStallWhileTheBodyIsBuilt)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
