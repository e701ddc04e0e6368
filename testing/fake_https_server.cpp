#include "testing/fake_https_server.h"

#include "testing/fake_http_connection.h"
#include "testing/tls_listener.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <unistd.h>

#include <stdexcept>

namespace zota::testing {

FakeRoute& FakeRoute::respond(FakeResponse response) {
  m_sequence = {std::move(response)};
  m_handler = nullptr;
  return *this;
}

FakeRoute& FakeRoute::respondInOrder(QList<FakeResponse> responses) {
  m_sequence = std::move(responses);
  m_handler = nullptr;
  return *this;
}

FakeRoute& FakeRoute::handle(Handler handler) {
  m_handler = std::move(handler);
  m_sequence.clear();
  return *this;
}

bool FakeRoute::matches(const FakeHttpRequest& request) const {
  if (!m_method.isEmpty() && m_method != request.method) return false;
  switch (m_match) {
    case Match::Exact: return request.path == m_path;
    case Match::Prefix: return request.path.startsWith(m_path);
    case Match::Predicate: return m_predicate(request);
  }
  return false;
}

FakeResponse FakeRoute::answer(const FakeHttpRequest& request) {
  const int hit = m_hits++;
  if (m_handler) return m_handler(request);
  if (m_sequence.isEmpty()) return FakeResponse(200);
  return m_sequence.value(qMin<qsizetype>(hit, m_sequence.size() - 1));
}

FakeHttpsServer::FakeHttpsServer(QObject* parent) : FakeHttpsServer(Options{}, parent) {}

FakeHttpsServer::FakeHttpsServer(const Options& options, QObject* parent)
    : QObject(parent), m_listener(new TlsListener(this)) {
  start(options);
}

FakeHttpsServer::~FakeHttpsServer() {
  for (FakeHttpConnection* connection : std::as_const(m_connections)) {
    disconnect(connection, nullptr, this, nullptr);
    connection->abort();
  }
}

bool FakeHttpsServer::canListenOnPrivilegedPorts() {
  if (::geteuid() == 0) return true;
  QFile start(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
  return start.open(QIODevice::ReadOnly) && start.readAll().trimmed().toInt() <= 443;
}

void FakeHttpsServer::start(const Options& options) {
  m_maxRequestBodySize = options.maxRequestBodySize;
  bool listening = false;
  if (options.address.isNull()) {
    // 127.0.0.100-254, leaving lower aliases to tests that fix one; the start depends on the process so
    // test programs running in parallel rarely probe alike.
    constexpr int kFirst = 100, kCount = 155;
    const int start = int(::getpid() % kCount);
    for (int step = 0; step < kCount && !listening; ++step) {
      const QHostAddress candidate(QStringLiteral("127.0.0.%1").arg(kFirst + (start + step) % kCount));
      listening = m_listener->listen(candidate, options.port);
    }
  } else {
    listening = m_listener->listen(options.address, options.port);
  }
  if (!listening)
    throw std::runtime_error("fake HTTPS server cannot listen on " + options.address.toString().toStdString() + ':' +
                             std::to_string(options.port) + ": " + m_listener->errorString().toStdString());
  m_address = m_listener->serverAddress();
  m_port = m_listener->serverPort();

  if (options.certificate) {
    m_certificate = *options.certificate;
  } else {
    QList<QHostAddress> addresses{m_address};
    addresses += options.extraIpAddresses;
    m_certificate = TestCertificateAuthority::shared().issue(options.dnsNames, addresses);
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(m_certificate.certificate());
  configuration.setPrivateKey(m_certificate.privateKey());
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // no client certificates
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});  // keeps clients off HTTP/2
  m_listener->setSslConfiguration(configuration);
  connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpsServer::acceptConnections);
}

void FakeHttpsServer::acceptConnections() {
  while (m_listener->hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(m_listener->nextPendingConnection());
    if (!socket) continue;
    auto* connection = new FakeHttpConnection(
        socket, ++m_connectionsAccepted, m_maxRequestBodySize,
        [this](FakeHttpRequest& request) { return dispatch(request); }, this);
    m_connections.append(connection);
    connect(connection, &FakeHttpConnection::closed, this, [this, connection] { m_connections.removeOne(connection); });
  }
}

