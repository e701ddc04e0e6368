// The test image: records when its entries run and serves the "test/image" channel.
#include "embedding/app_entry.h"
#include "embedding/method_channel.h"
#include "embedding/test_image/test_probe_service.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace zota::embedding;

namespace {

int earlyCalls = 0;
bool earlyBeforeApplication = false;
int mainCalls = 0;

class TestRoot : public QWidget {
 public:
  explicit TestRoot(AppHost* host) : channel_(host->messenger(), testing::testImageChannel),
                                     native_(host->messenger(), testing::testNativeChannel) {
    setObjectName("test-root");
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("探针"), this);
    label->setObjectName("probe-label");
    layout->addWidget(label);

    auto probe = host->services().get<testing::TestProbeService>();
    probeNote_ = probe ? EncodableValue(probe->note) : EncodableValue();
    EncodableList arguments;
    for (const auto& argument : host->entryArguments()) arguments.emplace_back(argument);
    arguments_ = arguments;
    assetsPath_ = host->assetsPath().toStdString();

    channel_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "state") {
        result->success(EncodableMap{
            {"earlyCalls", earlyCalls},
            {"earlyBeforeApplication", earlyBeforeApplication},
            {"mainCalls", mainCalls},
            {"probeNoteAtMain", probeNote_},
            {"entryArguments", arguments_},
            {"assetsPath", assetsPath_},
            {"helloReply", helloReply_},
        });
      } else if (call.method == "echo") {
        result->success(call.arguments);
      } else if (call.method == "fail") {
        result->error("test_failure", "失败", call.arguments);
      } else if (call.method == "drop") {
        // The result goes away unanswered.
      } else {
        result->notImplemented();
      }
    });
    native_.invokeMethod("hello", arguments_, [this](const MethodReply& reply) {
      helloReply_ = reply.kind == MethodReply::Kind::success ? reply.result : EncodableValue("no answer");
    });
  }

 private:
  MethodChannel channel_;
  MethodChannel native_;
  EncodableValue probeNote_;
  EncodableValue arguments_;
  std::string assetsPath_;
  EncodableValue helloReply_;
};

}  // namespace

extern "C" Q_DECL_EXPORT void zota_app_early_entry() {
  ++earlyCalls;
  earlyBeforeApplication = QCoreApplication::instance() == nullptr;
}

extern "C" Q_DECL_EXPORT void zota_app_main(AppHost* host) {
  ++mainCalls;
  host->attachRootView(new TestRoot(host));
}
