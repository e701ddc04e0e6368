// A 24 MiB calendar PDF fetched through the official download steps (its own client, the per-hop checks,
// the size cap while reading) beside `curl -o` of the same URL, both from the registry route set on a
// loopback HTTPS server in this process (port 443, so needs root).
// Counters: ours_seconds and curl_seconds per fetch, ratio_to_curl (ours over curl), peak_rss_growth_mib (how far
// this process's peak resident size rose during our fetch; it includes the server's own copy of the
// answer and its send buffers, about one body, beside the bytes we keep) and curl_max_rss_mib.
// Measured on the shared 14-core machine (RelWithDebInfo, load about 20, 3 runs each, two rounds): ours
// 0.26-0.31 s, curl 0.26-0.30 s, ratio 0.85-1.18; peak growth 83 MiB against curl's 130 MiB maximum
// resident size.
// Baseline: curl -o. Target: ratio_to_curl at most 1.2.
#include "app/schedule/calendar/official_document_download.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_registry.h"
#include "testing/fake_https_server.h"
#include "testing/test_programs.h"
#include "testing/test_certificate_authority.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using zota::testing::ensureBenchmarkApplication;

constexpr qint64 kSize = qint64(24) << 20;

qint64 fetchOurs(const OfficialDownloadOptions& options, const QUrl& url) {
  try {
    return zota::testing::runToEnd(officialDocumentNetwork(options).downloadDocument(url, url)).size();
  } catch (...) {
    return -1;
  }
}

void BM_OfficialPdfBesideCurl(benchmark::State& state) {
  ensureBenchmarkApplication();
  if (!zota::testing::FakeHttpsServer::canListenOnPrivilegedPorts()) {
    state.SkipWithError("needs port 443");
    return;
  }
  zota::testing::FakeHttpsServer server(zota::testing::FakeHttpsServer::Options{.address = QHostAddress(), .port = 443});
  zota::testing::campus::FakeRegistry registry;
  registry.setLargePdfSize(kSize);
  registry.mount(server);
  QTemporaryDir folder;
  const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
  {
    QFile ca(caFile);
    ca.open(QIODevice::WriteOnly);
    ca.write(zota::testing::TestCertificateAuthority::shared().certificatePem());
  }
  OfficialDownloadOptions options;
  options.registryHost = server.address().toString();
  options.makeClient = [] { return createHttpClient(6, zota::testing::testTlsConfiguration()); };
  const QUrl url(QStringLiteral("https://") + options.registryHost + zota::testing::campus::FakeRegistry::largePdfPath);
  const QString curl = zota::testing::testProgram("curl");

  for (auto _ : state) {
    const zota::testing::PeakResidentGrowth growth;
    QElapsedTimer timer;
    timer.start();
    if (fetchOurs(options, url) != kSize) state.SkipWithError("our fetch failed");
    const double ours = double(timer.nsecsElapsed()) / 1e9;
    const double peakGrowth = growth.mib();

    // curl runs while this process serves it, so the server's event loop turns meanwhile.
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.restart();
    process.start(curl, {"-sS", "-o", folder.filePath(QStringLiteral("curl.pdf")), "--cacert", caFile, url.toString()});
    loop.exec();
    const double theirs = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0 || QFileInfo(folder.filePath(QStringLiteral("curl.pdf"))).size() != kSize)
      state.SkipWithError("curl failed");
    zota::testing::reportBesideCurl(state, ours, theirs, peakGrowth, 1.2);
  }
}
BENCHMARK(BM_OfficialPdfBesideCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
