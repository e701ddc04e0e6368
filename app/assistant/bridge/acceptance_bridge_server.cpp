#include "app/assistant/bridge/acceptance_bridge_server.h"

#include "app/base/async_latch.h"
#include "app/base/atomic_file.h"
#include "app/base/private_file.h"
#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/base/user_runtime_folder.h"
#include "app/base/utf8.h"
#include "app/net/random_id.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace zota {
namespace {

using detail::AsyncLatch;

QByteArray reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Internal Server Error";
  }
}

Json errorBody(const QString& code, const QString& message) {
  Json body = Json::object();
  body["error"] = utf8Of(code);
  body["message"] = utf8Of(message);
  return body;
}

Json errorBody(const AcceptanceBridgeError& error) { return errorBody(error.code(), error.message()); }

void shutSendingSide(qintptr descriptor) {
  if (descriptor < 0) return;
#ifdef Q_OS_WIN
  ::shutdown(SOCKET(descriptor), SD_SEND);
#else
  ::shutdown(int(descriptor), SHUT_WR);
#endif
}

// One accepted connection: reads the head, hands it to the server once, reads the body when asked and
// writes the one answer. Owned by the server's listener; deletes itself once the socket is closed.
class BridgeConnection : public QObject {
 public:
  enum class BodyOutcome { pending, complete, tooLarge, malformed, gone };

  BridgeConnection(QTcpSocket* socket, std::function<void(BridgeConnection*)> onHead, QObject* parent)
      : QObject(parent), socket_(socket), onHead_(std::move(onHead)) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &BridgeConnection::readInput);
    connect(socket_, &QTcpSocket::disconnected, this, &BridgeConnection::onClosed);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &BridgeConnection::onTimeout);
    timer_.start(kBridgeHeadTimeLimit);
    if (socket_->bytesAvailable() > 0) QTimer::singleShot(0, this, &BridgeConnection::readInput);
  }

  ~BridgeConnection() override {
    if (bodyOutcome_ == BodyOutcome::pending) bodyOutcome_ = BodyOutcome::gone;
    bodyLatch_->open();
    closeLatch_->open();
  }

  const HttpServerRequest& head() const { return reader_.request(); }
  std::optional<QHostAddress> peerAddress() const {
    const QHostAddress address = socket_->peerAddress();
    if (address.isNull()) return std::nullopt;
    return address;
  }

  std::shared_ptr<AsyncLatch> startBody() {
    if (phase_ != Phase::handling) return bodyLatch_;
    phase_ = Phase::body;
    if (reader_.wantsContinue()) {
      socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
      reader_.markContinueSent();
    }
    timer_.start(kBridgeBodyTimeLimit);
    advanceBody();
    return bodyLatch_;
  }
  BodyOutcome bodyOutcome() const { return bodyOutcome_; }
  const QByteArray& body() const { return body_; }

  // The answer is written, then the sending side is shut; what the client still sends is read and dropped
  // until it closes, so a refused body never turns into a reset that destroys the answer on its way.
  std::shared_ptr<AsyncLatch> answer(const QByteArray& bytes) {
    if (phase_ == Phase::closed || phase_ == Phase::answering) return closeLatch_;
    phase_ = Phase::answering;
    connect(socket_, &QTcpSocket::bytesWritten, this, &BridgeConnection::shutIfWritten);
    socket_->write(bytes);
    // A client that never reads its answer, or never closes, does not keep the connection.
    timer_.start(kBridgeBodyTimeLimit);
    return closeLatch_;
  }

  void drop() {
    if (phase_ == Phase::closed) return;
    socket_->abort();
    onClosed();
  }

 private:
  enum class Phase { head, handling, body, answering, closed };

  void shutIfWritten() {
    if (phase_ != Phase::answering || socket_->bytesToWrite() > 0) return;
    disconnect(socket_, &QTcpSocket::bytesWritten, this, &BridgeConnection::shutIfWritten);
    shutSendingSide(socket_->socketDescriptor());
    closeLatch_->open();
  }

  void readInput() {
    if (phase_ == Phase::answering) {
      socket_->readAll();
      return;
    }
    input_ += socket_->readAll();
    if (phase_ == Phase::head) {
      const HttpRequestReader::Status status = reader_.parse(input_);
      if (status == HttpRequestReader::Status::Failed) {
        refuseHead(reader_.errorStatus());
      } else if (status == HttpRequestReader::Status::HeadComplete) {
        phase_ = Phase::handling;
        timer_.stop();
        onHead_(this);
      }
    } else if (phase_ == Phase::body) {
      advanceBody();
    }
    // Anything after the one request is ignored: the connection closes after its answer.
  }

  void advanceBody() {
    if (bodyOutcome_ != BodyOutcome::pending) return;
    const HttpRequestReader::Status status = reader_.parse(input_);
    if (status == HttpRequestReader::Status::Complete) {
      body_ = reader_.takeRequest().body;
      finishBody(BodyOutcome::complete);
    } else if (status == HttpRequestReader::Status::Failed) {
      finishBody(reader_.errorStatus() == 413 ? BodyOutcome::tooLarge : BodyOutcome::malformed);
    }
  }

  void finishBody(BodyOutcome outcome) {
    bodyOutcome_ = outcome;
    timer_.stop();
    phase_ = Phase::handling;
    bodyLatch_->open();
  }

  // A head that cannot be read is answered without the handler: there is nothing to route.
  void refuseHead(int status) {
    const AcceptanceBridgeError error = acceptanceBridgeError(
        status == 431 ? QStringLiteral("request_too_large") : QStringLiteral("invalid_request"));
    answer(bridgeResponseBytes(status, toJsonBytes(errorBody(error))));
  }

  void onTimeout() {
    if (phase_ == Phase::body) finishBody(BodyOutcome::gone);
    drop();
  }

  void onClosed() {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    timer_.stop();
    if (bodyOutcome_ == BodyOutcome::pending) bodyOutcome_ = BodyOutcome::gone;
    bodyLatch_->open();
    closeLatch_->open();
    disconnect(socket_, nullptr, this, nullptr);
    deleteLater();
  }

  QTcpSocket* socket_;
  std::function<void(BridgeConnection*)> onHead_;
  HttpRequestReader reader_{{.maxBodySize = kBridgeBodyLimit, .maxHeadSize = kBridgeHeadLimit, .headFirst = true}};
  QByteArray input_;
  QTimer timer_;
  Phase phase_ = Phase::head;
  BodyOutcome bodyOutcome_ = BodyOutcome::pending;
  QByteArray body_;
  std::shared_ptr<AsyncLatch> bodyLatch_ = std::make_shared<AsyncLatch>();
  std::shared_ptr<AsyncLatch> closeLatch_ = std::make_shared<AsyncLatch>();
};

