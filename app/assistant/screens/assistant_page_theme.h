// The assistant page draws in black, white and greys only: the app's tokens with ten colours replaced,
// and a theme built from them.
#pragma once

#include "app/ui/theme/app_theme.h"

namespace zota {

AppThemeTokens assistantThemeTokens(AppBrightness brightness);
AppTheme buildAssistantPageTheme(AppBrightness brightness);

}  // namespace zota
