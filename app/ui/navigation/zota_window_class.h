// Window size classes of responsive layouts, from the width available to a part of the screen.
#pragma once

#include "app/ui/text/app_enumerations.h"

namespace zota {

// compact up to and including 699 logical pixels, medium up to and including 1099, expanded above; a
// width that is not a number counts as expanded.
ZotaWindowClass zotaWindowClassForWidth(double width);

// The widest width of the compact class; the adaptive modal shows a dialog above it.
inline constexpr int kZotaCompactMaxWidth = 699;
inline constexpr int kZotaMediumMaxWidth = 1099;

}  // namespace zota
