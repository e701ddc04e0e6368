#include "app/assistant/bridge/acceptance_bridge_server.h"

#include "app/base/async_latch.h"
#include "app/base/iso_time.h"
#include "testing/coroutine_runner.h"
#include "testing/test_programs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;

constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                              QFileDevice::WriteUser;

// One raw HTTP exchange on its own socket; the answer is collected until the server closes.
class RawClient {
 public:
  RawClient(quint16 port, QByteArray request) : request_(std::move(request)) {
    QObject::connect(&socket_, &QTcpSocket::connected, [this] { socket_.write(request_); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { answer_ += socket_.readAll(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  }

  bool closed() const { return closed_; }
  const QByteArray& raw() const { return answer_; }
  bool finish() { return waitUntil([this] { return closed_; }, 20s); }
  void send(const QByteArray& more) { socket_.write(more); }

  int status() const { return answer_.mid(9, 3).toInt(); }
  QByteArray head() const { return answer_.left(answer_.indexOf("\r\n\r\n") + 2); }
  Json body() const { return parseJson(answer_.mid(answer_.indexOf("\r\n\r\n") + 4)); }
  QString code() const { return qStringOf(body().value("error", std::string())); }
  QString message() const { return qStringOf(body().value("message", std::string())); }

 private:
  QTcpSocket socket_;
  QByteArray request_;
  QByteArray answer_;
  bool closed_ = false;
};

// An exchange of the test's own: a peer address of its choosing and a body handed in.
class ScriptedExchange final : public BridgeExchange {
 public:
  ScriptedExchange(std::optional<QHostAddress> peer, HttpServerRequest head) : peer_(peer), head_(std::move(head)) {}
  std::optional<QHostAddress> peerAddress() const override { return peer_; }
  const HttpServerRequest& head() const override { return head_; }
  QCoro::Task<QByteArray> readBody() override { co_return head_.body; }
  QCoro::Task<void> respond(int status, QByteArray body) override {
    status_ = status;
    body_ = parseJson(body);
    co_return;
  }
  int status_ = 0;
  Json body_;

 private:
  std::optional<QHostAddress> peer_;
  HttpServerRequest head_;
};

class AcceptanceBridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(runtimePath()));
    ASSERT_TRUE(QFile::setPermissions(runtimePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner));
  }

  QString runtimePath() const { return scratch_.filePath(QStringLiteral("runtime")); }
  QString discoveryPath() const { return runtimePath() + QStringLiteral("/bridge.json"); }

  std::unique_ptr<AcceptanceBridgeServer> makeServer(const QString& discovery) {
    AcceptanceBridgeServer::Operations operations;
    operations.runTurn = [this](AcceptanceTurnRequest request) { return runTurn(std::move(request)); };
    operations.stateSnapshot = [] {
      return Json::parse(R"({"logged_in": true, "assistant_enabled": true, "assistant_loading": false,
                             "assistant_sending": false, "assistant_presented": false, "thinking_mode": "low"})");
    };
    operations.auditSnapshot = [this] { return audit(); };
    AcceptanceBridgeServer::Options options;
    options.runtimeFolder = [this] { return runtimePath(); };
    return std::make_unique<AcceptanceBridgeServer>(discovery, std::move(operations), options);
  }

  AcceptanceBridgeServer& started() {
    server_ = makeServer(discoveryPath());
    runTask(server_->startBridgeServer());
    QFile file(discoveryPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    discovery_ = parseJson(file.readAll());
    token_ = qStringOf(discovery_.at("token").get<std::string>());
    return *server_;
  }

  quint16 port() const { return quint16(QUrl(server_->baseUrl()).port()); }

  QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& fields = {},
                     const QByteArray& body = {}) const {
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                       token_.toLatin1() + "\r\n" + fields;
    if (!body.isNull()) bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
  }
  QByteArray turn(const QByteArray& body, const QByteArray& type = "application/json") const {
    return request("POST", "/v1/turns", "Content-Type: " + type + "\r\n", body);
  }

