#include "app/ui/theme/surrounding_theme.h"

#include "app/ui/theme/app_theme_tokens.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

TEST(WebPageTheme, TheTenColoursOfEachBrightnessAndTheAppsOtherTokens) {
  const struct {
    AppBrightness brightness;
    QColor AppThemeTokens::*token;
    QRgb expected;
  } cases[] = {
      {AppBrightness::light, &AppThemeTokens::primary, 0xFF171715},
      {AppBrightness::light, &AppThemeTokens::background, 0xFFF4F4F1},
      {AppBrightness::light, &AppThemeTokens::surface, 0xFFFFFFFF},
      {AppBrightness::light, &AppThemeTokens::surfaceMuted, 0xFFECECE8},
      {AppBrightness::light, &AppThemeTokens::border, 0xFFD2D2CC},
      {AppBrightness::light, &AppThemeTokens::textPrimary, 0xFF171715},
      {AppBrightness::light, &AppThemeTokens::textSecondary, 0xFF60605B},
      {AppBrightness::light, &AppThemeTokens::textTertiary, 0xFF797973},
      {AppBrightness::light, &AppThemeTokens::infoForeground, 0xFF171715},
      {AppBrightness::light, &AppThemeTokens::infoBackground, 0xFFE5E5E0},
      {AppBrightness::dark, &AppThemeTokens::primary, 0xFFF2F2ED},
      {AppBrightness::dark, &AppThemeTokens::background, 0xFF10100E},
      {AppBrightness::dark, &AppThemeTokens::surface, 0xFF191917},
      {AppBrightness::dark, &AppThemeTokens::surfaceMuted, 0xFF252522},
      {AppBrightness::dark, &AppThemeTokens::border, 0xFF3B3B36},
      {AppBrightness::dark, &AppThemeTokens::textPrimary, 0xFFF3F3EF},
      {AppBrightness::dark, &AppThemeTokens::textSecondary, 0xFFB7B7AF},
      {AppBrightness::dark, &AppThemeTokens::textTertiary, 0xFF91918A},
      {AppBrightness::dark, &AppThemeTokens::infoForeground, 0xFFF3F3EF},
      {AppBrightness::dark, &AppThemeTokens::infoBackground, 0xFF30302C},
  };
  for (const auto& item : cases) {
    EXPECT_EQ((neutralAppThemeTokens(item.brightness).*item.token).rgba(), item.expected);
    EXPECT_EQ(((*neutralThemeData(item.brightness).tokens).*item.token).rgba(), item.expected);
  }
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    const AppThemeTokens& app = brightness == AppBrightness::dark ? darkAppThemeTokens() : lightAppThemeTokens();
    EXPECT_EQ(neutralAppThemeTokens(brightness).dangerForeground, app.dangerForeground);
    EXPECT_EQ(neutralAppThemeTokens(brightness).successBackground, app.successBackground);
  }
}

TEST(SurroundingTheme, ASubtreeFollowsTheBrightnessAroundIt) {
  QWidget window;
  auto* page = new QWidget(&window);
  auto* label = new QLabel(page);
  applyAppTheme(&window, lightThemeData());
  followSurroundingTheme(page, neutralThemeData);
  EXPECT_EQ(appThemeTokensOf(label), neutralAppThemeTokens(AppBrightness::light));
  applyAppTheme(&window, darkThemeData());  // the app switches to dark
  EXPECT_EQ(appThemeTokensOf(label), neutralAppThemeTokens(AppBrightness::dark));
  EXPECT_EQ(appThemeTokensOf(&window), darkAppThemeTokens());

  // Moved under a light part of the window.
  auto* light = new QWidget(&window);
  applyAppTheme(light, lightThemeData());
  page->setParent(light);
  EXPECT_EQ(appThemeTokensOf(label), neutralAppThemeTokens(AppBrightness::light));
}

// The page background of a subtree with a theme of its own (its palette's window colour) after every step
// of the app's themes: born in one brightness, switched, the same theme handed out again (each hand-out
// re-polishes every widget), reparented, and switched back.
TEST(SurroundingTheme, ASubtreeKeepsItsOwnPaletteThroughEveryThemeHandOut) {
  const auto theme = [](AppBrightness brightness) {
    return brightness == AppBrightness::dark ? darkThemeData() : lightThemeData();
  };
  const auto other = [](AppBrightness brightness) {
    return brightness == AppBrightness::dark ? AppBrightness::light : AppBrightness::dark;
  };
  for (const AppBrightness born : {AppBrightness::light, AppBrightness::dark}) {
    SCOPED_TRACE(born == AppBrightness::dark ? "born dark" : "born light");
    applyApplicationTheme(theme(born));
    QWidget window;
    auto* page = new QWidget(&window);
    auto* label = new QLabel(QStringLiteral("x"), page);
    followSurroundingTheme(page, neutralThemeData);
    window.show();
    const auto windowColour = [&] { return page->palette().color(QPalette::Window).rgba(); };
    const auto expected = [](AppBrightness brightness) {
      return neutralThemeData(brightness).palette.color(QPalette::Window).rgba();
    };
    EXPECT_EQ(windowColour(), expected(born));
    const struct {
      const char* step;
      std::function<void()> run;
      AppBrightness after;
    } steps[] = {
        {"switched", [&] { applyApplicationTheme(theme(other(born))); }, other(born)},
        {"the same theme again", [&] { applyApplicationTheme(theme(other(born))); }, other(born)},
        {"reparented", [&] {
           auto* holder = new QWidget(&window);
           page->setParent(holder);
           page->show();
         }, other(born)},
        {"switched back", [&] { applyApplicationTheme(theme(born)); }, born},
        {"the first theme again", [&] { applyApplicationTheme(theme(born)); }, born},
    };
    for (const auto& step : steps) {
      step.run();
      EXPECT_EQ(windowColour(), expected(step.after)) << step.step;
      EXPECT_EQ(appThemeTokensOf(label), neutralAppThemeTokens(step.after)) << step.step;
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
