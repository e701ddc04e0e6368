#include "app/net/http_client.h"

#include "app/net/http_error.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using zota::testing::runTask;
using zota::testing::waitUntil;

std::shared_ptr<HttpClient> testClient(int limit = 6, std::chrono::milliseconds connectTimeout = 2s,
                                       std::chrono::milliseconds idleTimeout = 15s) {
  auto system = newSystemHttpClient(zota::testing::testTlsConfiguration(), limit);
  system->setConnectionTimeout(connectTimeout);
  system->setIdleTimeout(idleTimeout);
  return std::make_shared<HttpClient>(std::move(system));
}

// Runs the request to the end and gives either the result or the failure's kind.
struct Outcome {
  std::optional<HttpResult> result;
  std::optional<HttpError::Kind> error;
  QString errorText;
  std::optional<TlsFailure> tls;
};

Outcome fetch(HttpClient& client, HttpRequest request, HttpLimits limits = {}) {
  Outcome outcome;
  try {
    outcome.result = runTask(sendWithLimits(client, std::move(request), limits));
  } catch (const HttpError& error) {
    outcome.error = error.kind();
    outcome.errorText = error.text();
    outcome.tls = error.tlsFailure();
  }
  return outcome;
}

TEST(HttpClientFactoryTest, PerHostLimitMustBeFromOneToEighty) {
  for (int limit : {0, 81, -1}) {
    try {
      createHttpClient(limit);
      ADD_FAILURE() << "limit " << limit << " accepted";
    } catch (const ArgumentError& error) {
      const auto* range = dynamic_cast<const RangeError*>(&error);
      ASSERT_NE(range, nullptr) << error.what();
      EXPECT_EQ(error.argument(), "maxConnectionsPerHost");
      EXPECT_EQ(error.value(), QString::number(limit));
      EXPECT_EQ(range->minimum(), 1);
      EXPECT_EQ(range->maximum(), 80);
    }
    EXPECT_THROW(newSystemHttpClient(std::nullopt, limit), RangeError);
  }
  for (int limit : {1, 6, 7, 80}) {
    auto client = createHttpClient(limit);
    EXPECT_EQ(client->systemClient().maxConnectionsPerHost(), limit);
    EXPECT_EQ(client->systemClient().connectionTimeout(), 12s);
    EXPECT_EQ(client->systemClient().idleTimeout(), 15s);
  }
  EXPECT_EQ(createHttpClient()->systemClient().maxConnectionsPerHost(), 6);
  EXPECT_EQ(createHttpClient(6, std::nullopt, 20s)->systemClient().connectionTimeout(), 20s);
}

TEST(HttpClientTest, GetAndPostThroughTheTestAuthority) {
  FakeHttpsServer server;
  server.route("GET", "/item").respond(FakeResponse::json(R"({"id":1})").withHeader("X-Trace", "t1"));
  server.route("POST", "/item").handle([](const zota::testing::FakeHttpRequest& request) {
    return FakeResponse::text(201, "got " + request.body);
  });
  auto client = testClient();

  HttpResult got = runTask(client->get(server.url("/item"), {}, {{"Accept", "application/json"}}));
  EXPECT_EQ(got.statusCode, 200);
  EXPECT_EQ(got.body, R"({"id":1})");
  EXPECT_EQ(got.header("x-trace"), "t1");
  EXPECT_EQ(server.lastRequest().header("Accept"), "application/json");

  HttpResult posted = runTask(client->post(server.url("/item"), "abc", {}, {{"Content-Type", "text/plain"}}));
  EXPECT_EQ(posted.statusCode, 201);
  EXPECT_EQ(posted.body, "got abc");

  // Status errors are answers, not failures.
  HttpResult missing = runTask(client->get(server.url("/nothing")));
  EXPECT_EQ(missing.statusCode, 404);
}

TEST(HttpClientTest, CertificatesAreVerified) {
  FakeHttpsServer server;
  server.route("GET", "/").respond(FakeResponse::text(200, "hi"));
  // The platform trust store does not know the test CA.
  auto untrusting = createHttpClient();
  Outcome outcome = fetch(*untrusting, HttpRequest("GET", server.url("/")));
  ASSERT_EQ(outcome.error, HttpError::Kind::tls);
  ASSERT_TRUE(outcome.tls);
  EXPECT_EQ(outcome.tls->kind, TlsFailure::Kind::certificate);
  EXPECT_FALSE(schoolTlsError(*outcome.tls).retryable);
  EXPECT_EQ(server.requestCount(), 0);

  // A configuration that asks for no verification is verified all the same.
  QSslConfiguration lax = QSslConfiguration::defaultConfiguration();
  lax.setPeerVerifyMode(QSslSocket::VerifyNone);
  auto laxClient = createHttpClient(6, lax);
  EXPECT_EQ(fetch(*laxClient, HttpRequest("GET", server.url("/"))).error, HttpError::Kind::tls);

  // A name the certificate does not carry.
  auto trusting = testClient();
  QUrl wrongName = server.url("/");
  wrongName.setHost("127.0.0.1.nip.invalid");
  EXPECT_TRUE(fetch(*trusting, HttpRequest("GET", wrongName)).error.has_value());
}