  std::unique_ptr<RawClient> send(const QByteArray& bytes) {
    auto client = std::make_unique<RawClient>(port(), bytes);
    EXPECT_TRUE(client->finish()) << bytes.left(80).toStdString();
    return client;
  }

  QCoro::Task<Json> runTurn(AcceptanceTurnRequest request) {
    turns_.append(request);
    if (turnFailure_) throw std::runtime_error("the turn broke");
    const std::shared_ptr<detail::AsyncLatch> hold = holdTurns_;
    if (hold) co_await hold->wait();
    Json result = Json::object();
    result["prompt"] = utf8Of(request.prompt);
    co_return result;
  }

  QCoro::Task<Json> audit() {
    ++audits_;
    const std::shared_ptr<detail::AsyncLatch> hold = holdAudit_;
    if (hold) co_await hold->wait();
    co_return Json::parse(R"({"audit": true})");
  }

  QTemporaryDir scratch_;
  std::unique_ptr<AcceptanceBridgeServer> server_;
  Json discovery_;
  QString token_;
  QList<AcceptanceTurnRequest> turns_;
  int audits_ = 0;
  bool turnFailure_ = false;
  std::shared_ptr<detail::AsyncLatch> holdTurns_;
  std::shared_ptr<detail::AsyncLatch> holdAudit_;
};

