/*
 * Paints a rounded, themed surface that can react to taps and fades between colours. Colours come
 * from picker functions over the theme tokens; retarget() evaluates them and either starts a
 * transition or jumps. shownFill and shownBorder give the colour for this moment, and paintEvent
 * uses those rather than the targets. Mouse and key handlers keep the hover and press state and
 * emit tapped, but only while the surface is tappable.
 */
#include "app/ui/kit/tap_surface.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zota {
namespace {

QColor mix(const QColor& from, const QColor& to, qreal t) {
  // An invalid colour stands for none and cannot be blended, so a border that appears or vanishes
  // takes the valid colour for the whole transition.
  if (!from.isValid()) return to;
  if (!to.isValid()) return from;
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                          from.blueF() + (to.blueF() - from.blueF()) * t,
                          from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

}  // namespace

TapSurface::TapSurface(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
  fill_ = [](const AppThemeTokens& tokens) { return tokens.surface; };
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // The pickers must be evaluated once before the first paint. Copying the targets afterwards
  // makes both ends of the blend equal.
  retarget();
  fromFill_ = toFill_;
  fromBorder_ = toBorder_;
}

void TapSurface::setFill(ColorPicker fill) {
  fill_ = std::move(fill);
  retarget();
}

void TapSurface::setBorder(ColorPicker border) {
  border_ = std::move(border);
  retarget();
}

void TapSurface::setRadius(qreal radius) {
  radius_ = radius;
  update();
}

void TapSurface::setBorderWidth(qreal width) {
  borderWidth_ = width;
  update();
}

void TapSurface::setTappable(bool tappable) {
  tappable_ = tappable;
  setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
  // Without this, a surface made untappable under the pointer would show its old hover or press
  // tint once it became tappable again.
  if (!tappable) hovered_ = pressed_ = false;
  update();
}

QColor TapSurface::shownFill() const {
  return animation_->state() == QAbstractAnimation::Running ? mix(fromFill_, toFill_, animation_->currentValue().toReal())
                                                            : toFill_;
}

QColor TapSurface::shownBorder() const {
  return animation_->state() == QAbstractAnimation::Running
             ? mix(fromBorder_, toBorder_, animation_->currentValue().toReal())
             : toBorder_;
}

void TapSurface::retarget() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QColor fill = fill_ ? fill_(tokens) : QColor(Qt::transparent);
  const QColor border = border_ ? border_(tokens) : QColor();
  // Events that leave both colours unchanged stop here, so they do not cut short a transition in
  // progress.
  if (fill == toFill_ && border == toBorder_) return;
  // While hidden, during a theme switch or with animations disabled, the new colours apply at
  // once.
  const bool animate =
      transition_ > 0 && isVisible() && !isThemeBeingApplied() && !appAccessibilityFeaturesOf(this).disableAnimations;
  // Must come before the targets change and the animation stops, as both feed shownFill.
  // Interrupted halfway from red 0 to red 1, the next transition starts at 0.5.
  fromFill_ = shownFill();
  fromBorder_ = shownBorder();
  toFill_ = fill;
  toBorder_ = border;
  animation_->stop();
  if (animate) {
    animation_->setDuration(transition_);
    animation_->start();
  }
  update();
}

QRectF TapSurface::surfaceRect() const { return QRectF(rect()); }

void TapSurface::paintDecoration(QPainter&) {}

void TapSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor border = shownBorder();
  // A stroke is centred on its path, so a 2 px border needs an inset of 1 px to keep its outer
  // edge on the surface rectangle.
  const qreal inset = border.isValid() ? borderWidth_ / 2 : 0;
  const QRectF outline = surfaceRect().adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  path.addRoundedRect(outline, radius_, radius_);
  painter.fillPath(path, shownFill());
  if (tappable_ && isEnabled() && (hovered_ || pressed_)) {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QColor tint = feedback_ ? feedback_(tokens) : tokens.textPrimary;
    // Pressed wins over hovered. The factor scales the colour's own alpha, so a feedback colour at
    // 0.5 gives 0.05 when pressed.
    tint.setAlphaF(tint.alphaF() * (pressed_ ? 0.10 : 0.05));
    painter.fillPath(path, tint);
  }
  // Overrides draw above the fill and tint but below the ring or border. They share this painter
  // without a save, so a changed clip or transform would carry over to what follows.
  paintDecoration(painter);
  // The focus ring replaces the border instead of being drawn on top of it.
  if (hasFocus() && tappable_) {
    QPen ring(appThemeTokensOf(this).primary, 2);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(surfaceRect().adjusted(1, 1, -1, -1), radius_, radius_);
  } else if (border.isValid()) {
    painter.setPen(QPen(border, borderWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
}

void TapSurface::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Tokens are looked up from this widget, so a new parent can change the colours just as a theme
  // change can.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::ParentChange || event->type() == QEvent::EnabledChange) {
    retarget();
  }
}

void TapSurface::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = tappable_;
  update();
}

void TapSurface::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = pressed_ = false;
  update();
}

void TapSurface::mousePressEvent(QMouseEvent* event) {
  // The base handler ignores the event, so presses on an untappable surface and other buttons
  // reach the parent.
  if (!tappable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  update();
}

void TapSurface::mouseReleaseEvent(QMouseEvent* event) {
  if (!tappable_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // A tap needs both a press and a release here; dragging out before letting go cancels it.
  const bool inside = rect().contains(event->position().toPoint());
  const bool wasPressed = pressed_;
  pressed_ = false;
  update();
  // Emitted after pressed_ is cleared, so a handler that queries or repaints the surface finds it
  // released.
  if (inside && wasPressed) emit tapped();
}

void TapSurface::keyPressEvent(QKeyEvent* event) {
  if (tappable_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    emit tapped();
    // Returning without the base call keeps the key event accepted, so it does not also act on a
    // parent.
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace zota

#include "moc_tap_surface.cpp"
