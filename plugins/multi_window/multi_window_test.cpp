#include "plugins/multi_window/multi_window_service.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota::plugins {
namespace {

using zota::testing::waitUntil;

embedding::EngineProject testProject() { return embedding::EngineProject(QStringLiteral(ZOTA_TEST_IMAGE_FOLDER)); }

TEST(MultiWindowService, NewWindowsPassThroughTheHookAndShowWithTheirFirstFrame) {
  MultiWindowService service;
  std::vector<embedding::ViewController*> created;
  service.setWindowCreatedHook([&](embedding::ViewController* controller) {
    created.push_back(controller);
    EXPECT_EQ(controller->view()->rootView(), nullptr) << "hook ran after the app started";
    registerMultiWindowPlugin(controller->engine()->registrarForPlugin("MultiWindowPlugin"));
  });

  embedding::ViewController* window = service.createWindow(testProject(), QSize(320, 240));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(created, std::vector<embedding::ViewController*>{window});
  EXPECT_EQ(service.windowCount(), 1);
  EXPECT_FALSE(window->view()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return window->view()->isVisible(); }));
  EXPECT_NE(window->view()->rootView(), nullptr);
  EXPECT_GE(window->view()->framesRendered(), 1);

  // A window opened from the new window reaches the same hook.
  auto child = window->engine()->services().get<MultiWindowService>();
  ASSERT_NE(child, nullptr);
  embedding::ViewController* grandchild = child->createWindow(testProject());
  ASSERT_NE(grandchild, nullptr);
  EXPECT_EQ(created.size(), 2u);
  EXPECT_EQ(created.back(), grandchild);
}

TEST(MultiWindowService, WindowWithoutAnEngineIsNotCreated) {
  MultiWindowService service;
  int hookCalls = 0;
  service.setWindowCreatedHook([&](embedding::ViewController*) { ++hookCalls; });
  QTemporaryDir empty;
  EXPECT_EQ(service.createWindow(embedding::EngineProject(empty.path())), nullptr);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(service.windowCount(), 0);
}

}  // namespace
}  // namespace zota::plugins
