#include "runner/update_environment_handler.h"

#include "embedding/messenger_pair.h"
#include "testing/coroutine_runner.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota::runner {
namespace {

using embedding::MethodReply;

// The app's end calls, the runner's end answers, over a real messenger pair.
class UpdateEnvironmentChannel : public ::testing::Test {
 protected:
  void serve(std::optional<SystemVersion> version) {
    native_ = std::make_unique<embedding::MethodChannel>(messengers_.nativeEnd(), updateEnvironmentChannelName);
    native_->setMethodCallHandler(UpdateEnvironmentHandler([version] { return version; }));
  }

  MethodReply call(const std::string& method, const embedding::EncodableValue& arguments = {}) {
    embedding::MethodChannel app(messengers_.appEnd(), updateEnvironmentChannelName);
    std::optional<MethodReply> reply;
    app.invokeMethod(method, arguments, [&](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(zota::testing::waitUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  }

  embedding::MessengerPair messengers_;
  std::unique_ptr<embedding::MethodChannel> native_;
};

TEST_F(UpdateEnvironmentChannel, AnswersTheSystemVersion) {
  serve(SystemVersion{10, 0, 22631});
  const MethodReply reply = call("systemVersion");
  ASSERT_EQ(reply.kind, MethodReply::Kind::success);
  EXPECT_EQ(reply.result, embedding::EncodableValue("10.0.22631"));
  // Arguments are ignored.
  EXPECT_EQ(call("systemVersion", embedding::EncodableList{1, "x"}).result, embedding::EncodableValue("10.0.22631"));
}

TEST_F(UpdateEnvironmentChannel, NoVersionIsTheUnavailableError) {
  serve(std::nullopt);
  const MethodReply reply = call("systemVersion");
  ASSERT_EQ(reply.kind, MethodReply::Kind::error);
  EXPECT_EQ(reply.error.code, "system_version_unavailable");
  EXPECT_EQ(reply.error.message, std::optional<std::string>("Windows system version is unavailable"));
  EXPECT_TRUE(reply.error.details.isNull());
}

TEST_F(UpdateEnvironmentChannel, OnlyTheExactNameIsImplemented) {
  serve(SystemVersion{10, 0, 22631});
  for (const char* method : {"SystemVersion", "systemVersion ", " systemVersion", "systemversion", ""}) {
    EXPECT_EQ(call(method).kind, MethodReply::Kind::notImplemented) << '"' << method << '"';
  }
}

TEST_F(UpdateEnvironmentChannel, SendsExactlyOneReplyPerCall) {
  for (auto version : {std::optional<SystemVersion>(SystemVersion{6, 3, 9600}), std::optional<SystemVersion>()}) {
    serve(version);
    for (const char* method : {"systemVersion", "other"}) {
      int replies = 0;
      messengers_.appEnd()->send(updateEnvironmentChannelName,
                                 embedding::StandardMethodCodec::encodeCall({method, {}}),
                                 [&](const embedding::ByteBuffer&) { ++replies; });
      ASSERT_TRUE(zota::testing::waitUntil([&] { return replies > 0; }));
      // Anything late would arrive through the event loop.
      QEventLoop settle;
      QTimer::singleShot(30, &settle, &QEventLoop::quit);
      settle.exec();
      EXPECT_EQ(replies, 1) << method;
    }
  }
}

TEST(FormatSystemVersion, PlainDecimalNumbers) {
  EXPECT_EQ(formatSystemVersion({10, 0, 22631}), "10.0.22631");
  EXPECT_EQ(formatSystemVersion({4294967295u, 0, 7}), "4294967295.0.7");
}

}  // namespace
}  // namespace zota::runner
