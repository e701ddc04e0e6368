/*
 * Pages through a list of photos on black, with zoom and pan inside each page and bars laid over
 * the top and bottom. Buttons, arrow keys and swipes all end in showPhoto(), which clamps the
 * index, keeps pages for the shown photo and its direct neighbours, and then calls render() to
 * refresh the bars from index_. A zoom area keeps a scale and an offset, and place() turns them
 * into the geometry of its image widget. The viewer closes by emitting a signal first and popping
 * its own route only if it still exists and is on top.
 */
#include "app/campus/catalog/screens/landmark_photo_viewer.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/state/widget_scope.h"
#include "plugins/url_launcher/url_launcher_service.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

constexpr char32_t kNextGlyph = 0xE06F;  // chevron-right
constexpr int kSwipeDistance = 60;

// Opacity is scaled to Qt's 0 … 255 alpha: 0.7 gives 178.5, rounded to 179.
QColor white(qreal opacity) { return QColor(255, 255, 255, int(std::lround(255 * opacity))); }

}  // namespace

int initialPhotoIndex(const QList<LandmarkPhoto>& photos, const std::optional<QString>& photoId) {
  int found = -1;
  if (photoId) {
    for (int index = 0; index < photos.size(); ++index) {
      if (photos[index].id == *photoId) {
        found = index;
        break;
      }
    }
  }
  // For an empty list this is 0, not −1, which keeps the clamp bounds in order. The result 0 then
  // names no photo, so users of the index check for an empty list first.
  const int last = std::clamp(int(photos.size()) - 1, 0, 1000);
  return std::clamp(found, 0, last);
}

// Blank parts are left out together with their separator: source "A", a blank author and license
// "B" give "A · B".
QString landmarkPhotoCredits(const LandmarkPhoto& photo) {
  QStringList parts;
  for (const QString& part : {photo.source, photo.author, photo.license}) {
    if (!part.trimmed().isEmpty()) parts << part.trimmed();
  }
  return parts.join(QStringLiteral(" · "));
}

std::optional<QUrl> openableSourceUrl(const QString& text) {
  // StrictMode rejects malformed text, where the tolerant mode would try to repair it. QUrl
  // lower-cases the scheme, so the comparison below also accepts "HTTPS".
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
  return url;
}

// Reparenting makes the area own the image. The image covers the area but handles no mouse or
// wheel events, so they propagate up to the handlers here.
LandmarkPhotoZoomArea::LandmarkPhotoZoomArea(LandmarkPhotoImage* image, QWidget* parent) : QWidget(parent), image_(image) {
  image_->setParent(this);
  setCursor(Qt::OpenHandCursor);
}

void LandmarkPhotoZoomArea::zoomAt(qreal zoom, QPointF anchor) {
  zoom = std::clamp(zoom, 1.0, kMaxZoom);
  // Keep the point under the anchor where it is.
  const QPointF inImage = (anchor - offset_) / zoom_;
  zoom_ = zoom;
  offset_ = anchor - inImage * zoom_;
  place();
}

void LandmarkPhotoZoomArea::resetZoom() {
  zoom_ = 1;
  offset_ = {};
  place();
}

// Each change of zoom, offset or area size must end here, since this is where the offset is
// brought back into range.
void LandmarkPhotoZoomArea::place() {
  const QSizeF size = QSizeF(this->size()) * zoom_;
  // The image may not leave a gap at an edge it covers.
  offset_.setX(std::clamp(offset_.x(), width() - size.width(), 0.0));
  offset_.setY(std::clamp(offset_.y(), height() - size.height(), 0.0));
  image_->setGeometry(QRectF(offset_, size).toRect());
}

void LandmarkPhotoZoomArea::resizeEvent(QResizeEvent*) { place(); }

void LandmarkPhotoZoomArea::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 units for one notch of a common wheel. Each notch multiplies the zoom by 1.2,
  // so two give 1.44 and a notch back divides by 1.2; fine-grained devices give fractions of a
  // step.
  const qreal steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  zoomAt(zoom_ * std::pow(1.2, steps), event->position());
  event->accept();
}

void LandmarkPhotoZoomArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // dragFrom_ follows the pointer and yields the pan increments, while pressedAt_ stays put so
  // that the release can measure the whole drag.
  dragFrom_ = event->position();
  pressedAt_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void LandmarkPhotoZoomArea::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return;
  if (zoom_ > 1) {
    offset_ += event->position() - *dragFrom_;
    place();
  }
  // Updated even when the offset was clamped at an edge, so the photo follows at once when the
  // drag turns back.
  dragFrom_ = event->position();
}

void LandmarkPhotoZoomArea::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragFrom_) return QWidget::mouseReleaseEvent(event);
  dragFrom_.reset();
  setCursor(Qt::OpenHandCursor);
  const QPointF moved = event->position() - pressedAt_;
  // Zoomed photos pan instead of swiping. Unzoomed, a drag of (−80, 20) emits 1 for the next
  // photo; (−80, 90) is mostly vertical and (−50, 0) too short, so neither emits.
  if (zoom_ <= 1 && std::abs(moved.x()) >= kSwipeDistance && std::abs(moved.x()) > std::abs(moved.y())) {
    emit swiped(moved.x() < 0 ? 1 : -1);
  }
}

void LandmarkPhotoZoomArea::mouseDoubleClickEvent(QMouseEvent*) { resetZoom(); }

// index_ is computed from options_, not from the moved-from parameter, which relies on options_
// being declared before index_.
LandmarkPhotoViewer::LandmarkPhotoViewer(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), index_(initialPhotoIndex(options_.photos, options_.initialPhotoId)) {
  setObjectName(QStringLiteral("landmark-photo-viewer"));
  setFocusPolicy(Qt::StrongFocus);
  pager_ = new QStackedWidget(this);
  pager_->setObjectName(QStringLiteral("landmark-fullscreen-canvas"));

  // These pickers ignore the theme tokens, because the bars lie on dark scrims in every theme.
  const auto whiteText = [](qreal opacity) { return [opacity](const AppThemeTokens&) { return white(opacity); }; };
  topBar_ = new QWidget(this);
  topBar_->setObjectName(QStringLiteral("landmark-photo-top-bar"));
  topBar_->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the scrim on the bar itself instead of passing it to the child widgets.
  // Alpha 138 of 255 is 54 %.
  topBar_->setStyleSheet(QStringLiteral("#landmark-photo-top-bar { background: rgba(0, 0, 0, 138); }"));
  auto* top = new QHBoxLayout(topBar_);
  top->setContentsMargins(4, 4, 12, 4);
  top->setSpacing(8);
  back_ = new KitIconButton(lucide::back, 22, QStringLiteral("返回"));
  back_->setObjectName(QStringLiteral("landmark-photo-back"));
  back_->setColorPicker(whiteText(1));
  back_->setAction([this] { close(); });
  top->addWidget(back_);
  title_ = new ToneText(options_.title, 16, 600, whiteText(1));
  title_->setObjectName(QStringLiteral("landmark-photo-title"));
  title_->setTranslated(false);
  title_->setWordWrap(true);
  title_->setMaximumLines(2);
  top->addWidget(title_, 1);
  previous_ = new KitIconButton(lucide::back, 22, QStringLiteral("上一张"));
  previous_->setObjectName(QStringLiteral("landmark-photo-previous"));
  previous_->setColorPicker(whiteText(1));
  top->addWidget(previous_);
  counter_ = new ToneText(QString(), 14, 500, whiteText(1));
  counter_->setObjectName(QStringLiteral("landmark-photo-counter"));
  counter_->setTranslated(false);
  counter_->setAlignment(Qt::AlignCenter);
  counter_->setContentsMargins(10, 0, 10, 0);
  top->addWidget(counter_);
  next_ = new KitIconButton(kNextGlyph, 22, QStringLiteral("下一张"));
  next_->setObjectName(QStringLiteral("landmark-photo-next"));
  next_->setColorPicker(whiteText(1));
  top->addWidget(next_);
  for (KitIconButton* button : {back_, previous_, next_}) button->setStyleSheet(QStringLiteral("background: transparent;"));

  bottomPanel_ = new QWidget(this);
  bottomPanel_->setObjectName(QStringLiteral("landmark-photo-bottom-panel"));
  bottomPanel_->setAttribute(Qt::WA_StyledBackground);
  bottomPanel_->setStyleSheet(QStringLiteral("#landmark-photo-bottom-panel { background: rgba(0, 0, 0, 184); }"));
  auto* bottom = new QVBoxLayout(bottomPanel_);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottomScroll_ = new QScrollArea;
  bottomScroll_->setFrameShape(QFrame::NoFrame);
  bottomScroll_->setWidgetResizable(true);
  bottomScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bottomScroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* details = new QWidget;
  auto* lines = new QVBoxLayout(details);
  lines->setContentsMargins(16, 8, 16, 12);
  lines->setSpacing(4);
  credits_ = new ZotaButton(ZotaButtonStyle::text, QString(), [this] { openPhotoSource(); });
  credits_->setObjectName(QStringLiteral("landmark-photo-source"));
  credits_->setStyleSheet(QStringLiteral("color: white;"));
  lines->addWidget(credits_, 0, Qt::AlignHCenter);
  note_ = new ToneText(QString(), 13, 400, whiteText(0.7));
  note_->setObjectName(QStringLiteral("landmark-photo-note"));
  note_->setTranslated(false);
  note_->setWordWrap(true);
  note_->setAlignment(Qt::AlignHCenter);
  lines->addWidget(note_);
  bottomScroll_->setWidget(details);
  bottom->addWidget(bottomScroll_);

  previous_->setAction([this] { showPrevious(); });
  next_->setAction([this] { showNext(); });
  // Comes last because render() touches the widgets of both bars.
  showPhoto(index_);
}

