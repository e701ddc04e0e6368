/*
 * Draws wrapped text with a moving highlight and decides when that highlight may move. Setters,
 * lifecycle signals and widget events all end in updateLoopingAnimation, which works out the whole
 * condition afresh and starts, resumes or pauses the one animation. paintEvent then reads
 * animating_ to choose between the gradient and the plain base colour. The lifecycle source comes
 * from setLifecycleSource or, without one, from the surrounding scope.
 */
#include "app/ui/kit/shimmer_text.h"

#include "app/base/app_lifecycle.h"
#include "app/ui/state/screen_ticker_activity.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_accessibility_features.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

namespace zota {

ShimmerText::ShimmerText(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
  // Owned as a child; it reports route, tab and visibility changes.
  new ScreenTickerWatch(this, [this] { updateLoopingAnimation(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(2000);
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(&AppAccessibilityNotifier::instance(), &AppAccessibilityNotifier::changed, this,
          &ShimmerText::updateLoopingAnimation);
  // Comes last because it ends in updateLoopingAnimation, which needs the animation set up.
  followScopeLifecycle();
}

void ShimmerText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void ShimmerText::setActive(bool active) {
  active_ = active;
  updateLoopingAnimation();
}

void ShimmerText::setStill(bool still) {
  still_ = still;
  updateLoopingAnimation();
}

void ShimmerText::setColors(const QColor& base, const QColor& highlight) {
  base_ = base;
  highlight_ = highlight;
  update();
}

void ShimmerText::setLifecycleSource(AppLifecycleSource* source) {
  // Null gives the choice back to the scope, while a set source keeps later show and parent
  // changes from replacing it.
  lifecycleSet_ = source != nullptr;
  if (lifecycleSet_) followLifecycle(source);
  else followScopeLifecycle();
}

void ShimmerText::followScopeLifecycle() {
  if (lifecycleSet_) updateLoopingAnimation();
  else followLifecycle(serviceScopeOf<AppLifecycleSource>(this));
}

void ShimmerText::followLifecycle(AppLifecycleSource* source) {
  // An unchanged source keeps its connection. Null does not take this shortcut, so losing a
  // source, even a destroyed one that lifecycle_ has already dropped, sets resumed_ back to true.
  if (source && source == lifecycle_) {
    updateLoopingAnimation();
    return;
  }
  disconnect(lifecycleConnection_);
  lifecycleConnection_ = {};
  lifecycle_ = source;
  resumed_ = !source || source->state() == AppLifecycleState::resumed;
  if (source) {
    lifecycleConnection_ = connect(source, &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
      resumed_ = state == AppLifecycleState::resumed;
      updateLoopingAnimation();
    });
  }
  updateLoopingAnimation();
}

qreal ShimmerText::animationValue() const { return animation_->currentValue().toReal(); }

void ShimmerText::updateLoopingAnimation() {
  const bool animate = active_ && !still_ && resumed_ && !appAccessibilityFeaturesOf(this).disableAnimations &&
                       isVisible() && isScreenTickerActive(this);
  animating_ = animate;
  // Pausing keeps the current value and resume() goes on from it, whereas start() begins at 0 and
  // is left for the first run. A running animation matches neither branch, so repeated calls do
  // not disturb it.
  if (animate && animation_->state() == QAbstractAnimation::Paused) animation_->resume();
  else if (animate && animation_->state() == QAbstractAnimation::Stopped) animation_->start();
  if (!animate && animation_->state() == QAbstractAnimation::Running) animation_->pause();
  update();
}

int ShimmerText::heightForWidth(int width) const {
  // The huge height leaves the wrapped text unclipped, and qMax guards against a zero or negative
  // width.
  return fontMetrics().boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, text_).height();
}

QSize ShimmerText::sizeHint() const {
  // Short text asks for its own width plus 2 px of slack; longer text is capped at 480 px and
  // wraps.
  const int width = qMin(fontMetrics().horizontalAdvance(text_) + 2, 480);
  return {width, heightForWidth(width)};
}

QSize ShimmerText::minimumSizeHint() const { return {20, fontMetrics().height()}; }

void ShimmerText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  if (animating_) {
    const qreal t = animationValue();
    // Maps -1..1 to 0..width. At width 200 the band spans -200..0 at t = 0, 0..200 at t = 1/3 and
    // 200..400 at t = 2/3, so the last third of each loop shows only the base colour.
    const auto edge = [this](qreal x) { return (x + 1) / 2 * width(); };
    QLinearGradient gradient(QPointF(edge(6 * t - 3), 0), QPointF(edge(6 * t - 1), 0));
    gradient.setColorAt(0, base_);
    gradient.setColorAt(0.5, highlight_);
    gradient.setColorAt(1, base_);
    gradient.setSpread(QGradient::PadSpread);
    painter.setPen(QPen(QBrush(gradient), 1));
  } else {
    painter.setPen(base_);
  }
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
}

void ShimmerText::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followScopeLifecycle();
}

void ShimmerText::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateLoopingAnimation();
}

void ShimmerText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    updateGeometry();
    updateLoopingAnimation();
  } else if (event->type() == QEvent::ParentChange) {
    // A new parent can mean another service scope, so the source is looked up again.
    followScopeLifecycle();
  }
}

}  // namespace zota

#include "moc_shimmer_text.cpp"
