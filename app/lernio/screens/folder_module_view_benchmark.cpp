// The whole-folder download ("下载整个文件夹") of a 1 GiB ZIP (less 16 KiB, the largest a download may be)
// from the fake course platform over loopback HTTPS in this process, beside `curl -o` of the same archive
// with the same web-session cookies: the download folder flow (the web session, the fetch into a private
// folder, the copy into the download folder) against curl's plain fetch, and how far each side's peak
// resident memory rose, which shows that the flow streams. The ZIP (four stored entries of 256 MiB less
// 4 KiB) is written to a temporary folder first and removed at the end, with every copy.
// Baseline: curl. Target: ratio_to_curl (flow over curl) at most 2.5, since the flow writes the archive twice.
// Needs three copies of the archive free on the disk plus 1 GiB; it checks first and says what it found.
// Counters: flow_seconds, curl_seconds, ratio_to_curl, flow_peak_rise_mib (our process's peak RSS
// rise during the flow; the in-process server streams from disk too), curl_peak_mib.
// Measured 2026-12-18 (RelWithDebInfo, 16 cores under load ≈ 19): flow 7.2 s, curl 3.2 s, ratio 2.3; the
// flow's peak RSS rose by 16 MiB (curl's peak 82 MiB). The flow's time holds the server's work on the same
// thread (curl has the server's thread to itself) and the 1 GiB copy from the private folder into the
// download folder.
#include "app/accounts/session/school_session_controller.h"
#include "app/documents/downloads.h"
#include "app/lernio/screens/folder_module_view.h"
#include "app/net/web_cookie.h"
#include "testing/benchmark_lernio_session.h"
#include "testing/benchmark_runner.h"
#include "testing/benchmark_widget_application.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"
#include "testing/test_programs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

#include <zlib.h>