// The handler's view of a connection; the head is copied, so it outlives a dropped connection.
class SocketExchange final : public BridgeExchange {
 public:
  explicit SocketExchange(BridgeConnection* connection)
      : connection_(connection), head_(connection->head()), peer_(connection->peerAddress()) {}

  std::optional<QHostAddress> peerAddress() const override { return peer_; }
  const HttpServerRequest& head() const override { return head_; }

  QCoro::Task<QByteArray> readBody() override {
    if (!connection_) throw StateError(QStringLiteral("Acceptance bridge connection closed"));
    const std::shared_ptr<AsyncLatch> latch = connection_->startBody();
    co_await latch->wait();
    if (!connection_) throw StateError(QStringLiteral("Acceptance bridge connection closed"));
    switch (connection_->bodyOutcome()) {
      case BridgeConnection::BodyOutcome::complete:
        co_return connection_->body();
      case BridgeConnection::BodyOutcome::tooLarge:
        throw acceptanceBridgeError(QStringLiteral("request_too_large"));
      case BridgeConnection::BodyOutcome::malformed:
        throw acceptanceBridgeError(QStringLiteral("invalid_request"));
      default:
        throw StateError(QStringLiteral("Acceptance bridge connection closed"));
    }
  }

  QCoro::Task<void> respond(int status, QByteArray body) override {
    if (!connection_) co_return;
    const std::shared_ptr<AsyncLatch> latch = connection_->answer(bridgeResponseBytes(status, body));
    co_await latch->wait();
  }

 private:
  QPointer<BridgeConnection> connection_;
  HttpServerRequest head_;
  std::optional<QHostAddress> peer_;
};

bool isJsonContentType(const QByteArray& value) {
  const QByteArray type = value.split(';').first().trimmed();
  return type.compare("application/json", Qt::CaseInsensitive) == 0;
}

}  // namespace

bool constantTimeEquals(const QString& a, const QString& b) {
  const qsizetype longer = qMax(a.size(), b.size());
  quint32 result = quint32(a.size()) ^ quint32(b.size());
  for (qsizetype i = 0; i < longer; ++i) {
    const quint32 left = i < a.size() ? a.at(i).unicode() : 0;
    const quint32 right = i < b.size() ? b.at(i).unicode() : 0;
    result |= left ^ right;
  }
  return result == 0;
}

