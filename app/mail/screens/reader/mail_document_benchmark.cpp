// Building the mail document (parse, strip, policy, dark rewrite of every style, theme, serialise) for
// 10 KB, 300 KB and 3 MB newsletters, beside the least any build does: the same HTML parsed by gumbo into
// our tree and serialised again. The ratio is what the document steps and the colour rewrite add.
// Baseline: that parse and serialise. Target: ratio_to_parse at most 2, light or dark.
#include "app/base/html/html_node.h"
#include "app/mail/screens/reader/mail_document.h"
#include "testing/benchmark_runner.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace zota;

QString newsletterOfSize(qint64 bytes) {
  const QString block = QStringLiteral(
      "<table width=\"600\" bgcolor=\"#ffffff\" style=\"border:1px solid #ddd;background:#fafafa\"><tr>"
      "<td style=\"padding:8px;color:#333333\"><h2 style=\"font-family:Arial;color:#1a1a1a\">校园通知 Campus notice</h2>"
      "<p style=\"color:rgb(80, 80, 80)\">各位同学：本周五下午在图书馆举行讲座，<a style=\"color:#3366cc\" "
      "href=\"https://www.zota.edu.cn/news?id=1\">查看详情</a>。</p><font color=\"#990000\">重要</font>"
      "<img src=\"cid:logo@zota\" width=\"120\"></td></tr></table>\n");
  QString html = QStringLiteral("<!DOCTYPE html><html><head><style>td{color:#333} .b{background:#3366cc;"
                                "border-color:#eee} a{color:blue}</style></head><body>");
  while (html.size() < bytes) html += block;
  return html + QStringLiteral("</body></html>");
}

std::map<int64_t, double> baselineSeconds;  // by size in KB

void BM_ParseAndSerialise(benchmark::State& state) {
  const QString html = newsletterOfSize(state.range(0) * 1024);
  baselineSeconds[state.range(0)] =
      testing::secondsPerTextRun(state, html, [](const QString& text) { return HtmlDocument::parse(text).root().innerHtml(); });
}
BENCHMARK(BM_ParseAndSerialise)->Arg(10)->Arg(300)->Arg(3072)->Unit(benchmark::kMillisecond);

void BM_BuildMailDocument(benchmark::State& state, bool dark) {
  const QString html = newsletterOfSize(state.range(0) * 1024);
  const double seconds =
      testing::secondsPerTextRun(state, html, [dark](const QString& text) { return buildMailDocument(text, dark, false); });
  if (baselineSeconds[state.range(0)] > 0)
    zota::testing::reportWithTarget(state, "ratio_to_parse", seconds / baselineSeconds[state.range(0)], 2.0);
}
BENCHMARK_CAPTURE(BM_BuildMailDocument, light, false)->Arg(10)->Arg(300)->Arg(3072)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildMailDocument, dark, true)->Arg(10)->Arg(300)->Arg(3072)->Unit(benchmark::kMillisecond);

}  // namespace
