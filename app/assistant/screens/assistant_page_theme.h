// The assistant page draws in black, white and greys only: the app's tokens with ten colours replaced,
// and a theme built from them.
#pragma once

#include "app/ui/theme/app_theme.h"

#include <QCoroTask>

namespace zota {

// A colour as style sheets take it, alpha included.
inline QString assistantCssColor(const QColor& color) { return color.name(QColor::HexArgb); }

// Lets a started task run on by itself: its failures are reported through the controller's status text.
template <typename T>
void startDetached(QCoro::Task<T> task) {
  Q_UNUSED(task);
}

AppThemeTokens assistantThemeTokens(AppBrightness brightness);
AppTheme buildAssistantPageTheme(AppBrightness brightness);

}  // namespace zota
