/*
 * Runs both ends of a MessengerPair in one process and checks what a call turns into by the time
 * its reply comes back. Most tests put a handler on the native end, call it from the app end and
 * inspect the decoded MethodReply; others push raw bytes through the messenger ends to reach
 * replies that a channel would not produce itself. Callbacks write into locals captured by
 * reference, and waitUntil holds the test until those locals show that the exchange has finished.
 */
#include "embedding/messenger_pair.h"
#include "embedding/method_channel.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <optional>

namespace zota::embedding {
namespace {

using zota::testing::waitUntil;

class MethodChannelTest : public ::testing::Test {
 protected:
  // Calls the native side's channel from the app end and waits for the answer.
  MethodReply callNative(MethodCallHandler handler, const std::string& method = "m",
                         const EncodableValue& arguments = {}) {
    // This channel is local, so its handler goes away when the function returns. Several
    // callNative calls in one test therefore do not see each other's handlers.
    MethodChannel native(pair.nativeEnd(), "c");
    // Passing nullptr leaves the channel without a handler, which is how tests reach the
    // no-handler reply.
    if (handler) native.setMethodCallHandler(std::move(handler));
    MethodChannel app(pair.appEnd(), "c");
    std::optional<MethodReply> reply;
    app.invokeMethod(method, arguments, [&](const MethodReply& r) { reply = r; });
    // ASSERT_TRUE cannot be used in a function that returns a value. On a timeout this records the
    // failure, and the line below returns a default reply. That reply's kind is notImplemented, so
    // without this check a timeout would pass in tests expecting that kind.
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  }

  // GoogleTest builds a new fixture for each test, so handlers set on one pair do not carry over
  // to the next test.
  MessengerPair pair;
};

TEST_F(MethodChannelTest, HandlerAnswersReachTheCaller) {
  MethodReply success = callNative(
      [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // Echoing the method and the arguments as one list lets a single comparison check both.
        result->success(EncodableList{call.method, call.arguments});
      },
      "greet", "你好");
  EXPECT_EQ(success.kind, MethodReply::Kind::success);
  EXPECT_EQ(success.result, (EncodableList{"greet", "你好"}));

  MethodReply error = callNative([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->error("bad", "不行", std::int32_t{4});
    result->success("ignored");  // only the first answer counts
  });
  EXPECT_EQ(error.kind, MethodReply::Kind::error);
  EXPECT_EQ(error.error.code, "bad");
  EXPECT_EQ(error.error.message, "不行");
  EXPECT_EQ(error.error.details, EncodableValue(std::int32_t{4}));
}

TEST_F(MethodChannelTest, UnansweredCallsEndAsNotImplemented) {
  EXPECT_EQ(callNative([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->notImplemented(); }).kind,
            MethodReply::Kind::notImplemented);
  EXPECT_EQ(callNative(nullptr).kind, MethodReply::Kind::notImplemented);
  // The result is destroyed unanswered when this handler returns, and that alone has to complete
  // the call.
  EXPECT_EQ(callNative([](const MethodCall&, std::unique_ptr<MethodResult>) {}).kind,
            MethodReply::Kind::notImplemented);
  // A handler that throws must not leave the caller waiting either.
  EXPECT_EQ(callNative([](const MethodCall&, std::unique_ptr<MethodResult>) -> void {
              throw std::runtime_error("boom");
            }).kind,
            MethodReply::Kind::notImplemented);
}

TEST_F(MethodChannelTest, DeliveryAndReplyAreAsynchronous) {
  MethodChannel native(pair.nativeEnd(), "c");
  bool handled = false;
  // Keeps the result alive after the handler returns, so the answer can be given later from the
  // test body.
  std::unique_ptr<MethodResult> held;
  native.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    handled = true;
    held = std::move(result);
  });
  MethodChannel app(pair.appEnd(), "c");
  int replies = 0;
  app.invokeMethod("m", {}, [&](const MethodReply&) { ++replies; });
  // invokeMethod has returned but the handler has not run yet: delivery waits for the event loop.
  EXPECT_FALSE(handled);
  ASSERT_TRUE(waitUntil([&] { return handled; }));
  held->success(true);
  // Answering does not run the caller's callback inside success(); the reply is delivered later.
  EXPECT_EQ(replies, 0);
  ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
  // Destroying a result that was already answered must not send the fallback reply as well. The
  // event pass gives a stray second reply the chance to arrive before the count is checked.
  held.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(replies, 1);
}

TEST_F(MethodChannelTest, SendsGoToTheOtherEndOnly) {
  std::vector<std::string> seen;
  pair.nativeEnd()->setMessageHandler("c", [&](const ByteBuffer&, BinaryReply reply) {
    seen.push_back("native");
    reply({});
  });
  pair.appEnd()->setMessageHandler("c", [&](const ByteBuffer&, BinaryReply reply) {
    seen.push_back("app");
    reply({});
  });
  int replies = 0;
  pair.nativeEnd()->send("c", {1}, [&](const ByteBuffer&) { ++replies; });
  pair.appEnd()->send("c", {2}, [&](const ByteBuffer&) { ++replies; });
  ASSERT_TRUE(waitUntil([&] { return replies == 2; }));
  // The native end sends first and its message is handled at the app end, so "app" comes first. If
  // sends looped back to their own end, the order would be "native", "app".
  EXPECT_EQ(seen, (std::vector<std::string>{"app", "native"}));
}

