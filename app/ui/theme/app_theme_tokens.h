// The app's design tokens: 16 colours and 10 sizes, in a light, a dark and a neutral (grey, without the
// brand colour) variant. Every colour and most sizes of the screens come from here; read the tokens in
// force for a widget with appThemeTokensOf (app_theme.h). Plain values, cheap to copy.
#pragma once

#include <QColor>

namespace zota {

struct AppThemeTokens {
  QColor primary;
  QColor background;
  QColor surface;
  QColor surfaceMuted;
  QColor border;
  QColor textPrimary;
  QColor textSecondary;
  QColor textTertiary;
  QColor successForeground;
  QColor successBackground;
  QColor warningForeground;
  QColor warningBackground;
  QColor dangerForeground;
  QColor dangerBackground;
  QColor infoForeground;
  QColor infoBackground;

  int spaceXs = 4;
  int spaceS = 8;
  int spaceM = 12;
  int spaceL = 16;
  int spaceXl = 24;
  int spaceXxl = 32;
  int radiusS = 10;
  int radiusM = 12;
  int radiusL = 20;
  int minTouchTarget = 48;

  friend bool operator==(const AppThemeTokens&, const AppThemeTokens&) = default;
};

enum class AppBrightness { light, dark };

const AppThemeTokens& lightAppThemeTokens();
const AppThemeTokens& darkAppThemeTokens();

// The ten colours that copyAppThemeTokens replaces; success, warning and danger colours and all sizes
// stay those of the base set.
struct AppThemeColorOverrides {
  QColor border;
  QColor primary;
  QColor background;
  QColor infoForeground;
  QColor infoBackground;
  QColor surface;
  QColor surfaceMuted;
  QColor textTertiary;
  QColor textPrimary;
  QColor textSecondary;
};
AppThemeTokens copyAppThemeTokens(const AppThemeTokens& base, const AppThemeColorOverrides& overrides);

// The grey set of the school web page screen, derived from the light or dark set.
const AppThemeTokens& neutralAppThemeTokens(AppBrightness brightness);

}  // namespace zota
