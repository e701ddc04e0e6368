// For mail benchmarks: the baseline an IMAP client is measured against. RawImap sends tagged commands over a
// bare QSslSocket and reads each reply to its tagged line (literals whole), nothing else; RecordedCommands
// (recorded_commands.h) keeps what a recorder saw, so the raw client can send exactly the same commands.
#pragma once

#include "testing/recorded_commands.h"
#include "testing/test_certificate_authority.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zota::testing {

class RawImap {
 public:
  RawImap(const QString& host, quint16 port, const QString& address, const QString& password) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(TestCertificateAuthority::shared().certificatePem()));
    socket_.setSslConfiguration(configuration);
    socket_.connectToHostEncrypted(host, port);
    if (!socket_.waitForEncrypted(5000)) throw std::runtime_error("raw TLS failed");
    readLine();  // greeting
    send("LOGIN \"" + address + "\" \"" + password + "\"");
  }
  ~RawImap() {
    try {
      send(QStringLiteral("LOGOUT"));
    } catch (const std::exception&) {
    }
  }
  RawImap(const RawImap&) = delete;
  RawImap& operator=(const RawImap&) = delete;

  // The reply's bytes; a reply other than OK throws.
  qint64 send(const QString& command) {
    const QByteArray tag = "r" + QByteArray::number(++tag_);
    socket_.write(tag + ' ' + command.toUtf8() + "\r\n");
    qint64 bytes = 0;
    for (;;) {
      QByteArray line = readLine();
      bytes += line.size();
      while (line.endsWith("}\r\n")) {
        const qsizetype open = line.lastIndexOf('{');
        const qint64 size = line.mid(open + 1, line.size() - open - 4).toLongLong();
        bytes += readExactly(size).size();
        line = readLine();
        bytes += line.size();
      }
      if (line.startsWith(tag + ' ')) {
        if (!line.startsWith(tag + " OK")) throw std::runtime_error("raw IMAP refused: " + line.toStdString());
        return bytes;
      }
    }
  }

 private:
  QByteArray readLine() {
    while (!socket_.canReadLine())
      if (!socket_.waitForReadyRead(10000)) throw std::runtime_error("raw IMAP: no reply");
    return socket_.readLine();
  }
  QByteArray readExactly(qint64 size) {
    QByteArray data;
    while (data.size() < size) {
      if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(10000))
        throw std::runtime_error("raw IMAP: literal cut short");
      data += socket_.read(size - data.size());
    }
    return data;
  }

  QSslSocket socket_;
  int tag_ = 0;
};

}  // namespace zota::testing
