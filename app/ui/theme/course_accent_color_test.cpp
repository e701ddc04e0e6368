#include "app/ui/theme/course_accent_color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zota {
namespace {

void expectHsl(const QColor& color, double hue, double saturation, double lightness) {
  EXPECT_NEAR(color.hslHueF() * 360, hue, 0.6);
  EXPECT_NEAR(color.hslSaturationF(), saturation, 0.01);
  EXPECT_NEAR(color.lightnessF(), lightness, 0.01);
  EXPECT_EQ(color.alpha(), 255);
}

TEST(CourseAccentColorTest, SlotsVariantsAndClamps) {
  const double lightHue = 208.26;  // #005BAC
  const double darkHue = 210.24;   // #78B6F5
  // Index -1 is slot 11 (offset 228), odd; variant 3: saturation 0.535, lightness 0.495 clamped to 0.48.
  expectHsl(courseAccentColor(lightAppThemeTokens(), -1, 3), std::fmod(lightHue + 228, 360), 0.535, 0.48);
  // Index 2, variant 0, dark tokens: saturation 0.64, lightness 0.66.
  expectHsl(courseAccentColor(darkAppThemeTokens(), 2, 0), std::fmod(darkHue + 72, 360), 0.64, 0.66);
  expectHsl(courseAccentColor(lightAppThemeTokens(), 0), lightHue, 0.64, 0.38);
  expectHsl(courseAccentColor(lightAppThemeTokens(), 13), lightHue + 32, 0.64, 0.42);
  expectHsl(courseAccentColor(darkAppThemeTokens(), 1, 8), darkHue + 32, 0.46, 0.78);  // both clamped
  expectHsl(courseAccentColor(darkAppThemeTokens(), 0, -20), darkHue, 0.70, 0.56);
  EXPECT_EQ(courseAccentColor(lightAppThemeTokens(), 5), courseAccentColor(lightAppThemeTokens(), 17));
  EXPECT_EQ(courseAccentColor(lightAppThemeTokens(), -12), courseAccentColor(lightAppThemeTokens(), 0));
}

TEST(CourseAccentColorTest, DarkBackgroundsAreRecognised) {
  EXPECT_FALSE(isEstimatedDark(lightAppThemeTokens().background));
  EXPECT_TRUE(isEstimatedDark(darkAppThemeTokens().background));
  EXPECT_FALSE(isEstimatedDark(neutralAppThemeTokens(AppBrightness::light).background));
  EXPECT_TRUE(isEstimatedDark(neutralAppThemeTokens(AppBrightness::dark).background));
}

}  // namespace
}  // namespace zota
