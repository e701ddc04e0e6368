#include "testing/smtp_receiver.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>
#include <stdexcept>

namespace zota::testing {

struct SmtpReceiver::Session {
  QByteArray buffer;
  bool greeted = false;
  bool hasSender = false;
  bool inData = false;
  QStringList recipients;
  QByteArray message;
};

namespace {
QString pathOf(const QByteArray& argument) {
  const qsizetype open = argument.indexOf('<');
  const qsizetype close = argument.indexOf('>', open + 1);
  if (open < 0 || close < 0) return QString::fromUtf8(argument.trimmed());
  return QString::fromUtf8(argument.mid(open + 1, close - open - 1));
}
}  // namespace

SmtpReceiver::SmtpReceiver(const QHostAddress& address, quint16 port, Delivery delivery, QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), delivery_(std::move(delivery)) {
  if (!address.isLoopback()) throw std::runtime_error("SMTP receiver: loopback addresses only");
  if (!server_->listen(address, port))
    throw std::runtime_error("SMTP receiver: cannot listen on " + address.toString().toStdString() + ':' +
                             std::to_string(port) + ": " + server_->errorString().toStdString());
  connect(server_, &QTcpServer::newConnection, this, &SmtpReceiver::accept);
}

SmtpReceiver::~SmtpReceiver() {
  // The sockets go with this object's children, after the sessions: no signal of theirs may reach us then.
  for (const auto& entry : sessions_) entry.first->disconnect(this);
}

quint16 SmtpReceiver::port() const { return server_->serverPort(); }

void SmtpReceiver::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    sessions_[socket] = std::make_unique<Session>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      sessions_.erase(socket);
      socket->deleteLater();
    });
    socket->write("220 sandbox-relay ESMTP\r\n");
  }
}

void SmtpReceiver::readFrom(QTcpSocket* socket) {
  auto found = sessions_.find(socket);
  if (found == sessions_.end()) return;
  Session& session = *found->second;
  session.buffer += socket->readAll();
  qsizetype end;
  while ((end = session.buffer.indexOf("\r\n")) >= 0) {
    const QByteArray line = session.buffer.left(end);
    session.buffer.remove(0, end + 2);
    if (session.inData) {
      if (line == ".") {
        session.inData = false;
        if (session.message.size() > maxMessageSize) {
          socket->write("552 5.3.4 Message too big\r\n");
        } else {
          ++delivered_;
          if (delivery_) delivery_(session.recipients, session.message);
          socket->write("250 2.0.0 Delivered\r\n");
        }
        session.message.clear();
        session.recipients.clear();
        session.hasSender = false;
      } else if (session.message.size() > maxMessageSize) {
        continue;  // refused at the final dot below
      } else {
        session.message += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
      }
      continue;
    }
    command(socket, session, line);
    if (socket->state() != QAbstractSocket::ConnectedState) return;
  }
  if (!session.inData && session.buffer.size() > 4096) {
    socket->write("500 5.5.2 Line too long\r\n");
    socket->disconnectFromHost();
  }
}

void SmtpReceiver::command(QTcpSocket* socket, Session& session, const QByteArray& line) {
  const QByteArray verb = line.left(4).toUpper();
  const QByteArray argument = line.mid(line.indexOf(':') + 1);
  if (verb == "EHLO") {
    session.greeted = true;
    socket->write("250-sandbox-relay\r\n250-8BITMIME\r\n250 SIZE " + QByteArray::number(maxMessageSize) + "\r\n");
  } else if (verb == "HELO") {
    session.greeted = true;
    socket->write("250 sandbox-relay\r\n");
  } else if (verb == "MAIL") {
    if (!session.greeted) {
      socket->write("503 5.5.1 EHLO first\r\n");
      return;
    }
    session.hasSender = true;
    session.recipients.clear();
    socket->write("250 2.1.0 Ok\r\n");
  } else if (verb == "RCPT") {
    if (!session.hasSender) {
      socket->write("503 5.5.1 MAIL first\r\n");
      return;
    }
    session.recipients.append(pathOf(argument));
    socket->write("250 2.1.5 Ok\r\n");
  } else if (verb == "DATA") {
    if (session.recipients.isEmpty()) {
      socket->write("503 5.5.1 RCPT first\r\n");
      return;
    }
    session.inData = true;
    session.message.clear();
    socket->write("354 End data with <CR><LF>.<CR><LF>\r\n");
  } else if (verb == "RSET") {
    session.hasSender = false;
    session.recipients.clear();
    socket->write("250 2.0.0 Ok\r\n");
  } else if (verb == "NOOP") {
    socket->write("250 2.0.0 Ok\r\n");
  } else if (verb == "QUIT") {
    socket->write("221 2.0.0 Bye\r\n");
    socket->disconnectFromHost();
  } else {
    socket->write("502 5.5.2 Command not recognised\r\n");
  }
}

}  // namespace zota::testing

#include "moc_smtp_receiver.cpp"
