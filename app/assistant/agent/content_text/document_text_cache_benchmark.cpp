// The document text cache on a 64 MiB text file beside `sha256sum` of the same bytes: a first read (digest
// and extraction on the pool, the text too long to keep) and a repeated read of a kept 1 MiB text (only
// the digest), so the cache's own cost over the hash it needs shows.
// Counters: first_read_seconds, sha256sum_seconds, ratio_to_sha256sum (first read over sha256sum), kept_read_seconds.
// Measured on the shared machine (RelWithDebInfo, 3 runs): first read 0.47 s (digest and UTF-8 decoding),
// sha256sum 0.21 s, ratio 2.2; a kept 1 MiB text 9 ms.
// Baseline: sha256sum. Target: ratio_to_sha256sum at most 2.5 (the digest and the UTF-8 decoding).
#include "app/assistant/agent/content_text/document_text_cache.h"
#include "testing/benchmark_runner.h"
#include "testing/test_programs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;

void BM_DocumentTextBesideSha256sum(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  QByteArray line("Lecture notes: the matrix of a linear map, bases and change of coordinates.\n");
  QByteArray bytes;
  bytes.reserve(64 << 20);
  while (bytes.size() + line.size() <= (64 << 20)) bytes.append(line);
  bytes.append(QByteArray((64 << 20) - bytes.size(), 'x'));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("notes.txt"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
  }
  const QString sha256sum = zota::testing::testProgram(QStringLiteral("sha256sum"));
  const QByteArray kept = bytes.left(1 << 20);
  for (auto _ : state) {
    AssistantDocumentTextCache cache;
    QElapsedTimer timer;
    timer.start();
    const QString text = zota::testing::runToEnd(cache.cachedDocumentText(QStringLiteral("notes.txt"), bytes));
    const double first = double(timer.nsecsElapsed()) / 1e9;
    if (text.size() < (60 << 20)) state.SkipWithError("extraction failed");

    zota::testing::runToEnd(cache.cachedDocumentText(QStringLiteral("kept.txt"), kept));
    timer.restart();
    zota::testing::runToEnd(cache.cachedDocumentText(QStringLiteral("kept.txt"), kept));
    const double keptRead = double(timer.nsecsElapsed()) / 1e9;

    QProcess process;
    timer.restart();
    process.start(sha256sum, {path});
    process.waitForFinished(-1);
    const double theirs = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0) state.SkipWithError("sha256sum failed");
    state.counters["first_read_seconds"] = first;
    state.counters["sha256sum_seconds"] = theirs;
    zota::testing::reportWithTarget(state, "ratio_to_sha256sum", first / theirs, 2.5);
    state.counters["kept_read_seconds"] = keptRead;
  }
}

}  // namespace

BENCHMARK(BM_DocumentTextBesideSha256sum)->Iterations(3)->Unit(benchmark::kMillisecond);
