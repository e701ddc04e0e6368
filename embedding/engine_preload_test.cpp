// The early entry must run before the application object exists, so this program creates its own
// application object after preloading the image.
#include "embedding/method_channel.h"
#include "embedding/test_image/test_probe_service.h"
#include "embedding/view_controller.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zota::embedding {
namespace {

bool preloadedBeforeApplication = false;
bool missingPreloadFailed = false;
std::unique_ptr<QApplication> application;

class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QTemporaryDir empty;
    missingPreloadFailed = !Engine::preloadAppImage(EngineProject(empty.path()));
    preloadedBeforeApplication = Engine::preloadAppImage(EngineProject(QStringLiteral(ZOTA_TEST_IMAGE_FOLDER)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "embedding_preload_test";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { application.reset(); }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

TEST(EnginePreload, EarlyEntryRunsOnceBeforeTheApplicationAndMainAfter) {
  EXPECT_TRUE(missingPreloadFailed);
  ASSERT_TRUE(preloadedBeforeApplication);
  // A second preload finds the image loaded and does not run the early entry again.
  EXPECT_TRUE(Engine::preloadAppImage(EngineProject(QStringLiteral(ZOTA_TEST_IMAGE_FOLDER))));

  ViewController controller(QSize(100, 100), EngineProject(QStringLiteral(ZOTA_TEST_IMAGE_FOLDER)));
  ASSERT_NE(controller.engine(), nullptr);
  MethodChannel channel(controller.engine()->messenger(), testing::testImageChannel);
  std::optional<MethodReply> reply;
  channel.invokeMethod("state", {}, [&](const MethodReply& r) { reply = r; });
  ASSERT_TRUE(zota::testing::waitUntil([&] { return reply.has_value(); }));
  ASSERT_EQ(reply->kind, MethodReply::Kind::success);
  EXPECT_EQ(*reply->result.find("earlyCalls"), EncodableValue(std::int32_t{1}));
  EXPECT_EQ(*reply->result.find("earlyBeforeApplication"), EncodableValue(true));
  EXPECT_EQ(*reply->result.find("mainCalls"), EncodableValue(std::int32_t{1}));
}

}  // namespace
}  // namespace zota::embedding
