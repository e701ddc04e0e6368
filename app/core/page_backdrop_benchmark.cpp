// What checking one stored artwork image costs at start-up: the digest of a 5 MB image alone, and the
// whole verification (read, digest, trial decode at 1920 pixels wide).
#include "app/base/sha256.h"
#include "app/core/page_backdrop_service.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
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
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", 0);
  return bytes;
}

const QByteArray& imageBytes() {
  static const QByteArray bytes = noisyPng();
  return bytes;
}

void BM_ArtworkDigest(benchmark::State& state) {
  const QByteArray& bytes = imageBytes();
  for (auto _ : state) benchmark::DoNotOptimize(zota::sha256Hex(bytes));
  state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
  state.counters["image_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ArtworkDigest)->Unit(benchmark::kMillisecond);

void BM_VerifyArtworkFile(benchmark::State& state) {
  const QByteArray& bytes = imageBytes();
  QTemporaryDir folder;
  const QString digest = zota::sha256Hex(bytes);
  QFile file(folder.filePath(digest + ".image"));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    state.SkipWithError("cannot write the image");
    return;
  }
  file.close();
  for (auto _ : state) benchmark::DoNotOptimize(zota::verifyArtworkFile(folder.path(), digest));
  state.counters["image_bytes"] = double(bytes.size());
}
BENCHMARK(BM_VerifyArtworkFile)->Unit(benchmark::kMillisecond);

}  // namespace
