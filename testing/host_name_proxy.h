// HostNameProxy: an in-process HTTP CONNECT proxy on loopback that lets tests reach fake servers by host
// name ("sso.campus.test") without touching the system's hosts file or resolver.
//
// It tunnels only the "host:port" pairs it maps, to the address and port of a fake; any other CONNECT, and
// any other request, is refused with 403. TLS runs end to end through the tunnel, so the client verifies
// the fake's certificate for the host name (give the fake that DNS name). install() makes it the
// application proxy (QNetworkProxy::setApplicationProxy) until the proxy is destroyed, when the previous
// one comes back; Qt never sends loopback addresses through a proxy, so fakes reached by IP address are
// untouched. Test-only; UI thread.
#pragma once

#include <QHostAddress>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>

class QTcpServer;
class QTcpSocket;

namespace zota::testing {

class HostNameProxy : public QObject {
  Q_OBJECT

 public:
  explicit HostNameProxy(QObject* parent = nullptr);
  ~HostNameProxy() override;

  // "sso.campus.test", 443 -> the fake's address and port. Names compare case-insensitively.
  void map(const QString& host, quint16 port, const QHostAddress& address, quint16 targetPort);
  void install();

  quint16 port() const;
  int tunnelCount() const { return tunnels_; }
  // The CONNECT targets that were refused, in order.
  const QStringList& refused() const { return refused_; }

 private:
  void accept();
  void startTunnel(QTcpSocket* client);

  QTcpServer* server_;
  std::map<QString, std::pair<QHostAddress, quint16>> routes_;
  bool installed_ = false;
  QNetworkProxy previous_;
  int tunnels_ = 0;
  QStringList refused_;
};

}  // namespace zota::testing