TEST(HttpClientTest, ResponsesStreamHeadFirstThenChunksAsTheyArrive) {
  FakeHttpsServer server;
  server.route("GET", "/stream").respond(FakeResponse::chunked({"one,", "two,", "three"}, 150ms));
  auto client = testClient();

  auto run = [&]() -> QCoro::Task<std::vector<QByteArray>> {
    std::unique_ptr<HttpResponse> response = co_await client->send(HttpRequest("GET", server.url("/stream")));
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_FALSE(response->contentLength());
    std::vector<QByteArray> chunks;
    for (;;) {
      std::optional<QByteArray> chunk = co_await response->readChunk();
      if (!chunk) break;
      chunks.push_back(*chunk);
    }
    co_return chunks;
  };
  QElapsedTimer timer;
  timer.start();
  std::vector<QByteArray> chunks = runTask(run());
  QByteArray joined;
  for (const QByteArray& chunk : chunks) joined += chunk;
  EXPECT_EQ(joined, "one,two,three");
  EXPECT_GE(chunks.size(), 2u) << "the body came in one piece, not as it arrived";
  EXPECT_GE(timer.elapsed(), 250);
}

TEST(HttpClientTest, ConnectTimeoutWhenTheServerNeverCompletesTls) {
  // A listener that takes the TCP connection and never answers the TLS hello.
  QTcpServer blackHole;
  ASSERT_TRUE(blackHole.listen(QHostAddress::LocalHost));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&blackHole, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = blackHole.nextPendingConnection()) held.emplace_back(socket);
  });
  auto client = testClient(6, 300ms);
  QUrl url(QStringLiteral("https://127.0.0.1:%1/").arg(blackHole.serverPort()));
  QElapsedTimer timer;
  timer.start();
  Outcome outcome = fetch(*client, HttpRequest("GET", url));
  EXPECT_EQ(outcome.error, HttpError::Kind::connectTimeout);
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_GE(timer.elapsed(), 250);
  EXPECT_EQ(client->systemClient().activeRequestCount(url), 0);
}

TEST(HttpClientTest, ConnectTimeoutDoesNotCutASlowHeadOnAnEstablishedConnection) {
  FakeHttpsServer server;
  server.route("GET", "/fast").respond(FakeResponse::text(200, "fast"));
  server.route("GET", "/slow-new").respond(FakeResponse::text(200, "slow").withHeadersDelay(600ms).closingConnection());
  server.route("GET", "/slow").respond(FakeResponse::text(200, "slow").withHeadersDelay(600ms));
  auto client = testClient(1, 300ms);
  // A new connection that completes TLS quickly but answers late.
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/slow-new"))).result->body, "slow");
  // A kept-alive connection, where no TLS handshake marks the connection ready.
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/fast"))).result->body, "fast");
  Outcome slow = fetch(*client, HttpRequest("GET", server.url("/slow")));
  ASSERT_TRUE(slow.result) << slow.errorText.toStdString();
  EXPECT_EQ(slow.result->body, "slow");
}

