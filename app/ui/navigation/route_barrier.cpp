#include "app/ui/navigation/route_barrier.h"

#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/route.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zota {
namespace {

// A sheet dragged down by more than this share of its height closes.
constexpr double kSheetCloseShare = 0.3;

bool isInside(const QWidget* widget, const QWidget* ancestor) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w == ancestor) return true;
  }
  return false;
}

bool takesTabFocus(const QWidget* widget) {
  return widget->isVisibleTo(widget->window()) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// The dimming of a nested barrier over the outer navigator's area, with a hole where the barrier itself
// lies (it dims that part and holds the content). It shows and hides with the barrier, which is hidden
// with its tab.
class OuterScrim : public QWidget {
 public:
  OuterScrim(RouteBarrier* barrier, Navigator* outer) : QWidget(outer), barrier_(barrier) {
    setObjectName(QStringLiteral("zota-route-outer-scrim"));
    setAttribute(Qt::WA_NoSystemBackground);
    barrier->installEventFilter(this);
    outer->overlay()->insert(this, [this](const QRect& area, QWidget*) {
      updateHole(area);
      return area;
    });
    setVisible(barrier->isVisible());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!barrier_ || !barrier_->route() || !covers_) return;
    QPainter painter(this);
    painter.fillRect(rect(), barrier_->route()->barrierColor());
  }
  void mousePressEvent(QMouseEvent* event) override { pressed_ = event->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && barrier_)
      barrier_->dismissByBarrierTap();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == barrier_) {
      switch (event->type()) {
        case QEvent::Show:
          updateHole(rect());
          show();
          break;
        case QEvent::Hide:
          hide();
          break;
        case QEvent::Resize:
        case QEvent::Move:
          updateHole(rect());
          break;
        default:
          break;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void updateHole(const QRect& area) {
    if (!barrier_ || !parentWidget()) return;
    const QRect hole(barrier_->mapTo(parentWidget(), QPoint(0, 0)) - area.topLeft(), barrier_->size());
    const QRegion dimmed = QRegion(QRect(QPoint(0, 0), area.size())).subtracted(hole);
    // The stack over the whole area leaves nothing to dim; an empty mask would unmask the whole scrim,
    // over the pop-up too.
    covers_ = !dimmed.isEmpty();
    setAttribute(Qt::WA_TransparentForMouseEvents, !covers_);
    if (covers_) setMask(dimmed);
    update();
  }

  QPointer<RouteBarrier> barrier_;
  bool pressed_ = false;
  bool covers_ = true;
};

// Drops the press, double click and release of a click that follows the closing click at its place within
// the double-click time, then goes (at the first other press, or after that release).
class ClosingClickGuard : public QObject {
 public:
  ClosingClickGuard(QWindow* window, QPointF position, quint64 time) : QObject(window), position_(position), time_(time) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (done_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        if (holding_) return true;
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const QStyleHints* hints = QGuiApplication::styleHints();
        const qint64 since = qint64(mouse->timestamp()) - qint64(time_);
        holding_ = since >= 0 && since < hints->mouseDoubleClickInterval() &&
                   (mouse->position() - position_).manhattanLength() <= hints->mouseDoubleClickDistance();
        if (!holding_) finish(watched);
        return holding_;
      }
      case QEvent::MouseButtonRelease:
        if (!holding_) return false;
        finish(watched);
        return true;
      default:
        return false;
    }
  }

 private:
  void finish(QObject* watched) {
    done_ = true;
    watched->removeEventFilter(this);
    deleteLater();
  }

  QPointF position_;
  quint64 time_;
  bool holding_ = false;
  bool done_ = false;
};

}  // namespace

