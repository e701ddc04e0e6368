// A 256 MiB assignment file uploaded through uploadDraftFile beside `curl -F` of the same file, both to one
// streaming receiver in a process of its own (it reads each body to its end and keeps none of it).
// Counters: ours_seconds and curl_seconds per upload, ratio_to_curl (ours over curl), peak_rss_growth_mib (how far
// this process's peak resident size rose above its size before the upload: the file streams from disk,
// so it stays near the transfer buffers, far below the file) and curl_max_rss_mib for comparison.
// Baseline: curl -F. Target: ratio_to_curl at most 1.2.
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/course_data/assignment_submission.h"
#include "testing/benchmark_runner.h"
#include "testing/test_programs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using namespace zota;
using zota::testing::ensureBenchmarkApplication;

constexpr qint64 kSize = qint64(256) << 20;

struct Receiver {
  QTemporaryDir folder;
  QProcess process;
  QString baseUrl;
  QString caFile;
  QString source;

  Receiver() {
    caFile = folder.filePath("ca.pem");
    process.start(QStringLiteral(ZOTA_HTTPS_UPLOAD_SINK_PROBE), {caFile});
    process.waitForReadyRead(30'000);
    baseUrl = QString::fromUtf8(process.readLine()).trimmed();
    source = folder.filePath("assignment.bin");
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, 'a');
    for (qint64 i = 0; i < kSize / block.size(); ++i) {
      block[0] = char(i);
      file.write(block);
    }
  }
  ~Receiver() {
    process.kill();
    process.waitForFinished();
  }
  static Receiver& get() {
    static Receiver receiver;
    return receiver;
  }
  // The length the receiver read for the last upload.
  qint64 lastReceived() {
    while (!process.canReadLine()) {
      if (!process.waitForReadyRead(30'000)) return -1;
    }
    const QByteArray line = process.readLine().trimmed();
    return line.startsWith("received ") ? line.mid(9).toLongLong() : -1;
  }
};

bool uploadOurs(MoodleClient& client, const QString& path) {
  QEventLoop loop;
  bool ok = false;
  PickedUploadFile file{QStringLiteral("assignment.bin"), path, std::nullopt};
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      QCoro::Task<void> uploading = uploadDraftFile(client, 1, file, QStringLiteral("benchmark-token"));
      co_await std::move(uploading);
      ok = true;
    } catch (...) {
    }
    loop.quit();
  };
  QCoro::Task<void> running = wrapper();
  loop.exec();
  return ok;
}

void BM_UploadBesideCurl(benchmark::State& state) {
  ensureBenchmarkApplication();
  Receiver& receiver = Receiver::get();
  MoodleClient::Options options;
  options.baseUrl = receiver.baseUrl;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(receiver.caFile);
  options.tls = tls;
  options.exchangeLimit = std::chrono::minutes(5);
  MoodleClient client(options);
  const QString curl = testing::testProgram("curl");
  const QString url = receiver.baseUrl + QStringLiteral("/webservice/upload.php?token=benchmark-token&itemid=1&filepath=/");

  for (auto _ : state) {
    const zota::testing::PeakResidentGrowth growth;
    QElapsedTimer timer;
    timer.start();
    if (!uploadOurs(client, receiver.source)) state.SkipWithError("upload failed");
    const double ours = double(timer.nsecsElapsed()) / 1e9;
    const double peakGrowth = growth.mib();
    if (receiver.lastReceived() <= kSize) state.SkipWithError("the receiver did not read the whole file");

    timer.restart();
    QProcess process;
    process.start(curl, {"-sS", "-o", "/dev/null", "--cacert", receiver.caFile, "-F", "license=unknown", "-F",
                         "file_1=@" + receiver.source + ";type=application/octet-stream", url});
    process.waitForFinished(-1);
    const double theirs = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0) state.SkipWithError("curl failed");
    if (receiver.lastReceived() <= kSize) state.SkipWithError("the receiver did not read curl's whole file");
    zota::testing::reportBesideCurl(state, ours, theirs, peakGrowth, 1.2);
  }
}
BENCHMARK(BM_UploadBesideCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
