#include "testing/fake_https_server.h"

#include "testing/coroutine_runner.h"
#include "testing/fake_event_stream.h"

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTemporaryDir>

#include <memory>

namespace zota::testing {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  int status = 0;
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QList<QSslError::SslError> sslErrors;
  QNetworkReply* reply = nullptr;
};

class FakeHttpsServerTest : public ::testing::Test {
 protected:
  QNetworkRequest request(const QUrl& url, bool trustTestCa = true) {
    QNetworkRequest request(url);
    if (trustTestCa) request.setSslConfiguration(testTlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
  }

  Outcome finish(QNetworkReply* reply, std::chrono::milliseconds limit = 2s) {
    Outcome outcome;
    outcome.reply = reply;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&outcome](const QList<QSslError>& errors) {
      for (const QSslError& error : errors) outcome.sslErrors.append(error.error());
    });
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, limit)) << "no answer from " << qPrintable(reply->url().toString());
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen()) outcome.body = reply->readAll();
    outcome.error = reply->error();
    return outcome;
  }

  Outcome get(const QUrl& url, bool trustTestCa = true) { return finish(manager.get(request(url, trustTestCa))); }

  QNetworkAccessManager manager;
};

TEST_F(FakeHttpsServerTest, RoutesAnswerByMethodAndPath) {
  FakeHttpsServer server;
  server.route("GET", "/api/item").respond(FakeResponse::json(R"({"id":1})").withHeader("X-Trace", "t1"));
  server.route("POST", "/api/item").respond(FakeResponse::json(R"({"created":true})", 201));
  server.routePrefix("GET", "/files/").respond(FakeResponse::text(200, "file"));
  server.routeWhen([](const FakeHttpRequest& r) { return r.queryItem("mode") == "teapot"; })
      .respond(FakeResponse::text(418, "short and stout"));
  server.route("", "/any").respond(FakeResponse(204));
  server.route("GET", "/moved").respond(FakeResponse::redirect(302, "/api/item"));

  struct Case {
    QByteArray method;
    QString target;
    int status;
    QByteArray body;
  } cases[] = {
      {"GET", "/api/item", 200, R"({"id":1})"},
      {"POST", "/api/item", 201, R"({"created":true})"},
      {"DELETE", "/api/item", 404, "no route for DELETE /api/item\n"},
      {"GET", "/files/a/b.txt", 200, "file"},
      {"GET", "/files", 404, "no route for GET /files\n"},
      {"GET", "/api/item?mode=teapot", 418, "short and stout"},
      {"PUT", "/any", 204, ""},
      {"GET", "/moved", 302, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.method + ' ' + c.target.toUtf8()).toStdString());
    const Outcome outcome =
        finish(manager.sendCustomRequest(request(server.url(c.target)), c.method, c.method == "POST" ? "{}" : ""));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.body, c.body);
  }
  const Outcome first = get(server.url("/api/item"));
  EXPECT_EQ(first.reply->rawHeader("X-Trace"), "t1");
  EXPECT_EQ(first.reply->header(QNetworkRequest::ContentTypeHeader).toString(), "application/json; charset=utf-8");
  const Outcome moved = get(server.url("/moved"));
  EXPECT_EQ(moved.reply->rawHeader("Location"), "/api/item");
  EXPECT_FALSE(server.requests()[2].matchedRoute);
  EXPECT_TRUE(server.requests()[3].matchedRoute);
}

