// A 1 GiB download through fetchFileToFolder beside curl on the same URL, against a fake HTTPS server in a
// process of its own (so neither side pays for the server): wall time, throughput and CPU time of the
// downloading side, and how long each takes to stop once cancelled. Also a 1 GiB copy into the download
// folder (saveIntoDownloadFolder: worker copy, sync, no-replace move, folder sync) beside cp.
// Counters: bytes_per_second, cpu_seconds, cancel_ms; the copy's ratio_to_cp is our time over cp's.
// Baseline: curl for the download, cp for the copy. Target: ratio_to_cp at most 1.5 (the sync and the
// no-replace move are extra); the download shows its figures beside curl without a target.
#include "app/base/private_work_folder.h"
#include "app/documents/download_folder.h"
#include "app/documents/fetch_file.h"
#include "testing/test_programs.h"
#include "testing/benchmark_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <csignal>

namespace {

using namespace zota;

constexpr qint64 kSize = qint64(1) << 30;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "zota_documents_benchmark";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server process, started once.
struct Server {
  QTemporaryDir folder;
  QProcess process;
  QString url;
  QString caFile;

  Server() {
    caFile = folder.filePath("ca.pem");
    process.start(QStringLiteral(ZOTA_HTTPS_FILE_SERVER_PROBE), {caFile, QString::number(kSize)});
    process.waitForReadyRead(30'000);
    url = QString::fromUtf8(process.readLine()).trimmed();
  }
  ~Server() {
    process.kill();
    process.waitForFinished();
  }
  static Server& get() {
    static Server server;
    return server;
  }
};

// Runs a fetch to its end (or failure); returns whether it succeeded.
bool runFetch(const QString& folder, std::function<bool()> isActive) {
  Server& server = Server::get();
  DownloadServices services;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(server.caFile);
  services.tls = tls;
  QEventLoop loop;
  bool ok = false;
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      auto fetching = fetchFileToFolder(services, QUrl(server.url), QString(), QString(), "file.bin", folder, kSize, isActive);
      co_await std::move(fetching);
      ok = true;
    } catch (...) {
    }
    loop.quit();
  };
  auto running = wrapper();
  loop.exec();
  return ok;
}

void BM_FetchGibibyte(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  for (auto _ : state) {
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    if (!runFetch(folder.path(), {})) state.SkipWithError("fetch failed");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    state.counters["bytes_per_second"] = double(kSize) / seconds;
    state.counters["cpu_seconds"] = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) QFile::remove(folder.filePath(name));
  }
}

void BM_CurlGibibyte(benchmark::State& state) {
  ensureApplication();
  Server& server = Server::get();
  QTemporaryDir folder;
  const QString curl = testing::testProgram("curl");
  for (auto _ : state) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(curl, {"-sS", "--cacert", server.caFile, "-o", folder.filePath("file.bin"), server.url});
    process.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0) state.SkipWithError("curl failed");
    state.counters["bytes_per_second"] = double(kSize) / seconds;
    // The server is also a child, but still running: its time is not counted until it ends.
    state.counters["cpu_seconds"] = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    QFile::remove(folder.filePath("file.bin"));
  }
}

// From the caller's "no" (after 64 MiB) to the end of the fetch.
void BM_FetchCancel(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  for (auto _ : state) {
    bool wanted = true;
    QElapsedTimer sinceCancel;
    setFetchChunkHookForTesting([&](qint64 received) {
      if (wanted && received >= (qint64(64) << 20)) {
        wanted = false;
        sinceCancel.start();
      }
    });
    runFetch(folder.path(), [&] { return wanted; });
    state.counters["cancel_ms"] = double(sinceCancel.nsecsElapsed()) / 1e6;
    setFetchChunkHookForTesting({});
  }
}

// From SIGINT (after 64 MiB on disk) to curl's exit.
void BM_CurlCancel(benchmark::State& state) {
  ensureApplication();
  Server& server = Server::get();
  QTemporaryDir folder;
  const QString curl = testing::testProgram("curl");
  const QString target = folder.filePath("file.bin");
  for (auto _ : state) {
    QProcess process;
    process.start(curl, {"-sS", "--cacert", server.caFile, "-o", target, server.url});
    while (QFileInfo(target).size() < (qint64(64) << 20) && process.state() == QProcess::Running) {
      process.waitForFinished(1);
    }
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    ::kill(pid_t(process.processId()), SIGINT);
    process.waitForFinished(-1);
    state.counters["cancel_ms"] = double(sinceCancel.nsecsElapsed()) / 1e6;
    QFile::remove(target);
  }
}

QString gibibyteSource(const QString& folder) {
  const QString path = QDir(folder).filePath("source.bin");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  QByteArray block(1 << 20, 'x');
  for (qint64 i = 0; i < kSize / block.size(); ++i) {
    block[0] = char(i);
    file.write(block);
  }
  return path;
}

double copySecondsOurs(const QString& source, const QString& downloads) {
  DownloadServices services;
  services.systemDownloadsFolder = [downloads] { return downloads; };
  QEventLoop loop;
  QElapsedTimer timer;
  timer.start();
  auto wrapper = [&]() -> QCoro::Task<void> {
    auto saving = saveIntoDownloadFolder(services, "copy.bin", std::function<bool()>(), source);
    co_await std::move(saving);
    loop.quit();
  };
  auto running = wrapper();
  loop.exec();
  return double(timer.nsecsElapsed()) / 1e9;
}

void BM_CopyGibibyteAgainstCp(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  const QString source = gibibyteSource(folder.path());
  const QString downloads = QDir(folder.path()).filePath("downloads");
  QDir().mkpath(downloads);
  const QString cp = testing::testProgram("cp");
  for (auto _ : state) {
    const double ours = copySecondsOurs(source, downloads);
    QFile::remove(QDir(downloads).filePath("copy.bin"));
    QElapsedTimer timer;
    timer.start();
    // cp with the same durability: the copy synced before it counts as done.
    QProcess::execute(cp, {source, QDir(downloads).filePath("copy.bin")});
    QProcess::execute(testing::testProgram("sync"), {QDir(downloads).filePath("copy.bin")});
    const double theirs = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(QDir(downloads).filePath("copy.bin"));
    state.counters["ours_seconds"] = ours;
    state.counters["cp_seconds"] = theirs;
    zota::testing::reportWithTarget(state, "ratio_to_cp", ours / theirs, 1.5);
  }
}

BENCHMARK(BM_FetchGibibyte)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlGibibyte)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchCancel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCancel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyGibibyteAgainstCp)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