QByteArray bridgeResponseBytes(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
         "\r\nContent-Type: application/json; charset=utf-8\r\ncache-control: no-store\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

AcceptanceBridgeServer::AcceptanceBridgeServer(QString discoveryFile, Operations operations, Options options,
                                               QObject* parent)
    : QObject(parent), discoveryFile_(std::move(discoveryFile)), operations_(std::move(operations)),
      options_(std::move(options)) {}

AcceptanceBridgeServer::~AcceptanceBridgeServer() { closeServer(); }

QString AcceptanceBridgeServer::baseUrl() const {
  if (!server_) return QString();
  return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

void AcceptanceBridgeServer::checkDiscoveryPath() const {
  struct stat entry{};
  if (::lstat(QFile::encodeName(discoveryFile_).constData(), &entry) == 0) {
    throw acceptanceBridgeError(QStringLiteral("discovery_exists"));
  }
  const QString parent = QFileInfo(discoveryFile_).absolutePath();
  if (!QFileInfo(parent).isDir()) throw acceptanceBridgeError(QStringLiteral("discovery_parent_missing"));
  const QString runtime = options_.runtimeFolder ? options_.runtimeFolder() : userRuntimeFolder();
  const QString resolvedRuntime = runtime.isEmpty() ? QString() : QFileInfo(runtime).canonicalFilePath();
  const QString resolvedParent = QFileInfo(parent).canonicalFilePath();
  QString prefix = resolvedRuntime;
  if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  const bool inside = !resolvedRuntime.isEmpty() && !resolvedParent.isEmpty() &&
                      (resolvedParent == resolvedRuntime || resolvedParent.startsWith(prefix));
  if (!inside) throw acceptanceBridgeError(QStringLiteral("unsafe_discovery_path"));
}

QCoro::Task<void> AcceptanceBridgeServer::startBridgeServer() {
  if (server_) co_return;
  checkDiscoveryPath();
  auto* server = new QTcpServer(this);
  server->setListenBacklogSize(kBridgeTurnCapacity + 48);
  if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
    const QString reason = server->errorString();
    delete server;
    throw StateError(QStringLiteral("Cannot bind the acceptance bridge: ") + reason);
  }
  server_ = server;
  token_ = newRandomId();
  serveBridgeRequests();
  try {
    writeDiscoveryFile(server_->serverPort(), *token_);
  } catch (...) {
    closeServer();
    token_.reset();
    throw;
  }
}

void AcceptanceBridgeServer::serveBridgeRequests() {
  connect(server_, &QTcpServer::newConnection, this, [this, server = server_] {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
      new BridgeConnection(
          socket,
          [this](BridgeConnection* connection) {
            QCoro::Task<void> handling = handleBridgeRequest(std::make_shared<SocketExchange>(connection));
            Q_UNUSED(handling);
          },
          server);
    }
  });
}

