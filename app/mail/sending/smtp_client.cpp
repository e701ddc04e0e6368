#include "app/mail/sending/smtp_client.h"

#include "app/base/worker.h"
#include "app/mail/engine/mail_client_errors.h"
#include "app/mail/engine/mail_tls_stream.h"
#include "app/settings/school_domains.h"

#include <QCoroFuture>

#include <cctype>
#include <cstring>

namespace zota {

namespace {

struct SmtpReply {
  int code = 0;
  QByteArray lastLine;
};

class SmtpConversation {
 public:
  SmtpConversation(MailTlsStream& stream, std::function<void(const QByteArray&)> recorder)
      : stream_(stream), recorder_(std::move(recorder)) {}

  void send(QByteArrayView bytes, QByteArrayView recorded) {
    if (recorder_) recorder_(recorded.toByteArray());
    qsizetype at = 0;
    while (at < bytes.size()) {
      const ssize_t put = stream_.write(bytes.constData() + at, std::size_t(bytes.size() - at));
      if (put <= 0) lost("SMTP connection closed while sending");
      at += put;
    }
  }
  void command(const QByteArray& line) { send(line + "\r\n", line + "\r\n"); }

  SmtpReply reply() {
    SmtpReply answer;
    for (;;) {
      const QByteArray line = readLine();
      if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
          !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
        throw MailClientError(QStringLiteral("SMTP reply unreadable"));
      answer.code = line.left(3).toInt();
      answer.lastLine = line;
      if (line.size() == 3 || line[3] != '-') return answer;
    }
  }

  // The reply must have the code's first digit; else the step's refusal.
  void expect(const char* step, int wantedClass) {
    const SmtpReply answer = reply();
    if (answer.code / 100 == wantedClass) return;
    if (answer.code == 535)
      throw MailClientError(QStringLiteral("SMTP authentication failed (535)"));
    throw MailClientError(QStringLiteral("SMTP %1 refused (%2)").arg(QLatin1String(step)).arg(answer.code));
  }

 private:
  [[noreturn]] void lost(const char* what) {
    const bool timedOut = stream_.failure() == MailTlsStream::Failure::timeout ||
                          stream_.failure() == MailTlsStream::Failure::interrupted;
    throw MailClientError(QString::fromLatin1(what),
                          timedOut ? MailClientError::Cause::timeout : MailClientError::Cause::socket);
  }
  QByteArray readLine() {
    for (;;) {
      const qsizetype end = buffer_.indexOf("\r\n");
      if (end >= 0) {
        const QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 2);
        return line;
      }
      if (buffer_.size() > 64 * 1024) throw MailClientError(QStringLiteral("SMTP reply too long"));
      char chunk[4096];
      const ssize_t got = stream_.read(chunk, sizeof chunk);
      if (got <= 0) lost("SMTP connection closed while reading");
      buffer_.append(chunk, got);
    }
  }

  MailTlsStream& stream_;
  std::function<void(const QByteArray&)> recorder_;
  QByteArray buffer_;
};


// The stretches that make the dot-stuffed form of `data`, in order, to `put`: copied between the dots to
// double, found by memchr (an attachment's base64 has none); a byte at a time, 10 MB took a tenth of a
// second.
template <typename Put>
void forEachStuffedStretch(const QByteArray& data, Put put) {
  const char* const begin = data.constData();
  const char* const end = begin + data.size();
  const char* copied = begin;
  for (const char* scan = begin; scan < end;) {
    const char* dot = static_cast<const char*>(std::memchr(scan, '.', std::size_t(end - scan)));
    if (!dot) break;
    if (dot == begin || dot[-1] == '\n') {
      // The dot itself starts the next stretch: doubled by ending this one with one.
      put(QByteArrayView(copied, dot + 1));
      copied = dot;
    }
    scan = dot + 1;
  }
  put(QByteArrayView(copied, end));
  put(data.endsWith("\r\n") ? QByteArrayView(".\r\n") : QByteArrayView("\r\n.\r\n"));
}

// Straight from the message, a stretch at a time: no stuffed copy of it.
void sendStuffed(SmtpConversation& smtp, const QByteArray& data) {
  forEachStuffedStretch(data, [&smtp](QByteArrayView stretch) {
    if (!stretch.isEmpty()) smtp.send(stretch, stretch);
  });
}

}  // namespace

QByteArray dotStuffed(const QByteArray& data) {
  QByteArray out;
  out.reserve(data.size() + 16);
  forEachStuffedStretch(data, [&out](QByteArrayView stretch) { out += stretch; });
  return out;
}

void sendOverSmtp(const MailServerSettings& settings, const MailCredentials& credentials, const SmtpEnvelope& envelope) {
  const MailTlsEndpoint endpoint = settings.smtpEndpoint();
  auto wake = std::make_shared<MailWake>();
  std::unique_ptr<MailTlsStream> stream =
      MailTlsStream::open(endpoint, wake, MailTlsStream::Clock::now() + settings.connectLimit);
  stream->setInactivityLimit(settings.commandInactivity);
  SmtpConversation smtp(*stream, settings.smtpRecorder);
  smtp.expect("greeting", 2);
  smtp.command("EHLO " + schoolMailDomain().toUtf8());
  smtp.expect("EHLO", 2);
  const QByteArray token = ('\0' + credentials.address.toUtf8() + '\0' + credentials.password.toUtf8()).toBase64();
  smtp.send("AUTH PLAIN " + token + "\r\n", "AUTH PLAIN ***\r\n");
  smtp.expect("AUTH", 2);
  smtp.command("MAIL FROM:<" + envelope.from.toUtf8() + ">");
  smtp.expect("MAIL", 2);
  for (const QString& recipient : envelope.recipients) {
    smtp.command("RCPT TO:<" + recipient.toUtf8() + ">");
    smtp.expect("RCPT", 2);
  }
  const QByteArray message = envelope.data.get();
  smtp.command("DATA");
  smtp.expect("DATA", 3);
  sendStuffed(smtp, message);
  smtp.expect("message", 2);
  if (envelope.accepted) envelope.accepted();
  try {
    smtp.command("QUIT");
    smtp.reply();
  } catch (const Error&) {
    // The message is accepted; how the server says goodbye changes nothing.
  }
  stream->shutdownSocket();
}

QCoro::Task<void> submitOverSmtp(MailServerSettings settings, MailCredentials credentials, SmtpEnvelope envelope) {
  std::function<void()> work = [settings, credentials, envelope] { sendOverSmtp(settings, credentials, envelope); };
  QFuture<WorkerOutcome<void>> sending = startOnWorker(std::move(work));
  WorkerOutcome<void> outcome = co_await sending;
  takeOutcome(std::move(outcome));
}

}  // namespace zota
