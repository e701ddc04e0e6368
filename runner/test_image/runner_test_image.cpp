#include "embedding/app_entry.h"
#include "embedding/method_channel.h"
#include "runner/test_image/runner_test_image.h"

#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <string>

using namespace zota::embedding;

namespace {

std::string replies;

std::string describe(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::success:
      return "success " + (reply.result.is<std::string>() ? reply.result.as<std::string>() : "<not a text>");
    case MethodReply::Kind::error:
      return "error " + reply.error.code + " " + reply.error.message.value_or("<no message>") +
             (reply.error.details.isNull() ? "" : " <details>");
    case MethodReply::Kind::notImplemented:
      return "notImplemented";
  }
  return {};
}

// One per engine, deliberately never freed: the root view (the only thing the engine deletes) may
// never be attached, and a channel must not outlive its messenger in a destructor. The messenger
// drops the handlers when the engine ends.
struct EngineChannels {
  explicit EngineChannels(AppHost* host)
      : image(host->messenger(), zota::runner::testing::testImageChannel),
        environment(host->messenger(), "zota/update_environment") {}
  MethodChannel image;
  MethodChannel environment;
};

}  // namespace

extern "C" Q_DECL_EXPORT const char* zota_runner_test_replies() { return replies.c_str(); }

extern "C" Q_DECL_EXPORT void zota_app_early_entry() {}

extern "C" Q_DECL_EXPORT void zota_app_main(AppHost* host) {
  auto* channels = new EngineChannels(host);
  channels->image.setMethodCallHandler([host](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method != "attachRoot") {
      result->notImplemented();
      return;
    }
    auto* root = new QWidget;
    root->setObjectName("runner-test-root");
    auto* layout = new QVBoxLayout(root);
    layout->addWidget(new QLabel(QStringLiteral("测试"), root));
    host->attachRootView(root);
    result->success();
  });
  channels->environment.invokeMethod("systemVersion", {}, [](const MethodReply& reply) {
    replies += describe(reply) + "\n";
  });
}
