/*
 * Checks the theme's values and its lookup without comparing whole pictures: token sets, colour
 * schemes, text styles, the nearest-theme search and switches of the application theme. Expected
 * colours are either literal values or read from the token sets, so most checks follow a token
 * edit while the literal ones must be changed with it. The lookup test themes only its own
 * widgets, but the switch test changes state shared by the whole process. It therefore ends on the
 * light theme, which widgets without a theme of their own are expected to report.
 */
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(AppThemeTokensTest, LightDarkAndNeutralSets) {
  const AppThemeTokens& light = lightAppThemeTokens();
  const AppThemeTokens& dark = darkAppThemeTokens();
  // The literals are 0xAARRGGBB, so the leading FF also checks that the colour is opaque.
  EXPECT_EQ(light.primary.rgba(), 0xFF005BACu);
  EXPECT_EQ(dark.primary.rgba(), 0xFF78B6F5u);
  EXPECT_EQ(light.textTertiary.rgba(), 0xFF637080u);
  EXPECT_EQ(dark.infoBackground.rgba(), 0xFF102F3Cu);
  // Status foregrounds are shared; their backgrounds darken.
  EXPECT_EQ(light.successForeground, dark.successForeground);
  EXPECT_EQ(light.dangerForeground, dark.dangerForeground);
  EXPECT_NE(light.warningBackground, dark.warningBackground);
  EXPECT_EQ(light.minTouchTarget, 48);
  EXPECT_EQ(dark.radiusL, 20);

  const AppThemeTokens& neutralDark = neutralAppThemeTokens(AppBrightness::dark);
  EXPECT_EQ(neutralDark.primary.rgba(), 0xFFF2F2EDu);
  EXPECT_EQ(neutralDark.surface.rgba(), 0xFF191917u);
  // The copy keeps success, warning and danger colours and the sizes of its base.
  EXPECT_EQ(neutralDark.successBackground, dark.successBackground);
  EXPECT_EQ(neutralDark.dangerBackground, dark.dangerBackground);
  EXPECT_EQ(neutralAppThemeTokens(AppBrightness::light).warningBackground, light.warningBackground);
  EXPECT_EQ(neutralDark.spaceXl, 24);
}

TEST(AppThemeTest, ColourSchemes) {
  const AppTheme light = lightThemeData();
  const AppTheme dark = darkThemeData();
  EXPECT_EQ(light.colorScheme.onPrimary, QColor(Qt::white));
  // Text on the brand colour in dark mode is the dark background, not white.
  EXPECT_EQ(dark.colorScheme.onPrimary, darkAppThemeTokens().background);
  EXPECT_EQ(dark.palette.color(QPalette::HighlightedText), darkAppThemeTokens().background);
  EXPECT_EQ(dark.colorScheme.error, darkAppThemeTokens().dangerForeground);
  EXPECT_EQ(light.palette.color(QPalette::Window), lightAppThemeTokens().background);
  EXPECT_EQ(light.palette.color(QPalette::PlaceholderText), lightAppThemeTokens().textTertiary);

  const AppTheme neutralDark = neutralThemeData(AppBrightness::dark);
  EXPECT_EQ(neutralDark.colorScheme.onPrimary.rgba(), 0xFF171715u);
  EXPECT_EQ(neutralDark.colorScheme.secondary, neutralDark.tokens->textSecondary);
  EXPECT_EQ(neutralThemeData(AppBrightness::light).colorScheme.onPrimary, QColor(Qt::white));
  // name() gives lower-case hex, so for the light primary 0xFF005BAC the sheet must contain
  // "#005bac" in just that spelling.
  EXPECT_TRUE(light.styleSheet.contains(lightAppThemeTokens().primary.name()));
}

// The chain is root, page, field, and the field never gets a theme itself, so each answer for it
// comes from an ancestor. No widget is shown: the lookup depends on parentage, not on visibility.
TEST(AppThemeTest, TokensOfTheNearestTheme) {
  QWidget root;
  auto* page = new QWidget(&root);
  auto* field = new QLineEdit(page);
  // No theme anywhere: light tokens.
  EXPECT_EQ(appThemeTokensOf(field), lightAppThemeTokens());
  EXPECT_EQ(appThemeTokensOf(nullptr), lightAppThemeTokens());

  applyAppTheme(&root, darkThemeData());
  EXPECT_EQ(appThemeTokensOf(field), darkAppThemeTokens());
  EXPECT_EQ(appBrightnessOf(field), AppBrightness::dark);
  EXPECT_TRUE(surfacePaletteOf(field).isDark);

  applyAppTheme(page, neutralThemeData(AppBrightness::dark));
  EXPECT_EQ(appThemeTokensOf(field), neutralAppThemeTokens(AppBrightness::dark));
  // The page's theme hides the root's for the field below it, but does not leak upwards to the
  // root.
  EXPECT_EQ(appThemeTokensOf(&root), darkAppThemeTokens());

  // A theme a control builds locally carries no tokens: light tokens, even in dark mode.
  applyAppTheme(page, themeWithoutTokens(AppBrightness::dark, darkThemeData().palette));
  // The search stops at the page's theme although it has no tokens; going on to the root would
  // give the dark set here. Brightness is a separate field of the theme and stays dark, so the two
  // answers may differ.
  EXPECT_EQ(appThemeTokensOf(field), lightAppThemeTokens());
  EXPECT_TRUE(surfacePaletteOf(field).isDark);
  EXPECT_FALSE(surfacePaletteOf(field).isHighContrast);
}

