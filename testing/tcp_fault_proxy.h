// A TCP proxy on 127.0.0.1 in front of a real server, for the faults a server will not make on its own:
// the connection cut after some more bytes from the server, or the server's bytes held back (a stall)
// while the connection stays open. Faults are armed at any time and count the server's bytes from then on;
// they apply to every connection until forwardAll(). TLS passes through untouched, so a client verifies the
// server's own certificate. It runs on the test's event loop: the client under test must work on another
// thread (as the mail engine's connections do).
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <optional>

namespace zota::testing {

class TcpFaultProxy : public QObject {
 public:
  TcpFaultProxy(QHostAddress targetHost, quint16 targetPort);
  ~TcpFaultProxy() override;

  quint16 port() const { return server_.serverPort(); }
  void forwardAll();
  // After `bytes` more bytes from the server, both sides of every connection are closed.
  void cutAfter(qint64 bytes);
  // After `bytes` more bytes from the server, nothing more of its bytes reaches the client.
  void stallAfter(qint64 bytes);
  // Closes every open connection at once, whatever is in flight either way.
  void cutNow();
  int connections() const { return connections_; }

 private:
  enum class Fault { none, cut, stall };
  struct Link;
  void pump(Link* link);

  QTcpServer server_;
  QHostAddress targetHost_;
  quint16 targetPort_;
  Fault fault_ = Fault::none;
  qint64 budget_ = 0;  // server bytes still forwarded before the fault
  int connections_ = 0;
  QList<Link*> links_;
};

}  // namespace zota::testing
