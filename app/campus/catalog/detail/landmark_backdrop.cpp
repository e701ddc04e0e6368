#include "app/campus/catalog/detail/landmark_backdrop.h"

#include "app/base/worker.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/detail/landmark_detail_rules.h"
#include "app/ui/painters/gaussian_blur.h"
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

namespace zota {

namespace {

constexpr int kCachedBackdrops = 8;
// The sigma the reduced copy is blurred with: a blur this wide keeps no detail the copy lacks.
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

}  // namespace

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
  return gaussianBlur(image.copy(QRect(QPoint(x, y), target)), reducedSigma);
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

#include "moc_landmark_backdrop.cpp"
