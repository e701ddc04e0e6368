#include "app/ui/kit/loading_bar.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/loading_indicator_suppression.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zota {

LoadingBar::LoadingBar(QWidget* parent, int height) : QWidget(parent), height_(height), animation_(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(height);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // One sweep of the segment across the width every 1.6 s.
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(1600);
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  follow();
}

void LoadingBar::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  follow();
}

void LoadingBar::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void LoadingBar::setBarHeight(int height) {
  height_ = height;
  setFixedHeight(height);
}

bool LoadingBar::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

QSize LoadingBar::sizeHint() const { return {120, height_}; }

QPair<qreal, qreal> LoadingBar::barExtent() const {
  if (!shown_) return {0, 0};
  if (appAccessibilityFeaturesOf(this).disableAnimations) return {0, 0.35};
  // A 35 % segment that enters on the left and leaves on the right.
  const qreal t = animation_->currentValue().toReal();
  const qreal start = -0.35 + 1.35 * t;
  return {std::max<qreal>(0, start), std::min<qreal>(1, start + 0.35)};
}

void LoadingBar::follow() {
  const bool shown = loading_ && !loadingIndicatorsSuppressed(this);
  shown_ = shown;
  setAccessibleName(shown ? translateAppText(this, QStringLiteral("正在加载")) : QString());
  const bool animate = shown && isVisible() && !appAccessibilityFeaturesOf(this).disableAnimations;
  if (animate && !isAnimating()) animation_->start();
  if (!animate && isAnimating()) animation_->stop();
  update();
}

bool LoadingBar::event(QEvent* event) {
  if (event->type() == loadingSuppressionChangeEvent() || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::LanguageChange) {
    follow();
  }
  return QWidget::event(event);
}

void LoadingBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
}

void LoadingBar::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  follow();
}

void LoadingBar::paintEvent(QPaintEvent*) {
  if (!shown_) return;
  const auto [start, end] = barExtent();
  if (end <= start) return;
  QPainter painter(this);
  const QColor color = color_.value_or(appThemeTokensOf(this).primary);
  painter.fillRect(QRectF(start * width(), 0, (end - start) * width(), height()), color);
}

}  // namespace zota

#include "moc_loading_bar.cpp"
