// The 12-colour course palette, derived from a token set: hues spread from the brand colour's hue,
// lighter on a dark page. Callers pick the index (a palette slot, taken modulo 12) and a variant step for
// keys beyond twelve, which shifts saturation and lightness.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QColor>

namespace zota {

QColor courseAccentColor(const AppThemeTokens& tokens, int index, int variant = 0);

// Whether a colour reads as dark (relative luminance test), as used to tell the dark token set.
bool isEstimatedDark(const QColor& color);

}  // namespace zota
