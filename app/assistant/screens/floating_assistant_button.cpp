/*
 * Paints a round button with a logo and a status badge, and turns left-button input into either a
 * click or a drag. State setters ignore unchanged values; the others store the value first,
 * because the badge, the ring animation and the accessible label are all computed from the stored
 * flags. The button does not move itself: it reports drag steps as signals and leaves the
 * positioning to the receiver. Two animations only trigger repaints, and painting reads their
 * current values.
 */
#include "app/assistant/screens/floating_assistant_button.h"

#include "app/assistant/screens/assistant_logo.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zota {
namespace {

constexpr qreal kLogoSize = 35.1;
const QColor kCompletionGreen(QRgb(0x31A66A));

// The end point is fixed at (1, 1), so a curve always settles on 1. A control point's y above 1
// makes the value overshoot on the way, as the incoming badge does with 1.275.
QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}
// A mouse is precise: a few pixels of movement already mean the user drags.
constexpr qreal kDragSlop = 4;
const QString kAssistantName = QStringLiteral("Kiwo");

}  // namespace

FloatingAssistantButton::FloatingAssistantButton(QWidget* parent)
    : QAbstractButton(parent), ring_(new QVariantAnimation(this)), badgeSwitch_(new QVariantAnimation(this)) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  ring_->setStartValue(0.0);
  ring_->setEndValue(360.0);
  ring_->setDuration(1200);
  // A loop count of -1 repeats until stop() is called, so updateReplyingAnimation has to end it.
  // One turn takes 1200 ms, which puts the ring at 90 degrees after 300 ms.
  ring_->setLoopCount(-1);
  connect(ring_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  badgeSwitch_->setStartValue(0.0);
  badgeSwitch_->setEndValue(1.0);
  badgeSwitch_->setDuration(180);
  connect(badgeSwitch_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(badgeSwitch_, &QVariantAnimation::finished, this, [this] {
    leavingBadge_.clear();
    update();
  });
  // Assigned directly instead of through switchBadge, so the first badge is there at once without
  // a transition.
  shownBadge_ = badgeKey();
  refreshAccessibility();
}

// Replying outranks a new reply: with both flags set the key stays on loading, and the completion
// badge appears only once replying ends.
QString FloatingAssistantButton::badgeKey() const {
  if (replying_) return QStringLiteral("assistant-overlay-loading-indicator");
  if (hasNewReply_) return QStringLiteral("assistant-overlay-completion-indicator");
  return QStringLiteral("assistant-overlay-idle-indicator");
}

QString FloatingAssistantButton::logoAssetKey() const { return assistantLogoAssetKey(appBrightnessOf(this)); }

void FloatingAssistantButton::setLogoAssetsFolder(const QString& folder) {
  logoAssetsFolder_ = folder;
  update();
}

// A stopped animation counts as complete, so painting shows the current badge at full size
// whatever value the animation last held.
qreal FloatingAssistantButton::badgeSwitchProgress() const {
  return badgeSwitch_->state() == QAbstractAnimation::Running ? badgeSwitch_->currentValue().toReal() : 1.0;
}

void FloatingAssistantButton::switchBadge() {
  const QString next = badgeKey();
  if (next == shownBadge_) return;
  leavingBadge_ = shownBadge_;
  shownBadge_ = next;
  // start() does nothing on a running animation, so a switch in mid-transition must stop it first
  // to begin again from 0. Stopping early does not emit finished, so the leavingBadge_ just set is
  // kept.
  badgeSwitch_->stop();
  if (appAccessibilityFeaturesOf(this).disableAnimations || !isVisible()) {
    leavingBadge_.clear();
    return;
  }
  badgeSwitch_->start();
}

FloatingAssistantButton::~FloatingAssistantButton() = default;

void FloatingAssistantButton::setReplying(bool replying) {
  if (replying == replying_) return;
  replying_ = replying;
  updateReplyingAnimation();
  switchBadge();
  refreshAccessibility();
  update();
}

void FloatingAssistantButton::setPanelOpen(bool open) {
  if (open == panelOpen_) return;
  panelOpen_ = open;
  refreshAccessibility();
  update();
}

void FloatingAssistantButton::setHasNewReply(bool hasNewReply) {
  if (hasNewReply == hasNewReply_) return;
  hasNewReply_ = hasNewReply;
  switchBadge();
  refreshAccessibility();
  update();
}

void FloatingAssistantButton::setEdgeHidden(bool edgeHidden) {
  if (edgeHidden == edgeHidden_) return;
  edgeHidden_ = edgeHidden;
  refreshAccessibility();
  update();
}

// Being hidden at the edge takes precedence over an open panel, and replying over a new reply. An
// open panel while replying gives "收起Kiwo AI 助手，正在回复" before translation.
QString FloatingAssistantButton::accessibilityLabel() const {
  // Composed in Chinese and translated whole: the translation rules know the composed forms, and English
  // needs its own word order and spacing.
  QString label = edgeHidden_ ? QStringLiteral("展开") : panelOpen_ ? QStringLiteral("收起") : QStringLiteral("打开");
  label += kAssistantName + QStringLiteral(" AI 助手");
  if (replying_) {
    label += QStringLiteral("，正在回复");
  } else if (hasNewReply_) {
    label += QStringLiteral("，有新回复");
  }
  return translateAppText(appTextOf(this), label);
}

QString FloatingAssistantButton::accessibilityHint() const {
  return translateAppText(appTextOf(this), QStringLiteral("可拖动调整位置"));
}

void FloatingAssistantButton::refreshAccessibility() {
  setAccessibleName(accessibilityLabel());
  setAccessibleDescription(accessibilityHint());
}

// Brings the ring in line with the current state and may be called at any time: it acts only when
// the wanted and actual states differ, so a running ring is never restarted from 0.
void FloatingAssistantButton::updateReplyingAnimation() {
  const bool turn = replying_ && isVisible() && !appAccessibilityFeaturesOf(this).disableAnimations;
  if (turn && ring_->state() != QAbstractAnimation::Running) {
    ring_->start();
  } else if (!turn && ring_->state() == QAbstractAnimation::Running) {
    ring_->stop();
  }
}

// Limits clicks to the circle inside the square widget. Squared distances avoid a root: a corner
// lies half the size away on both axes, giving twice the allowed square, and is rejected.
bool FloatingAssistantButton::hitButton(const QPoint& position) const {
  const QPointF centre = QRectF(rect()).center();
  const QPointF offset = QPointF(position) - centre;
  return offset.x() * offset.x() + offset.y() * offset.y() <= (kSize / 2.0) * (kSize / 2.0);
}

void FloatingAssistantButton::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of 1 leaves room for the focus ring, whose pen of width 2 reaches 1 beyond this
  // outline.
  const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);

  // A faint halo stands in for the drop shadow inside the button's own square.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, dark ? 90 : 36));
  painter.drawEllipse(body);

  // The solid surface: white or black whatever the accent, with a thin grey rim.
  QColor fill = dark ? QColor(Qt::black) : QColor(Qt::white);
  if (isDown())
    fill = dark ? QColor(QRgb(0x1C1C1C)) : QColor(QRgb(0xEDEDED));
  else if (hovered_)
    fill = dark ? QColor(QRgb(0x141414)) : QColor(QRgb(0xF7F7F7));
  const QRectF face = body.adjusted(1.5, 1.5, -1.5, -1.5);
  painter.setPen(QPen(dark ? QColor(QRgb(0x383838)) : QColor(QRgb(0xD9D9D9)), 1));
  painter.setBrush(fill);
  painter.drawEllipse(face);

  const QImage logo = assistantLogoImage(appBrightnessOf(this), kLogoSize, devicePixelRatioF(), logoAssetsFolder_);
  if (!logo.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image size is in device pixels, so it is divided by the ratio before centring: 70 pixels
    // at ratio 2 occupy 35 units.
    const QSizeF logical = QSizeF(logo.size()) / logo.devicePixelRatio();
    painter.drawImage(QPointF(face.center().x() - logical.width() / 2, face.center().y() - logical.height() / 2), logo);
  }

  // The badge: the new one grows in with a slight overshoot, the old one shrinks away.
  const QRectF badge(face.right() - 15, face.top() - 1, 16, 16);
  const qreal progress = badgeSwitchProgress();
  if (!leavingBadge_.isEmpty() && progress < 1) {
    const qreal out = cubicCurve(0.42, 0.0, 1.0, 1.0).valueForProgress(progress);
    paintBadge(painter, leavingBadge_, badge, 1 - out, 1 - out);
  }
  const qreal in = progress < 1 ? cubicCurve(0.175, 0.885, 0.32, 1.275).valueForProgress(progress) : 1.0;
  // The overshoot may push the scale above 1, but opacity must stay within 0 to 1, hence the
  // clamp.
  paintBadge(painter, shownBadge_, badge, in, qBound(0.0, in, 1.0));

  if (hasFocus()) {
    painter.setPen(QPen(tokens.textPrimary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(body);
  }
}

void FloatingAssistantButton::paintBadge(QPainter& painter, const QString& key, const QRectF& box, qreal scale,
                                         qreal opacity) {
  // Idle has no drawing of its own, so a switch to or from idle shows only the other badge
  // shrinking or growing.
  if (key == QStringLiteral("assistant-overlay-idle-indicator") || scale <= 0) return;
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  const QColor surface = dark ? QColor(Qt::black) : QColor(Qt::white);
  painter.save();
  painter.setOpacity(opacity);
  // With the origin at the badge's centre, scaling grows it in place instead of from its top left
  // corner.
  painter.translate(box.center());
  painter.scale(scale, scale);
  const QRectF square(-box.width() / 2, -box.height() / 2, box.width(), box.height());
  if (key == QStringLiteral("assistant-overlay-completion-indicator")) {
    painter.setPen(QPen(surface, 2));
    painter.setBrush(kCompletionGreen);
    painter.drawEllipse(square.adjusted(2, 2, -2, -2));
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawEllipse(square);
    QPen pen(dark ? QColor(Qt::white) : QColor(Qt::black), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // With the ring stopped, for example when animations are disabled, the arc rests at a fixed 90
    // degrees.
    const qreal angle = ring_->state() == QAbstractAnimation::Running ? ring_->currentValue().toReal() : 90.0;
    // drawArc counts sixteenths of a degree, anticlockwise from three o'clock, so the negated
    // start turns the arc clockwise. An angle of 90 gives a start of -1440 and a span of 4320,
    // three quarters of the circle.
    painter.drawArc(square.adjusted(3, 3, -3, -3), int(-angle * 16), 270 * 16);
  }
  painter.restore();
}

void FloatingAssistantButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  dragging_ = false;
  // Global coordinates are used because local ones would shift whenever the button is moved under
  // the pointer during the drag.
  pressGlobal_ = event->globalPosition();
  lastGlobal_ = pressGlobal_;
  QAbstractButton::mousePressEvent(event);
}

void FloatingAssistantButton::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) {
    QAbstractButton::mouseMoveEvent(event);
    return;
  }
  const QPointF global = event->globalPosition();
  if (!dragging_) {
    const QPointF moved = global - pressGlobal_;
    // The two axis distances are added: a move of (2, 1) totals 3 and can still become a click,
    // while (2, 2) reaches 4 and starts a drag. lastGlobal_ is left alone until then, so the first
    // dragMoved includes the distance already covered.
    if (std::abs(moved.x()) + std::abs(moved.y()) < kDragSlop) return;
    dragging_ = true;
    // Ends the pressed look and keeps the base class from treating the gesture as a click.
    setDown(false);
    emit dragStarted();
  }
  const QPointF delta = global - lastGlobal_;
  lastGlobal_ = global;
  emit dragMoved(delta);
  event->accept();
}

void FloatingAssistantButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // The flags are cleared before dragEnded goes out, so a receiver that hides the button does not
  // also set off dragCancelled. A finished drag skips the base handler and therefore emits no
  // click.
  const bool wasDragging = dragging_;
  pressed_ = false;
  dragging_ = false;
  if (wasDragging) {
    event->accept();
    emit dragEnded();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void FloatingAssistantButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  updateReplyingAnimation();
  // Hiding in mid-drag closes the gesture with dragCancelled; with pressed_ cleared, later moves
  // cannot resume it.
  if (dragging_) {
    dragging_ = false;
    pressed_ = false;
    emit dragCancelled();
  }
  pressed_ = false;
}

void FloatingAssistantButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // Restarts the ring if replying began, or was still going on, while the button was hidden.
  updateReplyingAnimation();
}

void FloatingAssistantButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // The accessible texts are stored already translated, so they have to be composed again for the
  // new language.
  if (event->type() == QEvent::LanguageChange) refreshAccessibility();
  if (event->type() == QEvent::StyleChange) {
    updateReplyingAnimation();
    update();
  }
}

void FloatingAssistantButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void FloatingAssistantButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace zota

#include "moc_floating_assistant_button.cpp"
