#include "app/mail/sending/mail_send.h"

#include "app/mail/sending/draft_message.h"
#include "app/mail/sending/smtp_client.h"

#include <QLoggingCategory>

namespace zota {

namespace {

Q_LOGGING_CATEGORY(mailSendLog, "zota.mail.send")

QCoro::Task<void> sendJob(ImapMailService* service, MailCredentials credentials, ComposeDraft draft) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  const DraftMessage message = draftToMimeMessage(draft, credentials);
  SmtpEnvelope envelope{credentials.address, message.recipients, message.transmitted()};
  QCoro::Task<void> submitting = submitOverSmtp(service->settings(), credentials, envelope);
  co_await std::move(submitting);

  if (!service->roleMap().contains(MailFolder::sent)) co_return;
  const QByteArray sentPath = service->roleMap().value(MailFolder::sent);
  bool copied = true;
  try {
    QCoro::Task<ImapAppended> appending = client->append(sentPath, message.stored(), {QStringLiteral("\\Seen")});
    co_await std::move(appending);
  } catch (...) {
    copied = false;
  }
  // Only the fact: neither addresses nor content.
  if (!copied) qCWarning(mailSendLog) << "message sent; its copy in the sent mailbox failed";
}

}  // namespace

QCoro::Task<void> sendDraft(ImapMailService& service, MailCredentials credentials, ComposeDraft draft) {
  ImapMailService* self = &service;
  std::function<QCoro::Task<void>()> operation = [self, credentials, draft] {
    return classifiedMailTask<void>(self, sendJob(self, credentials, draft));
  };
  return service.runSerialized<void>(std::move(operation));
}

}  // namespace zota
