// parseTimetablePage on a generated 1 MB timetable page (rows of the MIS layout with several meeting and
// room lines each) beside the floor any reader of that page pays: a bare gumbo parse of the same bytes
// plus one hand-written walk that finds the rows of "table.tablestyle-2". The ratio of the two is what the
// DOM copy, the selector matching, the cell line re-parse and the meeting patterns add.
// Baseline: the floor (gumbo parse and a hand-written walk). Target: ratio_to_floor at most 3.5 on the 1 MB
// page.
//
// The deep and long cases show the hostile pages end in time linear in their size: a page nested 10,000
// deep at 1 and 5 MB, and one cell of 2,000 meeting lines beside one of 4,000.
//
// Figures (RelWithDebInfo, 16 cores shared with other builds, load about 49): the 1 MB page (4,014
// courses) reads in 254 ms against a 114 ms floor, ratio 3.2 (the "ratio_to_floor" counter of BM_TimetablePage,
// floor and reader timed in the same run). Deep page 99 ms at 1 MB and 395 ms at 5 MB; 2,000 meeting
// lines 14.7 ms and 4,000 lines 31.4 ms: both grow linearly.
#include "app/schedule/mis/timetable_page.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

using namespace zota;

QString generatedPage(qsizetype targetBytes) {
  QString page = QStringLiteral(
      "<html><body><p class=studentid>ID <span>2230012345</span></p><p class=name><span>CHAN Tai Man</span></p>"
      "<select id=semesterList><option value=2025-26-A>2025-26 A<option value=2025-26-B selected>2025-26 B"
      "</select><table class=tablestyle-2>");
  static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int row = 0; page.size() < targetBytes; ++row) {
    QString meetings;
    QString rooms;
    for (int m = 0; m < 3; ++m) {
      const int hour = 8 + (row + 3 * m) % 12;
      meetings += QStringLiteral("%1 %2:00 - %2:50<br/>").arg(QLatin1String(days[(row + m) % 7])).arg(hour);
      rooms += QStringLiteral("Y%1-%2<br>").arg(row % 9).arg(100 + m);
    }
    page += QStringLiteral("<tr><th>L%1</th><td>Major&nbsp;Required</td><td>COMP%2</td><td>Course %1</td>"
                           "<td>WONG Ka Ho<br>LEE Mei</td><td>%3</td><td>%4</td><td>3</td><td>Remark %1</td></tr>\n")
                .arg(row)
                .arg(1000 + row % 9000)
                .arg(meetings, rooms);
  }
  page += QStringLiteral("</table></body></html>");
  return page;
}

bool hasClass(const GumboElement& element, const char* name) {
  const GumboAttribute* classes = gumbo_get_attribute(&element.attributes, "class");
  if (!classes) return false;
  const size_t length = std::strlen(name);
  for (const char* at = classes->value; (at = std::strstr(at, name)); at += length) {
    const bool starts = at == classes->value || at[-1] == ' ';
    if (starts && (at[length] == '\0' || at[length] == ' ')) return true;
  }
  return false;
}

// Rows below a table of that class, preorder, as the selector walk finds them.
int countRows(const GumboNode* node, bool inTable) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return 0;
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  int rows = 0;
  bool below = inTable;
  if (node->type == GUMBO_NODE_ELEMENT) {
    if (inTable && node->v.element.tag == GUMBO_TAG_TR) ++rows;
    if (node->v.element.tag == GUMBO_TAG_TABLE && hasClass(node->v.element, "tablestyle-2")) below = true;
  }
  for (unsigned i = 0; i < children.length; ++i) rows += countRows(static_cast<const GumboNode*>(children.data[i]), below);
  return rows;
}

double secondsOf(const std::function<void()>& run, int repeats) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_TimetablePage(benchmark::State& state) {
  const QString page = generatedPage(1024 * 1024);
  qsizetype courses = 0;
  for (auto _ : state) {
    const TimetableSnapshot snapshot = parseTimetablePage(page);
    courses = snapshot.courses.size();
    benchmark::DoNotOptimize(courses);
  }
  // The floor, measured in the same run so the ratio compares like with like.
  const QByteArray utf8 = page.toUtf8();
  int rows = 0;
  const double floor = secondsOf(
      [&] {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
        rows = countRows(output->document, false);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
      },
      5);
  const double reader = secondsOf([&] { benchmark::DoNotOptimize(parseTimetablePage(page)); }, 5);
  if (rows != courses) state.SkipWithError("the floor walk found another number of rows");
  state.counters["courses"] = double(courses);
  state.counters["floor_ms"] = floor * 1000;
  zota::testing::reportWithTarget(state, "ratio_to_floor", reader / floor, 3.5);
  state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}
BENCHMARK(BM_TimetablePage)->Unit(benchmark::kMillisecond);

void BM_TimetablePageFloor(benchmark::State& state) {
  const QByteArray utf8 = generatedPage(1024 * 1024).toUtf8();
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    benchmark::DoNotOptimize(countRows(output->document, false));
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}
BENCHMARK(BM_TimetablePageFloor)->Unit(benchmark::kMillisecond);

// 10,000 nested levels of the elements the selectors look for, then filler to the size.
void BM_DeepPage(benchmark::State& state) {
  QString page;
  for (int i = 0; i < 10000; ++i) page += QStringLiteral("<div class=studentid><table class=tablestyle-2><tr><th>");
  page += QString(qsizetype(state.range(0)) * 1024 * 1024 - page.size(), u'x');
  for (auto _ : state) benchmark::DoNotOptimize(parseTimetablePage(page));
  state.SetBytesProcessed(int64_t(state.iterations()) * page.size());
}
BENCHMARK(BM_DeepPage)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_ManyMeetingLines(benchmark::State& state) {
  QString lines;
  for (int i = 0; i < state.range(0); ++i) lines += QStringLiteral("Mon %1:00 - %1:50<br>").arg(i % 24);
  const QString page =
      QStringLiteral("<table class=tablestyle-2><tr><th>L</th><td>c</td><td>C</td><td>N</td><td>T</td><td>%1</td>"
                     "<td>%1</td><td>3</td><td></td></tr></table>")
          .arg(lines);
  for (auto _ : state) benchmark::DoNotOptimize(parseTimetablePage(page));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ManyMeetingLines)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
