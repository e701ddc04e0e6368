/*
 * Shows a campus map picture that can be panned and zoomed, and lets the user reload it or save it
 * as a file. The page listens to a store: each change signal runs showStoreImage(), which decodes
 * the stored bytes or the fallback image on a worker and switches a stack between spinner, picture
 * and error panel. A generation counter lets just the newest decode reach the view. The view keeps
 * a scale relative to the fitted size and a pan in view pixels; painting and zooming both go
 * through pictureTransform(), so they agree on where the picture lies.
 */
#include "app/campus/map/screens/official_campus_map_page.h"

#include "app/base/worker.h"
#include "app/campus/map/official_campus_map_store.h"
#include "app/documents/file_preview_page.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QEvent>
#include <QFile>
#include <QGestureEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

const QString kTitle = QStringLiteral("官方校园地图");
const QString kRetry = QStringLiteral("内容暂不可用，重试");
const QString kSaveFailed = QStringLiteral("文件操作未完成，请重试。");
const QString kSuggestedName = QStringLiteral("campus-map.jpg");
// Enough for the deepest zoom on a large screen; a bigger picture is decoded scaled down to this.
constexpr int kDisplayEdgeLimit = 8192;

QImage decodeForDisplay(const QByteArray& bytes) {
  QBuffer buffer;
  // QBuffer ignores setData() while it is open, so the data goes in first.
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The size comes from the image header, so an oversized picture is refused before its pixels are
  // decoded. The product is taken in 64 bits because 50000 × 50000 would overflow an int.
  if (!size.isValid() || qint64(size.width()) * size.height() > kOfficialMapPixelLimit) return {};
  const int longest = std::max(size.width(), size.height());
  // The bounding box is square, so it holds whichever way auto-transform turns the picture
  // afterwards. A 12000 × 9000 picture that passes the pixel limit is decoded at 8192 × 6144.
  if (longest > kDisplayEdgeLimit) reader.setScaledSize(size.scaled(kDisplayEdgeLimit, kDisplayEdgeLimit, Qt::KeepAspectRatio));
  return reader.read();
}

QByteArray readFileBytes(const QString& path) {
  QFile file(path);
  // The size is checked before reading, so a huge file is never loaded. The empty result for any
  // failure has no valid image size, and decodeForDisplay() turns it into a null image.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kOfficialMapByteLimit) return {};
  return file.readAll();
}

}  // namespace

// --- the pan-and-zoom view -------------------------------------------------------------------------------

OfficialMapView::OfficialMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("official-map-view"));
  setAccessibleName(kTitle);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
  setCursor(Qt::OpenHandCursor);
}

void OfficialMapView::setImage(QImage image) {
  image_ = std::move(image);
  resetView();
}

void OfficialMapView::setPortrait(bool portrait) {
  // The page calls this on every resize; without the early return each one would throw away the
  // user's zoom and pan.
  if (portrait == portrait_) return;
  portrait_ = portrait;
  resetView();
}

void OfficialMapView::resetView() {
  scale_ = 1.0;
  pan_ = {};
  update();
}

// picture → view: centre the picture on the origin, fit it (turned in portrait) into the view at the
// given scale, then move it to the view's centre plus the pan.
QTransform OfficialMapView::pictureTransform(qreal scale, QPointF pan) const {
  if (image_.isNull() || width() <= 0 || height() <= 0) return {};
  // In portrait the picture is turned by 90 degrees, so it is fitted into the view with the sides
  // swapped. A 4000 × 3000 picture in a 600 × 800 view is measured against 800 × 600: fit is 0.2,
  // and the turned picture covers the view exactly.
  const QSizeF box = portrait_ ? QSizeF(height(), width()) : QSizeF(width(), height());
  const qreal fit = std::min(box.width() / image_.width(), box.height() / image_.height());
  QTransform transform;
  // QTransform applies the last call to a point first, so these steps read from the bottom up:
  // centre, scale, turn, move.
  transform.translate(width() / 2.0 + pan.x(), height() / 2.0 + pan.y());
  if (portrait_) transform.rotate(90);
  transform.scale(fit * scale, fit * scale);
  transform.translate(-image_.width() / 2.0, -image_.height() / 2.0);
  return transform;
}

QRectF OfficialMapView::shownBounds() const {
  return pictureTransform(scale_, pan_).mapRect(QRectF(QPointF(0, 0), QSizeF(image_.size())));
}

// A zoomed picture may move until its edge meets the view's edge; at 1x it stays centred.
void OfficialMapView::clampPan() {
  // Measured without the pan, the overhang is the same on both sides, and half of it is the
  // allowed travel. A picture 1600 wide in an 800 wide view may shift by 400 either way. Along an
  // axis where it is narrower than the view the spare is 0, which forces the pan back to the
  // centre.
  const QRectF centred = pictureTransform(scale_, {}).mapRect(QRectF(QPointF(0, 0), QSizeF(image_.size())));
  const qreal spareX = std::max(0.0, (centred.width() - width()) / 2.0);
  const qreal spareY = std::max(0.0, (centred.height() - height()) / 2.0);
  pan_.setX(std::clamp(pan_.x(), -spareX, spareX));
  pan_.setY(std::clamp(pan_.y(), -spareY, spareY));
}

