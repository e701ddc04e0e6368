/*
 * Draws one slot of the page artwork behind a header. rebuild derives the slot key from the slot
 * name and theme brightness, then fetches opacity and picture from the artwork source into
 * members. It runs at construction, on artworkChanged and on theme changes, while paintEvent works
 * from those members alone.
 */
#include "app/ui/artwork/page_backdrop.h"

#include "app/ui/artwork/page_artwork_source.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

namespace zota {

PageBackdrop::PageBackdrop(QString slotName, Qt::Alignment alignment, double defaultOpacity, QWidget* parent)
    : PageBackdrop(std::move(slotName), alignment, defaultOpacity, defaultPageArtworkSource(), parent) {}

PageBackdrop::PageBackdrop(QString slotName, Qt::Alignment alignment, double defaultOpacity,
                           PageArtworkSource& service, QWidget* parent)
    : QWidget(parent),
      service_(service),
      slotName_(std::move(slotName)),
      alignment_(alignment),
      defaultOpacity_(defaultOpacity) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Connected before the load is started below, so a notification sent during that call is not
  // missed.
  connect(&service_, &PageArtworkSource::artworkChanged, this, &PageBackdrop::rebuild);
  rebuild();
  service_.startArtworkInBackground();
}

void PageBackdrop::rebuild() {
  slotKey_ = slotName_ + QLatin1Char('/') +
             (appBrightnessOf(this) == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
  setObjectName(QStringLiteral("page-backdrop-") + slotKey_);
  // The published opacity is optional; a slot without one uses the default given to the
  // constructor.
  opacity_ = service_.opacity(slotKey_).value_or(defaultOpacity_);

  // The service decoded the picture once for every view; this only shares it.
  ArtworkPicture shown = service_.picture(slotKey_);
  picture_ = std::move(shown.image);
  showsFallback_ = shown.fallback;
  update();
}

void PageBackdrop::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The brightness is part of the slot key, so a theme change may need another picture and not
  // just a repaint.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) rebuild();
}

void PageBackdrop::paintEvent(QPaintEvent*) {
  // A null picture has zero sides, which the scale below would divide by.
  if (picture_.isNull() || width() <= 0 || height() <= 0) return;
  // Cover the box: scale until both sides are filled, then crop at the alignment.
  const double scale = std::max(double(width()) / picture_.width(), double(height()) / picture_.height());
  const QSizeF drawn(picture_.width() * scale, picture_.height() * scale);
  // Centred unless an alignment flag says otherwise. A 800 x 400 picture in a 400 x 100 widget
  // gets scale max(0.5, 0.25) = 0.5 and is drawn 400 x 200, so y is -50 and both edges lose 50.
  // With AlignTop y is 0 and the lower 100 are cropped.
  double x = (width() - drawn.width()) / 2;
  double y = (height() - drawn.height()) / 2;
  if (alignment_ & Qt::AlignLeft) x = 0;
  if (alignment_ & Qt::AlignRight) x = width() - drawn.width();
  if (alignment_ & Qt::AlignTop) y = 0;
  if (alignment_ & Qt::AlignBottom) y = height() - drawn.height();
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(x, y), drawn), picture_);
}

}  // namespace zota

#include "moc_page_backdrop.cpp"