TEST(HttpClientTest, HeadChunkAndTotalTimeouts) {
  FakeHttpsServer server;
  server.route("GET", "/hang").respond(FakeResponse::hang());
  server.route("GET", "/slow-body").respond(FakeResponse::slow(QByteArray(40, 'a'), 10, 400ms));
  auto client = testClient();

  struct Case {
    const char* name;
    QString path;
    HttpLimits limits;
    std::optional<HttpError::Kind> expected;
  } cases[] = {
      {"head", "/hang", {.headTimeout = 200ms}, HttpError::Kind::headTimeout},
      {"chunk", "/slow-body", {.chunkTimeout = 150ms}, HttpError::Kind::chunkTimeout},
      {"chunk within limit", "/slow-body", {.chunkTimeout = 2s}, std::nullopt},
      {"total", "/slow-body", {.totalTimeout = 600ms}, HttpError::Kind::totalTimeout},
      {"total over head", "/hang", {.totalTimeout = 200ms}, HttpError::Kind::totalTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = fetch(*client, HttpRequest("GET", server.url(c.path)), c.limits);
    EXPECT_EQ(outcome.error, c.expected) << outcome.errorText.toStdString();
    if (!c.expected && outcome.result) {
      EXPECT_EQ(outcome.result->body, QByteArray(40, 'a'));
    }
  }
}

TEST(HttpClientTest, IdleKeptAliveConnectionsCloseAfterTheIdleTimeout) {
  FakeHttpsServer server;
  server.route("GET", "/").respond(FakeResponse::text(200, "ok"));

  auto shortIdle = testClient(6, 2s, 1s);
  ASSERT_TRUE(fetch(*shortIdle, HttpRequest("GET", server.url("/"))).result);
  ASSERT_TRUE(fetch(*shortIdle, HttpRequest("GET", server.url("/"))).result);
  EXPECT_EQ(server.connectionCount(), 1) << "the second request should reuse the kept-alive connection";
  EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }, 5s));

  auto longIdle = testClient(6, 2s, 30s);
  ASSERT_TRUE(fetch(*longIdle, HttpRequest("GET", server.url("/"))).result);
  EXPECT_FALSE(waitUntil([&] { return server.openConnectionCount() == 0; }, 2500ms));
}

TEST(HttpClientTest, RedirectsFollowedByTheClientUnlessTurnedOff) {
  FakeHttpsServer server;
  FakeHttpsServer other;
  server.route("GET", "/a").respond(FakeResponse::redirect(302, "/b"));
  server.route("GET", "/b").respond(FakeResponse::text(200, "at b"));
  server.route("POST", "/form").respond(FakeResponse::redirect(303, "/b"));
  server.route("POST", "/temp").respond(FakeResponse::redirect(307, "/b"));
  server.route("GET", "/loop").respond(FakeResponse::redirect(302, "/loop"));
  server.route("GET", "/down").respond(FakeResponse::redirect(301, "http://127.0.0.1:1/"));
  server.route("GET", "/away").respond(FakeResponse::redirect(302, other.url("/landing").toEncoded()));
  other.route("GET", "/landing").respond(FakeResponse::text(200, "landed"));
  auto client = testClient();

  Outcome followed = fetch(*client, HttpRequest("GET", server.url("/a")));
  ASSERT_TRUE(followed.result);
  EXPECT_EQ(followed.result->statusCode, 200);
  EXPECT_EQ(followed.result->body, "at b");
  EXPECT_EQ(followed.result->url.path(), "/b");

  HttpRequest manual("GET", server.url("/a"));
  manual.followRedirects = false;
  Outcome notFollowed = fetch(*client, manual);
  ASSERT_TRUE(notFollowed.result);
  EXPECT_EQ(notFollowed.result->statusCode, 302);
  EXPECT_EQ(notFollowed.result->header("location"), "/b");

  server.clearRequests();
  HttpRequest form("POST", server.url("/form"));
  form.body = "x=1";
  form.setHeader("Content-Type", "application/x-www-form-urlencoded");
  Outcome seeOther = fetch(*client, form);
  ASSERT_TRUE(seeOther.result);
  EXPECT_EQ(seeOther.result->body, "at b");
  EXPECT_EQ(server.lastRequest().method, "GET");
  EXPECT_TRUE(server.lastRequest().body.isEmpty());

  // A 307 for a POST is handed back, not replayed.
  HttpRequest temp("POST", server.url("/temp"));
  temp.body = "x=1";
  EXPECT_EQ(fetch(*client, temp).result->statusCode, 307);

  server.clearRequests();
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/loop"))).error, HttpError::Kind::redirect);
  EXPECT_EQ(server.requestCount(), 6) << "one request and five redirects";
  HttpRequest twoHops("GET", server.url("/loop"));
  twoHops.maxRedirects = 2;
  server.clearRequests();
  EXPECT_EQ(fetch(*client, twoHops).error, HttpError::Kind::redirect);
  EXPECT_EQ(server.requestCount(), 3);

  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/down"))).error, HttpError::Kind::redirect);

  HttpRequest withCredentials("GET", server.url("/away"));
  withCredentials.setHeader("Authorization", "Bearer secret");
  withCredentials.setHeader("Cookie", "a=b");
  withCredentials.setHeader("X-Kept", "1");
  Outcome away = fetch(*client, withCredentials);
  ASSERT_TRUE(away.result);
  EXPECT_EQ(away.result->body, "landed");
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer secret");
  EXPECT_FALSE(other.lastRequest().hasHeader("Authorization"));
  EXPECT_FALSE(other.lastRequest().hasHeader("Cookie"));
  EXPECT_EQ(other.lastRequest().header("X-Kept"), "1");
}

