// A 4000 × 3000 camera-like JPEG turned a quarter by its EXIF orientation, brought to the 512 px avatar
// JPEG (read, turned, bounded to 2048 px, the centre square cut, quality 90), against ImageMagick doing
// the same on the same file (`convert -auto-orient -resize … -crop … -resize 512x512 -quality 90`, the
// baseline, started as a process); and the refusal of a PNG whose header claims 8000 × 6000.
// Baseline: ImageMagick. Target: ratio_to_convert at most 1.
#include "app/lernio/screens/avatar_image_preparation.h"

#include "app/base/errors.h"
#include "testing/avatar_test_images.h"
#include "testing/benchmark_widget_application.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using namespace zota;

struct Files {
  QTemporaryDir folder;
  QString photo;
  QString claimed;
};

Files& files() {
  static Files* made = [] {
    auto* f = new Files;
    f->photo = f->folder.filePath(QStringLiteral("photo.jpg"));
    QFile photo(f->photo);
    photo.open(QIODevice::WriteOnly);
    photo.write(testing::jpegWithOrientation(testing::landscapePicture(4000, 3000, true), 6, 92));
    photo.close();
    f->claimed = f->folder.filePath(QStringLiteral("claimed.png"));
    QFile claimed(f->claimed);
    claimed.open(QIODevice::WriteOnly);
    claimed.write(testing::pngClaimingSize(8000, 6000));
    return f;
  }();
  return *made;
}

void PhotoTo512Jpeg(benchmark::State& state) {
  testing::benchmarkWidgetApplication();
  const QString path = files().photo;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    const QImage image = prepareAvatarImage(path);
    const AvatarCropGeometry geometry{image.size(), 280};
    const QByteArray jpeg = cropAvatarJpeg(image, geometry.cropRect(1, geometry.centredOffset()));
    if (image.size() != QSize(1536, 2048) || jpeg.isEmpty()) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(jpeg);
  }
  zota::testing::reportRatioToBaseline(state, "ratio_to_convert", clock.secondsPerIteration(state), "imagemagick", 1.0);
}

void ImageMagickSameFile(benchmark::State& state) {
  const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
  if (convert.isEmpty()) {
    state.SkipWithError("ImageMagick convert is not installed");
    return;
  }
  const QString path = files().photo;
  const QString out = files().folder.filePath(QStringLiteral("magick.jpg"));
  const QStringList arguments{path, QStringLiteral("-auto-orient"), QStringLiteral("-resize"), QStringLiteral("2048x2048>"),
                              QStringLiteral("-gravity"), QStringLiteral("center"), QStringLiteral("-crop"),
                              QStringLiteral("1536x1536+0+0"), QStringLiteral("+repage"), QStringLiteral("-resize"),
                              QStringLiteral("512x512"), QStringLiteral("-quality"), QStringLiteral("90"), out};
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QProcess process;
    process.start(convert, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) state.SkipWithError("convert failed");
  }
  zota::testing::baselineSeconds()["imagemagick"] = clock.secondsPerIteration(state);
}
BENCHMARK(ImageMagickSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PhotoTo512Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void Refuse8000x6000ByItsHeader(benchmark::State& state) {
  const QString path = files().claimed;
  for (auto _ : state) {
    try {
      prepareAvatarImage(path);
      state.SkipWithError("the picture was not refused");
    } catch (const FormatError&) {
    }
  }
}
BENCHMARK(Refuse8000x6000ByItsHeader)->Unit(benchmark::kMillisecond);

}  // namespace
