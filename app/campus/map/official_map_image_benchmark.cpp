// The map check of a 12-megapixel JPEG (4000 x 3000, a drawn campus at quality 90): markers, header, and
// a decode scaled to 1400 px wide, beside `djpeg -scale 1/4` of the same file (libjpeg-turbo's own
// program decoding to 1000 px), started once per run so the program's start is measured as well.
// Measured on the build machine under load: 23.8 ms against 43.3 ms (0.55).
// Baseline: djpeg. Target: ratio_to_djpeg at most 1.
#include "app/campus/map/official_campus_map_store.h"
#include "testing/test_programs.h"
#include "testing/benchmark_target.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QByteArray twelveMegapixelJpeg() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient ground(0, 0, 4000, 3000);
  ground.setColorAt(0, QColor(238, 234, 224));
  ground.setColorAt(1, QColor(214, 226, 200));
  painter.fillRect(image.rect(), ground);
  for (int i = 0; i < 400; ++i) {
    painter.setBrush(QColor::fromHsv((i * 37) % 360, 60, 220));
    painter.drawRect(QRect((i * 613) % 3800, (i * 389) % 2850, 120 + i % 90, 80 + i % 60));
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

const QByteArray& mapBytes() {
  static const QByteArray bytes = twelveMegapixelJpeg();
  return bytes;
}

double djpegSeconds = 0;

void BM_DjpegQuarterScale(benchmark::State& state) {
  QTemporaryDir folder;
  const QString input = folder.filePath("map.jpg");
  QFile file(input);
  file.open(QIODevice::WriteOnly);
  file.write(mapBytes());
  file.close();
  const QString djpeg = zota::testing::testProgram(QStringLiteral("djpeg"));
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(djpeg, {"-scale", "1/4", "-outfile", folder.filePath("out.ppm"), input});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
      state.SkipWithError("djpeg failed");
      return;
    }
    seconds += timer.nsecsElapsed() / 1e9;
  }
  djpegSeconds = seconds / double(state.iterations());
  state.counters["jpeg_bytes"] = double(mapBytes().size());
}

void BM_ValidateOfficialMapImage(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    zota::validateOfficialMapImage(mapBytes());
    seconds += timer.nsecsElapsed() / 1e9;
  }
  const double ours = seconds / double(state.iterations());
  if (djpegSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_djpeg", ours / djpegSeconds, 1.0);
}

BENCHMARK(BM_DjpegQuarterScale)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ValidateOfficialMapImage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
