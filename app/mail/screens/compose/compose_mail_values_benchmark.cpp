// The compose page's part of a 20 MiB mail (two 10 MiB attachments, a 40 KB editor body, Cc and Bcc,
// the signature): buildComposeDraft and then the engine's MIME conversion, beside the engine's
// draftToMimeMessage of the same, already built draft alone. Reports the ratio and the peak memory.
// Baseline: draftToMimeMessage alone. Target: ratio_to_mime_alone at most 1.3 (the draft's own building a
// third of the engine's conversion at most).
#include "app/mail/screens/compose/compose_mail_values.h"

#include "app/mail/sending/draft_message.h"
#include "testing/benchmark_runner.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;

ComposeDraftInputs largeMail() {
  ComposeDraftInputs inputs;
  inputs.fields.to = QStringLiteral("Wang <wang@zota.edu.cn>, zhang@zota.edu.cn");
  inputs.fields.cc = QStringLiteral("WANG@zota.edu.cn; li@zota.edu.cn");
  inputs.fields.bcc = QStringLiteral("me@zota.edu.cn");
  inputs.fields.subject = QStringLiteral("实验数据（第三周）");
  QString html;
  QString text;
  for (int i = 0; i < 400; ++i) {
    html += QStringLiteral("<p>第 %1 段：实验<b>数据</b>与<span style=\"color: rgb(217, 72, 65);\">误差</span>分析。</p>").arg(i);
    text += QStringLiteral("第 %1 段：实验数据与误差分析。\n").arg(i);
  }
  inputs.editorHtml = html;
  inputs.fields.plainText = text;
  QByteArray bytes(10 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) % 251);
  inputs.attachments = {{QStringLiteral("data-a.bin"), bytes}, {QStringLiteral("data-b.bin"), bytes}};
  inputs.signature = ComposeSignature::zotaQx;
  inputs.displayName = QStringLiteral("李同学");
  return inputs;
}

const MailCredentials& account() {
  static const MailCredentials credentials = mailCredentialsFor(u"li", QStringLiteral("pw"));
  return credentials;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildComposeDraftAndMime(benchmark::State& state) {
  const ComposeDraftInputs inputs = largeMail();
  const ComposeDraft prepared = buildComposeDraft(inputs);
  double ours = 0;
  double engine = 0;
  double peakMib = 0;
  for (auto _ : state) {
    zota::testing::PeakResidentGrowth growth;
    const double seconds = secondsOf([&] {
      const ComposeDraft draft = buildComposeDraft(inputs);
      benchmark::DoNotOptimize(draftToMimeMessage(draft, account()).stored().size());
    });
    peakMib = std::max(peakMib, growth.mib());
    ours += seconds;
    engine += secondsOf([&] { benchmark::DoNotOptimize(draftToMimeMessage(prepared, account()).stored().size()); });
    state.SetIterationTime(seconds);
  }
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
  state.counters["mime_alone_ms"] = engine * 1000 / double(state.iterations());
  zota::testing::reportWithTarget(state, "ratio_to_mime_alone", engine > 0 ? ours / engine : 0, 1.3);
  state.counters["peak_rss_growth_mib"] = peakMib;
}
BENCHMARK(BM_BuildComposeDraftAndMime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
