#include "runner/main_window.h"

#include "plugins/multi_window/multi_window_service.h"
#include "runner/fake_runner_platform.h"
#include "runner/test_image/runner_test_image.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace zota::runner {
namespace {

using testing::FakeRunnerPlatform;

embedding::EngineProject testProject() { return embedding::EngineProject(ZOTA_RUNNER_TEST_IMAGE_FOLDER); }

// Lines the test image recorded for its "systemVersion" calls (the image is loaded once per process).
std::vector<std::string> imageReplies() {
  const QByteArray path = QFile::encodeName(testProject().appImagePath());
  void* image = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
  if (!image) return {};
  auto replies = reinterpret_cast<runner::testing::RepliesFunction>(dlsym(image, runner::testing::repliesSymbol));
  dlclose(image);
  std::vector<std::string> lines;
  std::string all = replies ? replies() : "";
  for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(all.substr(start, end - start));
  }
  return lines;
}

void spin(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Records how many frames the view had rendered when the window was first shown.
class ShowProbe : public QObject {
 public:
  ShowProbe(QWidget* window, embedding::EngineView* view) : view_(view) { window->installEventFilter(this); }
  std::optional<int> framesAtShow;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show && !framesAtShow) framesAtShow = view_->framesRendered();
    return false;
  }

 private:
  QPointer<embedding::EngineView> view_;
};

void attachRoot(embedding::Engine* engine) {
  embedding::MethodChannel image(engine->messenger(), runner::testing::testImageChannel);
  bool attached = false;
  image.invokeMethod("attachRoot", {}, [&](const embedding::MethodReply& reply) {
    attached = reply.kind == embedding::MethodReply::Kind::success;
  });
  ASSERT_TRUE(zota::testing::waitUntil([&] { return attached; }));
}

TEST(MainWindow, StaysHiddenUntilTheEnginesFirstFrame) {
  FakeRunnerPlatform platform;
  MainWindow window(platform, testProject());
  ASSERT_TRUE(window.createWindow("ZOTA.QX", {10, 10}, {1280, 800}));
  auto* controller = window.viewController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(window.contentView(), controller->view());
  EXPECT_EQ(controller->view()->parentWidget(), window.handle());
  ShowProbe probe(window.handle(), controller->view());

  // The image runs but attaches no root view yet, so there is no frame to show.
  spin(150);
  EXPECT_FALSE(window.handle()->isVisible());
  EXPECT_EQ(controller->view()->framesRendered(), 0);

  attachRoot(controller->engine());
  ASSERT_TRUE(zota::testing::waitUntil([&] { return window.handle()->isVisible(); }));
  ASSERT_TRUE(probe.framesAtShow.has_value());
  EXPECT_GE(*probe.framesAtShow, 1);
  EXPECT_EQ(controller->view()->geometry(), window.handle()->rect());
}

TEST(MainWindow, AnswersSystemVersionOnItsEngineButNotOnFurtherWindows) {
  FakeRunnerPlatform platform;
  const std::size_t before = imageReplies().size();
  MainWindow window(platform, testProject(), [] { return std::optional<SystemVersion>(SystemVersion{10, 0, 22631}); });
  ASSERT_TRUE(window.createWindow("ZOTA.QX", {10, 10}, {1280, 800}));
  ASSERT_TRUE(zota::testing::waitUntil([&] { return imageReplies().size() == before + 1; }));
  EXPECT_EQ(imageReplies().back(), "success 10.0.22631");

  embedding::Engine* engine = window.viewController()->engine();
  auto windows = engine->services().get<plugins::MultiWindowService>();
  ASSERT_NE(windows, nullptr);
  embedding::ViewController* further = windows->createWindow(testProject());
  ASSERT_NE(further, nullptr);
  // The hook registered the plug-ins on the further window's engine.
  EXPECT_NE(further->engine()->services().get<plugins::MultiWindowService>(), nullptr);
  ASSERT_TRUE(zota::testing::waitUntil([&] { return imageReplies().size() == before + 2; }));
  EXPECT_EQ(imageReplies().back(), "notImplemented");
}

TEST(MainWindow, PlatformVersionIsTheDefaultAndNoneIsTheUnavailableError) {
  FakeRunnerPlatform platform;
  platform.systemVersion = std::nullopt;
  const std::size_t before = imageReplies().size();
  MainWindow window(platform, testProject());
  ASSERT_TRUE(window.createWindow("ZOTA.QX", {10, 10}, {1280, 800}));
  ASSERT_TRUE(zota::testing::waitUntil([&] { return imageReplies().size() == before + 1; }));
  EXPECT_EQ(imageReplies().back(), "error system_version_unavailable Windows system version is unavailable");
}

TEST(MainWindow, AnEngineThatCannotStartFailsTheWindow) {
  FakeRunnerPlatform platform;
  QTemporaryDir empty;
  MainWindow window(platform, embedding::EngineProject(empty.path()));
  EXPECT_FALSE(window.createWindow("ZOTA.QX", {10, 10}, {1280, 800}));
  EXPECT_FALSE(window.handle() && window.handle()->isVisible());
}

TEST(MainWindow, ClosingDropsTheEngineAndEndsTheLoopWithZero) {
  FakeRunnerPlatform platform;
  MainWindow window(platform, testProject());
  ASSERT_TRUE(window.createWindow("ZOTA.QX", {10, 10}, {1280, 800}));
  window.setQuitWhenDestroyed(true);
  attachRoot(window.viewController()->engine());
  ASSERT_TRUE(zota::testing::waitUntil([&] { return window.handle()->isVisible(); }));
  QTimer::singleShot(0, window.handle(), [&] { window.handle()->close(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_EQ(window.viewController(), nullptr);
}

}  // namespace
}  // namespace zota::runner
