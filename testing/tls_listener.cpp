#include "testing/tls_listener.h"

#include "testing/tls_client_hello.h"

#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zota::testing {

TlsListener::TlsListener(QObject* parent) : QSslServer(parent) {
  connect(this, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* socket) {
    socket->setProperty("zotaServerName", m_names.take(socket->socketDescriptor()));
  });
}

TlsListener::~TlsListener() {
  // Connections still waiting for their ClientHello were never given to Qt: close them here.
  for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
    delete it.value();
    ::close(int(it.key()));
  }
}

void TlsListener::incomingConnection(qintptr descriptor) {
  auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read);
  m_waiting.insert(descriptor, notifier);
  connect(notifier, &QSocketNotifier::activated, this, [this, descriptor] { peek(descriptor); });
}

void TlsListener::peek(qintptr descriptor) {
  QSocketNotifier* notifier = m_waiting.value(descriptor);
  if (!notifier) return;
  char buffer[16 * 1024];
  const ssize_t count = ::recv(int(descriptor), buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  ClientHelloScan scan;
  if (count > 0) scan = scanClientHello(QByteArrayView(buffer, count));
  if (scan.status == ClientHelloScan::Status::NeedMore && count < qsizetype(sizeof buffer)) {
    // Peeked bytes stay readable, so the notifier would fire at once again: look later instead.
    notifier->setEnabled(false);
    QTimer::singleShot(std::chrono::milliseconds(2), notifier, [notifier] { notifier->setEnabled(true); });
    return;
  }
  notifier->setEnabled(false);
  notifier->deleteLater();
  m_waiting.remove(descriptor);
  handOver(descriptor, scan.serverName);
}

void TlsListener::handOver(qintptr descriptor, const QString& serverName) {
  // Keyed by descriptor: the handshake-started signal comes later, once per socket.
  m_names.insert(descriptor, serverName);
  QSslServer::incomingConnection(descriptor);
}

}  // namespace zota::testing

#include "moc_tls_listener.cpp"
