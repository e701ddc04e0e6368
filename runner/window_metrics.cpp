#include "runner/window_metrics.h"

#include <cstdint>

namespace zota::runner {

double scaleForDpi(int dpi) { return static_cast<double>(dpi) / baseDpi; }

int toPhysical(int logical, int dpi) {
  // C++ integer division truncates towards zero, also for negative coordinates.
  return static_cast<int>(static_cast<std::int64_t>(logical) * dpi / baseDpi);
}

QPoint toPhysical(QPoint logical, int dpi) { return {toPhysical(logical.x(), dpi), toPhysical(logical.y(), dpi)}; }

QSize toPhysical(QSize logical, int dpi) {
  return {toPhysical(logical.width(), dpi), toPhysical(logical.height(), dpi)};
}

QSize minimumPhysicalSize(int dpi) { return toPhysical(minimumLogicalSize, dpi); }

}  // namespace zota::runner
