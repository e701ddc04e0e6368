#include "embedding/method_channel.h"
#include "embedding/test_image/test_probe_service.h"
#include "embedding/view_controller.h"
#include "testing/coroutine_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace zota::embedding {
namespace {

using zota::testing::waitUntil;
using testing::TestProbeService;

EngineProject testProject() {
  EngineProject project(QStringLiteral(ZOTA_TEST_IMAGE_FOLDER));
  project.setEntryArguments({"a", "b c", ""});
  return project;
}

MethodReply callImage(Engine* engine, const std::string& method, const EncodableValue& arguments = {}) {
  MethodChannel channel(engine->messenger(), testing::testImageChannel);
  std::optional<MethodReply> reply;
  channel.invokeMethod(method, arguments, [&](const MethodReply& r) { reply = r; });
  EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
  return reply.value_or(MethodReply{});
}

const EncodableValue& field(const MethodReply& state, const char* name) {
  static const EncodableValue none;
  const EncodableValue* value = state.result.find(name);
  return value ? *value : none;
}

TEST(ViewController, RunsTheImageAfterPluginRegistrationAndSignalsTheFirstFrame) {
  ViewController controller(QSize(400, 300), testProject());
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_NE(controller.view(), nullptr);
  Engine* engine = controller.engine();
  // Registered synchronously after construction, as the runner does: the image must see it.
  engine->registrarForPlugin("ProbePlugin")->publish(std::make_shared<TestProbeService>(TestProbeService{"registered"}));
  EXPECT_EQ(engine->registrarForPlugin("ProbePlugin"), engine->registrarForPlugin("ProbePlugin"));

  MethodChannel native(engine->messenger(), testing::testNativeChannel);
  native.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    result->success(EncodableList{call.method, call.arguments});
  });

  int callbacks = 0;
  QSize labelSizeAtFrame;
  engine->setNextFrameCallback([&] {
    ++callbacks;
    auto* label = controller.view()->findChild<QLabel*>("probe-label");
    if (label) labelSizeAtFrame = label->size();
  });
  controller.forceRedraw();
  EXPECT_EQ(controller.view()->rootView(), nullptr);  // main has not run yet
  ASSERT_TRUE(waitUntil([&] { return callbacks == 1; }));

  QWidget* root = controller.view()->rootView();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->objectName(), "test-root");
  EXPECT_EQ(root->size(), controller.view()->size());
  EXPECT_GT(labelSizeAtFrame.width(), 0) << "the frame came before layout";
  EXPECT_FALSE(controller.view()->lastFrame().isNull());
  EXPECT_FALSE(controller.view()->isVisible());

  // A later redraw makes another frame but the callback was one-shot.
  int frames = controller.view()->framesRendered();
  controller.forceRedraw();
  ASSERT_TRUE(waitUntil([&] { return controller.view()->framesRendered() > frames; }));
  EXPECT_EQ(callbacks, 1);

  MethodReply state = callImage(engine, "state");
  ASSERT_EQ(state.kind, MethodReply::Kind::success);
  EXPECT_EQ(field(state, "probeNoteAtMain"), EncodableValue("registered"));
  EXPECT_EQ(field(state, "earlyCalls"), EncodableValue(std::int32_t{1}));
  EXPECT_EQ(field(state, "entryArguments"), (EncodableList{"a", "b c", ""}));
  EXPECT_EQ(field(state, "assetsPath"), EncodableValue(testProject().assetsPath().toStdString()));
  // The image's own call to the native side was answered by our handler.
  EXPECT_TRUE(waitUntil([&] {
    return field(callImage(engine, "state"), "helloReply") ==
           EncodableValue(EncodableList{"hello", EncodableList{"a", "b c", ""}});
  }));
}

TEST(ViewController, ChannelAnswersOfTheImage) {
  ViewController controller(QSize(200, 100), testProject());
  ASSERT_NE(controller.engine(), nullptr);
  EncodableValue value = EncodableMap{{"list", std::vector<double>{1.5}}, {std::int32_t{3}, EncodableList{true}}};
  MethodReply echo = callImage(controller.engine(), "echo", value);
  EXPECT_EQ(echo.kind, MethodReply::Kind::success);
  EXPECT_EQ(echo.result, value);
  MethodReply failure = callImage(controller.engine(), "fail", "x");
  EXPECT_EQ(failure.kind, MethodReply::Kind::error);
  EXPECT_EQ(failure.error.code, "test_failure");
  EXPECT_EQ(callImage(controller.engine(), "drop").kind, MethodReply::Kind::notImplemented);
  EXPECT_EQ(callImage(controller.engine(), "other").kind, MethodReply::Kind::notImplemented);
}

