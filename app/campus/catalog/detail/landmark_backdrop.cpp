#include "app/campus/catalog/detail/landmark_backdrop.h"

#include "app/base/worker.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/detail/landmark_detail_rules.h"
#include "app/ui/theme/app_theme.h"

#include <QCoroFuture>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <list>
#include <utility>
#include <vector>

namespace zota {

namespace {

constexpr int kCachedBackdrops = 8;
// The sigma the reduced copy is blurred with; three boxes match a Gaussian well from about here.
constexpr qreal kReducedSigma = 3;

struct CachedBackdrop {
  QString key;
  QImage image;
};

std::list<CachedBackdrop>& backdropCache() {
  static std::list<CachedBackdrop> cache;  // newest first
  return cache;
}

QString backdropKey(const QString& photoId, QSize size, qreal sigma) {
  return photoId + QLatin1Char(':') + QString::number(size.width()) + QLatin1Char('x') +
         QString::number(size.height()) + QLatin1Char('/') + QString::number(sigma);
}

// One box pass along `count` lines of `length` pixels, `step` apart within a line and `stride` between
// lines, from `from` into `to` (4 channels each).
void boxPass(const std::vector<quint32>& from, std::vector<quint32>& to, int length, int count, int step, int stride,
             int width) {
  const int radius = width / 2;
  for (int line = 0; line < count; ++line) {
    const int base = line * stride;
    const auto at = [&](int i) { return base + std::clamp(i, 0, length - 1) * step; };
    quint32 sum[4] = {0, 0, 0, 0};
    for (int k = -radius; k <= radius; ++k) {
      const int index = at(k) * 4;
      for (int c = 0; c < 4; ++c) sum[c] += from[size_t(index + c)];
    }
    for (int i = 0; i < length; ++i) {
      const int out = (base + i * step) * 4;
      for (int c = 0; c < 4; ++c) to[size_t(out + c)] = (sum[c] + quint32(width / 2)) / quint32(width);
      const int leaving = at(i - radius) * 4;
      const int entering = at(i + radius + 1) * 4;
      for (int c = 0; c < 4; ++c) sum[c] += from[size_t(entering + c)] - from[size_t(leaving + c)];
    }
  }
}

}  // namespace

std::array<int, 3> gaussianBoxWidths(qreal sigma) {
  // Three boxes whose variances add up to sigma²: m of width wl, the rest wl + 2.
  constexpr int n = 3;
  const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  lower = std::max(lower, 1);
  const int upper = lower + 2;
  const qreal m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
  const int small = std::clamp(int(std::lround(m)), 0, n);
  std::array<int, 3> widths{};
  for (int i = 0; i < n; ++i) widths[size_t(i)] = i < small ? lower : upper;
  return widths;
}

QImage boxBlurImage(const QImage& image, const std::array<int, 3>& widths) {
  if (image.isNull()) return {};
  QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = work.width();
  const int h = work.height();
  std::vector<quint32> a(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(work.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
      a[i] = quint32(qAlpha(line[x]));
      a[i + 1] = quint32(qRed(line[x]));
      a[i + 2] = quint32(qGreen(line[x]));
      a[i + 3] = quint32(qBlue(line[x]));
    }
  }
  std::vector<quint32> b(a.size());
  for (int width : widths) {
    if (width <= 1) continue;
    boxPass(a, b, w, h, 1, w, width);  // across
    boxPass(b, a, h, w, w, 1, width);  // down
  }
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
      line[x] = qRgba(int(a[i + 1]), int(a[i + 2]), int(a[i + 3]), int(a[i]));
    }
  }
  return work;
}

int landmarkBackdropReduction(qreal pixelSigma) {
  return std::max(1, int(std::floor(pixelSigma / kReducedSigma)));
}

QImage blurLandmarkBackdrop(const QString& path, QSize pixelSize, qreal pixelSigma, double focusX, double focusY) {
  if (pixelSize.isEmpty()) return {};
  const int reduction = landmarkBackdropReduction(pixelSigma);
  const QSize target(std::max(1, (pixelSize.width() + reduction - 1) / reduction),
                     std::max(1, (pixelSize.height() + reduction - 1) / reduction));
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QSize source = reader.size();
  if (source.isEmpty()) return {};
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) source.transpose();
  // Decoded just large enough to cover the reduced box; a cover fills it, cropped about the focus point.
  const qreal scale = std::max(qreal(target.width()) / source.width(), qreal(target.height()) / source.height());
  const QSize decoded(std::max(target.width(), int(std::ceil(source.width() * scale))),
                      std::max(target.height(), int(std::ceil(source.height() * scale))));
  if (!(reader.transformation() & QImageIOHandler::TransformationRotate90)) {
    reader.setScaledSize(decoded);
  } else {
    reader.setScaledSize(decoded.transposed());
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.size() != decoded) image = image.scaled(decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const int x = int(std::lround(std::clamp(focusX, 0.0, 1.0) * (decoded.width() - target.width())));
  const int y = int(std::lround(std::clamp(focusY, 0.0, 1.0) * (decoded.height() - target.height())));
  const qreal reducedSigma = pixelSigma / reduction;
  return boxBlurImage(image.copy(QRect(QPoint(x, y), target)), gaussianBoxWidths(reducedSigma));
}