TEST_F(AcceptanceBridgeServerTest, TheDiscoveryFileNamesTheServerAndOnlyTheUserCanReadIt) {
  started();
  EXPECT_EQ(QFileInfo(discoveryPath()).permissions(), kPrivateFile);
  QStringList keys;
  for (const auto& [key, value] : discovery_.items()) keys.append(QString::fromStdString(key));
  EXPECT_EQ(keys, (QStringList{"schema_version", "base_url", "token", "pid", "started_at"}));
  EXPECT_EQ(discovery_.at("schema_version"), 1);
  EXPECT_EQ(qStringOf(discovery_.at("base_url").get<std::string>()), server_->baseUrl());
  EXPECT_TRUE(server_->baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_EQ(token_.size(), 43);
  EXPECT_EQ(discovery_.at("pid").get<qint64>(), QCoreApplication::applicationPid());
  const QString startedAt = qStringOf(discovery_.at("started_at").get<std::string>());
  EXPECT_TRUE(startedAt.endsWith(QLatin1Char('Z')));
  EXPECT_NO_THROW(parseIsoInstant(startedAt));
  // No temporary sibling stays behind.
  EXPECT_EQ(QDir(runtimePath()).entryList(QDir::Files), QStringList{"bridge.json"});

  // Started once: a second start changes nothing.
  const QString base = server_->baseUrl();
  runTask(server_->startBridgeServer());
  EXPECT_EQ(server_->baseUrl(), base);
}

TEST_F(AcceptanceBridgeServerTest, DiscoveryPaths) {
  const QString outside = scratch_.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(QDir().mkpath(runtimePath() + QStringLiteral("/below")));
  // A folder outside that is a link into the runtime folder, and one inside that leads out.
  ASSERT_TRUE(QFile::link(runtimePath() + QStringLiteral("/below"), scratch_.filePath(QStringLiteral("into"))));
  ASSERT_TRUE(QFile::link(outside, runtimePath() + QStringLiteral("/out")));
  ASSERT_TRUE(QFile::link(runtimePath() + QStringLiteral("/nothing"), runtimePath() + QStringLiteral("/dangling.json")));
  QFile existing(runtimePath() + QStringLiteral("/existing.json"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  // A sibling whose name only begins like the runtime folder.
  ASSERT_TRUE(QDir().mkpath(runtimePath() + QStringLiteral("-twin")));

  struct Case {
    QString path;
    QString refusal;  // empty: accepted
  };
  const Case cases[] = {
      {runtimePath() + QStringLiteral("/a.json"), {}},
      {runtimePath() + QStringLiteral("/below/b.json"), {}},
      {scratch_.filePath(QStringLiteral("into/c.json")), {}},
      {outside + QStringLiteral("/d.json"), QStringLiteral("unsafe_discovery_path")},
      {runtimePath() + QStringLiteral("/out/e.json"), QStringLiteral("unsafe_discovery_path")},
      {runtimePath() + QStringLiteral("-twin/f.json"), QStringLiteral("unsafe_discovery_path")},
      {runtimePath() + QStringLiteral("/existing.json"), QStringLiteral("discovery_exists")},
      {runtimePath() + QStringLiteral("/dangling.json"), QStringLiteral("discovery_exists")},
      {runtimePath() + QStringLiteral("/missing/g.json"), QStringLiteral("discovery_parent_missing")},
  };
  for (const Case& c : cases) {
    auto server = makeServer(c.path);
    QString refusal;
    try {
      runTask(server->startBridgeServer());
    } catch (const AcceptanceBridgeError& error) {
      refusal = error.code();
      EXPECT_EQ(error.status(), 409);
    }
    EXPECT_EQ(refusal, c.refusal) << c.path.toStdString();
    EXPECT_EQ(server->isBound(), c.refusal.isEmpty()) << c.path.toStdString();
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(QFileInfo(c.path).isFile()) << c.path.toStdString();
      server->stopAcceptanceBridge();
      EXPECT_FALSE(QFileInfo::exists(c.path)) << c.path.toStdString();
    }
  }
  // The refused starts left the entries as they were.
  EXPECT_TRUE(QFileInfo(runtimePath() + QStringLiteral("/dangling.json")).isSymLink());
  EXPECT_TRUE(QFileInfo(runtimePath() + QStringLiteral("/existing.json")).isFile());
}

TEST_F(AcceptanceBridgeServerTest, AStopLeavesAFileHoldingAnotherBridgesToken) {
  started();
  QFile file(discoveryPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"schema_version": 1, "token": "another-bridge"})");
  file.close();
  const QString base = server_->baseUrl();
  server_->stopAcceptanceBridge();
  EXPECT_FALSE(server_->isBound());
  EXPECT_TRUE(QFileInfo::exists(discoveryPath()));
  // The listener is gone with the stop.
  QTcpSocket probe;
  probe.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(QUrl(base).port()));
  EXPECT_FALSE(probe.waitForConnected(2000));

  // Ours goes; a stop without a start touches nothing.
  ASSERT_TRUE(QFile::remove(discoveryPath()));
  started();
  server_->stopAcceptanceBridge();
  EXPECT_FALSE(QFileInfo::exists(discoveryPath()));
  auto idle = makeServer(discoveryPath());
  QFile planted(discoveryPath());
  ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
  planted.close();
  idle->stopAcceptanceBridge();
  EXPECT_TRUE(QFileInfo::exists(discoveryPath()));
}

