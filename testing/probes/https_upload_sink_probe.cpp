// A streaming receiver of uploads in a process of its own, for the upload benchmark (our client beside
// curl -F on the same file), so that neither side pays for the server and no body is kept in memory:
//   https_upload_sink_probe CA_FILE
// writes the test CA to CA_FILE, listens on loopback, prints its base URL on one line and runs until
// killed. Every POST with a Content-Length is read to its end and thrown away; the answer is the draft
// file list the course platform's upload endpoint sends, and one line "received N" (the body's length)
// goes to standard output. Anything else gets 400.
#include "testing/test_certificate_authority.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>

#include <cstdio>

namespace {

struct Exchange {
  QByteArray head;
  bool headDone = false;
  qint64 expected = -1;
  qint64 received = 0;
};

void answer(QSslSocket* socket, int status, const QByteArray& body) {
  QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Bad Request") +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: keep-alive\r\n\r\n" + body;
  socket->write(response);
}

void serve(QSslSocket* socket) {
  auto exchange = std::make_shared<Exchange>();
  QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, exchange] {
    while (socket->bytesAvailable() > 0) {
      if (!exchange->headDone) {
        exchange->head += socket->read(16384);
        const qsizetype end = exchange->head.indexOf("\r\n\r\n");
        if (end < 0) {
          if (exchange->head.size() > 65536) socket->abort();
          continue;
        }
        const QByteArray rest = exchange->head.mid(end + 4);
        const QList<QByteArray> lines = exchange->head.left(end).split('\n');
        exchange->headDone = true;
        exchange->head.clear();
        bool continueAsked = false;
        for (const QByteArray& line : lines) {
          const qsizetype colon = line.indexOf(':');
          if (colon <= 0) continue;
          const QByteArray name = line.left(colon).trimmed().toLower();
          const QByteArray value = line.mid(colon + 1).trimmed().toLower();
          if (name == "content-length") exchange->expected = value.toLongLong();
          if (name == "expect" && value == "100-continue") continueAsked = true;
        }
        // curl waits for this before a large body.
        if (continueAsked) socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (!lines.first().startsWith("POST ") || exchange->expected < 0) {
          answer(socket, 400, "{}");
          socket->disconnectFromHost();
          return;
        }
        exchange->received = rest.size();
      } else {
        exchange->received += socket->skip(socket->bytesAvailable());
      }
      if (exchange->received >= exchange->expected) {
        std::printf("received %lld\n", static_cast<long long>(exchange->received));
        std::fflush(stdout);
        answer(socket, 200,
               "[{\"component\":\"user\",\"contextid\":5,\"userid\":\"2\",\"filearea\":\"draft\",\"filename\":"
               "\"file.bin\",\"filepath\":\"/\",\"itemid\":1,\"license\":\"unknown\",\"author\":\"\",\"source\":\"\"}]");
        *exchange = Exchange{};
      }
    }
  });
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: https_upload_sink_probe CA_FILE\n");
    return 2;
  }
  const zota::testing::TestCertificateAuthority& authority = zota::testing::TestCertificateAuthority::shared();
  QFile ca(arguments.at(1));
  if (!ca.open(QIODevice::WriteOnly) || ca.write(authority.certificatePem()) < 0) return 2;
  ca.close();

  const zota::testing::TestCertificate certificate =
      authority.issue(QStringList{QStringLiteral("localhost")}, QList<QHostAddress>{QHostAddress::LocalHost});
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(certificate.certificate());
  configuration.setPrivateKey(certificate.privateKey());
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
  QSslServer server;
  server.setSslConfiguration(configuration);
  QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&server] {
    while (server.hasPendingConnections()) {
      if (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) serve(socket);
    }
  });
  if (!server.listen(QHostAddress::LocalHost, 0)) return 2;
  std::printf("https://127.0.0.1:%d\n", int(server.serverPort()));
  std::fflush(stdout);
  return application.exec();
}
