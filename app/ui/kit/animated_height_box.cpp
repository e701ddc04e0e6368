#include "app/ui/kit/animated_height_box.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/motion_curves.h"

#include <QEvent>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace zota {

AnimatedHeightBox::AnimatedHeightBox(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), animation_(new QVariantAnimation(this)) {
  content_->setParent(this);
  content_->installEventFilter(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  animation_->setDuration(kDurationMs);
  animation_->setEasingCurve(easeOutCubicCurve());
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    setFixedHeight(value.toInt());
  });
  setFixedHeight(targetHeight());
  placeContent();
}

int AnimatedHeightBox::targetHeight() const {
  const int width = this->width() > 0 ? this->width() : content_->sizeHint().width();
  return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

bool AnimatedHeightBox::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

QSize AnimatedHeightBox::sizeHint() const { return {content_->sizeHint().width(), height()}; }

QSize AnimatedHeightBox::minimumSizeHint() const { return {content_->minimumSizeHint().width(), height()}; }

bool AnimatedHeightBox::eventFilter(QObject* watched, QEvent* event) {
  // A row of the content shown or hidden (or any other change of its layout) asks for a new layout.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) followContent();
  return QWidget::eventFilter(watched, event);
}

void AnimatedHeightBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width can change the content's height: that one follows at once.
  if (event->size().width() != event->oldSize().width() && !isAnimating()) setFixedHeight(targetHeight());
  placeContent();
}

void AnimatedHeightBox::followContent() {
  const int target = targetHeight();
  placeContent();
  const int heading = isAnimating() ? animation_->endValue().toInt() : height();
  if (target == heading) return;
  animation_->stop();
  if (appAccessibilityFeaturesOf(this).disableAnimations || !isVisible()) {
    setFixedHeight(target);
    return;
  }
  animation_->setStartValue(height());
  animation_->setEndValue(target);
  animation_->start();
}

// The content keeps its own full height at the top; whatever the box is shorter by is clipped.
void AnimatedHeightBox::placeContent() {
  const QRect wanted(0, 0, width(), std::max(1, targetHeight()));
  if (content_->geometry() != wanted) content_->setGeometry(wanted);
}

}  // namespace zota

#include "moc_animated_height_box.cpp"
