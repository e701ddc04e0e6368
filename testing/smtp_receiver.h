// A minimal SMTP receiver on the event loop: the relay Dovecot's submission service hands mail to where no
// OpenSMTPD may run (one per machine). It speaks plain RFC 5321 (EHLO/HELO, MAIL, RCPT, DATA with dot
// unstuffing, RSET, NOOP, QUIT), advertises 8BITMIME and a size limit, accepts every sender and
// recipient, and hands each message to the delivery callback with its envelope recipients. Loopback only:
// it checks nothing, so it must never listen beyond 127.0.0.0/8. UI thread only.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace zota::testing {

class SmtpReceiver : public QObject {
  Q_OBJECT

 public:
  using Delivery = std::function<void(const QStringList& recipients, const QByteArray& message)>;

  // Throws std::runtime_error when it cannot listen or the address is not a loopback one.
  SmtpReceiver(const QHostAddress& address, quint16 port, Delivery delivery, QObject* parent = nullptr);
  ~SmtpReceiver() override;

  quint16 port() const;
  int deliveredCount() const { return delivered_; }

  static constexpr qint64 maxMessageSize = qint64(50) * 1024 * 1024;

 private:
  struct Session;
  void accept();
  void readFrom(QTcpSocket* socket);
  void command(QTcpSocket* socket, Session& session, const QByteArray& line);

  QTcpServer* server_;
  std::map<QTcpSocket*, std::unique_ptr<Session>> sessions_;
  Delivery delivery_;
  int delivered_ = 0;
};

}  // namespace zota::testing
