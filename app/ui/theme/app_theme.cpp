#include "app/ui/theme/app_theme.h"

#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace zota {
namespace {

// What a themed widget carries for appThemeTokensOf.
struct ThemeMark {
  AppBrightness brightness = AppBrightness::light;
  std::optional<AppThemeTokens> tokens;
};

QString css(const QColor& color) {
  if (color.alpha() == 255) return color.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alphaF(), 'f', 3));
}

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(opacity);
  return color;
}

QString fontCss(AppTextStyle style, std::optional<int> weight = std::nullopt) {
  const AppTextStyleSpec& spec = appTextStyleSpec(style);
  return QStringLiteral("font-size: %1px; font-weight: %2;").arg(spec.pixelSize).arg(weight.value_or(spec.weight));
}

QPalette paletteFor(const AppThemeTokens& tokens, const AppColorScheme& scheme) {
  QPalette palette;
  palette.setColor(QPalette::Window, tokens.background);
  palette.setColor(QPalette::WindowText, tokens.textPrimary);
  palette.setColor(QPalette::Base, tokens.surface);
  palette.setColor(QPalette::AlternateBase, tokens.surfaceMuted);
  palette.setColor(QPalette::ToolTipBase, tokens.surface);
  palette.setColor(QPalette::ToolTipText, tokens.textPrimary);
  palette.setColor(QPalette::PlaceholderText, tokens.textTertiary);
  palette.setColor(QPalette::Text, tokens.textPrimary);
  palette.setColor(QPalette::Button, tokens.surface);
  palette.setColor(QPalette::ButtonText, tokens.textPrimary);
  palette.setColor(QPalette::BrightText, scheme.onError);
  palette.setColor(QPalette::Light, tokens.surface);
  palette.setColor(QPalette::Midlight, tokens.surfaceMuted);
  palette.setColor(QPalette::Mid, tokens.border);
  palette.setColor(QPalette::Dark, tokens.border);
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
  palette.setColor(QPalette::Highlight, scheme.primary);
  palette.setColor(QPalette::HighlightedText, scheme.onPrimary);
  palette.setColor(QPalette::Link, tokens.primary);
  palette.setColor(QPalette::LinkVisited, tokens.primary);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, tokens.textTertiary);
  }
  return palette;
}

