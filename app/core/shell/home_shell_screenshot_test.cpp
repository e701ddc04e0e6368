// Renders the shell in its wide and compact layouts, light and dark, and saves the screenshots into the
// build folder (ZOTA_BUILD_DIR/screenshots) so they can be looked at; checks a few pixels of the navigation.
#include "app/core/shell/home_shell.h"

#include "app/core/shell/root_navigation.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/text/app_text_scope.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace zota {
namespace {

// The theme and the selected tab are set before the shell is made, so its first build already uses
// both. The navigation state is declared before the shell and so outlives it.
QImage shoot(QSize size, bool dark, AppTab selected, const QString& name) {
  applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
  ShellNavigationState navigation;
  navigation.selectTab(selected);
  HomeShellOptions options;
  options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
  HomeShell shell(HomeShellServices{.navigation = &navigation}, options);
  shell.resize(size);
  shell.show();
  // Handling events can queue post-frame callbacks and those can ask for another layout, so a few
  // rounds run before the picture is taken.
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
  const QImage image = shell.grab().toImage();
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  image.save(QDir(folder).filePath(name + ".png"));
  return image;
}

TEST(HomeShellScreenshotTest, WideAndCompactInBothThemes) {
  struct Case {
    QSize size;
    bool dark;
    AppTab selected;
    const char* name;
  };
  // Each layout appears once in light and once in dark.
  const Case cases[] = {
      {{1280, 800}, false, AppTab::home, "home-shell-wide-light"},
      {{1280, 800}, true, AppTab::mail, "home-shell-wide-dark"},
      {{600, 800}, false, AppTab::schedule, "home-shell-compact-light"},
      {{600, 800}, true, AppTab::home, "home-shell-compact-dark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = shoot(c.size, c.dark, c.selected, c.name);
    // The grabbed image is in device pixels: at a ratio of 2, 1280x800 becomes 2560x1600. A wrong
    // size ends the test before the pixel checks.
    ASSERT_EQ(image.size(), c.size * image.devicePixelRatio());
    const bool wide = c.size.width() > 699;
    if (wide) {
      // The side surface and its right-edge line; the page background beside it.
      EXPECT_EQ(image.pixelColor(36, 780).rgb(), (c.dark ? QColor(0x13, 0x2F, 0x4C) : QColor(Qt::white)).rgb());
      // The side navigation covers columns 0 to 71, so 71 is its last one, where the dividing line
      // runs.
      EXPECT_EQ(image.pixelColor(71, 400).rgb(), (c.dark ? QColor(0x39, 0x42, 0x4C) : QColor(0xDC, 0xE2, 0xE8)).rgb());
      EXPECT_EQ(image.pixelColor(600, 700).rgb(),
                (c.dark ? darkAppThemeTokens() : lightAppThemeTokens()).background.rgb());
    } else {
      // Row 797 of 800 lies close to the bottom edge, inside the bottom navigation and left of its
      // destinations' content.
      EXPECT_EQ(image.pixelColor(2, 799 - 2).rgb(), (c.dark ? darkAppThemeTokens() : lightAppThemeTokens()).surface.rgb());
    }
  }
  // The theme belongs to the whole application, so the light one is put back for the tests that
  // follow.
  applyApplicationTheme(lightThemeData());
}

// The side and bottom forms in English after a round trip through Chinese, as a student switching the
// language back sees them.
TEST(HomeShellScreenshotTest, EnglishLabelsAfterALanguageRoundTrip) {
  const AppText english(AppLocale{"en", {}, {}});
  for (const bool dark : {false, true}) {
    for (const QSize size : {QSize(1280, 800), QSize(600, 800)}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      // English is set before the shell exists, so the labels are first made in English and the
      // loop below then changes them to Chinese and back.
      AppTextScope::instance()->setApplicationAppText(english);
      ShellNavigationState navigation;
      navigation.selectTab(AppTab::schedule);
      HomeShellOptions options;
      options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
      HomeShell shell(HomeShellServices{.navigation = &navigation}, options);
      shell.resize(size);
      shell.show();
      for (const AppText& text : {AppText::chinese(), english}) {
        AppTextScope::instance()->setApplicationAppText(text);
        // Each language is laid out completely before the next one is set, so sizes left over from
        // the Chinese labels would show in the picture.
        for (int i = 0; i < 3; ++i) {
          QApplication::processEvents();
          flushPostFrameCallbacks();
        }
      }
      const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
      QDir().mkpath(folder);
      // The layout and theme go into the name: 1280 pixels in dark gives
      // "home-shell-wide-dark-english-again.png".
      shell.grab().save(QDir(folder).filePath(QStringLiteral("home-shell-%1-%2-english-again.png")
                                                  .arg(size.width() > 699 ? "wide" : "compact", dark ? "dark" : "light")));
    }
  }
  // Text and theme are both application-wide and would otherwise carry over into later tests.
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