TEST(HttpClientTest, BodyLimits) {
  FakeHttpsServer server;
  server.route("GET", "/exact").respond(FakeResponse::chunked({QByteArray(600, 'a'), QByteArray(424, 'b')}));
  server.route("GET", "/over").respond(FakeResponse::chunked({QByteArray(600, 'a'), QByteArray(425, 'b')}));
  server.route("GET", "/declared").respond(FakeResponse::oversized(64 * 1024 * 1024));
  server.route("GET", "/declared-exact").respond(FakeResponse::oversized(1024));
  auto client = testClient();
  const HttpLimits limits{.maxBodyBytes = 1024};

  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/exact")), limits).result->body.size(), 1024);
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/declared-exact")), limits).result->body.size(), 1024);
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/over")), limits).error, HttpError::Kind::bodyTooLarge);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/declared")), limits).error,
            HttpError::Kind::bodyTooLarge);
  EXPECT_LT(timer.elapsed(), 2000);
  // The client still works after aborted bodies.
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/exact")), limits).result->body.size(), 1024);
}

TEST(HttpClientTest, DroppedBodyIsANetworkFailure) {
  FakeHttpsServer server;
  server.route("GET", "/drop").respond(FakeResponse::droppedMidBody("partial", 100));
  auto client = testClient();
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/drop"))).error, HttpError::Kind::network);
}

// Runs `count` requests at once and returns, per request, when the server received it and when the
// client had read its whole body (ms since start).
struct Timing {
  std::vector<qint64> received;
  std::vector<qint64> done;
};

Timing runConcurrently(HttpClient& client, FakeHttpsServer& server, const QString& path, int count) {
  QElapsedTimer clock;
  clock.start();
  Timing timing;
  auto connection = QObject::connect(&server, &FakeHttpsServer::requestReceived, [&](const auto&) {
    timing.received.push_back(clock.elapsed());
  });
  int finished = 0;
  std::vector<QCoro::Task<void>> tasks;
  for (int i = 0; i < count; ++i) {
    tasks.push_back([](HttpClient& c, QUrl url, Timing& t, QElapsedTimer& k, int& f) -> QCoro::Task<void> {
      try {
        co_await sendWithLimits(c, HttpRequest("GET", url), {});
      } catch (const HttpError&) {
      }
      t.done.push_back(k.elapsed());
      ++f;
    }(client, server.url(path), timing, clock, finished));
  }
  EXPECT_TRUE(waitUntil([&] { return finished == count; }, 10s));
  QObject::disconnect(connection);
  return timing;
}

TEST(HttpClientTest, ConnectionLimitOneSerialisesRequests) {
  FakeHttpsServer server;
  server.route("GET", "/slow").respond(FakeResponse::text(200, "ok").withHeadersDelay(200ms));

  auto serial = testClient(1);
  Timing one = runConcurrently(*serial, server, "/slow", 3);
  ASSERT_EQ(one.received.size(), 3u);
  ASSERT_EQ(one.done.size(), 3u);
  for (int i = 1; i < 3; ++i) EXPECT_GE(one.received[std::size_t(i)], one.done[std::size_t(i - 1)]) << i;

  auto parallel = testClient(6);
  Timing six = runConcurrently(*parallel, server, "/slow", 3);
  ASSERT_EQ(six.received.size(), 3u);
  EXPECT_LT(six.received[2], six.done[0]) << "six connections should carry three requests at once";
}

TEST(HttpClientTest, LimitsAboveSixUseMoreManagers) {
  FakeHttpsServer server;
  server.route("GET", "/slow").respond(FakeResponse::text(200, "ok").withHeadersDelay(400ms));
  auto wide = testClient(9);
  Timing timing = runConcurrently(*wide, server, "/slow", 9);
  ASSERT_EQ(timing.received.size(), 9u);
  EXPECT_LT(timing.received[8], timing.done[0]) << "nine requests should be in flight together";
  EXPECT_EQ(server.connectionCount(), 9);

  auto six = testClient(6);
  Timing capped = runConcurrently(*six, server, "/slow", 7);
  ASSERT_EQ(capped.received.size(), 7u);
  EXPECT_GE(capped.received[6], capped.done[0]) << "the seventh must wait for a free connection";
}

