// The catalog reader on a document at the size limit (about 2 MiB, the demo entries repeated under new ids)
// beside a bare nlohmann parse of the same bytes, and a photo served from the verified cache (digest,
// size check and decode on a worker) beside QImageReader decoding the same file.
// Counters: ratio, our time over the baseline's (the baseline's run keeps its own time per iteration).
#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/net/http_client.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_campus_catalog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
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
  if (nlohmannSeconds > 0) state.counters["ratio"] = ours / nlohmannSeconds;
}

struct CachedPhoto {
  QTemporaryDir folder;
  std::unique_ptr<CampusCatalogService> service;
  LandmarkPhoto photo;
  QString path;

  CachedPhoto() {
    testing::ensureBenchmarkApplication();
    const testing::campus::FakeCampusCatalog demo;
    photo.id = demo.photoIds().front();
    CampusCatalogService::Options options;
    options.baseUrl = QStringLiteral("https://127.0.0.1:1");
    options.client = createHttpClient(1);
    options.applicationSupportFolder = folder.path();
    service = std::make_unique<CampusCatalogService>(options);
    path = service->writeCacheFile(photo.id + QStringLiteral("-full.jpg"), demo.photoBytes(photo.id));
  }
};

CachedPhoto& cachedPhoto() {
  static CachedPhoto photo;
  return photo;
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

void BM_CachedLoadLandmarkImage(benchmark::State& state) {
  CachedPhoto& cached = cachedPhoto();
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    const std::optional<QString> file = testing::runToEnd(cached.service->loadLandmarkImage(cached.photo, true));
    if (!file) state.SkipWithError("the cached photo did not verify");
  }
  const double ours = timer.nsecsElapsed() / 1e9 / double(state.iterations());
  if (photoReaderSeconds > 0) state.counters["ratio"] = ours / photoReaderSeconds;
}

// Baselines first: each of ours reads the time of the run before it.
BENCHMARK(BM_BareNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCampusCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageReaderOnTheFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CachedLoadLandmarkImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
