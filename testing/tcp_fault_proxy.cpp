/*
 * Relays TCP bytes between each accepted client and its own connection to the target, and can cut
 * or hold back the server-to-client direction. Client bytes go straight through, or wait in the
 * link until the target connects. Server bytes collect in the link and leave only through pump(),
 * which applies the current fault and the byte budget that the links share. A link's closed flag
 * is set before its sockets are shut down, because their disconnected signals run handlers that
 * come back to the same link.
 */
#include "testing/tcp_fault_proxy.h"

#include <QTcpSocket>

namespace zota::testing {

struct TcpFaultProxy::Link {
  QTcpSocket* client = nullptr;
  QTcpSocket* server = nullptr;
  QByteArray toClient;  // server bytes not yet forwarded
  QByteArray toServer;  // client bytes waiting for the server connection
  bool closed = false;
};

TcpFaultProxy::TcpFaultProxy(QHostAddress targetHost, quint16 targetPort)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort) {
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
      ++connections_;
      auto* link = new Link;
      links_ << link;
      link->client = client;
      link->server = new QTcpSocket(this);
      // Pending sockets belong to the listening server; the new parent keeps this one alive when
      // the member server_ is destroyed first.
      client->setParent(this);
      auto close = [link] {
        if (link->closed) return;
        link->closed = true;
        link->client->disconnectFromHost();
        link->server->disconnectFromHost();
      };
      QObject::connect(link->server, &QTcpSocket::connected, this, [link] {
        // Emptying the buffer here keeps the order: early client bytes go out first, and later
        // ones are written directly.
        link->server->write(std::exchange(link->toServer, QByteArray()));
      });
      QObject::connect(client, &QTcpSocket::readyRead, this, [link] {
        const QByteArray bytes = link->client->readAll();
        if (link->closed) return;
        if (link->server->state() == QAbstractSocket::ConnectedState)
          link->server->write(bytes);
        else
          link->toServer += bytes;
      });
      QObject::connect(link->server, &QTcpSocket::readyRead, this, [this, link] {
        link->toClient += link->server->readAll();
        pump(link);
      });
      QObject::connect(client, &QTcpSocket::disconnected, this, close);
      QObject::connect(link->server, &QTcpSocket::disconnected, this, [this, link, close] {
        // What the server sent before it closed still reaches the client, unless a fault holds it back.
        pump(link);
        // During a stall the client stays connected while held bytes remain, so it sees silence
        // and not an end of stream.
        if (fault_ != Fault::stall || link->toClient.isEmpty()) close();
      });
      link->server->connectToHost(targetHost_, targetPort_);
    }
  });
  server_.listen(QHostAddress::LocalHost, 0);
}

TcpFaultProxy::~TcpFaultProxy() {
  // Aborting can run the disconnected handlers at once, and they use the link, so it is deleted
  // only afterwards.
  for (Link* link : links_) {
    link->client->abort();
    link->server->abort();
    delete link;
  }
}

void TcpFaultProxy::pump(Link* link) {
  if (link->closed || link->toClient.isEmpty()) return;
  qint64 allowed = link->toClient.size();
  // With cutAfter(100) and 150 bytes waiting, 100 are written, 50 stay behind and the budget falls
  // to 0, which triggers the cut below. Another link is then cut when its next server bytes
  // arrive.
  if (fault_ != Fault::none) allowed = std::min(allowed, budget_);
  if (allowed > 0) {
    link->client->write(link->toClient.left(allowed));
    link->toClient.remove(0, allowed);
    if (fault_ != Fault::none) budget_ -= allowed;
  }
  if (fault_ == Fault::cut && budget_ <= 0) {
    link->closed = true;
    link->client->disconnectFromHost();  // after what was allowed through
    link->server->abort();
  }
}

void TcpFaultProxy::forwardAll() {
  fault_ = Fault::none;
  for (Link* link : links_) pump(link);
}

void TcpFaultProxy::cutAfter(qint64 bytes) {
  fault_ = Fault::cut;
  budget_ = bytes;
}

void TcpFaultProxy::cutNow() {
  for (Link* link : links_) {
    if (link->closed) continue;
    link->closed = true;
    link->client->abort();
    link->server->abort();
  }
}

void TcpFaultProxy::stallAfter(qint64 bytes) {
  fault_ = Fault::stall;
  budget_ = bytes;
}

}  // namespace zota::testing