// The colour the application sheet gives a widget, read from its picture away from its rounded corners
// and its text.
QColor sheetColourOf(QWidget* widget) { return widget->grab().toImage().pixelColor(widget->width() / 2, 3); }

// The parent must already have a layout. The button has no caption, so no text can cover the pixel
// that is sampled, and its kind is set before it is shown so that the style sheet sees it.
QPushButton* tonalButton(QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setProperty("zotaButton", QStringLiteral("tonal"));
  parent->layout()->addWidget(button);
  // A child added to a window already on screen stays hidden until it is shown, and the test reads
  // its colour without running the event loop first.
  button->show();
  return button;
}

// The steps go light, dark, light, dark, so both directions are covered and each theme is also
// entered a second time. The return visits catch a widget that keeps colours from the theme
// before. The button, card and labels live through all steps and must be updated in place.
TEST(AppThemeTest, EverySwitchShowsTheNewThemesColours) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  QPushButton* button = tonalButton(&window);
  auto* card = new QFrame;
  card->setProperty("zotaCard", true);
  // The minimum size leaves room for the sampled point, half the width across and 3 px down, away
  // from the card's rounded corners.
  card->setMinimumSize(120, 60);
  auto* cardText = new QLabel(QStringLiteral("text"), card);
  auto* plainText = new QLabel(QStringLiteral("text"));
  layout->addWidget(card);
  layout->addWidget(plainText);
  window.resize(320, 240);
  window.show();

  struct Step {
    const char* name;
    AppTheme theme;
  };
  const Step steps[] = {{"light", lightThemeData()}, {"dark", darkThemeData()}, {"light again", lightThemeData()},
                        {"dark again", darkThemeData()}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    applyApplicationTheme(step.theme);
    const AppThemeTokens& tokens = *step.theme.tokens;
    EXPECT_EQ(sheetColourOf(button), tokens.infoBackground);
    EXPECT_EQ(sheetColourOf(card), tokens.surface);
    // Text the sheet does not style follows the palette of the theme, inside a card or not.
    EXPECT_EQ(cardText->palette().color(QPalette::WindowText), tokens.textPrimary);
    // The label's palette is compared instead of its picture, because antialiased glyphs mix the
    // text colour with the background.
    EXPECT_EQ(plainText->palette().color(QPalette::WindowText), tokens.textPrimary);
    // A widget made after the switch takes the theme in force.
    QPushButton* later = tonalButton(&window);
    EXPECT_EQ(sheetColourOf(later), tokens.infoBackground);
    // Deleting the button also takes it out of the layout, so every step starts with the same
    // three widgets in the window.
    delete later;
  }
  // The application theme outlives this test. Left dark, it would make widgets without a theme
  // answer dark tokens, against what TokensOfTheNearestTheme expects when it runs later in the
  // same process.
  applyApplicationTheme(lightThemeData());
}

TEST(AppThemeTest, TextStyles) {
  const QFont display = appTextStyleFont(AppTextStyle::displaySmall);
  EXPECT_EQ(display.pixelSize(), 26);
  EXPECT_EQ(display.weight(), QFont::DemiBold);
  // The nearest steps to -0.4 are -26/64 = -0.40625 and -25/64 = -0.390625; both lie within the
  // tolerance.
  EXPECT_NEAR(display.letterSpacing(), -0.4, 0.02);  // Qt keeps 1/64 px
  EXPECT_EQ(appTextStyleFont(AppTextStyle::labelLarge).weight(), QFont::Medium);
  EXPECT_DOUBLE_EQ(appTextStyleSpec(AppTextStyle::bodyMedium).lineHeight, 1.45);
  // A style names a token, not a fixed colour, so the same style must give the colour of whichever
  // set is passed in.
  EXPECT_EQ(appTextStyleColor(AppTextStyle::bodyMedium, darkAppThemeTokens()), darkAppThemeTokens().textSecondary);
  EXPECT_EQ(appTextStyleColor(AppTextStyle::titleMedium, lightAppThemeTokens()), lightAppThemeTokens().textPrimary);
  EXPECT_EQ(appTextStyleColor(AppTextStyle::labelSmall, lightAppThemeTokens()), lightAppThemeTokens().textSecondary);
}

}  // namespace
}  // namespace zota
