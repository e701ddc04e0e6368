// What the page artwork costs: checking one stored image during a refresh (the digest of a 5 MB image
// alone, and the whole verification with its trial decode at 1920 pixels wide); the start-up load of a
// 12-megapixel JPEG, decoded once for a 1920 x 1080 display; and a view of a loaded slot, which only shares
// that decode. BM_FullJpegDecode is what every view paid when each decoded the whole image itself.
// Baseline: the full decode every view once paid. Target: ratio_to_full_decode at most 1; the digest, the
// check and a view show without a target.
#include "app/base/sha256.h"
#include "app/ui/artwork/page_backdrop.h"
#include "app/core/artwork/page_backdrop_service.h"
#include "testing/test_images.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Noise does not compress, so the PNG stays close to its raw size (about 5 MB).
QByteArray noisyPng() {
  QImage image(1400, 1200, QImage::Format_RGB888);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < image.width() * 3; ++x) line[x] = uchar(random.bounded(256));
  }
  return zota::testing::encodedImage(image, "PNG", 0);
}

// A photo-like 4000 x 3000 JPEG: smooth colour with a little grain, well under the 5 MB limit.
QByteArray photoJpeg() {
  QImage image(4000, 3000, QImage::Format_RGB888);
  QRandomGenerator random(11);
  for (int y = 0; y < image.height(); ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      const int grain = int(random.bounded(16));
      line[3 * x] = uchar((x * 255 / image.width() + grain) & 0xff);
      line[3 * x + 1] = uchar((y * 255 / image.height() + grain) & 0xff);
      line[3 * x + 2] = uchar(((x + y) * 255 / (image.width() + image.height()) + grain) & 0xff);
    }
  }
  return zota::testing::encodedImage(image, "JPEG", 85);
}

const QByteArray& pngBytes() {
  static const QByteArray bytes = noisyPng();
  return bytes;
}

const QByteArray& jpegBytes() {
  static const QByteArray bytes = photoJpeg();
  return bytes;
}

bool storeImage(const QString& folder, const QByteArray& bytes) {
  QFile file(folder + "/" + zota::sha256Hex(bytes) + ".image");
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QApplication& application() {
  static int argc = 1;
  static char name[] = "page_backdrop_benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_ArtworkDigest(benchmark::State& state) {
  const QByteArray& bytes = pngBytes();
  for (auto _ : state) benchmark::DoNotOptimize(zota::sha256Hex(bytes));
  state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
  state.counters["image_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ArtworkDigest)->Unit(benchmark::kMillisecond);

void BM_VerifyArtworkFile(benchmark::State& state) {
  const QByteArray& bytes = pngBytes();
  QTemporaryDir folder;
  if (!storeImage(folder.path(), bytes)) {
    state.SkipWithError("cannot write the image");
    return;
  }
  const QString digest = zota::sha256Hex(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(zota::verifyArtworkFile(folder.path(), digest));
  state.counters["image_bytes"] = double(bytes.size());
}
BENCHMARK(BM_VerifyArtworkFile)->Unit(benchmark::kMillisecond);

void BM_FullJpegDecode(benchmark::State& state) {
  const QByteArray& bytes = jpegBytes();
  qint64 decoded = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    const QImage image = QImage::fromData(bytes);
    decoded = image.sizeInBytes();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["decoded_bytes"] = double(decoded);
  zota::testing::baselineSeconds()["full_jpeg_decode"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_FullJpegDecode)->Unit(benchmark::kMillisecond);

void BM_LoadArtworkForDisplay(benchmark::State& state) {
  const QByteArray& bytes = jpegBytes();
  QTemporaryDir folder;
  if (!storeImage(folder.path(), bytes)) {
    state.SkipWithError("cannot write the image");
    return;
  }
  const QString digest = zota::sha256Hex(bytes);
  qint64 decoded = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    const QImage image = zota::loadArtworkFile(folder.path(), digest, QSize(1920, 1080));
    decoded = image.sizeInBytes();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["image_bytes"] = double(bytes.size());
  state.counters["decoded_bytes"] = double(decoded);
  zota::testing::reportRatioToBaseline(state, "ratio_to_full_decode", clock.secondsPerIteration(state), "full_jpeg_decode", 1.0);
}
BENCHMARK(BM_LoadArtworkForDisplay)->Unit(benchmark::kMillisecond);

// A loaded service showing the JPEG in "user/light"; kept for the process, as the app's own is.
zota::PageBackdropService* loadedService() {
  static zota::PageBackdropService* service = [] {
    application();
    static QTemporaryDir data;
    zota::PageBackdropService::Options options;
    // Never resolves: the views' background refresh fails on its own and changes nothing shown.
    options.backEndBaseUrl = "https://backdrop.invalid";
    options.applicationDataFolder = data.filePath("data");
    options.assetsFolder = data.filePath("assets");
    options.displaySize = QSize(1920, 1080);
    auto* s = new zota::PageBackdropService(options);
    const QString folder = s->artworkCacheDirectory();
    QDir().mkpath(folder);
    const QByteArray& bytes = jpegBytes();
    storeImage(folder, bytes);
    zota::Json slotMap = zota::Json::object();
    for (const zota::ArtworkSlot& slot : zota::artworkFallbackAssets()) slotMap[slot.key.toStdString()] = zota::Json::object();
    const std::string digest = zota::sha256Hex(bytes).toStdString();
    slotMap["user/light"] = zota::Json{{"sha256", digest}, {"image", "/v1/public/page-backgrounds/photos/" + digest}};
    QFile manifest(folder + "/next.json");
    if (manifest.open(QIODevice::WriteOnly))
      manifest.write(zota::toJsonBytes(zota::Json{{"schema_version", 1}, {"version", 1}, {"slots", slotMap}}));
    manifest.close();
    QEventLoop loop;
    auto load = [](zota::PageBackdropService* target, QEventLoop* done) -> QCoro::Task<void> {
      co_await target->ensureArtworkLoaded();
      done->quit();
    };
    auto running = load(s, &loop);
    if (!running.isReady()) loop.exec();
    return s;
  }();
  return service;
}

void BM_BackdropView(benchmark::State& state) {
  zota::PageBackdropService* service = loadedService();
  if (!service->slotImage("user/light")) {
    state.SkipWithError("the stored artwork did not load");
    return;
  }
  QWidget page;
  for (auto _ : state) {
    auto* view = new zota::PageBackdrop("user", Qt::AlignTop | Qt::AlignHCenter, 1.0, *service, &page);
    benchmark::DoNotOptimize(view->picture().constBits());
    delete view;
  }
}
BENCHMARK(BM_BackdropView)->Unit(benchmark::kMicrosecond);

}  // namespace
