#include "app/schoolweb/screens/lernio_web_page.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(LernioWebPageTheme, ThePageTakesTheWebPageThemeOfTheAppsBrightnessAndFollowsIt) {
  QWidget window;
  applyAppTheme(&window, lightThemeData());
  auto* page = new LernioWebPage({}, &window);  // signed out: only the page's own views
  EXPECT_EQ(appThemeTokensOf(page), neutralAppThemeTokens(AppBrightness::light));
  applyAppTheme(&window, darkThemeData());
  EXPECT_EQ(appThemeTokensOf(page), neutralAppThemeTokens(AppBrightness::dark));
  for (QWidget* inside : page->findChildren<QWidget*>()) {
    EXPECT_EQ(appThemeTokensOf(inside), neutralAppThemeTokens(AppBrightness::dark));
  }
}

}  // namespace
}  // namespace zota