QCoro::Task<QImage> loadBlurredLandmarkBackdrop(CampusCatalogService* service, LandmarkPhoto photo, QSize pixelSize,
                                                qreal pixelSigma) {
  if (!service || pixelSize.isEmpty()) co_return QImage();
  const QString key = backdropKey(photo.id, pixelSize, pixelSigma);
  std::list<CachedBackdrop>& cache = backdropCache();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->key != key) continue;
    cache.splice(cache.begin(), cache, it);
    // A copy: co_return moves from what it is given, and the cache keeps its own.
    QImage hit = cache.front().image;
    co_return hit;
  }
  const QPointer<CampusCatalogService> alive(service);
  QCoro::Task<std::optional<QString>> loading = service->loadLandmarkImage(photo, true);
  const std::optional<QString> file = co_await std::move(loading);
  if (!file || !alive) co_return QImage();
  auto blur = [path = *file, pixelSize, pixelSigma, fx = photo.focusX, fy = photo.focusY] {
    return blurLandmarkBackdrop(path, pixelSize, pixelSigma, fx, fy);
  };
  QFuture<WorkerOutcome<QImage>> blurring = startOnWorker(std::move(blur));
  WorkerOutcome<QImage> outcome = co_await blurring;
  QImage image;
  try {
    image = takeOutcome(std::move(outcome));
  } catch (const std::exception&) {
    co_return QImage();
  }
  if (image.isNull()) co_return image;
  std::list<CachedBackdrop>& held = backdropCache();
  held.remove_if([&](const CachedBackdrop& cached) { return cached.key == key; });
  held.push_front({key, image});
  while (int(held.size()) > kCachedBackdrops) held.pop_back();
  co_return image;
}

int blurredBackdropCacheSize() { return int(backdropCache().size()); }

void clearBlurredBackdropCache() { backdropCache().clear(); }

LandmarkBlurredBackdrop::LandmarkBlurredBackdrop(CampusCatalogService* service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("landmark-fixed-background"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LandmarkBlurredBackdrop::setPhoto(std::optional<LandmarkPhoto> photo) {
  const bool same = photo_.has_value() == photo.has_value() && (!photo || photo->id == photo_->id);
  photo_ = std::move(photo);
  if (same) return;
  blurred_ = QImage();
  loadedFor_ = QSize();
  update();
  scheduleLoad();
}

void LandmarkBlurredBackdrop::scheduleLoad() {
  // After the events in hand: a page being laid out passes through sizes it does not keep.
  if (loadScheduled_) return;
  loadScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    loadScheduled_ = false;
    if (photo_ && pixelSize() == loadedFor_ && (loading_ || !blurred_.isNull())) return;
    QCoro::Task<void> loading = load();
    Q_UNUSED(loading);
  });
}

QSize LandmarkBlurredBackdrop::pixelSize() const {
  const qreal ratio = devicePixelRatioF();
  return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

void LandmarkBlurredBackdrop::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (photo_ && pixelSize() != loadedFor_) scheduleLoad();
}

void LandmarkBlurredBackdrop::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (photo_ && pixelSize() != loadedFor_) scheduleLoad();
}

QCoro::Task<void> LandmarkBlurredBackdrop::load() {
  if (!photo_ || !service_) {
    ++generation_;
    loading_ = false;
    co_return;
  }
  // Not before it is shown at its real size (showEvent loads then): a blur for a passing size is wasted.
  if (!isVisible() || width() <= 0 || height() <= 0) {
    loadedFor_ = QSize();
    co_return;
  }
  const int generation = ++generation_;
  const QPointer<LandmarkBlurredBackdrop> self(this);
  const QSize size = pixelSize();
  loadedFor_ = size;
  loading_ = true;
  QCoro::Task<QImage> blurring = loadBlurredLandmarkBackdrop(service_, *photo_, size,
                                                             kLandmarkBackdropSigma * devicePixelRatioF());
  QImage image = co_await std::move(blurring);
  if (!self || generation != generation_) co_return;
  loading_ = false;
  blurred_ = std::move(image);
  update();
  emit blurredChanged();
}

void LandmarkBlurredBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box = rect();
  if (blurred_.isNull()) {
    painter.fillRect(box, appThemeTokensOf(this).surfaceMuted);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled about the centre, so the blur's soft rim falls outside the box.
    const QSizeF grown = box.size() * kLandmarkBackdropScale;
    const QRectF target(box.center() - QPointF(grown.width() / 2, grown.height() / 2), grown);
    painter.drawImage(target, blurred_);
  }
  QLinearGradient shade(box.topLeft(), box.bottomLeft());
  shade.setColorAt(0, QColor(0, 0, 0, 53));
  shade.setColorAt(1, QColor(0, 0, 0, 24));
  painter.fillRect(box, shade);
}

}  // namespace zota
