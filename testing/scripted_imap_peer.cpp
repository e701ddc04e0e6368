#include "testing/scripted_imap_peer.h"

#include <QSslKey>
#include <QSslSocket>

namespace zota::testing {

ScriptedImapPeer::ScriptedImapPeer(const TestCertificate& certificate, Script script, QByteArray greeting)
    : script_(std::move(script)), greeting_(std::move(greeting)) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(certificate.certificatePem));
  configuration.setPrivateKey(QSslKey(certificate.privateKeyPem, QSsl::Rsa));
  if (configuration.privateKey().isNull())
    configuration.setPrivateKey(QSslKey(certificate.privateKeyPem, QSsl::Ec));
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(configuration);
  QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
      socket->setParent(this);
      auto greet = [this, socket] {
        ++handshakes_;
        if (!greeting_.isEmpty()) socket->write(greeting_ + "\r\n");
      };
      if (socket->isEncrypted())
        greet();
      else
        QObject::connect(socket, &QSslSocket::encrypted, this, greet);
      QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          QByteArray line = socket->readLine();
          line.chop(2);
          const qsizetype space = line.indexOf(' ');
          const QByteArray tag = space < 0 ? line : line.left(space);
          const QByteArray command = space < 0 ? QByteArray() : line.mid(space + 1);
          received_ << command;
          for (QByteArray reply : script_(command)) {
            socket->write(reply.replace("$TAG", tag) + "\r\n");
            // As a server does, a BYE ends the connection.
            if (reply.startsWith("* BYE") && !command.toUpper().startsWith("LOGOUT")) {
              socket->disconnectFromHost();
              return;
            }
          }
        }
      });
    }
  });
  server_.listen(QHostAddress::LocalHost, 0);
}

ScriptedImapPeer::~ScriptedImapPeer() = default;

quint16 ScriptedImapPeer::port() const { return server_.serverPort(); }

ScriptedImapPeer::Script plainImapScript(QByteArray loginReply) {
  return [loginReply](const QByteArray& command) -> QList<QByteArray> {
    const QByteArray verb = command.split(' ').value(0).toUpper();
    if (verb == "LOGIN") return {loginReply};
    if (verb == "CAPABILITY") return {"* CAPABILITY IMAP4rev1 IDLE", "$TAG OK done"};
    if (verb == "LOGOUT") return {"* BYE bye", "$TAG OK done"};
    if (verb == "LIST") return {"* LIST () \"/\" INBOX", "$TAG OK done"};
    return {"$TAG OK done"};
  };
}

}  // namespace zota::testing