void AcceptanceBridgeServer::writeDiscoveryFile(quint16 port, const QString& token) const {
  const qint64 pid = QCoreApplication::applicationPid();
  const Instant now = systemClock().now();
  Json document = Json::object();
  document["schema_version"] = 1;
  document["base_url"] = "http://127.0.0.1:" + std::to_string(port);
  document["token"] = utf8Of(token);
  document["pid"] = pid;
  document["started_at"] = utf8Of(formatIsoInstantMilliseconds(now));
  const QString temporary = discoveryFile_ + QStringLiteral(".tmp.") + QString::number(pid) + QLatin1Char('.') +
                            QString::number(now.time_since_epoch().count());
  writeNewPrivateFile(temporary, toJsonBytes(document));
  // Never over a file that appeared since the check: that one belongs to someone else.
  bool moved = false;
  try {
    moved = moveFileWithoutReplacing(temporary, discoveryFile_);
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
  if (!moved) {
    QFile::remove(temporary);
    throw acceptanceBridgeError(QStringLiteral("discovery_exists"));
  }
  try {
    syncFolder(QFileInfo(discoveryFile_).absolutePath());
  } catch (const FileError&) {
    // Renamed already: readers see the file.
  }
}

void AcceptanceBridgeServer::closeServer() {
  QTcpServer* server = server_;
  server_ = nullptr;
  if (!server) return;
  server->close();
  const QObjectList children = server->children();
  for (QObject* child : children)
    if (auto* connection = dynamic_cast<BridgeConnection*>(child)) connection->drop();
  delete server;
}

void AcceptanceBridgeServer::stopAcceptanceBridge() {
  const std::optional<QString> token = std::move(token_);
  token_.reset();
  closeServer();
  if (!token) return;
  try {
    QFile file(discoveryFile_);
    if (!QFileInfo(discoveryFile_).isFile() || QFileInfo(discoveryFile_).isSymLink()) return;
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.read(64 * 1024);
    file.close();
    const Json document = parseJson(bytes);
    if (!document.is_object()) return;
    const auto found = document.find("token");
    if (found == document.end() || !found->is_string()) return;
    if (qStringOf(found->get<std::string>()) != *token) return;
    QFile::remove(discoveryFile_);
  } catch (const std::exception&) {
    // Left in place: it is unreadable or not ours.
  }
}

QCoro::Task<void> AcceptanceBridgeServer::handleBridgeRequest(std::shared_ptr<BridgeExchange> exchange) {
  const QPointer<AcceptanceBridgeServer> alive(this);
  HeldCounters held;
  int status = 200;
  Json body;
  try {
    Json routed = co_await routeRequest(exchange, held);
    body = std::move(routed);
  } catch (const AcceptanceBridgeError& error) {
    status = error.status();
    body = errorBody(error);
  } catch (...) {
    status = 500;
    body = errorBody(acceptanceBridgeError(QStringLiteral("bridge_failure")));
  }
  QByteArray bytes;
  try {
    bytes = toJsonBytes(body);
  } catch (...) {
    status = 500;
    bytes = toJsonBytes(errorBody(acceptanceBridgeError(QStringLiteral("bridge_failure"))));
  }
  try {
    co_await exchange->respond(status, bytes);
  } catch (...) {
    // The client is gone; the counters are released all the same.
  }
  if (!alive) co_return;
  if (held.turn) --activeTurns_;
  if (held.audit) auditRunning_ = false;
}

QCoro::Task<Json> AcceptanceBridgeServer::routeRequest(std::shared_ptr<BridgeExchange> exchange, HeldCounters& held) {
  const std::optional<QHostAddress> peer = exchange->peerAddress();
  if (!peer || !peer->isLoopback()) throw acceptanceBridgeError(QStringLiteral("loopback_required"));
  const HttpServerRequest& head = exchange->head();
  for (const QByteArray& origin : head.headerValues("origin"))
    if (!origin.isEmpty()) throw acceptanceBridgeError(QStringLiteral("browser_origin_rejected"));
  const QString authorization = QString::fromLatin1(head.header("authorization"));
  if (!token_ || !constantTimeEquals(authorization, QStringLiteral("Bearer ") + *token_)) {
    throw acceptanceBridgeError(QStringLiteral("unauthorized"));
  }

  const QString& path = head.path;
  if (head.method == "GET" && path == QLatin1String("/v1/status")) {
    Json status = Json::object();
    status["schema_version"] = 1;
    const Json snapshot = operations_.stateSnapshot();
    for (const auto& [key, value] : snapshot.items()) status[key] = value;
    status["active_turns"] = activeTurns_;
    co_return status;
  }
  if (head.method == "GET" && path == QLatin1String("/v1/audit-snapshot")) {
    if (activeTurns_ > 0 || auditRunning_) throw acceptanceBridgeError(QStringLiteral("turn_in_progress"));
    auditRunning_ = true;
    held.audit = true;
    // A copy: what the operation holds stays alive while it runs, whatever happens to the server.
    const std::function<QCoro::Task<Json>()> audit = operations_.auditSnapshot;
    Json snapshot = co_await audit();
    co_return snapshot;
  }
  if (head.method == "POST" && path == QLatin1String("/v1/turns")) {
    if (auditRunning_) throw acceptanceBridgeError(QStringLiteral("audit_in_progress"));
    if (activeTurns_ >= kBridgeTurnCapacity) throw acceptanceBridgeError(QStringLiteral("turn_capacity_reached"));
    if (!isJsonContentType(head.header("content-type"))) throw acceptanceBridgeError(QStringLiteral("json_required"));
    ++activeTurns_;
    held.turn = true;
    const std::function<QCoro::Task<Json>(AcceptanceTurnRequest)> runTurn = operations_.runTurn;
    QString text = co_await readBridgeRequestBody(exchange);
    Json object;
    try {
      object = parseJson(encodeUtf8(text));
    } catch (const FormatError&) {
      throw acceptanceBridgeError(QStringLiteral("invalid_json"));
    }
    if (!object.is_object()) {
      throw acceptanceBridgeError(QStringLiteral("invalid_request"), QStringLiteral("Kiwo验收请求必须是 JSON 对象。"));
    }
    const AcceptanceTurnRequest request = parseAcceptanceTurnRequest(object);
    Json result = co_await runTurn(request);
    co_return result;
  }
  throw acceptanceBridgeError(QStringLiteral("not_found"));
}

QCoro::Task<QString> AcceptanceBridgeServer::readBridgeRequestBody(std::shared_ptr<BridgeExchange> exchange) {
  const QByteArray length = exchange->head().header("content-length");
  bool ok = false;
  const qint64 declared = length.toLongLong(&ok);
  if (ok && declared > kBridgeBodyLimit) throw acceptanceBridgeError(QStringLiteral("request_too_large"));
  const QByteArray bytes = co_await exchange->readBody();
  if (bytes.size() > kBridgeBodyLimit) throw acceptanceBridgeError(QStringLiteral("request_too_large"));
  std::optional<QString> text = tryDecodeUtf8(bytes);
  if (!text) throw acceptanceBridgeError(QStringLiteral("invalid_json"));
  co_return *text;
}

}  // namespace zota

#include "moc_acceptance_bridge_server.cpp"