TEST_F(FakeHttpsServerTest, CapturesEveryRequestAndHandlersSeeIt) {
  FakeHttpsServer server;
  server.route("POST", "/echo").handle([](const FakeHttpRequest& r) {
    return FakeResponse::text(200, r.method + ' ' + r.body + ' ' + r.header("x-token") + ' ' + r.queryItem("q").toUtf8());
  });
  server.route("GET", "/seq").respondInOrder({FakeResponse(503), FakeResponse(500), FakeResponse::text(200, "ok")});

  QNetworkRequest post = request(server.url("/echo?q=%E4%B8%AD&n=2"));
  post.setRawHeader("X-Token", "abc");
  post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  const Outcome echoed = finish(manager.post(post, R"({"a":1})"));
  EXPECT_EQ(echoed.body, QByteArray(R"(POST {"a":1} abc )") + "中");

  const FakeHttpRequest captured = server.lastRequest();
  EXPECT_EQ(captured.method, "POST");
  EXPECT_EQ(captured.path, "/echo");
  EXPECT_EQ(captured.target, "/echo?q=%E4%B8%AD&n=2");
  EXPECT_EQ(captured.rawQuery, "q=%E4%B8%AD&n=2");
  EXPECT_EQ(captured.queryItem("n"), "2");
  EXPECT_EQ(captured.header("X-TOKEN"), "abc");
  EXPECT_EQ(captured.header("content-type"), "application/json");
  EXPECT_EQ(captured.body, R"({"a":1})");
  EXPECT_EQ(captured.host(), server.baseUrl().authority().toUtf8());
  EXPECT_EQ(captured.peerAddress, QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(captured.localPort, server.port());
  EXPECT_TRUE(captured.serverName.isEmpty()) << "no SNI is sent for an IP address";
  EXPECT_EQ(captured.version, "HTTP/1.1");

  EXPECT_EQ(get(server.url("/seq")).status, 503);
  EXPECT_EQ(get(server.url("/seq")).status, 500);
  EXPECT_EQ(get(server.url("/seq")).status, 200);
  EXPECT_EQ(get(server.url("/seq")).status, 200);
  EXPECT_EQ(server.requestsTo("/seq").size(), 4);
  EXPECT_EQ(server.requestCount(), 5);

  // By DNS name the client sends SNI, and the certificate's "localhost" entry verifies.
  const Outcome byName = get(QUrl(server.baseUrl("localhost").toString() + "/seq"));
  EXPECT_EQ(byName.error, QNetworkReply::NoError);
  EXPECT_EQ(server.lastRequest().serverName, "localhost");
}

TEST_F(FakeHttpsServerTest, ChunkedAndSlowBodiesArriveInPieces) {
  FakeHttpsServer server;
  server.route("GET", "/chunked").respond(FakeResponse::chunked({"ab", "cd", "ef"}));
  server.route("GET", "/slow").respond(FakeResponse::slow("0123456789", 4, 150ms));
  server.route("GET", "/slow-chunks").respond(FakeResponse::chunked({"one", "two"}, 150ms));

  EXPECT_EQ(get(server.url("/chunked")).body, "abcdef");

  for (const QString path : {"/slow", "/slow-chunks"}) {
    SCOPED_TRACE(path.toStdString());
    QNetworkReply* reply = manager.get(request(server.url(path)));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    QByteArray early;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
      arrivals.append(clock.elapsed());
      if (!reply->isFinished() && early.isEmpty()) early = reply->peek(64);
    });
    const Outcome outcome = finish(reply);
    EXPECT_EQ(outcome.error, QNetworkReply::NoError);
    ASSERT_GE(arrivals.size(), 2);
    EXPECT_GE(arrivals.last() - arrivals.first(), 120) << "body came at once";
    EXPECT_FALSE(early.isEmpty()) << "nothing was readable before the end";
    EXPECT_EQ(early + outcome.body.mid(early.size()), path == "/slow" ? "0123456789" : "onetwo");
  }
}

TEST_F(FakeHttpsServerTest, ServerSentEventsArriveOverTime) {
  FakeHttpsServer server;
  auto stream = std::make_shared<FakeEventStream>();
  server.route("GET", "/events").respond(FakeResponse::events(stream));
  stream->send("before attach", "hello");  // waits for the client

  QNetworkRequest eventsRequest = request(server.url("/events"));
  eventsRequest.setRawHeader("Accept", "text/event-stream");
  QNetworkReply* reply = manager.get(eventsRequest);
  QByteArray received;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll(); });

  ASSERT_TRUE(waitUntil([&] { return received.contains("data: before attach\n\n"); }, 2s));
  EXPECT_TRUE(received.startsWith("event: hello\n"));
  EXPECT_EQ(stream->attachedCount(), 1);
  EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), "text/event-stream; charset=utf-8");

  stream->send("line 1\nline 2", {}, "7");
  ASSERT_TRUE(waitUntil([&] { return received.contains("id: 7\ndata: line 1\ndata: line 2\n\n"); }, 2s));
  EXPECT_FALSE(reply->isFinished());
  stream->sendRaw(": keep-alive\n\n");
  ASSERT_TRUE(waitUntil([&] { return received.endsWith(": keep-alive\n\n"); }, 2s));

  stream->finish();
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 2s));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(stream->attachedCount(), 0);

  // A dropped stream is an error for the client.
  auto second = std::make_shared<FakeEventStream>();
  server.route("GET", "/events").respond(FakeResponse::events(second));
  QNetworkReply* dropped = manager.get(request(server.url("/events")));
  ASSERT_TRUE(waitUntil([&] { return second->attachedCount() == 1; }, 2s));
  second->send("x");
  second->drop();
  const Outcome outcome = finish(dropped);
  EXPECT_NE(outcome.error, QNetworkReply::NoError);
}

