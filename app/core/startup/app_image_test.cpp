// The real app image (data/app.so) started by the embedding's engine, as zota_qx starts it. The early
// entry must run before the application object exists, so this program makes its own.
#include "app/base/loaded_library.h"
#include "embedding/view_controller.h"
#include "plugins/vector_animation/vector_animation_service.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

QOpenGLContext* qt_gl_global_share_context();

namespace zota {
namespace {

const QString imageFolder = QStringLiteral(ZOTA_APP_IMAGE_FOLDER);
bool preloaded = false;
bool sharesGlContextsBeforeApplication = false;
bool webEngineLoadedByEarlyEntry = false;
std::unique_ptr<QTemporaryDir> home;
std::unique_ptr<QApplication> application;

class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home = std::make_unique<QTemporaryDir>();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      qputenv(name, QFile::encodeName(home->filePath(QString::fromLatin1(name))));
    }
    preloaded = embedding::Engine::preloadAppImage(embedding::EngineProject(imageFolder));
    sharesGlContextsBeforeApplication = QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
    webEngineLoadedByEarlyEntry = isLibraryLoaded("libQt6WebEngineCore.so.6");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zota_core_image_test";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    application.reset();
    home.reset();
  }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Records whether the app had attached its root when it asked for the runtime.
class ProbeAnimation final : public plugins::VectorAnimationService {
 public:
  ProbeAnimation(embedding::EngineView** view, bool fail) : view_(view), fail_(fail) {}
  bool initialize() override {
    ++calls;
    rootAttachedAtCall = *view_ && (*view_)->rootView() != nullptr;
    if (fail_) throw std::runtime_error("animation runtime missing");
    return false;
  }
  int calls = 0;
  bool rootAttachedAtCall = true;

 private:
  embedding::EngineView** view_;
  bool fail_;
};

// The root view's home: the gate that shows the placeholder, the login page or the shell.
QWidget* homeOf(embedding::EngineView* view) {
  QWidget* root = view->rootView();
  return root ? root->findChild<QWidget*>(QStringLiteral("home-gate")) : nullptr;
}

TEST(AppImage, EarlyEntryAsksForSharedGlContextsBeforeTheApplication) {
  ASSERT_TRUE(preloaded);
  EXPECT_TRUE(sharesGlContextsBeforeApplication);
}

#ifdef ZOTA_LAZY_WEB_ENGINE
// The web engine's library is opened at its first use, with the web views' schemes registered and the
// shared GL context made then: loading the image and its early entry leave the library alone, and the
// application, finding a share context in place, makes none (it would load the GL driver).
TEST(AppImage, LeavesTheWebEngineAndItsGlContextUntilItsFirstUse) {
  ASSERT_TRUE(preloaded);
  EXPECT_FALSE(webEngineLoadedByEarlyEntry);
  QOpenGLContext* share = qt_gl_global_share_context();
  ASSERT_NE(share, nullptr);
  EXPECT_FALSE(share->isValid());
}
#endif

TEST(AppImage, StartsThroughMainWhenTheAnimationRuntimeFailsAndAttachesTheRootAfterIt) {
  embedding::EngineView* view = nullptr;
  auto probe = std::make_shared<ProbeAnimation>(&view, true);
  embedding::ViewController controller(QSize(1280, 800), embedding::EngineProject(imageFolder));
  ASSERT_NE(controller.engine(), nullptr);
  view = controller.view();
  // Main runs from the event loop, so a plug-in published now is there when it looks.
  controller.engine()->registrarForPlugin("VectorAnimationPlugin")->publish<plugins::VectorAnimationService>(probe);
  ASSERT_TRUE(testing::waitUntil([&] { return homeOf(view) != nullptr; }));
  EXPECT_EQ(probe->calls, 1);
  EXPECT_FALSE(probe->rootAttachedAtCall);
  EXPECT_EQ(view->rootView()->objectName(), QStringLiteral("app-root"));
  EXPECT_EQ(view->window()->windowTitle(), QStringLiteral("ZOTA.QX"));
  EXPECT_TRUE(testing::waitUntil([&] { return view->framesRendered() > 0; }));
#ifdef ZOTA_LAZY_WEB_ENGINE
  // Nothing up to the first frame shows a web page, reads a PDF or asks for the position.
  for (const char* library : {"libQt6WebEngineCore.so.6", "libQt6Pdf.so.6", "libQt6Positioning.so.6"}) {
    EXPECT_FALSE(isLibraryLoaded(library)) << library;
  }
#endif
}

TEST(AppImage, StartsWithoutAnyAnimationPlugin) {
  embedding::ViewController controller(QSize(800, 600), embedding::EngineProject(imageFolder));
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return homeOf(controller.view()) != nullptr; }));
}

}  // namespace
}  // namespace zota