TEST(ViewController, EachEngineRunsMainButTheImageLoadsOnce) {
  ViewController first(QSize(100, 100), testProject());
  ViewController second(QSize(100, 100), testProject());
  ASSERT_NE(first.engine(), nullptr);
  ASSERT_NE(second.engine(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return first.view()->rootView() && second.view()->rootView(); }));
  MethodReply state = callImage(second.engine(), "state");
  EXPECT_EQ(field(state, "earlyCalls"), EncodableValue(std::int32_t{1}));
  EXPECT_GE(field(state, "mainCalls").as<std::int32_t>(), 2);
  EXPECT_TRUE(field(state, "probeNoteAtMain").isNull());
}

TEST(ViewController, PaintsOfAVisibleViewCountAsFrames) {
  ViewController controller(QSize(200, 150), testProject());
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return controller.view()->framesRendered() >= 1; }));
  int frames = controller.view()->framesRendered();
  controller.view()->show();
  ASSERT_TRUE(waitUntil([&] { return controller.view()->framesRendered() > frames; }));
  frames = controller.view()->framesRendered();
  // The window holds what is shown: no copy of a frame stays behind, also after a redraw.
  EXPECT_TRUE(controller.view()->lastFrame().isNull());
  controller.engine()->reloadSystemFonts();
  ASSERT_TRUE(waitUntil([&] { return controller.view()->framesRendered() > frames; }));
  controller.forceRedraw();
  QCoreApplication::processEvents();
  EXPECT_TRUE(controller.view()->lastFrame().isNull());
}

TEST(ViewController, WindowMayDeleteTheViewFirst) {
  auto controller = std::make_unique<ViewController>(QSize(100, 100), testProject());
  ASSERT_NE(controller->engine(), nullptr);
  auto* window = new QWidget;
  controller->view()->setParent(window);
  ASSERT_TRUE(waitUntil([&] { return controller->view()->rootView() != nullptr; }));
  delete window;
  EXPECT_EQ(controller->view(), nullptr);
  controller.reset();
}

TEST(ViewController, EndsWithMessagesInFlight) {
  auto controller = std::make_unique<ViewController>(QSize(100, 100), testProject());
  ASSERT_NE(controller->engine(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return controller->view()->rootView() != nullptr; }));
  MethodChannel channel(controller->engine()->messenger(), testing::testImageChannel);
  int replies = 0;
  channel.invokeMethod("echo", "x", [&](const MethodReply&) { ++replies; });
  controller.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(replies, 0);
}

TEST(ViewController, MissingImageGivesNoEngine) {
  QTemporaryDir empty;
  ViewController controller(QSize(100, 100), EngineProject(empty.path()));
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
  controller.forceRedraw();  // harmless
}

TEST(ViewController, ImageWithoutEntriesGivesNoEngine) {
  QTemporaryDir folder;
  // Any shared object without the two entries will do; the embedding library is one.
  ASSERT_TRUE(QFile::link(QStringLiteral(ZOTA_EMBEDDING_LIBRARY), QDir(folder.path()).filePath("app.so")));
  ViewController controller(QSize(100, 100), EngineProject(folder.path()));
  EXPECT_EQ(controller.engine(), nullptr);
  Engine engine(EngineProject(folder.path()), nullptr);
  EXPECT_FALSE(engine.run());
  EXPECT_FALSE(Engine::preloadAppImage(EngineProject(folder.path())));
}

TEST(EngineProject, ResolvesPathsInItsFolder) {
  EngineProject absolute(QStringLiteral("/opt/zota/data/"));
  EXPECT_EQ(absolute.folder(), "/opt/zota/data");
  EXPECT_EQ(absolute.appImagePath(), "/opt/zota/data/app.so");
  EXPECT_EQ(absolute.assetsPath(), "/opt/zota/data/assets");
  EXPECT_EQ(absolute.icuDataPath(), "/opt/zota/data/icudtl.dat");
  EngineProject relative(QStringLiteral("data"));
  EXPECT_EQ(relative.folder(), QDir(QCoreApplication::applicationDirPath()).filePath("data"));
}

}  // namespace
}  // namespace zota::embedding
