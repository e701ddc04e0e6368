// The soft barrier behind an open search field.
//
// While active, the child is faded to 34 % (180 ms) and shifted down by 1.8 % of its height (220 ms,
// an ease-out cubic), and a full-size invisible tap target "soft-search-dismiss-barrier" lies over it:
// it takes every pointer event the child would get and calls dismissRequested on a press. Both
// animations take no time when animations are disabled. Inactive, the child is shown as it is.
#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zota {

class SearchDismissBarrier : public QWidget {
  Q_OBJECT

 public:
  explicit SearchDismissBarrier(QWidget* child, QWidget* parent = nullptr);

  bool isActive() const { return active_; }
  void setActive(bool active);
  QWidget* child() const { return child_; }
  // The tap target, present only while active.
  QWidget* tapTarget() const { return target_; }
  qreal childOpacity() const;
  int childShift() const;

 signals:
  void dismissRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QWidget* child_;
  QWidget* target_ = nullptr;
  QPointer<QGraphicsOpacityEffect> opacity_;
  QVariantAnimation* fade_;
  QVariantAnimation* shift_;
  bool active_ = false;
  qreal shiftFraction_ = 0;
};

}  // namespace zota
