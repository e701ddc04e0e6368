// The easing curves the controls move with, each defined once (cubic Béziers from (0, 0) to (1, 1)).
#pragma once

#include <QEasingCurve>

namespace zota {

// Fast start, gentle stop (0.215, 0.61, 0.355, 1): entries, slides and moves into place.
QEasingCurve easeOutCubicCurve();
// Gentle start, fast stop (0.55, 0.055, 0.675, 0.19): exits.
QEasingCurve easeInCubicCurve();
// Gentle at both ends (0.645, 0.045, 0.355, 1): a control that grows and shrinks in place.
QEasingCurve easeInOutCubicCurve();

}  // namespace zota