TEST(HttpClientTest, CloseAbortsRequestsInFlightAndRefusesNewOnes) {
  FakeHttpsServer server;
  server.route("GET", "/hang").respond(FakeResponse::hang());
  server.route("GET", "/stream").respond(FakeResponse::slow(QByteArray(100, 'z'), 10, 300ms));
  auto client = testClient(1);

  std::optional<HttpError::Kind> first;
  std::optional<HttpError::Kind> queued;
  std::optional<HttpError::Kind> body;
  auto attempt = [](HttpClient& c, QUrl url, std::optional<HttpError::Kind>& out) -> QCoro::Task<void> {
    try {
      co_await sendWithLimits(c, HttpRequest("GET", url), {});
    } catch (const HttpError& error) {
      out = error.kind();
    }
  };
  auto a = attempt(*client, server.url("/hang"), first);
  auto b = attempt(*client, server.url("/hang"), queued);
  ASSERT_TRUE(server.waitForRequests(1));
  client->close();
  EXPECT_TRUE(waitUntil([&] { return first && queued; }, 3s));
  EXPECT_EQ(first, HttpError::Kind::closed);
  EXPECT_EQ(queued, HttpError::Kind::closed);
  EXPECT_EQ(fetch(*client, HttpRequest("GET", server.url("/hang"))).error, HttpError::Kind::closed);

  // A response whose body is still streaming fails at its next read.
  auto streaming = testClient();
  auto run = [&]() -> QCoro::Task<void> {
    std::unique_ptr<HttpResponse> response = co_await streaming->send(HttpRequest("GET", server.url("/stream")));
    std::optional<QByteArray> firstChunk = co_await response->readChunk();
    EXPECT_TRUE(firstChunk);
    streaming->close();
    try {
      co_await response->readAll();
    } catch (const HttpError& error) {
      body = error.kind();
    }
  };
  runTask(run());
  EXPECT_EQ(body, HttpError::Kind::closed);
}

TEST(HttpClientTest, QtNeitherStoresNorSendsCookies) {
  FakeHttpsServer server;
  server.route("GET", "/set").respond(FakeResponse::text(200, "ok").withHeader("Set-Cookie", "session=abc; Path=/"));
  server.route("GET", "/check").respond(FakeResponse::text(200, "ok"));
  auto client = testClient();
  ASSERT_TRUE(fetch(*client, HttpRequest("GET", server.url("/set"))).result);
  Outcome check = fetch(*client, HttpRequest("GET", server.url("/check")));
  ASSERT_TRUE(check.result);
  EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
  // The answer's Set-Cookie still reaches the caller, whose jar decides.
  HttpRequest own("GET", server.url("/check"));
  own.setHeader("Cookie", "mine=1");
  ASSERT_TRUE(fetch(*client, own).result);
  EXPECT_EQ(server.lastRequest().header("Cookie"), "mine=1");
}

TEST(HttpClientTest, UserAgentAndInvalidRequests) {
  FakeHttpsServer server;
  server.route("GET", "/").respond(FakeResponse::text(200, "ok"));
  auto client = testClient();
  client->systemClient().setUserAgent("ZotaTest/1");
  ASSERT_TRUE(fetch(*client, HttpRequest("GET", server.url("/"))).result);
  EXPECT_EQ(server.lastRequest().header("User-Agent"), "ZotaTest/1");
  EXPECT_EQ(fetch(*client, HttpRequest("GET", QUrl("ftp://example.com/"))).error, HttpError::Kind::invalidRequest);
  EXPECT_EQ(fetch(*client, HttpRequest("GET", QUrl("/relative"))).error, HttpError::Kind::invalidRequest);
}

TEST(HttpClientTest, EveryErrorStatusIsAnAnswerWithItsBody) {
  FakeHttpsServer server;
  server.routePrefix("GET", "/status/").handle([](const auto& request) {
    return FakeResponse::text(request.path.mid(8).toInt(), "body of " + request.path.mid(8).toUtf8());
  });
  auto client = testClient();
  for (int status : {400, 401, 403, 404, 405, 409, 410, 418, 422, 429, 500, 501, 502, 503, 504}) {
    const Outcome outcome = fetch(*client, HttpRequest("GET", server.url(QStringLiteral("/status/%1").arg(status))));
    ASSERT_TRUE(outcome.result) << status << ": " << outcome.errorText.toStdString();
    EXPECT_EQ(outcome.result->statusCode, status);
    EXPECT_EQ(outcome.result->body, "body of " + QByteArray::number(status));
  }
}

}  // namespace
}  // namespace zota
