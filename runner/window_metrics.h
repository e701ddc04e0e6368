// Logical to physical pixels for the runner's windows. A scale is DPI / 96; every product is the
// exact logical × DPI / 96 truncated towards zero, worked out in integers so that a product such as
// 720 × 110 / 96 = 825 cannot land just below a whole number in floating point.
#pragma once

#include <QPoint>
#include <QSize>

namespace zota::runner {

inline constexpr int baseDpi = 96;
inline constexpr QSize minimumLogicalSize(720, 600);

double scaleForDpi(int dpi);
int toPhysical(int logical, int dpi);
QPoint toPhysical(QPoint logical, int dpi);
QSize toPhysical(QSize logical, int dpi);
// The minimum tracking size at the DPI.
QSize minimumPhysicalSize(int dpi);

}  // namespace zota::runner
