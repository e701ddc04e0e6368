/*
 * Draws a switch from one number, position_, which runs from 0 (off) to 1 (on) and sets the
 * thumb's place and the track's colours. The base button owns the checked state; its two hooks
 * call follow(), which brings position_ to that state at once or through the slide animation. Each
 * animation step stores the new position and asks for a repaint.
 */
#include "app/ui/kit/zota_switch.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zota {

namespace {
constexpr int kWidth = 46;
constexpr int kHeight = 28;
constexpr int kTrackHeight = 26;
constexpr int kThumbInset = 3;
constexpr int kSlideMilliseconds = 140;
}  // namespace

ZotaSwitch::ZotaSwitch(bool checked, QWidget* parent) : QAbstractButton(parent), slide_(new QVariantAnimation(this)) {
  setCheckable(true);
  // Needs setCheckable first, as a button that is not checkable ignores it. It can already reach
  // follow() through checkStateSet(), so slide_ is created in the initializer list.
  setChecked(checked);
  position_ = checked ? 1.0 : 0.0;
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  slide_->setDuration(kSlideMilliseconds);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    position_ = value.toReal();
    update();
  });
}

QSize ZotaSwitch::sizeHint() const { return QSize(kWidth, kHeight); }

// Reached when code calls setChecked(): the thumb jumps. During a click Qt holds this hook back,
// so position_ still has the old value when nextCheckState() starts the slide.
void ZotaSwitch::checkStateSet() {
  QAbstractButton::checkStateSet();
  follow(false);
}

void ZotaSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  follow(true);
}

void ZotaSwitch::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::EnabledChange) update();
}

void ZotaSwitch::follow(bool animated) {
  const qreal target = isChecked() ? 1.0 : 0.0;
  // Stopped first, so a running slide cannot overwrite the position set below.
  slide_->stop();
  if (!animated || appAccessibilityFeaturesOf(this).disableAnimations || !isVisible()) {
    position_ = target;
    update();
    return;
  }
  // Starts from where the thumb stands: a click that reverses a slide at 0.3 goes on from 0.3
  // without a jump.
  slide_->setStartValue(position_);
  slide_->setEndValue(target);
  slide_->start();
}

void ZotaSwitch::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);

  const QRectF track(0.5, (height() - kTrackHeight) / 2.0, kWidth - 1.0, kTrackHeight);
  const qreal radius = track.height() / 2;
  const bool lightPrimary = tokens.primary.lightnessF() > 0.6;
  // The off track blends into the on colour as the thumb moves.
  QColor off = tokens.surfaceMuted;
  // Each channel is mixed in proportion to the position, and the border's alpha falls by the same
  // share: at 0.25 three quarters of it are left.
  QColor fill = QColor::fromRgbF(off.redF() + (tokens.primary.redF() - off.redF()) * position_,
                                 off.greenF() + (tokens.primary.greenF() - off.greenF()) * position_,
                                 off.blueF() + (tokens.primary.blueF() - off.blueF()) * position_);
  painter.setBrush(fill);
  QColor line = tokens.border;
  line.setAlphaF(line.alphaF() * (1.0 - position_));
  painter.setPen(QPen(line, 1));
  painter.drawRoundedRect(track, radius, radius);

  const qreal thumb = kTrackHeight - 2 * kThumbInset;
  // The thumb is 26 - 6 = 20 wide and the track 45, which leaves 45 - 6 - 20 = 19 of travel: left
  // runs from 3.5 when off to 22.5 when on.
  const qreal left = track.left() + kThumbInset + (track.width() - 2 * kThumbInset - thumb) * position_;
  const QRectF knob(left, track.top() + kThumbInset, thumb, thumb);
  QColor knobColor = position_ > 0.5 && lightPrimary ? tokens.background : QColor(Qt::white);
  painter.setPen(QPen(QColor(0, 0, 0, position_ > 0.5 ? 0 : 40), 0.8));
  painter.setBrush(knobColor);
  painter.drawEllipse(knob);

  if (hasFocus()) {
    // Undoes the disabled opacity, so the focus ring is drawn at full strength.
    painter.setOpacity(1);
    painter.setPen(QPen(tokens.primary, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
  }
}

}  // namespace zota

#include "moc_zota_switch.cpp"
