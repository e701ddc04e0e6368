// QSslServer that notes each client's SNI host name before the handshake starts. The name is peeked from
// the socket without consuming it and left on the QSslSocket as the property "zotaServerName".
#pragma once

#include <QHash>
#include <QSslServer>
#include <QString>

class QSocketNotifier;

namespace zota::testing {

class TlsListener : public QSslServer {
  Q_OBJECT

 public:
  explicit TlsListener(QObject* parent = nullptr);
  ~TlsListener() override;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void peek(qintptr descriptor);
  void handOver(qintptr descriptor, const QString& serverName);

  QHash<qintptr, QSocketNotifier*> m_waiting;
  QHash<qintptr, QString> m_names;
};

}  // namespace zota::testing
