// 200 distinct seeds generated with the shipped style and drawn at 32 px (the community list's cost on a
// cold cache), against QtSvg drawing the same 200 texts prepared beforehand (the baseline). The ratio of
// the two is the generation's overhead; the schemas and the style are loaded before timing starts.
// Baseline: QtSvg drawing the prepared texts. Target: ratio_to_qtsvg at most 1.5.
#include "app/community/avatar/avatar_render_cache.h"
#include "app/community/avatar/avatar_renderer.h"
#include "testing/benchmark_widget_application.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

using namespace zota;

constexpr int kSeeds = 200;

QStringList seedsOf(int round) {
  QStringList seeds;
  for (int i = 0; i < kSeeds; ++i) seeds.append(QStringLiteral("bench-%1-%2").arg(round).arg(i));
  return seeds;
}

void GenerateAndDraw200At32(benchmark::State& state) {
  testing::benchmarkWidgetApplication();
  const AvatarStyle style = loadEmbeddedAvatarStyle();
  createAvatar(style, Json{{"seed", "warm"}, {"size", 128}});
  int round = 0;
  zota::testing::LoopClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    clock.pause();
    const QStringList seeds = seedsOf(round++);
    clock.resume();
    state.ResumeTiming();
    for (const QString& seed : seeds) {
      const QString svg = createAvatar(style, Json{{"seed", utf8Of(seed)}, {"size", 128}}).svg;
      benchmark::DoNotOptimize(drawSvgPicture(svg.toUtf8(), 32, 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSeeds);
  zota::testing::reportRatioToBaseline(state, "ratio_to_qtsvg", clock.secondsPerIteration(state), "qtsvg_prepared", 1.5);
}

void GenerateOnly200(benchmark::State& state) {
  const AvatarStyle style = loadEmbeddedAvatarStyle();
  createAvatar(style, Json{{"seed", "warm"}, {"size", 128}});
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QStringList seeds = seedsOf(round++);
    state.ResumeTiming();
    for (const QString& seed : seeds) benchmark::DoNotOptimize(createAvatar(style, Json{{"seed", utf8Of(seed)}, {"size", 128}}).svg);
  }
  state.SetItemsProcessed(state.iterations() * kSeeds);
}
BENCHMARK(GenerateOnly200)->Unit(benchmark::kMillisecond);

void QtSvgDraws200PreparedAt32(benchmark::State& state) {
  testing::benchmarkWidgetApplication();
  const AvatarStyle style = loadEmbeddedAvatarStyle();
  QList<QByteArray> texts;
  for (const QString& seed : seedsOf(-1)) texts.append(createAvatar(style, Json{{"seed", utf8Of(seed)}, {"size", 128}}).svg.toUtf8());
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const QByteArray& text : texts) benchmark::DoNotOptimize(drawSvgPicture(text, 32, 1));
  }
  state.SetItemsProcessed(state.iterations() * kSeeds);
  zota::testing::baselineSeconds()["qtsvg_prepared"] = clock.secondsPerIteration(state);
}
BENCHMARK(QtSvgDraws200PreparedAt32)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateAndDraw200At32)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void ValidateOptions200(benchmark::State& state) {
  zota::validateAvatarOptions(zota::Json{{"seed", "warm"}, {"size", 128}});
  for (auto _ : state) {
    for (int i = 0; i < kSeeds; ++i) benchmark::DoNotOptimize(zota::validateAvatarOptions(zota::Json{{"seed", "x"}, {"size", 128}}));
  }
}
BENCHMARK(ValidateOptions200)->Unit(benchmark::kMillisecond);
}  // namespace
