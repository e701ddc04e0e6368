#include "app/ui/theme/motion_curves.h"

#include <QPointF>

namespace zota {
namespace {

QEasingCurve cubicCurve(QPointF first, QPointF second) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(first, second, QPointF(1.0, 1.0));
  return curve;
}

}  // namespace

QEasingCurve easeOutCubicCurve() { return cubicCurve(QPointF(0.215, 0.61), QPointF(0.355, 1.0)); }

QEasingCurve easeInCubicCurve() { return cubicCurve(QPointF(0.55, 0.055), QPointF(0.675, 0.19)); }

QEasingCurve easeInOutCubicCurve() { return cubicCurve(QPointF(0.645, 0.045), QPointF(0.355, 1.0)); }

}  // namespace zota
