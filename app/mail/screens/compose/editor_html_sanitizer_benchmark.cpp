// The editor sanitiser on a 10 KB and a 300 KB newsletter body beside a bare parse and serialise of the
// same body (gumbo's parse copied into our DOM and written back, nothing removed): the ratio is what the
// allowlist walk, the attribute and style cleaning add.
// Baseline: the bare copy into our DOM and back. Target: ratio_to_bare at most 1.5.
#include "app/base/html/html_node.h"
#include "app/mail/screens/compose/compose_html_corpus.h"
#include "app/mail/screens/compose/editor_html_sanitizer.h"
#include "testing/benchmark_runner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

using namespace zota;

std::map<int64_t, double> bareSecondsPerRun;  // by KB of HTML

void BM_BareParseAndSerialise(benchmark::State& state) {
  const QString html = compose_corpus::newsletterOfSize(state.range(0) * 1024);
  bareSecondsPerRun[state.range(0)] = testing::secondsPerTextRun(state, html, [](const QString& text) {
    return HtmlDocument::parseFragment(text, QStringLiteral("div"))->innerHtml();
  });
}
BENCHMARK(BM_BareParseAndSerialise)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_SanitizeEditorHtml(benchmark::State& state) {
  const QString html = compose_corpus::newsletterOfSize(state.range(0) * 1024);
  const double seconds = testing::secondsPerTextRun(state, html, [](const QString& text) { return sanitizeEditorHtml(text); });
  if (bareSecondsPerRun[state.range(0)] > 0) zota::testing::reportWithTarget(state, "ratio_to_bare", seconds / bareSecondsPerRun[state.range(0)], 1.5);
}
BENCHMARK(BM_SanitizeEditorHtml)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
