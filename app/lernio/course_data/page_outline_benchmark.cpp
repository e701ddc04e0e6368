// extractPageOutline on a 1 MiB course page of deeply nested lists with course-file links, beside Debian's
// python3-lxml parsing the same text as an HTML fragment (its own parse only, no walk). Counters: ours_ms
// per outline, lxml_ms per parse (the interpreter's start measured apart and taken off), and
// quarter_ratio_to_whole: the time for a quarter of the page times four over the whole page's time, which stays
// near 1 when the walk is linear in the page's size.
// Baseline: the whole page against four quarters. Target: quarter_ratio_to_whole at most 1.25 (linear);
// lxml_ms is shown beside.
#include "app/lernio/course_data/course_files.h"
#include "testing/benchmark_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;

const QString kBase = QStringLiteral("https://lernio.zota.edu.cn");

// Sections of 60 nested list levels, each level with a course-file link, until the page has `bytes`.
QString nestedPage(qsizetype bytes) {
  QString html;
  int section = 0;
  while (html.size() < bytes) {
    html += QStringLiteral("<h3>Week %1</h3>").arg(++section);
    for (int depth = 0; depth < 60; ++depth) {
      html += QStringLiteral("<ul><li>Part %1 <a href=\"/pluginfile.php/9347/mod_page/content/3/w%2-%1.pdf\">notes %1</a>")
                  .arg(depth)
                  .arg(section);
    }
    for (int depth = 0; depth < 60; ++depth) html += QStringLiteral("</li></ul>");
  }
  return html;
}

double outlineMilliseconds(const QString& html) {
  QElapsedTimer timer;
  timer.start();
  const PageOutline outline = extractPageOutline(html, kBase);
  benchmark::DoNotOptimize(outline.links.size());
  return timer.nsecsElapsed() / 1e6;
}

// python3's run time over the script, or a negative value when lxml is not there.
double pythonMilliseconds(const QString& script, const QString& file) {
  QProcess python;
  QElapsedTimer timer;
  timer.start();
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
  if (!python.waitForFinished(120000) || python.exitCode() != 0) return -1;
  return timer.nsecsElapsed() / 1e6;
}

void BM_PageOutlineOfANestedMebibytePage(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  const QString page = nestedPage(1 << 20);
  const QString quarter = nestedPage(1 << 18);
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("page.html"));
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  out.write(page.toUtf8());
  out.close();
  const QString parse = QStringLiteral(
      "import sys, lxml.html\n"
      "data = open(sys.argv[1], encoding='utf-8').read()\n"
      "lxml.html.fragment_fromstring(data, create_parent='div')\n");
  const QString importOnly = QStringLiteral("import sys, lxml.html\nopen(sys.argv[1], encoding='utf-8').read()\n");
  double ours = 0;
  double quarters = 0;
  double lxml = 0;
  int runs = 0;
  for (auto _ : state) {
    ours += outlineMilliseconds(page);
    quarters += outlineMilliseconds(quarter);
    const double whole = pythonMilliseconds(parse, file);
    const double start = pythonMilliseconds(importOnly, file);
    lxml += whole >= 0 && start >= 0 ? whole - start : -1;
    ++runs;
  }
  state.counters["page_bytes"] = double(page.toUtf8().size());
  state.counters["ours_ms"] = ours / runs;
  state.counters["lxml_ms"] = lxml / runs;
  zota::testing::reportWithTarget(state, "quarter_ratio_to_whole", (quarters * 4) / ours, 1.25);
}
BENCHMARK(BM_PageOutlineOfANestedMebibytePage)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
