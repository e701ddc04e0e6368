#include "runner/win32_window.h"

#include "runner/fake_runner_platform.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota::runner {
namespace {

using testing::FakeRunnerPlatform;

TEST(Win32Window, OpensAtTheScaledOriginAndSizeWithTheScaledMinimum) {
  struct Case {
    int dpi;
    QRect geometry;
    QSize minimum;
  };
  const Case cases[] = {
      {96, {10, 10, 1280, 800}, {720, 600}},
      {110, {11, 11, 1466, 916}, {825, 687}},
      {144, {15, 15, 1920, 1200}, {1080, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    FakeRunnerPlatform platform;
    platform.dpi = c.dpi;
    Win32Window window(platform);
    ASSERT_TRUE(window.createWindow("ZOTA.QX", {10, 10}, {1280, 800}));
    ASSERT_EQ(platform.dpiQueries, std::vector<QPoint>{QPoint(10, 10)});
    ASSERT_FALSE(platform.geometries.empty());
    EXPECT_EQ(platform.geometries.front(), c.geometry);
    ASSERT_FALSE(platform.minimumSizes.empty());
    EXPECT_EQ(platform.minimumSizes.back(), c.minimum);
    EXPECT_EQ(window.handle()->minimumSize(), c.minimum);
    EXPECT_EQ(window.handle()->windowTitle(), "ZOTA.QX");
    EXPECT_FALSE(window.handle()->isVisible());
    EXPECT_EQ(platform.nonClientScalingCalls, 1);
  }
}

TEST(Win32Window, DpiChangeMovesToTheSuggestedRectangleAndRescalesTheMinimum) {
  FakeRunnerPlatform platform;
  Win32Window window(platform);
  ASSERT_TRUE(window.createWindow("t", {10, 10}, {1280, 800}));
  platform.dpi = 144;
  WindowMessage dpiChanged{WindowMessage::Kind::dpiChanged};
  dpiChanged.suggestedGeometry = QRect(15, 15, 1920, 1200);
  EXPECT_TRUE(window.handleMessage(window.handle(), dpiChanged));
  EXPECT_EQ(platform.geometries.back(), QRect(15, 15, 1920, 1200));
  WindowMessage minMax{WindowMessage::Kind::getMinMaxInfo};
  EXPECT_TRUE(window.handleMessage(window.handle(), minMax));
  EXPECT_EQ(platform.minimumSizes.back(), QSize(1080, 900));
}

TEST(Win32Window, TitleBarFollowsTheLightThemeValue) {
  FakeRunnerPlatform platform;
  platform.lightTheme = 0;
  Win32Window window(platform);
  ASSERT_TRUE(window.createWindow("t", {10, 10}, {1280, 800}));
  EXPECT_EQ(platform.darkTitleBars, std::vector<bool>{true});
  platform.lightTheme = 1;
  platform.announceColorSchemeChange();
  EXPECT_EQ(platform.darkTitleBars, (std::vector<bool>{true, false}));
  platform.lightTheme = 7;  // any value but 0 is light
  platform.announceColorSchemeChange();
  // An unreadable value leaves the title bar as it is.
  platform.lightTheme = std::nullopt;
  platform.announceColorSchemeChange();
  EXPECT_EQ(platform.darkTitleBars, (std::vector<bool>{true, false, false}));
}

TEST(Win32Window, ContentFillsTheClientAreaAndFollowsResizes) {
  FakeRunnerPlatform platform;
  Win32Window window(platform);
  ASSERT_TRUE(window.createWindow("t", {10, 10}, {1280, 800}));
  auto* content = new QWidget;
  window.attachContentView(content);
  EXPECT_EQ(content->parentWidget(), window.handle());
  EXPECT_EQ(content->geometry(), QRect(0, 0, 1280, 800));
  // Qt holds back resize events of hidden widgets until they show.
  window.showNormal();
  window.handle()->resize(1000, 700);
  EXPECT_EQ(content->geometry(), QRect(0, 0, 1000, 700));
}

TEST(Win32Window, ClosingDestroysTheWindowAndEndsTheLoopWithZero) {
  FakeRunnerPlatform platform;
  Win32Window window(platform);
  ASSERT_TRUE(window.createWindow("t", {10, 10}, {1280, 800}));
  window.setQuitWhenDestroyed(true);
  window.showNormal();
  QTimer::singleShot(0, window.handle(), [&] { window.handle()->close(); });
  // A guard: a loop the close failed to end ends with 99.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(window.handle(), nullptr);
}

TEST(Win32Window, ClosingWithoutQuitWhenDestroyedLeavesTheLoopRunning) {
  FakeRunnerPlatform platform;
  Win32Window window(platform);
  ASSERT_TRUE(window.createWindow("t", {10, 10}, {1280, 800}));
  QTimer::singleShot(0, window.handle(), [&] { window.handle()->close(); });
  QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 7);
  EXPECT_EQ(window.handle(), nullptr);
}

TEST(Win32Window, ClassStaysRegisteredUntilTheLastWindowObjectGoes) {
  FakeRunnerPlatform platform;
  const int before = Win32Window::liveWindowCount();
  auto first = std::make_unique<Win32Window>(platform);
  auto second = std::make_unique<Win32Window>(platform);
  EXPECT_EQ(Win32Window::liveWindowCount(), before + 2);
  ASSERT_TRUE(first->createWindow("t", {10, 10}, {800, 600}));
  EXPECT_TRUE(Win32Window::isWindowClassRegistered());
  first.reset();
  EXPECT_TRUE(Win32Window::isWindowClassRegistered());
  second.reset();
  EXPECT_EQ(Win32Window::liveWindowCount(), before);
  EXPECT_FALSE(Win32Window::isWindowClassRegistered());
}

}  // namespace
}  // namespace zota::runner
