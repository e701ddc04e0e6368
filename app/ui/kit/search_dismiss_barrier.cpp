/*
 * Dims and lowers a child widget while a search is open, and turns a press on it into
 * dismissRequested. setActive drives two animations, one for opacity and one for the shift, and
 * creates or removes the tap target. place() is the one spot that sets geometry, from the current
 * size and shiftFraction_, so animation steps and resizes agree. A press changes no state here:
 * the owner has to answer the signal with setActive(false).
 */
#include "app/ui/kit/search_dismiss_barrier.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/motion_curves.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QVariantAnimation>

namespace zota {
namespace {

class TapTarget : public QWidget {
 public:
  TapTarget(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("soft-search-dismiss-barrier"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

SearchDismissBarrier::SearchDismissBarrier(QWidget* child, QWidget* parent)
    : QWidget(parent),
      child_(child),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QVariantAnimation(this)),
      shift_(new QVariantAnimation(this)) {
  child->setParent(this);
  // Starts at the unfaded value because the first fade begins from whatever opacity the effect
  // holds.
  opacity_->setOpacity(1.0);
  // The effect is set only while faded: an opacity effect renders the child offscreen.
  fade_->setDuration(180);
  shift_->setDuration(220);
  shift_->setEasingCurve(easeOutCubicCurve());
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    opacity_->setOpacity(value.toReal());
  });
  connect(fade_, &QVariantAnimation::finished, this, [this] {
    // The fade to 0.34 ends here as well, and then the effect must stay on the child.
    if (active_) return;
    // Unfaded, the child paints directly again (this deletes the effect).
    child_->setGraphicsEffect(nullptr);
    opacity_ = nullptr;
  });
  connect(shift_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shiftFraction_ = value.toReal();
    place();
  });
  child->show();
}

void SearchDismissBarrier::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  // A completed return to full opacity has deleted the effect. The new one starts at the opacity
  // now on screen, so the fade does not jump.
  if (!opacity_) {
    opacity_ = new QGraphicsOpacityEffect(child_);
    opacity_->setOpacity(active ? 1.0 : 0.34);
  }
  if (!child_->graphicsEffect()) child_->setGraphicsEffect(opacity_);
  const bool instant = appAccessibilityFeaturesOf(this).disableAnimations;
  const qreal fadeTo = active ? 0.34 : 1.0;
  const qreal shiftTo = active ? 0.018 : 0.0;
  // stop() does not emit finished, so an interrupted fade skips the cleanup above. Current values
  // survive it: reversed at opacity 0.6, the next fade runs from 0.6.
  fade_->stop();
  shift_->stop();
  if (instant) {
    opacity_->setOpacity(fadeTo);
    shiftFraction_ = shiftTo;
    if (!active) {
      child_->setGraphicsEffect(nullptr);
      opacity_ = nullptr;
    }
  } else {
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(fadeTo);
    fade_->start();
    shift_->setStartValue(shiftFraction_);
    shift_->setEndValue(shiftTo);
    shift_->start();
  }
  if (active) {
    target_ = new TapTarget(this, [this] { emit dismissRequested(); });
    target_->show();
    target_->raise();
  } else if (target_) {
    // The press that leads here may still be running inside the target, so it is deleted later but
    // hidden at once.
    target_->deleteLater();
    target_->hide();
    target_ = nullptr;
  }
  place();
}

qreal SearchDismissBarrier::childOpacity() const { return opacity_ ? opacity_->opacity() : 1.0; }

int SearchDismissBarrier::childShift() const { return child_->y(); }

void SearchDismissBarrier::place() {
  // The child keeps its full size and only moves: at a height of 500 and a fraction of 0.018 it
  // sits at y = 9.
  child_->setGeometry(0, qRound(height() * shiftFraction_), width(), height());
  if (target_) target_->setGeometry(rect());
}

void SearchDismissBarrier::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

}  // namespace zota

#include "moc_search_dismiss_barrier.cpp"
