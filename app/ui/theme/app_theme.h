// Themes built from the design tokens, and how a widget finds the tokens in force.
//
// buildThemeData turns a brightness and a token set into an AppTheme: the Qt palette, the application
// style sheet (buttons, fields, cards, dialogs, dividers, scroll bars, tooltips, menus) and the colour
// scheme, with the tokens attached. The root view installs the light or dark theme for the whole
// application (applyApplicationTheme); a screen may wrap its subtree in another theme (applyAppTheme, for
// example the neutral theme of the school web page screen).
//
// appThemeTokensOf(widget) answers the tokens of the nearest theme above (and including) the widget, the
// application theme's otherwise; a theme without tokens, or no theme at all, gives the light tokens.
//
// Existing widgets follow a theme change by one event: applyApplicationTheme and applyAppTheme send
// QEvent::StyleChange to every widget of the affected subtree (all windows, or the themed widget and its
// descendants), shown or not, after the new tokens are in force; a widget that paints with tokens or
// holds colours re-reads appThemeTokensOf in changeEvent(QEvent::StyleChange). The StyleChange events
// Qt's own re-polish would send meanwhile (one per repolished ancestor) are held back, so a switch costs
// each widget one; Qt may still send PaletteChange. The theme marks are scopes of widget_scope.h. UI
// thread only.
//
// The application sheet of the light and the dark theme holds both themes' rules (the dark ones for
// widgets marked "zotaDark"), so switching between the two sets only the palette and re-polishes only the
// widgets the sheet styles; every other widget's palette follows its parent's and the application's, as
// without a sheet.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

namespace zota {

// The colour roles that controls outside the palette read (Material's colour scheme names).
struct AppColorScheme {
  QColor primary;
  QColor onPrimary;
  QColor secondary;
  QColor surface;
  QColor onSurface;
  QColor error;
  QColor onError;
  QColor errorContainer;
  QColor outlineVariant;

  friend bool operator==(const AppColorScheme&, const AppColorScheme&) = default;
};

struct AppTheme {
  AppBrightness brightness = AppBrightness::light;
  // The token extension; none for a theme a control builds locally.
  std::optional<AppThemeTokens> tokens;
  AppColorScheme colorScheme;
  QPalette palette;
  QString styleSheet;
};

AppTheme buildThemeData(AppBrightness brightness, const AppThemeTokens& tokens);
AppTheme lightThemeData();
AppTheme darkThemeData();
// The grey theme without the brand colour, for the school web page screen.
AppTheme neutralThemeData(AppBrightness brightness);
// A theme of the given palette that carries no tokens (what appThemeTokensOf treats as light).
AppTheme themeWithoutTokens(AppBrightness brightness, const QPalette& palette);

// Installs the theme for the whole application (Fusion style, palette, style sheet).
void applyApplicationTheme(const AppTheme& theme);
// Makes the widget's subtree use the theme.
void applyAppTheme(QWidget* widget, const AppTheme& theme);
// True while one of the two above hands the new theme to the widgets. Colour transitions of controls
// (hover, selection) jump instead then: the whole window changes theme in one repaint.
bool isThemeBeingApplied();

AppThemeTokens appThemeTokensOf(const QWidget* context);
// The brightness of the nearest theme (light when there is none).
AppBrightness appBrightnessOf(const QWidget* context);

// What the mail screens derive their toolbar and divider colours from.
struct SurfacePalette {
  bool isDark = false;
  // The platform's high-contrast setting; Qt 6.4 cannot read it, so false (unknown) until the desktop
  // settings layer supplies it.
  bool isHighContrast = false;
  AppThemeTokens tokens;
};
SurfacePalette surfacePaletteOf(const QWidget* context);

// The text styles of the theme (all others are Qt's defaults).
enum class AppTextStyle {
  displaySmall,
  headlineSmall,
  titleLarge,
  titleMedium,
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,
  labelLarge,
  labelMedium,
  labelSmall,
};

struct AppTextStyleSpec {
  int pixelSize;
  int weight;            // 100..900
  qreal letterSpacing;   // logical pixels
  qreal lineHeight;      // multiple of the font size
  QColor AppThemeTokens::*color;
};
const AppTextStyleSpec& appTextStyleSpec(AppTextStyle style);
// The base font with the style's size, weight and letter spacing.
QFont appTextStyleFont(AppTextStyle style, const QFont& base = QFont());
QColor appTextStyleColor(AppTextStyle style, const AppThemeTokens& tokens);

}  // namespace zota
