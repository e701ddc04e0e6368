// The profile card's glass: one blur of the backdrop under a 424 × 200 card at scale 2 (848 × 400 device
// pixels; sigma 6 logical pixels is 12 device pixels), beside ImageMagick's
// `convert -gaussian-blur 0xS` on the same pixels. The convert runs read and write raw RGBA, and a run
// without the blur is measured too, so its process start and file traffic can be taken off.
// Baseline: convert with the same sigma (its process start included). Target: ratio_to_convert at most 1.
//
// Run: build/benchmarks/zota_campus_card_benchmark (MAGICK_THREAD_LIMIT=1 for one thread each side).
//
// 2026-12-17, 8 cores, load average 5, RelWithDebInfo, one thread each side:
//   sigma 6 / 12 logical px: ours 35 / 66 ms; convert 1,866 / 5,727 ms (19.8 ms of it start and file traffic)
#include "app/ui/painters/gaussian_blur.h"
#include "testing/benchmark_target.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace zota {
namespace {

QImage cardBackdrop() {
  static const QImage backdrop = [] {
    QImage photo(QStringLiteral(ZOTA_SOURCE_DIR "/assets/branding/login_hero_light.jpg"));
    QImage image(848, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    if (!photo.isNull()) {
      painter.drawImage(QRect(0, 0, 848, 400), photo.scaled(848, 400, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
      QLinearGradient gradient(0, 0, 848, 400);
      gradient.setColorAt(0, Qt::darkBlue);
      gradient.setColorAt(1, Qt::yellow);
      painter.fillRect(image.rect(), gradient);
    }
    return image;
  }();
  return backdrop;
}

void BM_GaussianBlurOfTheCardBackdrop(benchmark::State& state) {
  const QImage source = cardBackdrop();
  const qreal sigma = qreal(state.range(0));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QImage blurred = gaussianBlur(source, sigma);
    benchmark::DoNotOptimize(blurred.constBits());
  }
  zota::testing::reportRatioToBaseline(state, "ratio_to_convert", clock.secondsPerIteration(state), "convert_" + std::to_string(state.range(0)), 1.0);
}

// convert on the same pixels, as raw RGBA; sigma 0 runs convert without the blur.
void BM_ImageMagickConvert(benchmark::State& state) {
  QTemporaryDir folder;
  const QImage source = cardBackdrop().convertToFormat(QImage::Format_RGBA8888);
  const QString input = folder.filePath(QStringLiteral("in.rgba"));
  QFile file(input);
  if (!file.open(QIODevice::WriteOnly)) {
    state.SkipWithError("cannot write the input");
    return;
  }
  file.write(reinterpret_cast<const char*>(source.constBits()), source.sizeInBytes());
  file.close();
  QStringList arguments{QStringLiteral("-size"), QStringLiteral("848x400"), QStringLiteral("-depth"), QStringLiteral("8"),
                        QStringLiteral("rgba:") + input};
  if (state.range(0) > 0) arguments << QStringLiteral("-gaussian-blur") << QStringLiteral("0x%1").arg(state.range(0));
  arguments << QStringLiteral("rgba:") + folder.filePath(QStringLiteral("out.rgba"));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments);
    if (!convert.waitForFinished(120000) || convert.exitCode() != 0) {
      state.SkipWithError("convert failed (is ImageMagick installed? scripts/setup.sh)");
      return;
    }
  }
  zota::testing::baselineSeconds()["convert_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_ImageMagickConvert)->Arg(0)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlurOfTheCardBackdrop)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zota