// Every refusal the wire can provoke, with its status, code and message, and the headers of every answer.
TEST_F(AcceptanceBridgeServerTest, ErrorRows) {
  started();
  turnFailure_ = false;
  const QByteArray wrongToken = "GET /v1/status HTTP/1.1\r\nAuthorization: Bearer " + token_.toLatin1() + "x\r\n\r\n";
  QByteArray lastCharWrong = token_.toLatin1();
  lastCharWrong.back() = lastCharWrong.back() == 'A' ? 'B' : 'A';
  struct Row {
    const char* name;
    QByteArray request;
    int status;
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {"origin", request("GET", "/v1/status", "Origin: http://localhost\r\n"), 403, "browser_origin_rejected",
       "Kiwo验收桥不接受浏览器 Origin 请求。"},
      {"token with an extra character", wrongToken, 401, "unauthorized", "Kiwo验收桥鉴权失败。"},
      {"token wrong by one character",
       "GET /v1/status HTTP/1.1\r\nAuthorization: Bearer " + lastCharWrong + "\r\n\r\n", 401, "unauthorized",
       "Kiwo验收桥鉴权失败。"},
      {"no token, unknown path", "GET /nowhere HTTP/1.1\r\n\r\n", 401, "unauthorized", "Kiwo验收桥鉴权失败。"},
      {"GET turns", request("GET", "/v1/turns"), 404, "not_found", "Kiwo验收桥路径不存在。"},
      {"POST status", request("POST", "/v1/status", {}, "{}"), 404, "not_found", "Kiwo验收桥路径不存在。"},
      {"text/plain", turn(R"({"prompt": "hi"})", "text/plain"), 415, "json_required", "Kiwo验收桥只接受 JSON 请求。"},
      {"no content type", request("POST", "/v1/turns", {}, R"({"prompt": "hi"})"), 415, "json_required",
       "Kiwo验收桥只接受 JSON 请求。"},
      {"array body", turn("[]"), 400, "invalid_request", "Kiwo验收请求必须是 JSON 对象。"},
      {"object the turn refuses", turn(R"({"prompt": "  "})"), 400, "invalid_request", "Kiwo验收请求格式无效。"},
      {"not JSON", turn("{"), 400, "invalid_json", "Kiwo验收请求 JSON 无效。"},
      {"invalid UTF-8", turn("{\"prompt\": \"\xC3\x28\"}"), 400, "invalid_json", "Kiwo验收请求 JSON 无效。"},
      {"declared too large", turn(QByteArray(kBridgeBodyLimit + 1, ' ')), 413, "request_too_large",
       "Kiwo验收请求过大。"},
      {"head too large", request("GET", "/v1/status", "X-Fill: " + QByteArray(kBridgeHeadLimit, 'f') + "\r\n"), 431,
       "request_too_large", "Kiwo验收请求过大。"},
      {"broken head", "GET /v1/status\r\n\r\n", 400, "invalid_request", "Kiwo验收请求格式无效。"},
  };
  for (const Row& row : rows) {
    const auto client = send(row.request);
    EXPECT_EQ(client->status(), row.status) << row.name;
    EXPECT_EQ(client->code(), QString::fromUtf8(row.code)) << row.name;
    EXPECT_EQ(client->message(), QString::fromUtf8(row.message)) << row.name;
    EXPECT_TRUE(client->head().contains("\r\nContent-Type: application/json; charset=utf-8\r\n")) << row.name;
    EXPECT_TRUE(client->head().contains("\r\ncache-control: no-store\r\n")) << row.name;
    EXPECT_TRUE(client->head().contains("\r\nConnection: close\r\n")) << row.name;
  }
  EXPECT_TRUE(turns_.isEmpty());

  // A failure inside the turn is the bridge's own.
  turnFailure_ = true;
  const auto broken = send(turn(R"({"prompt": "hi"})"));
  EXPECT_EQ(broken->status(), 500);
  EXPECT_EQ(broken->code(), QStringLiteral("bridge_failure"));
  EXPECT_EQ(broken->message(), QStringLiteral("Kiwo验收桥执行失败。"));
  EXPECT_EQ(server_->activeTurns(), 0);
}

// The first check: a peer that is not on loopback is refused even with the right token, and before it an
// Origin would not even be looked at.
TEST_F(AcceptanceBridgeServerTest, APeerOffLoopbackIsRefusedFirst) {
  started();
  HttpServerRequest head;
  head.method = "GET";
  head.path = QStringLiteral("/v1/status");
  head.headers = {{"Authorization", "Bearer " + token_.toLatin1()}, {"Origin", "http://x"}};
  for (const std::optional<QHostAddress>& peer :
       {std::optional<QHostAddress>(QHostAddress(QStringLiteral("192.0.2.7"))), std::optional<QHostAddress>()}) {
    auto exchange = std::make_shared<ScriptedExchange>(peer, head);
    runTask(server_->handleBridgeRequest(exchange));
    EXPECT_EQ(exchange->status_, 403);
    EXPECT_EQ(exchange->body_, Json::parse(R"({"error": "loopback_required", "message": "Kiwo验收桥只接受本机连接。"})"));
  }
  head.headers.removeLast();
  auto local = std::make_shared<ScriptedExchange>(QHostAddress(QHostAddress::LocalHost), head);
  runTask(server_->handleBridgeRequest(local));
  EXPECT_EQ(local->status_, 200);
}

