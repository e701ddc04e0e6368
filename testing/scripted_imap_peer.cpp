#include "testing/scripted_imap_peer.h"

#include <QSslKey>
#include <QSslSocket>

#include <memory>
#include <utility>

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
      // A command line ending in a synchronizing literal {n} gets a continuation; its n bytes and the
      // rest of the line join the command the script sees.
      auto pending = std::make_shared<QByteArray>();
      auto literalLeft = std::make_shared<qint64>(0);
      QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket, pending, literalLeft] {
        for (;;) {
          if (*literalLeft > 0) {
            const QByteArray bytes = socket->read(*literalLeft);
            if (bytes.isEmpty()) return;
            *pending += bytes;
            *literalLeft -= bytes.size();
            continue;
          }
          if (!socket->canReadLine()) return;
          QByteArray line = socket->readLine();
          line.chop(2);
          *pending += line;
          const qsizetype open = line.lastIndexOf('{');
          if (line.endsWith('}') && open >= 0) {
            bool ok = false;
            const qint64 size = line.mid(open + 1, line.size() - open - 2).toLongLong(&ok);
            if (ok) {
              pending->chop(line.size() - open);
              *literalLeft = size;
              socket->write("+ Ready for literal data\r\n");
              continue;
            }
          }
          const QByteArray whole = std::exchange(*pending, QByteArray());
          const qsizetype space = whole.indexOf(' ');
          const QByteArray tag = space < 0 ? whole : whole.left(space);
          const QByteArray command = space < 0 ? QByteArray() : whole.mid(space + 1);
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