// The index must be valid; showPhoto() passes only clamped ones. The page has no parent until the
// caller adds it to pager_, which then owns it.
LandmarkPhotoZoomArea* LandmarkPhotoViewer::makePage(int index) {
  LandmarkPhotoImage::Options image;
  image.service = options_.service;
  image.photo = options_.photos[index];
  image.full = true;
  image.fit = LandmarkPhotoFit::contain;
  image.label = QStringLiteral("%1 %2/%3").arg(options_.title).arg(index + 1).arg(count());
  // Black letterbox bands merge with the viewer's background.
  image.placeholder = QColor(Qt::black);
  auto* page = new LandmarkPhotoZoomArea(new LandmarkPhotoImage(image));
  connect(page, &LandmarkPhotoZoomArea::swiped, this, [this](int direction) { showPhoto(index_ + direction); });
  return page;
}

void LandmarkPhotoViewer::showPhoto(int index) {
  // Without photos the upper clamp bound below would be −1, under the lower one.
  if (options_.photos.isEmpty()) {
    render();
    return;
  }
  index = std::clamp(index, 0, count() - 1);
  index_ = index;
  // The shown photo and its neighbours; the others go.
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (std::abs(it.key() - index) > 1) {
      pager_->removeWidget(it.value());
      it.value()->deleteLater();
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
  for (int near = std::max(0, index - 1); near <= std::min(count() - 1, index + 1); ++near) {
    if (!pages_.contains(near)) {
      LandmarkPhotoZoomArea* page = makePage(near);
      pages_.insert(near, page);
      pager_->addWidget(page);
    }
  }
  // The index is within one of itself, so its page survived the loop above or was just made.
  pager_->setCurrentWidget(pages_.value(index));
  render();
}

// Runs after each page change and each resize, as the arrows depend on the width and the rest on
// index_.
void LandmarkPhotoViewer::render() {
  const bool wide = width() >= kArrowWidth;
  previous_->setVisible(wide);
  next_->setVisible(wide);
  previous_->setEnabled(index_ >= 1);
  next_->setEnabled(index_ + 1 < count());
  counter_->setSourceText(count() == 0 ? QString() : QStringLiteral("%1 / %2").arg(index_ + 1).arg(count()));
  if (options_.photos.isEmpty()) {
    bottomPanel_->hide();
    return;
  }
  const LandmarkPhoto& photo = options_.photos[index_];
  const QString credits = landmarkPhotoCredits(photo);
  const QString note = localizedField(photo.note, appTextOf(this), options_.defaultLanguage);
  credits_->setLabel(credits);
  credits_->setProperty("translated", false);
  credits_->setVisible(!credits.isEmpty());
  // Blank source text disables the button but leaves the credits readable. The URL itself is
  // checked when the button is pressed.
  credits_->setEnabled(!photo.sourceUrl.trimmed().isEmpty());
  note_->setSourceText(note);
  note_->setVisible(!note.isEmpty());
  // Decided before placeBars(), which gives the panel a geometry only when it is not hidden.
  bottomPanel_->setVisible(!credits.isEmpty() || !note.isEmpty());
  placeBars();
}

void LandmarkPhotoViewer::placeBars() {
  // The pager fills the whole viewer and the bars overlap it, hence the raise() calls.
  pager_->setGeometry(rect());
  const int topHeight = topBar_->sizeHint().height();
  topBar_->setGeometry(0, 0, width(), topHeight);
  topBar_->raise();
  // isHidden() reflects the panel's own setting; isVisible() would be false as long as the viewer
  // itself is not on screen.
  if (!bottomPanel_->isHidden()) {
    const int wanted = bottomScroll_->widget()->sizeHint().height();
    // In a viewer 800 high, details of 320 get 200 and scroll, while details of 90 get just 90.
    const int shown = std::min(wanted, height() / 4);
    bottomPanel_->setGeometry(0, height() - shown, width(), shown);
    bottomPanel_->raise();
  }
}

void LandmarkPhotoViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  render();
}

