// readCalendarDocument on a 40-page calendar PDF (about 98,000 characters of text) beside `pdftotext` of
// the same file: a first call (download from the source, extraction on the pool, the context) and a
// repeated call within the time-to-live (the PDF and its text cached: the digest and the context only).
// Counters: first_call_seconds, cached_call_seconds, pdftotext_seconds, ratio_to_pdftotext (first call over pdftotext),
// characters. Measured on the shared machine (RelWithDebInfo, 3 runs): first call 56 ms, pdftotext 45 ms,
// ratio 1.2; the cached call 0.4 ms.
// Baseline: pdftotext. Target: ratio_to_pdftotext at most 1.5.
#include "app/assistant/agent/calendar/assistant_calendar_context.h"
#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/schedule/calendar/official_calendar_documents.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_registry.h"
#include "testing/test_programs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;

void BM_ReadCalendarDocumentBesidePdftotext(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  QList<QList<QByteArray>> pages;
  for (int page = 0; page < 40; ++page) {
    QList<QByteArray> lines{"Academic Calendar, page " + QByteArray::number(page + 1)};
    for (int line = 0; line < 32; ++line) {
      lines.append("Week " + QByteArray::number(page + 1) + ", line " + QByteArray::number(line) +
                   ": teaching as usual; make-up classes follow the timetable.");
    }
    pages.append(lines);
  }
  const QByteArray pdf = zota::testing::campus::FakeRegistry::textPdf(pages);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("calendar.pdf"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
  }
  const QString pdftotext = zota::testing::testProgram(QStringLiteral("pdftotext"));
  const QString host = QStringLiteral("registry.campus.test");
  OfficialDocumentNetwork network;
  network.fetchDocumentSet = [host]() -> QCoro::Task<OfficialDocumentSet> { co_return builtInOfficialDocuments(host); };
  network.downloadDocument = [pdf](QUrl, QUrl) -> QCoro::Task<QByteArray> { co_return pdf; };
  for (auto _ : state) {
    AssistantLocalTools tools(nullptr, nullptr, nullptr);
    tools.setCalendarDocumentNetwork(network, host);
    QElapsedTimer timer;
    timer.start();
    const AssistantSnapshotCalendar first =
        zota::testing::runToEnd(readCalendarDocument(tools, QStringLiteral("academic_calendar"), 0));
    const double firstCall = double(timer.nsecsElapsed()) / 1e9;
    if (first.documentPages.isEmpty() || first.documentPages[0].content.totalCharacters < 80'000)
      state.SkipWithError("extraction failed");
    timer.restart();
    zota::testing::runToEnd(readCalendarDocument(tools, QStringLiteral("academic_calendar"), 0));
    const double cachedCall = double(timer.nsecsElapsed()) / 1e9;

    QProcess process;
    timer.restart();
    process.start(pdftotext, {path, folder.filePath(QStringLiteral("calendar.txt"))});
    process.waitForFinished(-1);
    const double theirs = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0) state.SkipWithError("pdftotext failed");
    state.counters["first_call_seconds"] = firstCall;
    state.counters["cached_call_seconds"] = cachedCall;
    state.counters["pdftotext_seconds"] = theirs;
    zota::testing::reportWithTarget(state, "ratio_to_pdftotext", firstCall / theirs, 1.5);
    state.counters["characters"] = double(first.documentPages[0].content.totalCharacters);
  }
}

}  // namespace

BENCHMARK(BM_ReadCalendarDocumentBesidePdftotext)->Iterations(3)->Unit(benchmark::kMillisecond);
