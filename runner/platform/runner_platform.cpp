#include "runner/platform/runner_platform.h"

#include <cmath>

namespace zota::runner {

QSize logicalMinimumSize(QSize physical, double devicePixelRatio) {
  if (devicePixelRatio <= 0) devicePixelRatio = 1;
  return {static_cast<int>(std::ceil(physical.width() / devicePixelRatio)),
          static_cast<int>(std::ceil(physical.height() / devicePixelRatio))};
}

QRect logicalGeometry(QRect physical, double devicePixelRatio) {
  if (devicePixelRatio <= 0) devicePixelRatio = 1;
  const auto logical = [devicePixelRatio](int value) {
    return static_cast<int>(std::lround(value / devicePixelRatio));
  };
  return {logical(physical.x()), logical(physical.y()), logical(physical.width()), logical(physical.height())};
}

}  // namespace zota::runner
