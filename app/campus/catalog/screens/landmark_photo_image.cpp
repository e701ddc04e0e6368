/*
 * Loads one catalog photo asynchronously, decodes it and paints it cropped or letterboxed in a box
 * with optional rounded corners. load() starts the request and its callback ends in show(), which
 * records the state and switches the matching child indicator; paintEvent() draws a picture only
 * in the shown state. A generation counter ties each result to the load that asked for it, so a
 * late answer to an older request is dropped. The placement arithmetic sits in a free function
 * that touches no widget.
 */
#include "app/campus/catalog/screens/landmark_photo_image.h"

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/theme/app_theme.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zota {

namespace {

constexpr char32_t kBrokenImageGlyph = 0xE1C0;  // image-off
constexpr char32_t kRetryGlyph = 0xE149;        // rotate-cw

// Parameters are taken by value because the coroutine may resume after its caller has returned. A
// std::exception from the service becomes an empty result, so apply() has a single failure path
// for a missing file.
QCoro::Task<void> loadLandmarkPhotoInto(QPointer<LandmarkPhotoImage> view, CampusCatalogService* service,
                                        LandmarkPhoto photo, bool full, int generation,
                                        std::function<void(std::optional<QString>)> apply) {
  std::optional<QString> file;
  try {
    file = co_await service->loadLandmarkImage(std::move(photo), full);
  } catch (const std::exception&) {
    file.reset();
  }
  // The widget may have been destroyed during the wait.
  if (!view) co_return;
  Q_UNUSED(generation);
  apply(file);
}

}  // namespace

QRectF landmarkPhotoRect(QSizeF image, QRectF box, LandmarkPhotoFit fit, double focusX, double focusY) {
  // An empty image would divide by zero below; an empty box has nothing to fill.
  if (image.isEmpty() || box.isEmpty()) return {};
  const double sx = box.width() / image.width();
  const double sy = box.height() / image.height();
  // A 400 × 200 image in a 200 × 200 box has sx 0.5 and sy 1. Cover takes 1: with focusX 0.75 the
  // left edge is (200 − 400) × 0.75 = −150, so image column 300 lands at 150, three quarters
  // across the box. Contain takes 0.5, draws 200 × 100 and, at focusY 0.5, starts 50 down.
  const double scale = fit == LandmarkPhotoFit::cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF drawn(image.width() * scale, image.height() * scale);
  // Alignment a = focus × 2 − 1 in −1 … 1 puts the picture at (box − drawn) × (a + 1) / 2 = (box − drawn) × focus.
  const double fx = std::clamp(focusX, 0.0, 1.0);
  const double fy = std::clamp(focusY, 0.0, 1.0);
  return {QPointF(box.left() + (box.width() - drawn.width()) * fx, box.top() + (box.height() - drawn.height()) * fy),
          drawn};
}

LandmarkPhotoImage::LandmarkPhotoImage(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("landmark-photo-image"));
  spinner_ = new ProgressSpinner(18, this);
  broken_ = new LucideIconView(kBrokenImageGlyph, 22, [](const AppThemeTokens& tokens) { return tokens.textTertiary; }, this);
  retry_ = new KitIconButton(kRetryGlyph, 20, QStringLiteral("重试"), this);
  retry_->setObjectName(QStringLiteral("landmark-photo-retry"));
  retry_->setAction([this] { load(); });
  // Comes last because show() toggles all three indicators.
  load();
}

void LandmarkPhotoImage::setOptions(Options options) {
  // Compared before the move replaces the old options. The last test tells no photo from a photo
  // with an empty id, which look alike in the id test.
  const bool reload = options.service != options_.service || options.full != options_.full ||
                      (options.photo ? options.photo->id : QString()) != (options_.photo ? options_.photo->id : QString()) ||
                      bool(options.photo) != bool(options_.photo);
  options_ = std::move(options);
  if (reload) {
    load();
  } else {
    update();
  }
}

void LandmarkPhotoImage::load() {
  // Raised before the check for a missing photo, so a load still pending cannot bring the old
  // picture back.
  const int generation = ++generation_;
  ++loadCount_;
  image_ = QImage();
  if (!options_.photo || !options_.service) {
    show(LandmarkPhotoState::missing);
    return;
  }
  show(LandmarkPhotoState::loading);
  QPointer<LandmarkPhotoImage> self(this);
  loadLandmarkPhotoInto(self, options_.service, *options_.photo, options_.full, generation,
                        [self, generation](std::optional<QString> file) {
                          if (!self || self->generation_ != generation) return;
                          if (!file) {
                            self->show(LandmarkPhotoState::failed);
                            return;
                          }
                          QImageReader reader(*file);
                          // Applies the orientation stored in the file, so image_ has the upright
                          // size that landmarkPhotoRect() scales.
                          reader.setAutoTransform(true);
                          QImage picture = reader.read();
                          if (picture.isNull()) {
                            self->show(LandmarkPhotoState::failed);
                            return;
                          }
                          self->image_ = std::move(picture);
                          self->show(LandmarkPhotoState::shown);
                        });
}

void LandmarkPhotoImage::show(LandmarkPhotoState state) {
  state_ = state;
  spinner_->setVisible(state == LandmarkPhotoState::loading);
  broken_->setVisible(state == LandmarkPhotoState::missing);
  retry_->setVisible(state == LandmarkPhotoState::failed);
  setAccessibleName(state == LandmarkPhotoState::shown ? options_.label : QString());
  placeIndicators();
  update();
}

// The indicators are in no layout, so they are centred by hand after each state change and resize.
void LandmarkPhotoImage::placeIndicators() {
  for (QWidget* indicator : {static_cast<QWidget*>(spinner_), static_cast<QWidget*>(broken_), static_cast<QWidget*>(retry_)}) {
    const QSize size = indicator->sizeHint();
    indicator->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }
}

void LandmarkPhotoImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeIndicators();
}

void LandmarkPhotoImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = rect();
  QPainterPath clip;
  clip.addRoundedRect(box, options_.radius, options_.radius);
  // The clip bounds the fill and the picture alike: a cover rect can reach past the box, and the
  // corners may be round.
  painter.setClipPath(clip);
  painter.fillRect(box, options_.placeholder.value_or(appThemeTokensOf(this).surfaceMuted));
  if (state_ != LandmarkPhotoState::shown || image_.isNull()) return;
  const double focusX = options_.photo ? options_.photo->focusX : 0.5;
  const double focusY = options_.photo ? options_.photo->focusY : 0.5;
  painter.drawImage(landmarkPhotoRect(image_.size(), box, options_.fit, focusX, focusY), image_);
}

}  // namespace zota

#include "moc_landmark_photo_image.cpp"