RouteBarrier::RouteBarrier(Route* route, QWidget* parent) : QWidget(parent), route_(route), content_(route->content()) {
  setObjectName(QStringLiteral("zota-route-barrier"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::ClickFocus);
  if (content_) {
    content_->setParent(this);
    content_->installEventFilter(this);
    content_->show();
  }
}

RouteBarrier::~RouteBarrier() { delete outerScrim_.data(); }

void RouteBarrier::extendScrimOver(Navigator* outer) {
  if (!outer || outer == parentWidget() || outerScrim_) return;
  outerScrim_ = new OuterScrim(this, outer);
}

void RouteBarrier::dismissByBarrierTap() {
  if (!route_ || !route_->isBarrierDismissible()) return;
  if (route_->isPopAllowed()) {
    route_->close();
  } else {
    emit route_->popRefused();
  }
}

void RouteBarrier::holdBackTheClosingClick() {
  if (watchedWindow_ && lastRelease_) new ClosingClickGuard(watchedWindow_, lastRelease_->first, lastRelease_->second);
}

void RouteBarrier::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QWindow* shownIn = window()->windowHandle();
  if (!shownIn || shownIn == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = shownIn;
  shownIn->installEventFilter(this);
}

void RouteBarrier::placeContent() {
  if (!content_ || !route_) return;
  QRect geometry = route_->placeContent(rect());
  geometry.translate(0, dragOffset_);
  content_->setGeometry(geometry);
}

void RouteBarrier::takeFocus() {
  // The first control of the content that takes Tab focus, else the barrier itself.
  if (content_) {
    QWidget* candidate = content_;
    for (int guard = 0; guard < 10000; ++guard) {
      if (candidate != content_ && !isInside(candidate, content_)) break;
      if (takesTabFocus(candidate)) {
        candidate->setFocus(Qt::PopupFocusReason);
        return;
      }
      candidate = candidate->nextInFocusChain();
      if (candidate == content_) break;
    }
  }
  setFocus(Qt::PopupFocusReason);
}

void RouteBarrier::paintEvent(QPaintEvent*) {
  if (!route_) return;
  QPainter painter(this);
  painter.fillRect(rect(), route_->barrierColor());
}

void RouteBarrier::resizeEvent(QResizeEvent*) { placeContent(); }

void RouteBarrier::mousePressEvent(QMouseEvent* event) {
  if (!route_ || event->button() != Qt::LeftButton) return;
  const QPoint position = event->position().toPoint();
  if (content_ && content_->geometry().contains(position)) {
    // A press on the content's own surface (not taken by a control): the start of a sheet drag.
    if (route_->kind() == RouteKind::bottomSheet && route_->isDragToCloseEnabled()) {
      dragging_ = true;
      dragStartY_ = position.y();
    }
    return;
  }
  pressedOnBarrier_ = true;
}

void RouteBarrier::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragOffset_ = std::max(0, event->position().toPoint().y() - dragStartY_);
  placeContent();
}

void RouteBarrier::mouseReleaseEvent(QMouseEvent* event) {
  QPointer<RouteBarrier> self(this);
  if (dragging_) {
    dragging_ = false;
    const int height = content_ ? content_->height() : 0;
    const bool closes = route_ && route_->isPopAllowed() && dragOffset_ > height * kSheetCloseShare;
    const bool refused = route_ && !route_->isPopAllowed() && dragOffset_ > height * kSheetCloseShare;
    dragOffset_ = 0;
    if (closes) {
      route_->close();
    } else {
      placeContent();
      if (refused) emit route_->popRefused();
    }
    return;
  }
  const bool wasOnBarrier = pressedOnBarrier_;
  pressedOnBarrier_ = false;
  if (!wasOnBarrier || !route_) return;
  if (content_ && content_->geometry().contains(event->position().toPoint())) return;
  dismissByBarrierTap();
}

void RouteBarrier::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && route_ && route_->isCurrent()) {
    if (route_->isPopAllowed()) {
      route_->close();
    } else {
      emit route_->popRefused();
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool RouteBarrier::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab cycle within the pop-up.
  QWidget* start = QApplication::focusWidget();
  if (!start || !isInside(start, this)) start = this;
  QWidget* candidate = start;
  for (int guard = 0; guard < 10000; ++guard) {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (candidate == start) break;
    if (candidate != this && isInside(candidate, this) && takesTabFocus(candidate)) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return true;
}

bool RouteBarrier::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) placeContent();
  if (watched == watchedWindow_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    lastRelease_ = std::pair(mouse->position(), quint64(mouse->timestamp()));
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zota

#include "moc_route_barrier.cpp"