void OfficialMapView::zoomAt(QPointF anchor, qreal factor) {
  // Written as a negated comparison so that a NaN factor is rejected along with zero and negative
  // ones.
  if (image_.isNull() || !(factor > 0)) return;
  const qreal next = std::clamp(scale_ * factor, minimumScale, maximumScale);
  if (next == scale_) return;
  bool invertible = false;
  // Keeps the picture point under the anchor in place: find that point at the old scale, see where
  // it would land at the new one, and shift the pan by the difference. In an 800 wide view with no
  // pan, going from 1x to 2x at x = 600 would move the point to 800, so the pan changes by -200.
  // Both transforms need the old pan, so scale_ and pan_ are updated afterwards.
  const QPointF picturePoint = pictureTransform(scale_, pan_).inverted(&invertible).map(anchor);
  if (!invertible) return;
  const QPointF landed = pictureTransform(next, pan_).map(picturePoint);
  scale_ = next;
  pan_ += anchor - landed;
  // At the picture's edge the clamp wins over the anchor, so the point may slip while zooming out.
  clampPan();
  update();
}

void OfficialMapView::panBy(QPointF delta) {
  pan_ += delta;
  clampPan();
  update();
}

void OfficialMapView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  // From 4x on smoothing is off and the picture's own pixels show as sharp squares.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 4.0);
  painter.setTransform(pictureTransform(scale_, pan_));
  painter.drawImage(QPointF(0, 0), image_);
}

void OfficialMapView::wheelEvent(QWheelEvent* event) {
  // Ctrl or a plain wheel both zoom: the page has nothing else to scroll.
  const qreal steps = event->angleDelta().y() / 120.0;
  // One wheel notch is 120 units and multiplies the scale by 1.25; two notches back give 0.64. The
  // power makes equal steps in and out cancel, and fractional steps work too. Scrolling with no
  // vertical angle, such as sideways on a touchpad, pans instead.
  if (steps != 0) zoomAt(event->position(), std::pow(1.25, steps));
  else if (!event->pixelDelta().isNull()) panBy(event->pixelDelta());
  event->accept();
}

void OfficialMapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragFrom_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void OfficialMapView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return QWidget::mouseMoveEvent(event);
  panBy(event->position() - *dragFrom_);
  // Each move is measured from the previous one, not from the press. Dragging beyond the clamped
  // edge therefore builds up no offset, and the picture follows at once when the pointer turns
  // back.
  dragFrom_ = event->position();
}

void OfficialMapView::mouseReleaseEvent(QMouseEvent* event) {
  dragFrom_.reset();
  setCursor(Qt::OpenHandCursor);
  QWidget::mouseReleaseEvent(event);
}

bool OfficialMapView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    // Touchpad pinches arrive as native zoom gestures: value is the change of scale.
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // A value of 0.1 becomes a factor of 1.1. Values of -1 or less give a factor that zoomAt()
      // ignores.
      zoomAt(gesture->position(), 1.0 + gesture->value());
      return true;
    }
  } else if (event->type() == QEvent::Gesture) {
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
      // scaleFactor() is the change since the previous pinch event, which suits zoomAt() because
      // it multiplies the current scale; the total factor would compound. The centre point is in
      // screen coordinates and has to be mapped into the view.
      if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
        zoomAt(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
      gestures->accept(pinch);
      return true;
    }
  }
  return QWidget::event(event);
}

void OfficialMapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size changes both the fit and the overhang, so a pan that was valid before may now leave
  // a gap at the edge.
  clampPan();
}

// --- the page ------------------------------------------------------------------------------------------

OfficialCampusMapPage::OfficialCampusMapPage(Options options, QWidget* parent)
    : QWidget(parent),
      store_(options.store ? options.store : &OfficialCampusMapStore::instance()),
      downloads_(std::move(options.downloads)) {
  setObjectName(QStringLiteral("official-campus-map-page"));
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ZotaMorePageBarOptions bar;
  bar.title = kTitle;
  // The bar and button callbacks hold the page weakly, so a call after its destruction does
  // nothing.
  QPointer<OfficialCampusMapPage> self(this);
  bar.onSaveOrShare = [self] {
    if (self) self->saveOfficialCampusMapAs();
  };
  bar.onReload = [self] {
    if (self) self->reloadOfficialCampusMap();
  };
  bar_ = new ZotaMorePageBar(std::move(bar), this);
  layout->addWidget(bar_);

  auto* body = new QWidget(this);
  stack_ = new QStackedLayout(body);
  stack_->setContentsMargins(0, 0, 0, 0);
  spinner_ = new CenteredSpinner(body);
  spinner_->setObjectName(QStringLiteral("official-map-decoding"));
  view_ = new OfficialMapView(body);
  errorPanel_ = new QWidget(body);
  errorPanel_->setObjectName(QStringLiteral("official-map-error"));
  auto* errorLayout = new QVBoxLayout(errorPanel_);
  errorLayout->addStretch();
  auto* retry = new ZotaButton(ZotaButtonStyle::text, kRetry, [self] {
    if (self) self->reloadOfficialCampusMap();
  });
  retry->setObjectName(QStringLiteral("official-map-retry"));
  errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
  errorLayout->addStretch();
  stack_->addWidget(spinner_);
  stack_->addWidget(view_);
  stack_->addWidget(errorPanel_);
  layout->addWidget(body, 1);
  applyColors();

  // Connected before the load starts, so a change signalled during the load is not missed. The
  // call in between puts up whatever the store has now, stored bytes or fallback, without waiting
  // for the load.
  connect(store_, &OfficialCampusMapStore::changed, this, [this] { showStoreImage(); });
  showStoreImage();
  store_->loadOfficialCampusMap();
}