// Every selector carries "@" after its type and attributes, where the mark goes.
QString markedStyleSheetFor(const AppThemeTokens& t, const AppColorScheme& scheme, QLatin1StringView mark) {
  const QString radiusM = QString::number(t.radiusM);
  const QString touch = QString::number(t.minTouchTarget);
  QString sheet;
  // Buttons: text buttons by default; "zotaButton" picks the outlined and the two filled kinds.
  sheet += QStringLiteral(
               "QPushButton@ { min-width: %1px; min-height: %1px; border: none; border-radius: %2px;"
               " padding: 0px 16px; background: transparent; color: %3; %4 }\n"
               "QPushButton@:hover { background: %5; }\n"
               "QPushButton@:disabled { color: %6; }\n"
               "QPushButton[zotaButton=\"outlined\"]@ { border: 1px solid %7; }\n"
               "QPushButton[zotaButton=\"filled\"]@ { background: %3; color: %8; }\n"
               "QPushButton[zotaButton=\"filled\"]@:disabled { background: %5; color: %6; }\n"
               "QPushButton[zotaButton=\"tonal\"]@ { background: %9; color: %10; }\n")
               .arg(touch, radiusM, css(t.primary), fontCss(AppTextStyle::labelLarge), css(t.surfaceMuted),
                    css(t.textTertiary), css(t.border), css(scheme.onPrimary), css(t.infoBackground))
               .arg(css(t.textPrimary));
  // Destructive actions: the danger colour as text, or filled with it (lighter text on the dark theme).
  const bool darkSurface = t.background.lightnessF() < 0.5;
  sheet += QStringLiteral(
               "QPushButton[zotaButton=\"destructive\"]@ { color: %1; }\n"
               "QPushButton[zotaButton=\"destructive\"]@:disabled { color: %3; }\n"
               "QPushButton[zotaButton=\"destructiveFilled\"]@ { background: %2; color: #ffffff; }\n"
               "QPushButton[zotaButton=\"destructiveFilled\"]@:hover { background: %4; }\n"
               "QPushButton[zotaButton=\"destructiveFilled\"]@:disabled { background: %5; color: %3; }\n")
               .arg(css(darkSurface ? t.dangerForeground.lighter(150) : t.dangerForeground), css(t.dangerForeground),
                    css(t.textTertiary), css(t.dangerForeground.darker(112)), css(t.surfaceMuted));
  // Icon buttons.
  sheet += QStringLiteral(
               "QToolButton@ { min-width: %1px; min-height: %1px; border: none; border-radius: %2px;"
               " background: transparent; color: %3; }\n"
               "QToolButton@:hover { background: %4; }\n")
               .arg(touch, radiusM, css(t.textPrimary), css(t.surfaceMuted));
  // Input fields. Style-sheet borders are whole pixels: the focused border is 2 px, with the padding
  // reduced by the extra pixel so the text does not move.
  sheet += QStringLiteral(
               "QLineEdit@, QTextEdit@, QPlainTextEdit@ { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4px; padding: 12px 16px; selection-background-color: %5; selection-color: %6; }\n"
               "QLineEdit@:focus, QTextEdit@:focus, QPlainTextEdit@:focus { border: 2px solid %5; padding: 11px 15px; }\n"
               "QLineEdit@:disabled { color: %7; }\n")
               .arg(css(t.surface), css(t.textPrimary), css(t.border), radiusM, css(t.primary),
                    css(scheme.onPrimary), css(t.textTertiary));
  // Cards, dialogs and dividers.
  sheet += QStringLiteral(
               "QFrame[zotaCard=\"true\"]@ { background: %1; border: 1px solid %2; border-radius: %3px; }\n"
               "QDialog@ { background: %1; }\n"
               "QFrame[frameShape=\"4\"]@, QFrame[frameShape=\"5\"]@ { border: none; background: %2;"
               " min-height: 1px; max-height: 1px; }\n"
               "QFrame[frameShape=\"5\"]@ { min-height: 0px; max-height: 16777215px; min-width: 1px; max-width: 1px; }\n")
               .arg(css(t.surface), css(t.border), radiusM);
  // Scroll bars: 7 px, fully rounded, the thumb in the tertiary text colour.
  sheet += QStringLiteral(
               "QScrollBar@:vertical { width: 7px; background: transparent; margin: 0px; }\n"
               "QScrollBar@:horizontal { height: 7px; background: transparent; margin: 0px; }\n"
               "QScrollBar@::handle { background: %1; border-radius: 3px; min-height: 24px; min-width: 24px; }\n"
               "QScrollBar@::handle:hover { background: %2; }\n"
               "QScrollBar@::add-line, QScrollBar@::sub-line { width: 0px; height: 0px; }\n"
               "QScrollBar@::add-page, QScrollBar@::sub-page { background: transparent; }\n")
               .arg(css(withOpacity(t.textTertiary, 0.34)), css(withOpacity(t.textTertiary, 0.62)));
  sheet += QStringLiteral(
               "QToolTip@ { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n"
               "QMenu@ { background: %1; color: %2; border: 1px solid %3; padding: 4px; }\n"
               "QMenu@::item { padding: 8px 16px; border-radius: 8px; }\n"
               "QMenu@::item:selected { background: %4; }\n")
               .arg(css(t.surface), css(t.textPrimary), css(t.border), css(t.surfaceMuted));
  return sheet.replace(QLatin1Char('@'), mark);
}

QString styleSheetFor(const AppThemeTokens& t, const AppColorScheme& scheme) { return markedStyleSheetFor(t, scheme, {}); }

ThemeMark markOf(const AppTheme& theme) { return ThemeMark{theme.brightness, theme.tokens}; }

std::optional<ThemeMark> nearestMark(const QWidget* context) { return scopeOf<ThemeMark>(context); }

// The mark of the dark half of the application sheet: a switch between the light and the dark theme
// flips it on the widgets the sheet styles and re-polishes only those, where a new application sheet
// would make Qt re-polish every widget.
constexpr char kDarkMark[] = "zotaDark";
bool applicationSheetIsDark = false;

// The widgets a rule of the application sheet applies to (its selectors' subjects).
bool styledByApplicationSheet(const QWidget* widget) {
  if (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget) ||
      qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
      qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QDialog*>(widget) ||
      qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QMenu*>(widget)) {
    return true;
  }
  const auto* frame = qobject_cast<const QFrame*>(widget);
  if (!frame) return false;
  return frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine ||
         frame->property("zotaCard").toBool() || frame->inherits("QTipLabel");
}

// Fusion draws from the palette and the style sheet alone, so the app looks the same on every desktop. Its
// polish marks a widget for the half of the application sheet in force before the sheet's rules are
// matched, so widgets made after a switch are marked too.
class ApplicationStyle final : public QProxyStyle {
 public:
  ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  using QProxyStyle::polish;
  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    if (styledByApplicationSheet(widget) && widget->property(kDarkMark).toBool() != applicationSheetIsDark) {
      widget->setProperty(kDarkMark, applicationSheetIsDark);
    }
  }
};

