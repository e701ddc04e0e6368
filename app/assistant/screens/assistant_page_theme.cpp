/*
 * Picks a monochrome palette for the requested brightness and lays it over the app's own dark or
 * light tokens, which supply the rest. The theme builder starts from those same tokens, so both
 * functions agree on the colours, then sets five colour scheme roles by hand.
 */
#include "app/assistant/screens/assistant_page_theme.h"

namespace zota {

AppThemeTokens assistantThemeTokens(AppBrightness brightness) {
  const bool dark = brightness == AppBrightness::dark;
  AppThemeColorOverrides colors;
  colors.primary = dark ? QColor(QRgb(0xFFFFFF)) : QColor(QRgb(0x000000));
  colors.background = dark ? QColor(QRgb(0x000000)) : QColor(QRgb(0xFFFFFF));
  colors.surface = dark ? QColor(QRgb(0x000000)) : QColor(QRgb(0xFFFFFF));
  // Surface equals background in both modes, so a panel stands out from the page through
  // surfaceMuted or border, not through surface.
  colors.surfaceMuted = dark ? QColor(QRgb(0x1C1C1C)) : QColor(QRgb(0xF2F2F2));
  colors.border = dark ? QColor(QRgb(0x383838)) : QColor(QRgb(0xD9D9D9));
  colors.textPrimary = dark ? QColor(QRgb(0xFFFFFF)) : QColor(QRgb(0x000000));
  colors.textSecondary = dark ? QColor(QRgb(0xC8C8C8)) : QColor(QRgb(0x4D4D4D));
  colors.textTertiary = dark ? QColor(QRgb(0x9B9B9B)) : QColor(QRgb(0x737373));
  colors.infoForeground = dark ? QColor(QRgb(0xFFFFFF)) : QColor(QRgb(0x000000));
  colors.infoBackground = dark ? QColor(QRgb(0x292929)) : QColor(QRgb(0xEAEAEA));
  return copyAppThemeTokens(dark ? darkAppThemeTokens() : lightAppThemeTokens(), colors);
}

AppTheme buildAssistantPageTheme(AppBrightness brightness) {
  const AppThemeTokens tokens = assistantThemeTokens(brightness);
  AppTheme theme = buildThemeData(brightness, tokens);
  // These assignments have to follow buildThemeData, which returns a new theme whose scheme they
  // overwrite.
  theme.colorScheme.onSurface = tokens.textPrimary;
  theme.colorScheme.surface = tokens.surface;
  theme.colorScheme.secondary = tokens.textSecondary;
  theme.colorScheme.primary = tokens.primary;
  // What is drawn on the accent: the page's opposite of the accent.
  theme.colorScheme.onPrimary = brightness == AppBrightness::dark ? QColor(QRgb(0x000000)) : QColor(QRgb(0xFFFFFF));
  return theme;
}

}  // namespace zota
