#include "runner/platform/runner_platform_linux.h"

#include "runner/platform/runner_platform.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace zota::runner {
namespace {

TEST(LinuxRunnerPlatform, ColorSchemeMapsToTheLightThemeValue) {
  EXPECT_EQ(appsUseLightThemeForColorScheme(1), std::optional<std::uint32_t>(0));  // prefer dark
  EXPECT_EQ(appsUseLightThemeForColorScheme(2), std::optional<std::uint32_t>(1));  // prefer light
  EXPECT_EQ(appsUseLightThemeForColorScheme(0), std::nullopt);                     // no preference
  EXPECT_EQ(appsUseLightThemeForColorScheme(3), std::nullopt);
}

TEST(LinuxRunnerPlatform, OffscreenCounterparts) {
  auto platform = createRunnerPlatform(0, nullptr);
  // Offscreen has a ratio of 1.
  EXPECT_EQ(platform->monitorDpiAt({10, 10}), 96);
  EXPECT_EQ(platform->monitorDpiAt({-5000, 90000}), 96);  // off every screen: the nearest one
  EXPECT_EQ(platform->querySystemVersion(), std::nullopt);
  // No desktop portal in tests: the value is unreadable.
  EXPECT_EQ(platform->appsUseLightTheme(), std::nullopt);
  EXPECT_EQ(platform->commandLineArguments(), std::nullopt);

  QWidget window;
  platform->setMinimumPhysicalSize(&window, {825, 687});
  EXPECT_EQ(window.minimumSize(), QSize(825, 687));
}

TEST(PhysicalToLogical, MinimumNeverRoundsBelowThePhysicalValue) {
  EXPECT_EQ(logicalMinimumSize({825, 687}, 110.0 / 96), QSize(720, 600));  // 599.6 up to 600
  EXPECT_EQ(logicalMinimumSize({1080, 900}, 1.5), QSize(720, 600));
  EXPECT_EQ(logicalGeometry({15, 15, 1920, 1200}, 1.5), QRect(10, 10, 1280, 800));
}

}  // namespace
}  // namespace zota::runner