OfficialCampusMapPage::~OfficialCampusMapPage() = default;

bool OfficialCampusMapPage::showsError() const { return stack_->currentWidget() == errorPanel_; }

QCoro::Task<void> OfficialCampusMapPage::showStoreImage() {
  AliveGuard alive(this);
  const std::optional<QByteArray>& stored = store_->imageBytes();
  // The digest or the fallback path identifies the picture, so a change signal for the one already
  // on screen ends here and keeps the user's zoom. While a decode is running or the error panel is
  // up, the same source is decoded again.
  const QString source = stored ? store_->currentDigest() : store_->fallbackImagePath();
  if (source == shownSource_ && !showsError() && !decoding_) co_return;
  shownSource_ = source;
  const int generation = ++decodeGeneration_;
  decoding_ = true;
  stack_->setCurrentWidget(spinner_);
  // The worker gets its own copies of the bytes or the path and touches neither the page nor the
  // store. A fallback file is also read there, off the UI thread.
  auto decode = [bytes = stored ? *stored : QByteArray(), path = stored ? QString() : source] {
    return decodeForDisplay(path.isEmpty() ? bytes : readFileBytes(path));
  };
  QFuture<WorkerOutcome<QImage>> decoding = startOnWorker(std::move(decode));
  WorkerOutcome<QImage> decoded = co_await decoding;
  // The page may have gone during the wait, or a newer call may have taken over: if run 1 finishes
  // after run 2 has started, 1 no longer matches and its result is dropped. It must leave
  // decoding_ alone then, because the flag now belongs to run 2.
  if (!alive || generation != decodeGeneration_) co_return;
  decoding_ = false;
  QImage image;
  try {
    // A failure on the worker surfaces here and is folded into the null image, so it ends in the
    // same error panel as an undecodable picture.
    image = takeOutcome(std::move(decoded));
  } catch (const std::exception&) {
    image = QImage();
  }
  if (image.isNull()) {
    // Forgetting the source keeps a failed picture from counting as shown.
    shownSource_.clear();
    stack_->setCurrentWidget(errorPanel_);
    co_return;
  }
  showsFallback_ = !stored;
  view_->setImage(std::move(image));
  // Orientation is settled before the view is raised, so the picture does not first appear the
  // wrong way round.
  applyOrientation();
  stack_->setCurrentWidget(view_);
}

QCoro::Task<void> OfficialCampusMapPage::reloadOfficialCampusMap() {
  AliveGuard alive(this);
  // From the error panel, decoding restarts at once from what the store already holds and is not
  // awaited, so the spinner replaces the error while the forced load runs. If that load changes
  // the store, the change signal starts another decode.
  if (showsError()) {
    shownSource_.clear();
    showStoreImage();
  }
  co_await store_->loadOfficialCampusMap(true);
  if (!alive) co_return;
  ++resetCounter_;
  view_->resetView();
}

QCoro::Task<void> OfficialCampusMapPage::saveOfficialCampusMapAs() {
  // A second press while an export or save is under way is ignored.
  if (saving_) co_return;
  AliveGuard alive(this);
  saving_ = true;
  try {
    const QString path = co_await store_->exportOfficialCampusMap();
    // Members may not be touched once the page is gone, so saving_ is left as it is on this path.
    if (!alive) co_return;
    if (!downloads_) throw StateError(QStringLiteral("Save dialog unavailable"));
    co_await saveBytesAs(this, *downloads_, QStringLiteral("image/jpeg"), path, kSuggestedName);
  } catch (const std::exception&) {
    if (alive) showToast(this, translateAppText(this, kSaveFailed));
  }
  if (alive) saving_ = false;
}

void OfficialCampusMapPage::applyOrientation() {
  const QWidget* body = view_->parentWidget();
  // The area below the bar is measured, not the page: a 600 × 640 page with a bar 60 high leaves
  // 600 × 580, which is landscape. A square area counts as landscape too.
  view_->setPortrait(body->height() > body->width());
}

void OfficialCampusMapPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyOrientation();
}

void OfficialCampusMapPage::applyColors() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, tokens.background);
  setPalette(palette);
}

void OfficialCampusMapPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyColors() sets a palette, which raises PaletteChange and not StyleChange, so reacting here
  // does not loop.
  if (event->type() == QEvent::StyleChange) applyColors();
}

}  // namespace zota

#include "moc_official_campus_map_page.cpp"
