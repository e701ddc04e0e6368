// 200 course files of 1 to 20 MiB packed by CourseArchiveBuilder over loopback HTTPS (a server in a process
// of its own), beside curl fetching the same files over one connection plus `zip -q` of them. A pack holds
// at most 512 MiB, so the files go in packs of up to 512 MiB each, the same groups for both sides.
// Counters: ours_seconds, curl_zip_seconds, ratio_to_curl_zip (ours over curl + zip), peak_rss_growth_mib (how far this
// process's peak resident size rose above its size before packing: bodies stream to disk chunk by chunk).
// Baseline: curl and zip. Target: ratio_to_curl_zip at most 1.2.
//
// 2026-12-17, 8 cores, load average 5 (other builds running), RelWithDebInfo: 200 files in 5 packs, ours 18.2 s,
// curl + zip 17.6 s, ratio 1.03; peak resident growth 5.75 MiB.
#include "app/lernio/course_pack/course_archive_builder.h"
#include "testing/benchmark_runner.h"
#include "testing/test_programs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using namespace zota;
using zota::testing::processStatusKib;
using zota::testing::resetPeakResidentSize;

constexpr qint64 kMiB = 1024 * 1024;

struct FileServer {
  QTemporaryDir folder;
  QProcess process;
  QString baseUrl;
  QString caFile;

  FileServer() {
    caFile = folder.filePath("ca.pem");
    process.start(QStringLiteral(ZOTA_HTTPS_FILE_SERVER_PROBE), {caFile, QStringLiteral("1")});
    process.waitForReadyRead(30'000);
    const QUrl url(QString::fromUtf8(process.readLine()).trimmed());
    baseUrl = url.adjusted(QUrl::RemovePath).toString();
  }
  ~FileServer() {
    process.kill();
    process.waitForFinished();
  }
  static FileServer& get() {
    static FileServer server;
    return server;
  }
};

// File i has 1 + (7 i mod 20) MiB; groups keep each pack within 512 MiB.
QList<QList<CourseFileEntry>> packsOf(const QString& baseUrl, int count) {
  QList<QList<CourseFileEntry>> packs{{}};
  qint64 packBytes = 0;
  for (int i = 0; i < count; ++i) {
    const qint64 size = (1 + (7 * i) % 20) * kMiB;
    if (packBytes + size > kCourseArchiveByteLimit) {
      packs.append(QList<CourseFileEntry>{});
      packBytes = 0;
    }
    CourseFileEntry entry;
    entry.url = baseUrl + QStringLiteral("/sized/%1.bin?forcedownload=1&i=%2").arg(size).arg(i);
    entry.sectionName = QStringLiteral("第 %1 章").arg(i % 8 + 1);
    entry.modulePath = QStringLiteral("讲义 %1").arg(i);
    entry.fileName = QStringLiteral("file-%1.bin").arg(i);
    entry.size = size;
    packs.last().append(entry);
    packBytes += size;
  }
  return packs;
}

void BM_CoursePackBesideCurlAndZip(benchmark::State& state) {
  testing::ensureBenchmarkApplication();
  FileServer& server = FileServer::get();
  const QList<QList<CourseFileEntry>> packs = packsOf(server.baseUrl, int(state.range(0)));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(server.caFile);
  const QString curl = testing::testProgram(QStringLiteral("curl"));
  const QString zip = testing::testProgram(QStringLiteral("zip"));

  for (auto _ : state) {
    QTemporaryDir work;
    const double rssBefore = processStatusKib("VmRSS");
    resetPeakResidentSize();
    QElapsedTimer timer;
    timer.start();
    for (const QList<CourseFileEntry>& pack : packs) {
      CourseArchiveOptions options;
      options.tls = tls;
      CourseArchiveBuilder builder(false, options);
      try {
        const CourseArchiveResult result = testing::runToEnd(builder.build(
            QStringLiteral("Benchmark"), server.baseUrl, work.path(), QStringLiteral("MoodleSession=bench"), pack, {},
            [] { return true; }));
        QFile::remove(result.path);
      } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
      }
    }
    const double ours = double(timer.nsecsElapsed()) / 1e9;
    const double peakGrowth = (processStatusKib("VmHWM") - rssBefore) / 1024.0;

    QTemporaryDir theirs;
    timer.restart();
    for (int p = 0; p < packs.size(); ++p) {
      QStringList fetch{QStringLiteral("-sS"), QStringLiteral("--cacert"), server.caFile, QStringLiteral("-H"),
                        QStringLiteral("Cookie: MoodleSession=bench")};
      QStringList names;
      for (const CourseFileEntry& entry : packs[p]) {
        fetch << QStringLiteral("-o") << theirs.filePath(entry.fileName) << entry.url;
        names << entry.fileName;
      }
      QProcess fetching;
      fetching.start(curl, fetch);
      fetching.waitForFinished(-1);
      QProcess zipping;
      zipping.setWorkingDirectory(theirs.path());
      zipping.start(zip, QStringList{QStringLiteral("-q"), QStringLiteral("pack-%1.zip").arg(p)} + names);
      zipping.waitForFinished(-1);
      if (fetching.exitCode() != 0 || zipping.exitCode() != 0) state.SkipWithError("curl or zip failed");
      for (const QString& name : names) QFile::remove(theirs.filePath(name));
      QFile::remove(theirs.filePath(QStringLiteral("pack-%1.zip").arg(p)));
    }
    const double curlZip = double(timer.nsecsElapsed()) / 1e9;
    state.counters["ours_seconds"] = ours;
    state.counters["curl_zip_seconds"] = curlZip;
    zota::testing::reportWithTarget(state, "ratio_to_curl_zip", ours / curlZip, 1.2);
    state.counters["peak_rss_growth_mib"] = peakGrowth;
    state.counters["packs"] = double(packs.size());
  }
}
BENCHMARK(BM_CoursePackBesideCurlAndZip)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