void LandmarkPhotoViewer::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

void LandmarkPhotoViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can repeat, for instance when a minimised window is restored, so a hold already
  // taken is kept. Without a cover in scope nothing is held.
  if (!launcherHide_.isHeld()) {
    if (auto* cover = serviceScopeOf<FloatingLauncherCover>(this)) launcherHide_ = cover->hideFloatingLauncher();
  }
}

void LandmarkPhotoViewer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  launcherHide_.release();
}

// Handled keys return without calling the base class, whose default would pass them on to the
// parent widget.
void LandmarkPhotoViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      showPrevious();
      return;
    case Qt::Key_Right:
      showNext();
      return;
    case Qt::Key_Escape:
      close();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void LandmarkPhotoViewer::close() {
  // A slot of closeRequested may delete the viewer, so no member may be used until this pointer
  // has been checked.
  QPointer<LandmarkPhotoViewer> self(this);
  emit closeRequested();
  // A host that took its route off already closed the viewer: a pop now would close the page below.
  if (!self) return;
  Route* route = Route::of(this);
  // Outside a route, or with another route on top, the signal is all that happens.
  if (!route || !route->isActive() || !route->isCurrent()) return;
  if (Navigator* navigator = Navigator::of(this)) navigator->maybePop();
}

LandmarkPhotoViewer::SourceOpening LandmarkPhotoViewer::openPhotoSource() {
  if (options_.photos.isEmpty()) return SourceOpening::ignored;
  // The check comes before the choice of opener, so all three ways get only URLs that passed it.
  // Text that fails it returns ignored and shows no toast.
  const std::optional<QUrl> url = openableSourceUrl(options_.photos[index_].sourceUrl);
  if (!url) return SourceOpening::ignored;
  bool opened = false;
  if (options_.opener) {
    opened = options_.opener(*url);
  } else if (options_.launcher) {
    opened = options_.launcher->openLink(*url);
  } else {
    opened = QDesktopServices::openUrl(*url);
  }
  if (opened) return SourceOpening::opened;
  if (isVisible()) showToast(this, QStringLiteral("无法打开链接"), ZotaToastKind::danger, std::chrono::seconds(4));
  return SourceOpening::failed;
}

}  // namespace zota

#include "moc_landmark_photo_viewer.cpp"
