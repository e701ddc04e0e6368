// One staff portrait (a 640 x 800 JPEG from a staff page) made into the 96 px PNG and the 320 px JPEG the
// app keeps, beside QImage's bare decode and scale of the same bytes to the same size. The ratio shows what
// the header check, the orientation, the crop and the encoding cost on top.
// Baseline: QImage's bare decode and scale. Target: ratio_to_bare at most 1.2.
#include "app/campus/directory/staff_photo.h"
#include "testing/benchmark_target.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

QByteArray portraitJpeg() {
  QImage image(640, 800, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 640, 800);
  gradient.setColorAt(0, QColor(40, 80, 160));
  gradient.setColorAt(1, QColor(230, 200, 170));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(QColor(250, 220, 190));
  painter.drawEllipse(QPoint(320, 330), 150, 190);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

std::map<int, double> bareSeconds;

void BM_BareDecodeAndScale(benchmark::State& state) {
  const QByteArray bytes = portraitJpeg();
  const int side = int(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    QImage scaled = QImage::fromData(bytes).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  bareSeconds[side] = seconds / double(state.iterations());
}

void BM_NormalizeStaffPhoto(benchmark::State& state) {
  const QByteArray bytes = portraitJpeg();
  const int side = int(state.range(0));
  double seconds = 0;
  qint64 size = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<QByteArray> photo = zota::normalizeStaffPhoto(bytes, side);
    benchmark::DoNotOptimize(photo);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    size = photo ? photo->size() : 0;
  }
  const double ours = seconds / double(state.iterations());
  if (bareSeconds.count(side)) zota::testing::reportWithTarget(state, "ratio_to_bare", ours / bareSeconds[side], 1.2);
  state.counters["photo_bytes"] = double(size);
}

BENCHMARK(BM_BareDecodeAndScale)->ArgName("px")->Arg(96)->Arg(320)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeStaffPhoto)->ArgName("px")->Arg(96)->Arg(320)->Unit(benchmark::kMillisecond);

}  // namespace
