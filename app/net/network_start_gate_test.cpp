// Requests started before the first frame: nothing reaches the network (no TLS configuration, no
// connection) until the frame, then each goes on in the order it was started.
#include "app/net/network_start_gate.h"

#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;

struct Fetch {
  std::optional<int> status;
  std::optional<HttpError::Kind> error;
  bool done = false;
};

QCoro::Task<void> fetchInto(std::shared_ptr<HttpClient> client, QUrl url, std::shared_ptr<Fetch> into) {
  try {
    const HttpResult result = co_await client->get(std::move(url), HttpLimits{});
    into->status = result.statusCode;
  } catch (const HttpError& error) {
    into->error = error.kind();
  }
  into->done = true;
}

class NetworkStartGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("GET", "/first").respond(FakeResponse::text(200, "first"));
    server.route("GET", "/second").respond(FakeResponse::text(200, "second"));
  }
  void TearDown() override { releaseNetworkAfterFirstFrame(); }

  std::shared_ptr<Fetch> start(const std::shared_ptr<HttpClient>& client, const QString& path) {
    auto fetch = std::make_shared<Fetch>();
    fetchInto(client, server.url(path), fetch);
    return fetch;
  }

  FakeHttpsServer server;
};

TEST_F(NetworkStartGateTest, HeldRequestsWaitForTheFirstFrameThenGoOnInOrder) {
  holdNetworkUntilFirstFrame(30s);
  const int loadsBefore = tlsLoadsWhileNetworkHeld();
  auto client = createHttpClient(6, testing::testTlsConfiguration());
  auto first = start(client, "/first");
  auto second = start(client, "/second");
  // What the event loop does before the frame: nothing of these requests.
  EXPECT_FALSE(testing::waitUntil([&] { return server.requestCount() > 0; }, 300ms));
  EXPECT_EQ(tlsLoadsWhileNetworkHeld(), loadsBefore);

  releaseNetworkAfterFirstFrame();
  EXPECT_FALSE(isNetworkHeldForFirstFrame());
  EXPECT_TRUE(isFirstFrameMarked());
  const int loadsBeforeFrame = tlsLoadsBeforeFirstFrame();
  ASSERT_TRUE(testing::waitUntil([&] { return first->done && second->done; }));
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(second->status, 200);
  ASSERT_EQ(server.requestCount(), 2);
  EXPECT_EQ(server.requests()[0].path, "/first");
  EXPECT_EQ(server.requests()[1].path, "/second");
  EXPECT_EQ(tlsLoadsWhileNetworkHeld(), loadsBefore);
  // Loaded after the frame was marked: not counted as before it.
  EXPECT_EQ(tlsLoadsBeforeFirstFrame(), loadsBeforeFrame);
}

TEST_F(NetworkStartGateTest, AWindowThatIsNeverPaintedCannotKeepTheNetworkShut) {
  const bool frameMarkedBefore = isFirstFrameMarked();  // by an earlier test of this process
  const int loadsBeforeFrame = tlsLoadsBeforeFirstFrame();
  holdNetworkUntilFirstFrame(200ms);
  auto client = createHttpClient(6, testing::testTlsConfiguration());
  auto fetch = start(client, "/first");
  ASSERT_TRUE(testing::waitUntil([&] { return fetch->done; }));
  EXPECT_EQ(fetch->status, 200);
  EXPECT_FALSE(isNetworkHeldForFirstFrame());
  // The time limit opened the network, not a frame: the configuration was still loaded before the frame.
  if (!frameMarkedBefore) {
    EXPECT_FALSE(isFirstFrameMarked());
    EXPECT_EQ(tlsLoadsBeforeFirstFrame(), loadsBeforeFrame + 1);
  }
}

TEST_F(NetworkStartGateTest, AClientClosedWhileHeldFailsItsRequestsAsClosedAndSendsNothing) {
  holdNetworkUntilFirstFrame(30s);
  auto client = createHttpClient(6, testing::testTlsConfiguration());
  auto fetch = start(client, "/first");
  client->close();
  releaseNetworkAfterFirstFrame();
  ASSERT_TRUE(testing::waitUntil([&] { return fetch->done; }));
  EXPECT_EQ(fetch->error, HttpError::Kind::closed);
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(NetworkStartGateTest, WithoutAHoldNothingWaits) {
  EXPECT_FALSE(isNetworkHeldForFirstFrame());
  auto client = createHttpClient(6, testing::testTlsConfiguration());
  auto fetch = start(client, "/first");
  ASSERT_TRUE(testing::waitUntil([&] { return fetch->done; }));
  EXPECT_EQ(fetch->status, 200);
}

}  // namespace
}  // namespace zota
