// The catalog reader on a document at the size limit (about 2 MiB, the demo entries repeated under new ids)
// beside a bare nlohmann parse of the same bytes, and a photo served from the verified cache (digest,
// size check and decode on a worker) beside QImageReader decoding the same file.
// The cache's hit path on a 3 MiB full-size photo (digest, header, 2 x 2 decode on a worker) runs beside
// `openssl dgst -sha256` over the same file, the program a user would reach for to check one by hand.
// Counters: ratio_to_nlohmann or ratio_to_baseline, our time over the baseline's (the baseline's run keeps its own time per iteration).
// Baselines: nlohmann, QImageReader and openssl dgst. Targets: ratio_to_nlohmann and ratio_to_baseline
// (QImageReader or openssl, as the case says) at most 1.5.
#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/net/http_client.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/test_programs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using CatalogJson = nlohmann::ordered_json;

// The demo catalog grown to just under the body limit.
const QByteArray& largeCatalog() {
  static const QByteArray bytes = [] {
    const testing::campus::FakeCampusCatalog demo;
    CatalogJson document = demo.catalogDocument();
    const CatalogJson entries = document["catalog"]["landmarks"];
    CatalogJson& landmarks = document["catalog"]["landmarks"];
    const std::string filler(600, 'x');
    for (int round = 1; landmarks.size() < 1000; ++round) {
      for (CatalogJson entry : entries) {
        if (landmarks.size() >= 1000) break;
        entry["id"] = entry["id"].get<std::string>() + "-" + std::to_string(round);
        entry["descriptions"]["en"] = filler;
        landmarks.push_back(entry);
      }
    }
    std::string text = document.dump();
    while (text.size() > size_t(CampusCatalogService::kCatalogBytes) && !landmarks.empty()) {
      landmarks.erase(landmarks.size() - 1);
      text = document.dump();
    }
    return QByteArray(text.data(), qsizetype(text.size()));
  }();
  return bytes;
}

double nlohmannSeconds = 0;
double photoReaderSeconds = 0;

void BM_BareNlohmannParse(benchmark::State& state) {
  const QByteArray& bytes = largeCatalog();
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(bytes.begin(), bytes.end()));
  nlohmannSeconds = timer.nsecsElapsed() / 1e9 / double(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_ParseCampusCatalog(benchmark::State& state) {
  const QByteArray& bytes = largeCatalog();
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) benchmark::DoNotOptimize(parseCampusCatalog(parseJson(bytes)));
  const double ours = timer.nsecsElapsed() / 1e9 / double(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes.size());
  state.counters["entries"] = double(parseCampusCatalog(parseJson(bytes)).landmarks.size());
  if (nlohmannSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_nlohmann", ours / nlohmannSeconds, 1.5);
}

// A photo written to a fresh cache folder of a service that never reaches its back end.
struct CachedPhoto {
  QTemporaryDir folder;
  std::unique_ptr<CampusCatalogService> service;
  LandmarkPhoto photo;
  QString path;

  explicit CachedPhoto(const QByteArray& bytes) {
    testing::ensureBenchmarkApplication();
    photo.id = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    CampusCatalogService::Options options;
    options.baseUrl = QStringLiteral("https://127.0.0.1:1");
    options.client = createHttpClient(1);
    options.applicationSupportFolder = folder.path();
    service = std::make_unique<CampusCatalogService>(options);
    path = service->writeCacheFile(photo.id + QStringLiteral("-full.jpg"), bytes);
  }
};

CachedPhoto& cachedPhoto() {
  static CachedPhoto photo([] {
    const testing::campus::FakeCampusCatalog demo;
    return demo.photoBytes(demo.photoOfScene(QStringLiteral("canteen")));
  }());
  return photo;
}

// The cache's hit path, timed against the baseline run before it.
void runCachedLoads(benchmark::State& state, CachedPhoto& cached, double baselineSeconds) {
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    const std::optional<QString> file = testing::runToEnd(cached.service->loadLandmarkImage(cached.photo, true));
    if (!file) state.SkipWithError("the cached photo did not verify");
  }
  const double ours = timer.nsecsElapsed() / 1e9 / double(state.iterations());
  if (baselineSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_baseline", ours / baselineSeconds, 1.5);
}

void BM_QImageReaderOnTheFile(benchmark::State& state) {
  CachedPhoto& cached = cachedPhoto();
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    QImageReader reader(cached.path);
    benchmark::DoNotOptimize(reader.read());
  }
  photoReaderSeconds = timer.nsecsElapsed() / 1e9 / double(state.iterations());
}

void BM_CachedLoadLandmarkImage(benchmark::State& state) { runCachedLoads(state, cachedPhoto(), photoReaderSeconds); }

// A 1920 x 1440 picture of noise, padded after its end marker to exactly the 3 MiB file limit.
QByteArray threeMebibyteJpeg() {
  QImage image(1920, 1440, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
  }
  QByteArray bytes;
  for (int quality = 90; quality > 0 && (bytes.isEmpty() || bytes.size() > CampusCatalogService::kImageBytes); quality -= 10) {
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
  }
  if (bytes.size() < CampusCatalogService::kImageBytes) bytes.append(QByteArray(CampusCatalogService::kImageBytes - bytes.size(), '\0'));
  return bytes;
}

CachedPhoto& largeCachedPhoto() {
  static CachedPhoto photo([] {
    testing::ensureBenchmarkApplication();
    return threeMebibyteJpeg();
  }());
  return photo;
}

double opensslSeconds = 0;

void BM_OpensslDigestOfTheFile(benchmark::State& state) {
  CachedPhoto& cached = largeCachedPhoto();
  const QString openssl = testing::testProgram(QStringLiteral("openssl"));
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    QProcess process;
    process.start(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha256"), cached.path});
    if (!process.waitForFinished(10000) || !process.readAllStandardOutput().contains(cached.photo.id.toLatin1())) {
      state.SkipWithError("openssl gave no digest");
    }
  }
  opensslSeconds = timer.nsecsElapsed() / 1e9 / double(state.iterations());
}

void BM_CachedThreeMebibytePhoto(benchmark::State& state) { runCachedLoads(state, largeCachedPhoto(), opensslSeconds); }

// Baselines first: each of ours reads the time of the run before it.
BENCHMARK(BM_BareNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCampusCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageReaderOnTheFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CachedLoadLandmarkImage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpensslDigestOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachedThreeMebibytePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