TEST_F(AcceptanceBridgeServerTest, StatusCarriesTheSnapshotAndTheActiveTurnsAndIgnoresTheQuery) {
  started();
  for (const QByteArray target : {QByteArray("/v1/status"), QByteArray("/v1/status?x=1")}) {
    const auto client = send(request("GET", target));
    ASSERT_EQ(client->status(), 200) << client->raw().toStdString();
    QStringList keys;
    const Json body = client->body();
    for (const auto& [key, value] : body.items()) keys.append(QString::fromStdString(key));
    EXPECT_EQ(keys, (QStringList{"schema_version", "logged_in", "assistant_enabled", "assistant_loading",
                                 "assistant_sending", "assistant_presented", "thinking_mode", "active_turns"}));
    EXPECT_EQ(body.at("active_turns"), 0);
  }
}

QByteArray chunked(const QByteArray& body, qsizetype piece) {
  QByteArray out;
  for (qsizetype at = 0; at < body.size(); at += piece) {
    const QByteArray part = body.mid(at, piece);
    out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A turn object of exactly `size` bytes.
QByteArray turnBodyOf(qsizetype size) {
  const QByteArray frame = R"({"prompt": "p", "pad": ""})";
  QByteArray body = frame;
  body.insert(body.size() - 2, QByteArray(size - frame.size(), 'x'));
  return body;
}

TEST_F(AcceptanceBridgeServerTest, BodyLimitsAndContentTypes) {
  started();
  struct Case {
    const char* name;
    QByteArray request;
    int status;
  };
  const QByteArray atLimit = turnBodyOf(kBridgeBodyLimit);
  const QByteArray overLimit = turnBodyOf(kBridgeBodyLimit + 1);
  const QByteArray chunkedFields = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
  const Case cases[] = {
      {"declared, at the limit", turn(atLimit), 200},
      {"declared, one over", turn(overLimit), 413},
      {"chunked, at the limit", request("POST", "/v1/turns", chunkedFields) + chunked(atLimit, 1000), 200},
      {"chunked, one over", request("POST", "/v1/turns", chunkedFields) + chunked(overLimit, 1000), 413},
      {"charset parameter", turn(R"({"prompt": "hi"})", "application/json; charset=utf-8"), 200},
      {"type in capitals", turn(R"({"prompt": "hi"})", "Application/JSON"), 200},
  };
  for (const Case& c : cases) {
    const auto client = send(c.request);
    EXPECT_EQ(client->status(), c.status) << c.name << ": " << client->raw().left(300).toStdString();
  }
  EXPECT_EQ(turns_.size(), 4);
  EXPECT_EQ(server_->activeTurns(), 0);

  // The declared refusal comes before a byte of the body was sent.
  RawClient early(port(), request("POST", "/v1/turns", "Content-Type: application/json\r\nContent-Length: 16385\r\n"));
  ASSERT_TRUE(early.finish());
  EXPECT_EQ(early.status(), 413);
}

// A client that asks "Expect: 100-continue" (curl does for large bodies; asked here outright, since the
// size from which it does differs between its versions) gets the go-ahead once the checks have passed.
TEST_F(AcceptanceBridgeServerTest, CurlPostsATurnAfterOneHundredContinue) {
  started();
  QTemporaryDir folder;
  QFile body(folder.filePath(QStringLiteral("turn.json")));
  ASSERT_TRUE(body.open(QIODevice::WriteOnly));
  body.write(turnBodyOf(4000));
  body.close();
  QProcess curl;
  curl.setProcessChannelMode(QProcess::SeparateChannels);
  curl.start(testing::testProgram(QStringLiteral("curl")),
             {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--verbose"),
              QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-H"),
              QStringLiteral("Authorization: Bearer ") + token_, QStringLiteral("-H"),
              QStringLiteral("Content-Type: application/json; charset=utf-8"), QStringLiteral("-H"),
              QStringLiteral("Expect: 100-continue"), QStringLiteral("--data-binary"),
              QLatin1Char('@') + body.fileName(), server_->baseUrl() + QStringLiteral("/v1/turns")});
  ASSERT_TRUE(waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 30s));
  const QByteArray trace = curl.readAllStandardError();
  EXPECT_EQ(curl.exitCode(), 0) << trace.toStdString();
  EXPECT_TRUE(trace.contains("Expect: 100-continue")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("HTTP/1.1 100 Continue")) << trace.toStdString();
  EXPECT_EQ(parseJson(curl.readAllStandardOutput()), Json::parse(R"({"prompt": "p"})"));
}

// 80 turns held open by the test: the 81st is refused, an audit meanwhile too; once they end, an audit held
// open refuses a turn and a second audit.
TEST_F(AcceptanceBridgeServerTest, TurnCapacityAndTheAuditExcludeEachOther) {
  started();
  holdTurns_ = std::make_shared<detail::AsyncLatch>();
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < kBridgeTurnCapacity; ++i)
    held.push_back(std::make_unique<RawClient>(port(), turn(R"({"prompt": "turn )" + QByteArray::number(i) + "\"}")));
  ASSERT_TRUE(waitUntil([&] { return turns_.size() == kBridgeTurnCapacity; }, 30s)) << turns_.size();
  EXPECT_EQ(server_->activeTurns(), kBridgeTurnCapacity);

  const auto refused = send(turn(R"({"prompt": "one more"})"));
  EXPECT_EQ(refused->status(), 429);
  EXPECT_EQ(refused->code(), QStringLiteral("turn_capacity_reached"));
  EXPECT_EQ(refused->message(), QStringLiteral("Kiwo验收并发已达到上限。"));
  const auto auditDuringTurns = send(request("GET", "/v1/audit-snapshot"));
  EXPECT_EQ(auditDuringTurns->status(), 409);
  EXPECT_EQ(auditDuringTurns->code(), QStringLiteral("turn_in_progress"));
  EXPECT_EQ(auditDuringTurns->message(), QStringLiteral("已有一轮Kiwo验收问题正在执行。"));
  const auto status = send(request("GET", "/v1/status"));
  EXPECT_EQ(status->body().at("active_turns"), kBridgeTurnCapacity);
  EXPECT_EQ(audits_, 0);

  holdTurns_->open();
  holdTurns_.reset();
  for (auto& client : held) {
    ASSERT_TRUE(client->finish());
    EXPECT_EQ(client->status(), 200);
  }
  EXPECT_EQ(server_->activeTurns(), 0);

  holdAudit_ = std::make_shared<detail::AsyncLatch>();
  RawClient audit(port(), request("GET", "/v1/audit-snapshot"));
  ASSERT_TRUE(waitUntil([&] { return audits_ == 1; }));
  EXPECT_TRUE(server_->isAuditRunning());
  const auto turnDuringAudit = send(turn(R"({"prompt": "hi"})"));
  EXPECT_EQ(turnDuringAudit->status(), 409);
  EXPECT_EQ(turnDuringAudit->code(), QStringLiteral("audit_in_progress"));
  EXPECT_EQ(turnDuringAudit->message(), QStringLiteral("Lernio 能力审计正在执行。"));
  const auto secondAudit = send(request("GET", "/v1/audit-snapshot"));
  EXPECT_EQ(secondAudit->code(), QStringLiteral("turn_in_progress"));
  holdAudit_->open();
  ASSERT_TRUE(audit.finish());
  EXPECT_EQ(audit.status(), 200);
  EXPECT_EQ(audit.body(), Json::parse(R"({"audit": true})"));
  EXPECT_FALSE(server_->isAuditRunning());
  EXPECT_EQ(audits_, 1);
}

