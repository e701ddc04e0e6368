// A subtree with a theme of its own that follows the app's brightness: the widget gets the theme made for
// the brightness of what surrounds it (its parent's theme, the app's without a parent) now, and again
// whenever that brightness changes — a new app theme reaches the widget as StyleChange, a new parent as
// ParentChange — so an appearance change shows at once. UI thread only.
#pragma once

#include "app/ui/theme/app_theme.h"

#include <functional>

class QWidget;

namespace zota {

void followSurroundingTheme(QWidget* widget, std::function<AppTheme(AppBrightness)> themeFor);

// The brightness the widget's surroundings have (its parent's nearest theme, else the app's).
AppBrightness surroundingBrightnessOf(const QWidget* widget);

}  // namespace zota
