// Reading a 2 MiB grade report page (the fake MIS's page with its semester blocks repeated) beside gumbo's
// own parse of the same bytes: the ratio is what the DOM copy, the row walk and the row rules add.
// Baseline: gumbo's own parse. Target: ratio_to_gumbo at most 3.
#include "app/services/grades/client/grade_report.h"
#include "testing/campus/fake_mis.h"
#include "testing/campus/fake_single_sign_on.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <string>

namespace {

using namespace zota;

constexpr qsizetype kPageBytes = 2 * 1024 * 1024;

// The demo student's full report with its semesters repeated (renumbered years) up to 2 MiB.
QByteArray largeReportPage() {
  testing::campus::FakeSingleSignOn sso;
  testing::campus::FakeMis mis(sso, QStringLiteral("mis"));
  const QByteArray page = mis.gradeReportPage(QStringLiteral("2023010001"), QStringLiteral("ALL"));
  const qsizetype head = page.indexOf("<tr><td colspan=\"9\" class=\"line\">Semester");
  const qsizetype tail = page.lastIndexOf("</table>");
  const QByteArray blocks = page.mid(head, tail - head);
  QByteArray body;
  for (int copy = 0; page.size() + body.size() + blocks.size() <= kPageBytes; ++copy) {
    QByteArray renamed = blocks;
    renamed.replace("of 20", "of " + QByteArray::number(30 + copy % 60));
    body += renamed;
  }
  QByteArray result = page;
  result.insert(tail, body);
  return result;
}

double gumboSecondsPerRun = 0;

void BM_GumboParseReportPage(benchmark::State& state) {
  const std::string html = largeReportPage().toStdString();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  gumboSecondsPerRun = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                       double(state.iterations());
  state.SetBytesProcessed(qint64(state.iterations()) * qint64(html.size()));
}
BENCHMARK(BM_GumboParseReportPage)->Unit(benchmark::kMillisecond);

void BM_ReadGradeReportPage(benchmark::State& state) {
  const QByteArray bytes = largeReportPage();
  std::size_t courses = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The client's own path: the UTF-8 body as text, then the DOM and the report.
    const GradeReport report = parseGradeReport(HtmlDocument::parse(QString::fromUtf8(bytes)));
    courses = 0;
    for (const GradeSemester& semester : report.semesters) courses += std::size_t(semester.courses.size());
    benchmark::DoNotOptimize(courses);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes.size()));
  state.counters["courses"] = double(courses);
  if (gumboSecondsPerRun > 0) zota::testing::reportWithTarget(state, "ratio_to_gumbo", seconds / gumboSecondsPerRun, 3.0);
}
BENCHMARK(BM_ReadGradeReportPage)->Unit(benchmark::kMillisecond);

}  // namespace