TEST_F(MethodChannelTest, EveryMessageGetsExactlyOneReply) {
  pair.nativeEnd()->setMessageHandler("twice", [](const ByteBuffer&, BinaryReply reply) {
    // Both copies stand for the same pending reply, so {1} is delivered and the later {2} is
    // discarded.
    BinaryReply copy = reply;
    reply({1});
    copy({2});
  });
  pair.nativeEnd()->setMessageHandler("dropped", [](const ByteBuffer&, BinaryReply) {});
  std::vector<ByteBuffer> twice, dropped;
  pair.appEnd()->send("twice", {}, [&](const ByteBuffer& b) { twice.push_back(b); });
  pair.appEnd()->send("dropped", {}, [&](const ByteBuffer& b) { dropped.push_back(b); });
  // No handler is registered under this name. The sender sees the same empty reply as when a
  // handler drops its callback, so both land in one vector.
  pair.appEnd()->send("nobody", {}, [&](const ByteBuffer& b) { dropped.push_back(b); });
  ASSERT_TRUE(waitUntil([&] { return twice.size() == 1 && dropped.size() == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(twice, (std::vector<ByteBuffer>{{1}}));
  EXPECT_EQ(dropped, (std::vector<ByteBuffer>{{}, {}}));
}

TEST_F(MethodChannelTest, MalformedCallsAndRepliesAreErrors) {
  MethodChannel native(pair.nativeEnd(), "c");
  bool handlerRan = false;
  native.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { handlerRan = true; });
  std::optional<MethodReply> callReply;
  // Sent through the messenger because invokeMethod would encode a valid call. No type byte has
  // the value 99, so decoding fails before there is a MethodCall to hand over.
  pair.appEnd()->send("c", {99}, [&](const ByteBuffer& bytes) { callReply = StandardMethodCodec::decodeReply(bytes); });
  ASSERT_TRUE(waitUntil([&] { return callReply.has_value(); }));
  EXPECT_FALSE(handlerRan);
  EXPECT_EQ(callReply->kind, MethodReply::Kind::error);
  EXPECT_EQ(callReply->error.code, "malformed_call");

  // The reply decoder takes 7 as the envelope byte, and only 0 and 1 are known there.
  pair.nativeEnd()->setMessageHandler("garbage", [](const ByteBuffer&, BinaryReply reply) { reply({7, 9}); });
  MethodChannel app(pair.appEnd(), "garbage");
  std::optional<MethodReply> reply;
  app.invokeMethod("m", {}, [&](const MethodReply& r) { reply = r; });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->kind, MethodReply::Kind::error);
  EXPECT_EQ(reply->error.code, "malformed_reply");
}

TEST_F(MethodChannelTest, ValuesTooDeepToSendAreRefused) {
  EncodableValue deep = std::int32_t{1};
  // The loop runs maxDepth + 1 times, giving 257 nested lists, one more than the codec accepts.
  for (int i = 0; i <= StandardMessageCodec::maxDepth; ++i) deep = EncodableList{deep};
  MethodChannel app(pair.appEnd(), "c");
  // On the calling side the error is thrown straight out of invokeMethod.
  EXPECT_THROW(app.invokeMethod("m", deep, nullptr), CodecError);

  // On the answering side the caller is at the other end, so the encoding failure has to travel
  // back as an error reply.
  MethodReply reply = callNative([&](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(deep); });
  EXPECT_EQ(reply.kind, MethodReply::Kind::error);
  EXPECT_EQ(reply.error.code, "malformed_result");
}

TEST_F(MethodChannelTest, DestroyingTheChannelRemovesItsHandler) {
  {
    MethodChannel native(pair.nativeEnd(), "c");
    native.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(true); });
  }
  // Uses the same channel name without a new handler; a leftover one would answer with success.
  EXPECT_EQ(callNative(nullptr).kind, MethodReply::Kind::notImplemented);
}

TEST(MessengerPair, DestroyedWithMessagesInFlight) {
  // Declared outside the inner scope so that a late callback would still write to a living
  // variable.
  int replies = 0;
  {
    MessengerPair pair;
    pair.nativeEnd()->setMessageHandler("c", [](const ByteBuffer&, BinaryReply reply) { reply({1}); });
    pair.appEnd()->send("c", {}, [&](const ByteBuffer&) { ++replies; });
  }
  // Delivery and reply are separate steps, so two passes give both a chance to run.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(replies, 0);
}

}  // namespace
}  // namespace zota::embedding
