// Translating a screen of 200 texts. Run once as it is (PCRE2 JIT on) and once with
// QT_ENABLE_REGEXP_JIT=0 in the environment (Qt reads it once per process) for the interpreter.
// Baseline: the bare hash look-up. Target: ratio_to_hash_lookup at most 3 for the table hits; misses and the
// traditional conversion show without a target.
#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_internal.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace zota {
namespace {

constexpr int kScreenTexts = 200;

const AppText& english() {
  static const AppText appText(AppLocale{"en", {}, {}});
  return appText;
}

QStringList tableHits() {
  const QStringList keys = app_text_internal::englishMessageTable().keys();
  QStringList texts;
  for (int i = 0; i < kScreenTexts; ++i) texts << keys[i % keys.size()];
  return texts;
}

// Texts no rule applies to, so each one is tried against every rule.
QStringList ruleMisses() {
  QStringList texts;
  for (int i = 0; i < kScreenTexts; ++i) texts << QStringLiteral("这一段说明文字没有被任何规则覆盖 %1 号").arg(i);
  return texts;
}

void BM_TableHits(benchmark::State& state) {
  const QStringList texts = tableHits();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const QString& text : texts) benchmark::DoNotOptimize(translateAppText(english(), text));
  }
  state.SetItemsProcessed(state.iterations() * kScreenTexts);
  zota::testing::reportRatioToBaseline(state, "ratio_to_hash_lookup", clock.secondsPerIteration(state), "hash_lookup", 3.0);
}

void BM_MissesThroughEveryRule(benchmark::State& state) {
  const QStringList texts = ruleMisses();
  app_text_internal::compilePatternRules();
  for (const QString& text : texts) {
    if (translateAppText(english(), text) != text) state.SkipWithError("a miss text was matched by a rule");
  }
  for (auto _ : state) {
    for (const QString& text : texts) benchmark::DoNotOptimize(translateAppText(english(), text));
  }
  state.SetItemsProcessed(state.iterations() * kScreenTexts);
}
BENCHMARK(BM_MissesThroughEveryRule);

void BM_TraditionalConversion(benchmark::State& state) {
  const QStringList texts = tableHits();
  const AppText traditional(AppLocale{"zh", {}, "TW"});
  for (auto _ : state) {
    for (const QString& text : texts) benchmark::DoNotOptimize(translateAppText(traditional, text));
  }
  state.SetItemsProcessed(state.iterations() * kScreenTexts);
}
BENCHMARK(BM_TraditionalConversion);

// The floor: one hash lookup per text.
void BM_HashLookupFloor(benchmark::State& state) {
  const QStringList texts = tableHits();
  const auto& table = app_text_internal::englishMessageTable();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const QString& text : texts) benchmark::DoNotOptimize(table.value(text));
  }
  state.SetItemsProcessed(state.iterations() * kScreenTexts);
  zota::testing::baselineSeconds()["hash_lookup"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_HashLookupFloor);
BENCHMARK(BM_TableHits);

}  // namespace
}  // namespace zota

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray jit = qgetenv("QT_ENABLE_REGEXP_JIT");
  benchmark::AddCustomContext("pcre2_jit", jit.isEmpty() || jit.toInt() != 0 ? "on" : "off");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
