#include "app/assistant/screens/floating_assistant_button.h"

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

constexpr char32_t kSparkles = 0xE412;  // sparkles
// A mouse is precise: a few pixels of movement already mean the user drags.
constexpr qreal kDragSlop = 4;
const QString kAssistantName = QStringLiteral("Kiwo");

}  // namespace

FloatingAssistantButton::FloatingAssistantButton(QWidget* parent)
    : QAbstractButton(parent), ring_(new QVariantAnimation(this)) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  ring_->setStartValue(0.0);
  ring_->setEndValue(360.0);
  ring_->setDuration(1200);
  ring_->setLoopCount(-1);
  connect(ring_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  refreshAccessibility();
}

FloatingAssistantButton::~FloatingAssistantButton() = default;

void FloatingAssistantButton::setReplying(bool replying) {
  if (replying == replying_) return;
  replying_ = replying;
  updateReplyingAnimation();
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
  refreshAccessibility();
  update();
}

void FloatingAssistantButton::setEdgeHidden(bool edgeHidden) {
  if (edgeHidden == edgeHidden_) return;
  edgeHidden_ = edgeHidden;
  refreshAccessibility();
  update();
}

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

void FloatingAssistantButton::updateReplyingAnimation() {
  const bool turn = replying_ && isVisible() && !appAccessibilityFeaturesOf(this).disableAnimations;
  if (turn && ring_->state() != QAbstractAnimation::Running) {
    ring_->start();
  } else if (!turn && ring_->state() == QAbstractAnimation::Running) {
    ring_->stop();
  }
}

bool FloatingAssistantButton::hitButton(const QPoint& position) const {
  const QPointF centre = QRectF(rect()).center();
  const QPointF offset = QPointF(position) - centre;
  return offset.x() * offset.x() + offset.y() * offset.y() <= (kSize / 2.0) * (kSize / 2.0);
}

void FloatingAssistantButton::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);

  // A faint halo stands in for an elevation shadow inside the button's own square.
  painter.setPen(Qt::NoPen);
  QColor halo = QColor(0, 0, 0, appBrightnessOf(this) == AppBrightness::dark ? 90 : 40);
  painter.setBrush(halo);
  painter.drawEllipse(body);

  QColor fill = tokens.primary;
  if (isDown()) {
    fill = fill.darker(115);
  } else if (hovered_) {
    fill = fill.lighter(108);
  }
  const QRectF face = body.adjusted(2, 2, -2, -2);
  painter.setBrush(fill);
  painter.drawEllipse(face);

  // White on a deep primary (light theme), the page colour on a pale one (dark theme).
  const QColor glyphColor = fill.lightnessF() < 0.6 ? QColor(Qt::white) : tokens.background;
  const qreal glyph = 24;
  const QRectF glyphSquare(face.center().x() - glyph / 2, face.center().y() - glyph / 2, glyph, glyph);
  paintLucideIcon(painter, glyphSquare, panelOpen_ ? lucide::close : kSparkles, glyphColor, LucideWeight::w500);

  if (replying_) {
    QColor ringColor = glyphColor;
    ringColor.setAlpha(220);
    QPen pen(ringColor, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal angle = ring_->state() == QAbstractAnimation::Running ? ring_->currentValue().toReal() : 90.0;
    const QRectF arc = face.adjusted(4, 4, -4, -4);
    painter.drawArc(arc, int(-angle * 16), 100 * 16);
  }

  if (hasNewReply_ && !replying_) {
    const QRectF dot(face.right() - 13, face.top() + 1, 12, 12);
    painter.setPen(QPen(tokens.surface, 2));
    painter.setBrush(tokens.dangerForeground);
    painter.drawEllipse(dot);
  }

  if (hasFocus()) {
    painter.setPen(QPen(tokens.textPrimary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(body);
  }
}

void FloatingAssistantButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  dragging_ = false;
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
    if (std::abs(moved.x()) + std::abs(moved.y()) < kDragSlop) return;
    dragging_ = true;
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
  if (dragging_) {
    dragging_ = false;
    pressed_ = false;
    emit dragCancelled();
  }
  pressed_ = false;
}

void FloatingAssistantButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateReplyingAnimation();
}

void FloatingAssistantButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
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