TEST_F(FakeHttpsServerTest, DroppedConnectionMidBodyIsAnError) {
  FakeHttpsServer server;
  server.route("GET", "/partial").respond(FakeResponse::droppedMidBody("first part", 1000));
  server.route("GET", "/partial-chunked").respond(FakeResponse::chunked({"aaaa", "bbbb"}).droppedAfter(6));
  for (const QString path : {"/partial", "/partial-chunked"}) {
    SCOPED_TRACE(path.toStdString());
    QNetworkReply* reply = manager.get(request(server.url(path)));
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll(); });
    const Outcome outcome = finish(reply);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(received + outcome.body, path == "/partial" ? "first part" : "aaaabb");
  }
}

TEST_F(FakeHttpsServerTest, OversizedBodyStreamsUntilTheClientStops) {
  FakeHttpsServer server;
  constexpr qint64 size = qint64(200) * 1024 * 1024;  // never held in memory by the server
  server.route("GET", "/big").respond(FakeResponse::oversized(size));
  QNetworkReply* reply = manager.get(request(server.url("/big")));
  qint64 received = 0;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    received += reply->readAll().size();
    if (received > 1024 * 1024 && !reply->isFinished()) reply->abort();  // a client's size limit
  });
  const Outcome outcome = finish(reply);
  EXPECT_EQ(outcome.error, QNetworkReply::OperationCanceledError);
  EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), size);
  EXPECT_GT(received, 1024 * 1024);
  EXPECT_LT(received, size);
  EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }, 2s));
}

TEST_F(FakeHttpsServerTest, AFileBodyComesFromDiskWithItsLength) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("body.bin"));
  QByteArray bytes;
  for (int i = 0; i < 300'000; ++i) bytes.append(char(i * 7 % 251));  // several of the server's 64 KiB blocks
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  FakeHttpsServer server;
  FakeResponse response = FakeResponse::file(path, "application/zip");
  response.pieces.append({QByteArray("PK")});  // pieces go first
  server.route("GET", "/file").respond(response);
  const Outcome outcome = get(server.url("/file"));
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "PK" + bytes);
  EXPECT_EQ(outcome.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), bytes.size() + 2);
  EXPECT_EQ(outcome.reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"application/zip");
}

TEST_F(FakeHttpsServerTest, KeepAliveReusesOneConnection) {
  FakeHttpsServer server;
  server.route("GET", "/a").respond(FakeResponse::text(200, "a"));
  server.route("GET", "/close").respond(FakeResponse::text(200, "c").closingConnection());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(server.url("/a")).body, "a");
  EXPECT_EQ(server.connectionCount(), 1);
  const QList<FakeHttpRequest> requests = server.requests();
  EXPECT_EQ(requests[2].connectionIndex, 1);
  EXPECT_EQ(requests[2].indexOnConnection, 3);

  EXPECT_EQ(get(server.url("/close")).body, "c");
  EXPECT_EQ(get(server.url("/a")).body, "a");
  EXPECT_EQ(server.connectionCount(), 2);
  EXPECT_EQ(server.lastRequest().indexOnConnection, 1);
}

TEST_F(FakeHttpsServerTest, DelayedAndUnansweredHeadersLetClientTimeOut) {
  FakeHttpsServer server;
  server.route("GET", "/late").respond(FakeResponse::text(200, "late").withHeadersDelay(200ms));
  server.route("GET", "/never").respond(FakeResponse::hang());
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(get(server.url("/late")).body, "late");
  EXPECT_GE(clock.elapsed(), 180);

  QNetworkRequest never = request(server.url("/never"));
  never.setTransferTimeout(200);
  const Outcome outcome = finish(manager.get(never));
  EXPECT_EQ(outcome.error, QNetworkReply::OperationCanceledError);
  EXPECT_EQ(server.requestsTo("/never").size(), 1);
}

