/*
 * Sorts a width by inclusive upper limits: 699 is compact, 699.5 is medium and 1100 is expanded.
 */
#include "app/ui/navigation/zota_window_class.h"

#include <cmath>

namespace zota {

ZotaWindowClass zotaWindowClassForWidth(double width) {
  if (std::isnan(width)) return ZotaWindowClass::expanded;
  if (width <= kZotaCompactMaxWidth) return ZotaWindowClass::compact;
  if (width <= kZotaMediumMaxWidth) return ZotaWindowClass::medium;
  return ZotaWindowClass::expanded;
}

}  // namespace zota
