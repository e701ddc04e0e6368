/*
 * Runs a small HTTP proxy on the loopback interface that sends chosen host:port pairs to other
 * addresses, with no DNS lookup of those names. install() makes it the application-wide proxy;
 * each client then sends a CONNECT request, which startTunnel() collects, looks up in routes_ and
 * either refuses with 403 or joins to an upstream socket. Per-client progress is kept in the
 * socket's "head" and "tunnel" properties.
 */
#include "testing/host_name_proxy.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace zota::testing {

namespace {

constexpr qsizetype kMaxRequestHead = 8192;

// Copies one direction only, so a tunnel needs two calls; a close on one side is passed to the
// other.
void pipe(QTcpSocket* from, QTcpSocket* to) {
  QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
  QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
}

}  // namespace

HostNameProxy::HostNameProxy(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
  // Port 0 lets the system pick a free port, which port() reports.
  if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("host-name proxy cannot listen");
  connect(server_, &QTcpServer::newConnection, this, &HostNameProxy::accept);
}

HostNameProxy::~HostNameProxy() {
  if (installed_) QNetworkProxy::setApplicationProxy(previous_);
}

void HostNameProxy::map(const QString& host, quint16 port, const QHostAddress& address, quint16 targetPort) {
  // Lower-cased here and in startTunnel(), so "Example.test" and port 443 match a request for
  // "EXAMPLE.TEST:443".
  routes_[host.toLower() + u':' + QString::number(port)] = {address, targetPort};
}

void HostNameProxy::install() {
  // Saved on the first call only; a second install() would otherwise save this proxy as the one to
  // restore.
  if (!installed_) previous_ = QNetworkProxy::applicationProxy();
  installed_ = true;
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port()));
}

quint16 HostNameProxy::port() const { return server_->serverPort(); }

void HostNameProxy::accept() {
  while (QTcpSocket* client = server_->nextPendingConnection()) {
    client->setParent(this);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QTcpSocket::readyRead, this, [this, client] {
      // Until the tunnel is up, the bytes are the CONNECT request's head.
      if (client->property("tunnel").toBool()) return;
      startTunnel(client);
    });
  }
}

void HostNameProxy::startTunnel(QTcpSocket* client) {
  // A head may arrive in parts, so the bytes of earlier reads are put in front of the new ones.
  QByteArray head = client->property("head").toByteArray() + client->readAll();
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end < 0) {
    if (head.size() > kMaxRequestHead) client->disconnectFromHost();
    client->setProperty("head", head);
    return;
  }
  // From here on accept()'s handler leaves new bytes in the client's buffer until the upstream
  // connects.
  client->setProperty("tunnel", true);
  const QByteArray rest = head.mid(end + 4);
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  // A request line without exactly three parts gives an empty target, which is what refused_ then
  // records.
  const QString target = requestLine.size() == 3 ? QString::fromLatin1(requestLine[1]).toLower() : QString();
  const auto route = routes_.find(target);
  if (requestLine.size() != 3 || requestLine[0] != "CONNECT" || route == routes_.end()) {
    refused_.append(target);
    client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    client->disconnectFromHost();
    return;
  }
  auto* upstream = new QTcpSocket(client);
  // Counts attempts: a tunnel whose upstream connection fails is included.
  ++tunnels_;
  connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    if (!rest.isEmpty()) upstream->write(rest);
    pipe(client, upstream);
    pipe(upstream, client);
    // Bytes buffered while connecting raise no new readyRead, so they are forwarded by hand, after
    // rest to keep their order.
    if (client->bytesAvailable() > 0) upstream->write(client->readAll());
  });
  connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) {
    client->disconnectFromHost();
  });
  upstream->connectToHost(route->second.first, route->second.second);
}

}  // namespace zota::testing

#include "moc_host_name_proxy.cpp"