TEST_F(FakeHttpsServerTest, WorksFromCoroutines) {
  FakeHttpsServer server;
  server.route("GET", "/co").respond(FakeResponse::json(R"({"co":true})"));
  const QByteArray body = runTask([&]() -> QCoro::Task<QByteArray> {
    QNetworkReply* reply = manager.get(request(server.url("/co")));
    co_await reply;
    reply->deleteLater();
    co_return reply->readAll();
  }());
  EXPECT_EQ(body, R"({"co":true})");
}

// Raw bytes over TLS, for request framings QNAM does not produce.
class RawClient {
 public:
  explicit RawClient(const FakeHttpsServer& server) {
    socket.setSslConfiguration(testTlsConfiguration());
    socket.connectToHostEncrypted(server.address().toString(), server.port());
    // The server runs on this thread, so wait on the event loop rather than with waitForEncrypted().
    EXPECT_TRUE(waitUntil([&] { return socket.isEncrypted(); }, 2s)) << qPrintable(socket.errorString());
  }
  // Sends `bytes` and collects what comes back until `responses` status lines are in and 50 ms pass quietly.
  QByteArray exchange(const QByteArray& bytes, int responses) {
    socket.write(bytes);
    QElapsedTimer quiet;
    quiet.start();
    waitUntil(
        [&] {
          const QByteArray more = socket.readAll();
          if (!more.isEmpty()) quiet.restart();
          received += more;
          return received.count("HTTP/1.1 ") >= responses && quiet.elapsed() > 50;
        },
        1s);
    return std::exchange(received, {});
  }
  QSslSocket socket;
  QByteArray received;
};