// A client that leaves mid-turn or never finishes its head does not keep a count or a connection.
TEST_F(AcceptanceBridgeServerTest, ClientsThatGoAwayReleaseWhatTheyHeld) {
  started();
  holdTurns_ = std::make_shared<detail::AsyncLatch>();
  {
    RawClient leaving(port(), turn(R"({"prompt": "bye"})"));
    ASSERT_TRUE(waitUntil([&] { return server_->activeTurns() == 1; }));
  }
  holdTurns_->open();
  EXPECT_TRUE(waitUntil([&] { return server_->activeTurns() == 0; }));

  // A body that never comes: the server stops waiting when the connection ends.
  {
    RawClient partial(port(), turn(QByteArray(100, ' ')).chopped(50));
    ASSERT_TRUE(waitUntil([&] { return server_->activeTurns() == 1; }));
  }
  EXPECT_TRUE(waitUntil([&] { return server_->activeTurns() == 0; }));

  // Stopping drops the open connections.
  RawClient idle(port(), "GET /v1/status HTTP/1.1\r\n");
  QCoreApplication::processEvents();
  server_->stopAcceptanceBridge();
  EXPECT_TRUE(idle.finish());
  EXPECT_TRUE(idle.raw().isEmpty());
}

// A client that stalls mid-head is closed unanswered after 10 s, one that stalls mid-body after 30 s with its
// turn slot freed; others are answered meanwhile. The timers are coarse, so only a lower bound is checked.
TEST_F(AcceptanceBridgeServerTest, StalledClientsAreClosedAtTheirTimeLimits) {
  started();
  QElapsedTimer clock;
  clock.start();
  RawClient head(port(), "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  RawClient body(port(), turn(QByteArray(100, ' ')).chopped(50));
  ASSERT_TRUE(waitUntil([&] { return server_->activeTurns() == 1; }));
  EXPECT_EQ(send(request("GET", "/v1/status"))->status(), 200);

  ASSERT_TRUE(waitUntil([&] { return head.closed(); }, 40s));
  EXPECT_GE(clock.elapsed(), 9'000);
  EXPECT_TRUE(head.raw().isEmpty());
  EXPECT_FALSE(body.closed());
  EXPECT_EQ(server_->activeTurns(), 1);

  ASSERT_TRUE(waitUntil([&] { return body.closed(); }, 60s));
  EXPECT_GE(clock.elapsed(), 28'000);
  EXPECT_TRUE(waitUntil([&] { return server_->activeTurns() == 0; }));
  EXPECT_TRUE(turns_.isEmpty());
}

TEST(ConstantTimeEqualsTest, ComparesLengthsAndEveryCodeUnit) {
  EXPECT_TRUE(constantTimeEquals(QString(), QString()));
  EXPECT_TRUE(constantTimeEquals(QStringLiteral("Bearer abc"), QStringLiteral("Bearer abc")));
  EXPECT_FALSE(constantTimeEquals(QStringLiteral("Bearer abc"), QStringLiteral("Bearer abcd")));
  EXPECT_FALSE(constantTimeEquals(QStringLiteral("Bearer abc"), QStringLiteral("Bearer abd")));
  EXPECT_FALSE(constantTimeEquals(QString(), QStringLiteral("a")));
  // A code unit beyond Latin-1 is compared whole, not by its low byte.
  EXPECT_FALSE(constantTimeEquals(QString(QChar(0x0141)), QString(QChar(0x0041))));
  // The lengths count too when the shorter is a prefix padded with NUL.
  EXPECT_FALSE(constantTimeEquals(QStringLiteral("ab"), QStringLiteral("ab") + QChar(0)));
}

}  // namespace
}  // namespace zota
