// Where and how a mail service connects. Empty hosts mean the build's settings, checked when a connection
// first needs them (a refused setting fails that operation). Verification always stays on: tests pass
// their own ports and authority, nothing turns checks off.
#pragma once

#include "app/mail/engine/mail_tls_stream.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace zota {

struct MailServerSettings {
  QString imapHost;  // empty: ZOTA_MAIL_IMAP_HOST
  quint16 imapPort = 993;
  QString smtpHost;  // empty: ZOTA_MAIL_SMTP_HOST
  quint16 smtpPort = 465;
  QByteArray extraCaPem;  // trusted beside OpenSSL's default store (SSL_CERT_FILE and SSL_CERT_DIR honoured)
  // TCP, TLS, greeting and LOGIN share this deadline.
  std::chrono::milliseconds connectLimit{20'000};
  // A command whose reply shows no progress for this long fails as a time-out (the IDLE wait is exempt).
  std::chrono::milliseconds commandInactivity{60'000};
  // The inbox watch's IDLE renewal and NOOP interval.
  std::chrono::milliseconds pollInterval{120'000};
  MailCommandRecorder recorder;  // test seam; called on the connection's worker before each line is sent
  // Test seam: every byte the SMTP client sends, as sent (AUTH's credentials masked); called on its worker.
  std::function<void(const QByteArray&)> smtpRecorder;
  // Test seam: called on the connection's worker once an APPEND waits for its release before its end.
  std::function<void()> heldAppendReached;

  // Where MailTlsStream::open connects; the build's host is checked here (FormatError when refused).
  MailTlsEndpoint imapEndpoint() const;
  MailTlsEndpoint smtpEndpoint() const;
};

}  // namespace zota