TEST_F(FakeHttpsServerTest, ReadsChunkedAndPipelinedRequests) {
  FakeHttpsServer server;
  server.routePrefix("", "/").handle([](const FakeHttpRequest& r) { return FakeResponse::text(200, "<" + r.body + ">"); });
  RawClient client(server);
  const QByteArray answer = client.exchange(
      "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n"
      "POST /two HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"
      "GET /three HTTP/1.1\r\nHost: x\r\n\r\n",
      3);
  EXPECT_EQ(answer.count("HTTP/1.1 200 OK"), 3) << answer.constData();
  EXPECT_TRUE(answer.contains("<abcde>"));
  EXPECT_TRUE(answer.contains("<xyz>"));
  EXPECT_TRUE(answer.endsWith("<>"));
  ASSERT_TRUE(server.waitForRequests(3));
  EXPECT_TRUE(server.requests()[0].chunkedBody);
  EXPECT_EQ(server.requests()[0].body, "abcde");
  EXPECT_EQ(server.requests()[2].path, "/three");
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(FakeHttpsServerTest, RefusesMalformedRequests) {
  FakeHttpsServer server;
  server.routePrefix("", "/").respond(FakeResponse::text(200, "ok"));
  struct Case {
    const char* name;
    QByteArray bytes;
    QByteArray statusLine;
  } cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400"},
      {"bad length", "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400"},
      {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501"},
      {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400"},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", "HTTP/1.1 400"},
      {"huge head", "GET / HTTP/1.1\r\nA: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server);
    const QByteArray answer = client.exchange(c.bytes, 1);
    EXPECT_TRUE(answer.startsWith(c.statusLine)) << answer.left(80).constData();
  }
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FakeHttpsServerTest, AnswersExpectContinue) {
  FakeHttpsServer server;
  server.route("PUT", "/up").handle([](const FakeHttpRequest& r) { return FakeResponse::text(200, r.body); });
  RawClient client(server);
  const QByteArray interim =
      client.exchange("PUT /up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", 1);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  const QByteArray answer = client.exchange("data", 1);
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
  EXPECT_TRUE(answer.endsWith("\r\n\r\ndata"));
}

// Trust comes only from the explicit configuration; every certificate fault fails the request.
TEST_F(FakeHttpsServerTest, ClientsVerifyTheServerCertificate) {
  const TestCertificateAuthority stranger(QStringLiteral("Stranger CA"));
  TestCertificateRequest expired;
  expired.ipAddresses = {QHostAddress::LocalHost};
  expired.notBefore = QDateTime::currentDateTimeUtc().addDays(-3);
  expired.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
  struct Case {
    const char* name;
    std::optional<TestCertificate> certificate;
    bool trustTestCa;
    QNetworkReply::NetworkError error;
    std::optional<QSslError::SslError> sslError;
  } cases[] = {
      {"trusted", std::nullopt, true, QNetworkReply::NoError, std::nullopt},
      {"test CA not trusted", std::nullopt, false, QNetworkReply::SslHandshakeFailedError,
       QSslError::UnableToGetLocalIssuerCertificate},
      {"SAN does not name the host",
       TestCertificateAuthority::shared().issue({"api.zotaqx.test"}, {QHostAddress("127.0.0.9")}), true,
       QNetworkReply::SslHandshakeFailedError, QSslError::HostNameMismatch},
      {"other CA", stranger.issue({"localhost"}, {QHostAddress::LocalHost}), true,
       QNetworkReply::SslHandshakeFailedError, QSslError::UnableToGetLocalIssuerCertificate},
      {"expired", TestCertificateAuthority::shared().issue(expired), true, QNetworkReply::SslHandshakeFailedError,
       QSslError::CertificateExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpsServer::Options options;
    options.certificate = c.certificate;
    FakeHttpsServer server(options);
    server.route("GET", "/").respond(FakeResponse::text(200, "secret"));
    QNetworkAccessManager fresh;
    const Outcome outcome = finish(fresh.get(request(server.url("/"), c.trustTestCa)));
    EXPECT_EQ(outcome.error, c.error);
    if (c.sslError) {
      EXPECT_TRUE(outcome.sslErrors.contains(*c.sslError));
      EXPECT_EQ(server.requestCount(), 0);
      EXPECT_TRUE(outcome.body.isEmpty());
    } else {
      EXPECT_EQ(outcome.body, "secret");
    }
  }
}

TEST_F(FakeHttpsServerTest, ListensOnLoopbackAliasPort443WithIpSan) {
  if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "binding port 443 needs root";
  FakeHttpsServer::Options options;
  options.address = QHostAddress("127.0.0.7");
  options.port = 443;
  options.dnsNames = {"api.zotaqx.test"};
  FakeHttpsServer server(options);
  EXPECT_EQ(server.baseUrl(), QUrl("https://127.0.0.7"));
  EXPECT_EQ(server.url("/v1/ping?x=1"), QUrl("https://127.0.0.7/v1/ping?x=1"));
  server.route("GET", "/v1/ping").respond(FakeResponse::text(200, "pong"));

  const Outcome outcome = get(server.url("/v1/ping?x=1"));
  EXPECT_EQ(outcome.error, QNetworkReply::NoError);
  EXPECT_EQ(outcome.body, "pong");
  EXPECT_EQ(server.lastRequest().localAddress, QHostAddress("127.0.0.7"));
  EXPECT_EQ(server.lastRequest().localPort, 443);
  EXPECT_EQ(server.lastRequest().host(), "127.0.0.7");

  // The DNS name verifies too when the client connects by address and checks the name.
  QNetworkRequest byName = request(server.url("/v1/ping"));
  byName.setPeerVerifyName("api.zotaqx.test");
  EXPECT_EQ(finish(manager.get(byName)).body, "pong");
  EXPECT_EQ(server.lastRequest().serverName, "api.zotaqx.test");
  const QStringList ips = server.certificate().certificate().subjectAlternativeNames().values(QSsl::IpAddressEntry);
  EXPECT_EQ(ips, QStringList{"127.0.0.7"});
}

TEST_F(FakeHttpsServerTest, PicksAFreeLoopbackAliasForAFixedPort) {
  if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "binding port 443 needs root";
  FakeHttpsServer::Options options;
  options.address = QHostAddress();
  options.port = 443;
  FakeHttpsServer first(options);
  FakeHttpsServer second(options);
  EXPECT_NE(first.address(), second.address());
  EXPECT_EQ(second.port(), 443);
  second.route("GET", "/").respond(FakeResponse::text(200, "second"));
  EXPECT_EQ(get(second.url("/")).body, "second");
}

}  // namespace
}  // namespace zota::testing
