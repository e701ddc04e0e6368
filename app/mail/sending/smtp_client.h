// One SMTP submission over implicit TLS on its own connection, on a worker: greeting 220, EHLO with the
// school mail domain, AUTH PLAIN with the address and password (never recorded), MAIL FROM the address, one
// RCPT TO per recipient, DATA with dot-stuffing, QUIT. Replies are read whole (multi-line "250-" too) and
// decide by their code. Any refused recipient ends the transaction before DATA, so nobody gets a partial
// delivery.
//
// Failures are MailClientErrors for toMailException: 535 reads as a refused login; other refusals (4xx,
// 5xx, 421) as the service's refusal; a lost or stalled stream carries its cause, so it reads as a broken
// connection.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_server_settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <future>

namespace zota {

struct SmtpEnvelope {
  QString from;
  QStringList recipients;
  // The message with CRLF line ends, not yet dot-stuffed. It may still be being built while the connection is
  // made and the recipients are given; it is waited for before DATA, and a failed one ends the transaction
  // there, nothing sent.
  std::shared_future<QByteArray> data;
  // Called on the worker the moment the server accepted the message, before QUIT.
  std::function<void()> accepted;
};

// Blocking; for a worker thread.
void sendOverSmtp(const MailServerSettings& settings, const MailCredentials& credentials, const SmtpEnvelope& envelope);

// The same on Qt's pool, awaited.
QCoro::Task<void> submitOverSmtp(MailServerSettings settings, MailCredentials credentials, SmtpEnvelope envelope);

// "." at a line start doubled, a final CRLF ensured, then the ending "." line.
QByteArray dotStuffed(const QByteArray& data);

}  // namespace zota