FakeResponse FakeHttpsServer::dispatch(FakeHttpRequest& request) {
  FakeRoute* route = nullptr;
  for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
    if ((*it)->matches(request)) {
      route = it->get();
      break;
    }
  }
  request.matchedRoute = route != nullptr;
  if (m_recordRequests) m_requests.append(request);
  Q_EMIT requestReceived(request);
  FakeResponse response;
  if (!route) {
    response = FakeResponse::text(404, "no route for " + request.method + ' ' + request.path.toUtf8() + '\n');
  } else {
    try {
      response = route->answer(request);
    } catch (const std::exception& error) {
      // A throwing handler is a test bug; answer so the client side does not hang and say why.
      qWarning("fake HTTPS server: handler for %s threw: %s", qPrintable(request.path), error.what());
      response = FakeResponse::text(500, QByteArray("handler threw: ") + error.what() + '\n');
    }
  }
  response.headersDelay += m_answerDelay;
  return response;
}

FakeRoute& FakeHttpsServer::addRoute(std::unique_ptr<FakeRoute> route) {
  m_routes.push_back(std::move(route));
  return *m_routes.back();
}

FakeRoute& FakeHttpsServer::route(const QByteArray& method, const QString& path) {
  auto route = std::make_unique<FakeRoute>();
  route->m_method = method;
  route->m_match = FakeRoute::Match::Exact;
  route->m_path = path;
  return addRoute(std::move(route));
}

FakeRoute& FakeHttpsServer::routePrefix(const QByteArray& method, const QString& pathPrefix) {
  auto route = std::make_unique<FakeRoute>();
  route->m_method = method;
  route->m_match = FakeRoute::Match::Prefix;
  route->m_path = pathPrefix;
  return addRoute(std::move(route));
}

FakeRoute& FakeHttpsServer::routeWhen(FakeRoute::Predicate predicate) {
  auto route = std::make_unique<FakeRoute>();
  route->m_match = FakeRoute::Match::Predicate;
  route->m_predicate = std::move(predicate);
  return addRoute(std::move(route));
}

void FakeHttpsServer::clearRoutes() { m_routes.clear(); }

QList<FakeHttpsServer::ListedRoute> FakeHttpsServer::listedRoutes() const {
  QList<ListedRoute> listed;
  for (const auto& route : m_routes) {
    if (route->m_match == FakeRoute::Match::Predicate) continue;
    listed.append({route->m_method, route->m_path, route->m_match == FakeRoute::Match::Prefix});
  }
  return listed;
}

QList<FakeHttpRequest> FakeHttpsServer::requestsTo(const QString& path) const {
  QList<FakeHttpRequest> matching;
  for (const FakeHttpRequest& request : m_requests)
    if (request.path == path) matching.append(request);
  return matching;
}

bool FakeHttpsServer::waitForRequests(int count, std::chrono::milliseconds limit) {
  QElapsedTimer elapsed;
  elapsed.start();
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (requestCount() >= count || elapsed.elapsed() >= limit.count()) loop.quit();
  });
  poll.start(2);
  if (requestCount() < count) loop.exec();
  return requestCount() >= count;
}

int FakeHttpsServer::openConnectionCount() const { return int(m_connections.size()); }

void FakeHttpsServer::abortAllConnections() {
  const QList<FakeHttpConnection*> connections = m_connections;
  for (FakeHttpConnection* connection : connections) connection->abort();
}

QUrl FakeHttpsServer::baseUrl() const {
  return baseUrl(m_address.toString());
}

QUrl FakeHttpsServer::baseUrl(const QString& host) const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  if (m_port != 443) url.setPort(m_port);
  return url;
}

QUrl FakeHttpsServer::url(const QString& pathAndQuery) const {
  return QUrl(baseUrl().toString() + pathAndQuery);
}

}  // namespace zota::testing

#include "moc_fake_https_server.cpp"
