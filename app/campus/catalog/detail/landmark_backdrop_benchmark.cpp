// The entry page's backdrop blur of a 1920 px cover (decoded at the reduced size, cropped, the shared
// Gaussian at sigma about 3 there) beside ImageMagick's `convert -blur 0x12` of the same image at the same
// size, the program a user would reach for. Both read the JPEG from disk; convert's result goes to "null:" so no encoder is timed.
// Sizes: the wide page (1100 × 210) and the same at a pixel ratio of 2 (2200 × 420, sigma 24).
// Counters: ratio_to_convert, our time over convert's (the baseline's run keeps its own time per iteration).
// Baseline: convert. Target: ratio_to_convert at most 1 (the page's own blur no slower than the tool).
#include "app/campus/catalog/detail/landmark_backdrop.h"
#include "testing/benchmark_runner.h"
#include "testing/test_programs.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace zota;

// A 1920 × 1280 photograph stand-in: soft gradients and shapes with grain, saved as a JPEG.
struct Cover {
  QTemporaryDir folder;
  QString path;
  Cover() {
    testing::ensureBenchmarkApplication();
    QImage image(1920, 1280, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1280);
    sky.setColorAt(0, QColor(250, 200, 150));
    sky.setColorAt(1, QColor(120, 160, 110));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(QRect(300, 500, 1300, 500), QColor(235, 228, 215));
    painter.fillRect(QRect(860, 650, 200, 350), QColor(70, 100, 140));
    painter.end();
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grain = int(random.bounded(21)) - 10;
        line[x] = qRgb(std::clamp(qRed(line[x]) + grain, 0, 255), std::clamp(qGreen(line[x]) + grain, 0, 255),
                       std::clamp(qBlue(line[x]) + grain, 0, 255));
      }
    }
    path = folder.filePath(QStringLiteral("cover.jpg"));
    image.save(path, "JPG", 88);
  }
};

Cover& cover() {
  static Cover made;
  return made;
}

double convertSeconds[2] = {0, 0};

QSize sizeOf(int ratio) { return QSize(1100 * ratio, 210 * ratio); }

void BM_ConvertBlur(benchmark::State& state) {
  const int ratio = int(state.range(0));
  const QString convert = testing::testProgram(QStringLiteral("convert"));
  const QSize size = sizeOf(ratio);
  const QString box = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
  const QStringList arguments{cover().path, QStringLiteral("-resize"), box + QLatin1Char('^'), QStringLiteral("-gravity"),
                              QStringLiteral("center"), QStringLiteral("-extent"), box, QStringLiteral("-blur"),
                              QStringLiteral("0x%1").arg(12 * ratio), QStringLiteral("null:")};
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    QProcess process;
    process.start(convert, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) state.SkipWithError("convert failed");
  }
  convertSeconds[ratio - 1] = timer.nsecsElapsed() / 1e9 / double(state.iterations());
}

void BM_LandmarkBackdropBlur(benchmark::State& state) {
  const int ratio = int(state.range(0));
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    const QImage blurred = blurLandmarkBackdrop(cover().path, sizeOf(ratio), 12.0 * ratio);
    if (blurred.isNull()) state.SkipWithError("the cover did not blur");
    benchmark::DoNotOptimize(blurred.constBits());
  }
  const double ours = timer.nsecsElapsed() / 1e9 / double(state.iterations());
  if (convertSeconds[ratio - 1] > 0) zota::testing::reportWithTarget(state, "ratio_to_convert", ours / convertSeconds[ratio - 1], 1.0);
}

// The baseline first: ours reads the time of the run before it.
BENCHMARK(BM_ConvertBlur)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LandmarkBackdropBlur)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertBlur)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LandmarkBackdropBlur)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