bool isApplicationStyle(const QStyle* style) { return dynamic_cast<const ApplicationStyle*>(style) != nullptr; }

// With a style sheet in force the application's style is Qt's style-sheet proxy, which holds the style it
// wraps as its child. Setting the style again would re-polish every widget.
bool drawsWithApplicationStyle() {
  const QStyle* style = QApplication::style();
  if (isApplicationStyle(style)) return true;
  const QList<QStyle*> wrapped = style->findChildren<QStyle*>(Qt::FindDirectChildrenOnly);
  return std::any_of(wrapped.begin(), wrapped.end(), isApplicationStyle);
}

// The application sheet of the light or the dark theme: both themes' rules, the dark ones for marked
// widgets, so the text is the same for either. Any other theme's sheet stands as it is.
struct ApplicationSheet {
  QString text;
  bool dark = false;
};
ApplicationSheet applicationSheetFor(const AppTheme& theme) {
  static const AppTheme light = lightThemeData();
  static const AppTheme dark = darkThemeData();
  static const QString both =
      light.styleSheet + markedStyleSheetFor(*dark.tokens, dark.colorScheme,
                                             QLatin1StringView("[zotaDark=\"true\"]"));
  if (theme.styleSheet == light.styleSheet) return {both, false};
  if (theme.styleSheet == dark.styleSheet) return {both, true};
  return {theme.styleSheet, false};
}

// Qt's re-polish after a new style sheet sends StyleChange to each widget once for itself and once more
// for every repolished ancestor (widgets times depth), and widgets that rebuild on it rebuild that often.
// While a sheet is set, and while the theme change is told (widgets that restyle themselves on it set
// sheets of their own), those are held back: sendStyleChange then gives every widget exactly one.
class StyleChangeHold final : public QObject {
 public:
  explicit StyleChangeHold(const QEvent* letThrough = nullptr) : letThrough_(letThrough) { qApp->installEventFilter(this); }
  ~StyleChangeHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::StyleChange && event != letThrough_; }

 private:
  const QEvent* letThrough_;
};

void sendStyleChangeToTree(QWidget* widget, QEvent& event) {
  QCoreApplication::sendEvent(widget, &event);
  // A child that rebuilds on the change may delete its siblings.
  QList<QPointer<QWidget>> children;
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) children.append(child);
  for (const QPointer<QWidget>& child : children) {
    if (child) sendStyleChangeToTree(child, event);
  }
}

// The one theme-change notification: every widget of the subtree, shown or not, gets StyleChange.
void sendStyleChange(QWidget* widget) {
  QEvent event(QEvent::StyleChange);
  const StyleChangeHold hold(&event);
  sendStyleChangeToTree(widget, event);
}

int themesBeingApplied = 0;

// Marks the hand-over of a theme for isThemeBeingApplied.
class ThemeApplication {
 public:
  ThemeApplication() { ++themesBeingApplied; }
  ~ThemeApplication() { --themesBeingApplied; }
  ThemeApplication(const ThemeApplication&) = delete;
  ThemeApplication& operator=(const ThemeApplication&) = delete;
};

}  // namespace

bool isThemeBeingApplied() { return themesBeingApplied > 0; }

AppTheme buildThemeData(AppBrightness brightness, const AppThemeTokens& tokens) {
  const bool dark = brightness == AppBrightness::dark;
  AppTheme theme;
  theme.brightness = brightness;
  theme.tokens = tokens;
  theme.colorScheme = AppColorScheme{
      .primary = tokens.primary,
      // Text on the brand colour: the dark page background in dark mode, white in light mode.
      .onPrimary = dark ? tokens.background : QColor(0xFF, 0xFF, 0xFF),
      .secondary = tokens.textSecondary,
      .surface = tokens.surface,
      .onSurface = tokens.textPrimary,
      .error = tokens.dangerForeground,
      .onError = QColor(0xFF, 0xFF, 0xFF),
      .errorContainer = tokens.dangerBackground,
      .outlineVariant = tokens.border,
  };
  theme.palette = paletteFor(tokens, theme.colorScheme);
  theme.styleSheet = styleSheetFor(tokens, theme.colorScheme);
  return theme;
}

AppTheme lightThemeData() { return buildThemeData(AppBrightness::light, lightAppThemeTokens()); }
AppTheme darkThemeData() { return buildThemeData(AppBrightness::dark, darkAppThemeTokens()); }