namespace {

using namespace zota;

// Four entries just under 256 MiB, so that the archive with its headers stays within the download limit of
// 1 GiB (kDownloadSizeLimit).
constexpr qint64 kEntrySize = (qint64(256) << 20) - 4096;
constexpr int kEntries = 4;
constexpr qint64 kBlock = qint64(1) << 20;
// The flow fetches into a private folder and then copies into the download folder: twice curl's writes.
constexpr double kTargetRatioToCurl = 2.5;

void put16(QByteArray& out, quint32 value) {
  out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}
void put32(QByteArray& out, quint32 value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// A ZIP of stored entries, each the same random 1 MiB block repeated; false when the disk refused it.
bool writeArchive(const QString& path) {
  QByteArray block(kBlock, Qt::Uninitialized);
  QRandomGenerator generator(7);
  generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
  uLong crc = crc32(0, nullptr, 0);
  for (qint64 done = 0; done < kEntrySize; done += kBlock) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(std::min(kBlock, kEntrySize - done)));
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray central;
  for (int entry = 0; entry < kEntries; ++entry) {
    const QByteArray name = "lab-" + QByteArray::number(entry + 1) + ".bin";
    const quint32 offset = quint32(file.pos());
    QByteArray local;
    put32(local, 0x04034b50);
    // version 2.0, no flags, stored, no time, 1980-01-01, the sizes, the name, no extra field
    for (const quint32 value : {20u, 0u, 0u, 0u, 0x21u}) put16(local, value);
    for (const quint32 value : {quint32(crc), quint32(kEntrySize), quint32(kEntrySize)}) put32(local, value);
    for (const quint32 value : {quint32(name.size()), 0u}) put16(local, value);
    if (file.write(local + name) < 0) return false;
    for (qint64 done = 0; done < kEntrySize; done += kBlock) {
      const qint64 size = std::min(kBlock, kEntrySize - done);
      if (file.write(block.constData(), size) != size) return false;
    }
    put32(central, 0x02014b50);
    for (const quint32 value : {20u, 20u, 0u, 0u, 0u, 0x21u}) put16(central, value);
    for (const quint32 value : {quint32(crc), quint32(kEntrySize), quint32(kEntrySize)}) put32(central, value);
    // the name's length, no extra field, comment, disk or internal attributes; no external ones; the offset
    for (const quint32 value : {quint32(name.size()), 0u, 0u, 0u, 0u}) put16(central, value);
    for (const quint32 value : {0u, offset}) put32(central, value);
    central += name;
  }
  const quint32 centralOffset = quint32(file.pos());
  QByteArray end;
  put32(end, 0x06054b50);
  for (const quint32 value : {0u, 0u, quint32(kEntries), quint32(kEntries)}) put16(end, value);
  for (const quint32 value : {quint32(central.size()), centralOffset}) put32(end, value);
  put16(end, 0);
  return file.write(central + end) == central.size() + end.size() && file.flush();
}

double maxResidentMib(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

template <typename T>
T runInLoop(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> value;
  auto wrapper = [&]() -> QCoro::Task<void> {
    value.emplace(co_await std::move(task));
    loop.quit();
  };
  auto running = wrapper();
  if (!value) loop.exec();
  return std::move(*value);
}

void BM_WholeFolderZipBesideCurl(benchmark::State& state) {
  zota::testing::benchmarkWidgetApplication();
  QTemporaryDir scratch;
  // At most three copies of the archive lie on the disk at once (the archive, the flow's private copy
  // or its saved file, curl's), with room to spare for the rest of the machine.
  const qint64 needed = 3 * (qint64(kEntries) * kEntrySize) + (qint64(1) << 30);
  const qint64 available = QStorageInfo(scratch.path()).bytesAvailable();
  std::printf("free disk at %s: %.1f GiB, this benchmark needs %.1f GiB\n", qPrintable(scratch.path()),
              double(available) / double(qint64(1) << 30), double(needed) / double(qint64(1) << 30));
  if (available < needed) {
    state.SkipWithError("not enough free disk for three copies of the 1 GiB archive");
    return;
  }
  const QString archive = scratch.filePath(QStringLiteral("archive.zip"));
  if (!writeArchive(archive)) {
    state.SkipWithError("could not write the 1 GiB archive");
    return;
  }
  const qint64 archiveSize = QFileInfo(archive).size();
  zota::testing::FakeHttpsServer server;
  QDir(scratch.path()).mkpath(QStringLiteral("platform"));
  zota::testing::campus::FakeCoursePlatform platform(scratch.filePath(QStringLiteral("platform")));
  platform.mount(server);
  platform.setFolderArchiveFile(archive);

  const std::unique_ptr<SchoolSessionController> session = zota::testing::signedInBenchmarkSession(server, false);
  if (!session) {
    state.SkipWithError("sign-in failed");
    return;
  }
  SchoolSessionController& controller = *session;
  MoodleModule folder;
  folder.id = 348;
  folder.modName = QStringLiteral("folder");
  folder.name = QStringLiteral("Lab files");
  const QString url = folderArchiveUrl(controller.moodleClient().baseUrl(), folder);

  const QString caFile = scratch.filePath(QStringLiteral("ca.pem"));
  {
    QFile ca(caFile);
    ca.open(QIODevice::WriteOnly);
    for (const QSslCertificate& certificate : zota::testing::testCaCertificates()) ca.write(certificate.toPem());
  }
  const QString curl = zota::testing::testProgram(QStringLiteral("curl"));
  QDir(scratch.path()).mkpath(QStringLiteral("Downloads"));
  QDir(scratch.path()).mkpath(QStringLiteral("work"));
  DownloadServices downloads;
  const QString downloadsFolder = scratch.filePath(QStringLiteral("Downloads"));
  const QString workFolder = scratch.filePath(QStringLiteral("work"));
  downloads.systemDownloadsFolder = [downloadsFolder] { return downloadsFolder; };
  downloads.workFolder = [workFolder] { return workFolder; };
  downloads.tls = zota::testing::testTlsConfiguration();
  QWidget host;

  for (auto _ : state) {
    const double peakBefore = maxResidentMib(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    runInLoop([&]() -> QCoro::Task<bool> {
      QCoro::Task<void> downloading = downloadToDownloadFolder(&host, &controller, downloads, QStringLiteral("Lab files.zip"),
                                                               [] { return true; }, url);
      co_await std::move(downloading);
      co_return true;
    }());
    const double flow = double(timer.nsecsElapsed()) / 1e9;
    const double peakRise = maxResidentMib(RUSAGE_SELF) - peakBefore;
    const QString saved = QDir(downloadsFolder).filePath(QStringLiteral("Lab files.zip"));
    if (QFileInfo(saved).size() != archiveSize) {
      state.SkipWithError("the flow did not save the whole archive");
      break;
    }
    QFile::remove(saved);

    const WebViewPolicy web = runInLoop(controller.openLernioWebSession());
    const QString target = scratch.filePath(QStringLiteral("curl.zip"));
    QProcess process;
    timer.restart();
    process.start(curl, {QStringLiteral("-sS"), QStringLiteral("--cacert"), caFile, QStringLiteral("-H"),
                         QStringLiteral("Cookie: ") + webCookieHeader(web.cookies), QStringLiteral("-o"), target, url});
    // The server lives on this thread's loop: keep it turning while curl reads.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec();
    const double theirs = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0 || QFileInfo(target).size() != archiveSize) state.SkipWithError("curl failed");

    state.counters["flow_seconds"] = flow;
    state.counters["curl_seconds"] = theirs;
    zota::testing::reportWithTarget(state, "ratio_to_curl", flow / theirs, kTargetRatioToCurl);
    state.counters["flow_peak_rise_mib"] = peakRise;
    state.counters["curl_peak_mib"] = maxResidentMib(RUSAGE_CHILDREN);
    QFile::remove(target);
  }
}

}  // namespace

BENCHMARK(BM_WholeFolderZipBesideCurl)->Iterations(1)->Unit(benchmark::kMillisecond);