AppTheme neutralThemeData(AppBrightness brightness) {
  const AppThemeTokens& tokens = neutralAppThemeTokens(brightness);
  AppTheme theme = buildThemeData(brightness, tokens);
  theme.colorScheme.primary = tokens.primary;
  theme.colorScheme.onPrimary =
      brightness == AppBrightness::dark ? QColor::fromRgba(0xFF171715) : QColor::fromRgba(0xFFFFFFFF);
  theme.colorScheme.secondary = tokens.textSecondary;
  theme.colorScheme.surface = tokens.surface;
  theme.colorScheme.onSurface = tokens.textPrimary;
  theme.palette = paletteFor(tokens, theme.colorScheme);
  theme.styleSheet = styleSheetFor(tokens, theme.colorScheme);
  return theme;
}

AppTheme themeWithoutTokens(AppBrightness brightness, const QPalette& palette) {
  AppTheme theme;
  theme.brightness = brightness;
  theme.palette = palette;
  return theme;
}

void applyApplicationTheme(const AppTheme& theme) {
  const ThemeApplication applying;
  // A widget's palette then follows its parent's and the application's under a style sheet, as without
  // one, so a new application palette reaches the widgets the sheet does not style without a re-polish.
  QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
  if (!drawsWithApplicationStyle()) QApplication::setStyle(new ApplicationStyle);
  provideApplicationScope(markOf(theme));
  const ApplicationSheet sheet = applicationSheetFor(theme);
  applicationSheetIsDark = sheet.dark;
  QApplication::setPalette(theme.palette);
  {
    const StyleChangeHold hold;
    // Qt posts the new palette to the windows; they pass it down at once, before the widgets are told.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    if (qApp->styleSheet() != sheet.text) {
      qApp->setStyleSheet(sheet.text);
    } else {
      // The same sheet: the styled widgets take the other half and the new palette's colours.
      for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->testAttribute(Qt::WA_WState_Polished) && styledByApplicationSheet(widget)) {
          widget->style()->polish(widget);
        }
      }
    }
  }
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->parentWidget()) sendStyleChange(window);
  }
}

void applyAppTheme(QWidget* widget, const AppTheme& theme) {
  const ThemeApplication applying;
  provideScope(widget, markOf(theme));
  {
    const StyleChangeHold hold;
    widget->setStyleSheet(theme.styleSheet);
    // Qt's style-sheet polish keeps the palette a widget had when it was first polished and puts it back at
    // every later re-polish (each new app theme, a new parent), long after this theme's: it keeps the
    // theme's palette instead once polished again over it.
    widget->style()->unpolish(widget);
    widget->setPalette(theme.palette);
    widget->style()->polish(widget);
  }
  // After the sheet: the polish mixed the sheet's rules into the palette.
  widget->setPalette(theme.palette);
  sendStyleChange(widget);
}

AppThemeTokens appThemeTokensOf(const QWidget* context) {
  const std::optional<ThemeMark> mark = nearestMark(context);
  if (mark && mark->tokens) return *mark->tokens;
  return lightAppThemeTokens();
}

AppBrightness appBrightnessOf(const QWidget* context) {
  const std::optional<ThemeMark> mark = nearestMark(context);
  return mark ? mark->brightness : AppBrightness::light;
}

SurfacePalette surfacePaletteOf(const QWidget* context) {
  return SurfacePalette{appBrightnessOf(context) == AppBrightness::dark, false, appThemeTokensOf(context)};
}

const AppTextStyleSpec& appTextStyleSpec(AppTextStyle style) {
  using T = AppThemeTokens;
  static const AppTextStyleSpec specs[] = {
      {26, 600, -0.4, 1.16, &T::textPrimary},   // displaySmall
      {22, 600, -0.2, 1.18, &T::textPrimary},   // headlineSmall
      {20, 600, -0.1, 1.22, &T::textPrimary},   // titleLarge
      {16, 600, 0.0, 1.28, &T::textPrimary},    // titleMedium
      {15, 600, 0.0, 1.32, &T::textPrimary},    // titleSmall
      {16, 400, 0.0, 1.45, &T::textPrimary},    // bodyLarge
      {14, 400, 0.0, 1.45, &T::textSecondary},  // bodyMedium
      {12, 400, 0.0, 1.4, &T::textSecondary},   // bodySmall
      {14, 500, 0.0, 1.25, &T::textPrimary},    // labelLarge
      {12, 500, 0.0, 1.25, &T::textPrimary},    // labelMedium
      {12, 500, 0.2, 1.25, &T::textSecondary},  // labelSmall
  };
  return specs[int(style)];
}

QFont appTextStyleFont(AppTextStyle style, const QFont& base) {
  const AppTextStyleSpec& spec = appTextStyleSpec(style);
  QFont font = base;
  font.setPixelSize(spec.pixelSize);
  font.setWeight(QFont::Weight(spec.weight));
  font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
  return font;
}

QColor appTextStyleColor(AppTextStyle style, const AppThemeTokens& tokens) {
  return tokens.*(appTextStyleSpec(style).color);
}

}  // namespace zota
