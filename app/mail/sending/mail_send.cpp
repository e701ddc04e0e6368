#include "app/mail/sending/mail_send.h"

#include "app/mail/engine/mail_client_errors.h"
#include "app/mail/engine/mail_failure.h"
#include "app/mail/sending/draft_message.h"
#include "app/mail/sending/smtp_client.h"

#include <QLoggingCategory>

#include <future>

namespace zota {

namespace {

Q_LOGGING_CATEGORY(mailSendLog, "zota.mail.send")

const QStringList kSentFlags{QStringLiteral("\\Seen")};

// The copy once more, after it failed. Its connection may have broken after the server stored the copy, so
// the sent mailbox is searched for the Message-ID first. A connection found broken is made again once.
QCoro::Task<bool> copyOnServiceConnection(ImapMailService* service, MailCredentials credentials, QByteArray path,
                                          DraftMessage message, std::weak_ptr<const bool> alive) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (alive.expired()) co_return false;
    ImapClient* client = nullptr;
    try {
      QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
      client = co_await std::move(connecting);
      if (alive.expired()) co_return false;
      QCoro::Task<ImapSelection> selecting = client->select(path);
      co_await std::move(selecting);
      if (alive.expired()) co_return false;
      ImapCommand search("UID SEARCH HEADER Message-ID");
      search.addString(message.messageId.toUtf8());
      QCoro::Task<ImapUntagged> searching = client->command(search);
      const ImapUntagged found = co_await std::move(searching);
      if (alive.expired()) co_return false;
      for (const QByteArray& line : found)
        if (line.startsWith("SEARCH ") && line.size() > 7) co_return true;
      QCoro::Task<ImapAppended> appending = client->append(path, message.stored(), kSentFlags);
      co_await std::move(appending);
      co_return true;
    } catch (...) {
      // Only a connection that broke is worth a second try; a refusal would come again.
      if (alive.expired() || !client || client->isConnected()) co_return false;
    }
  }
  co_return false;
}

// However the send's frame ends, a copy not yet kept is withdrawn (a decision made before stays).
struct CopyWithdrawal {
  std::shared_ptr<ImapAppendRelease> release;
  ~CopyWithdrawal() { release->discard(); }
};

// SMTP and the sent copy side by side, the copy on the service's connection (no second login): SMTP's
// connection is made while the message is built, then the copy goes up while SMTP carries the message, its
// APPEND's end waiting for SMTP's answer (the server has the copy on its disk by then). Accepted: the end
// goes out at once and the server stores the copy. Refused or broken: the connection is cut there, and the
// server, whose APPEND never ended, stores nothing; an app killed meanwhile leaves nothing either. So the
// sent mailbox never holds a mail that was not sent, and a send costs about one upload of the message, not
// two.
QCoro::Task<void> sendJob(ImapMailService* service, MailCredentials credentials, ComposeDraft draft) {
  const std::weak_ptr<const bool> alive = service->lifetime();
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  // An invalid address fails here, before SMTP is reached.
  const QStringList recipients = draftRecipients(draft);
  const std::optional<QByteArray> sentPath = service->roleMap().contains(MailFolder::sent)
                                                 ? std::optional(service->roleMap().value(MailFolder::sent))
                                                 : std::nullopt;
  auto release = std::make_shared<ImapAppendRelease>();
  const CopyWithdrawal withdrawal{release};
  std::promise<QByteArray> transmitted;
  SmtpEnvelope envelope{credentials.address, recipients, transmitted.get_future().share(),
                        [release] { release->keep(); }};
  QCoro::Task<void> submitting = submitOverSmtp(service->settings(), credentials, envelope);

  std::optional<DraftMessage> message;
  std::exception_ptr refused;
  try {
    message = draftToMimeMessage(draft, credentials);
    transmitted.set_value(message->transmitted());
  } catch (...) {
    refused = std::current_exception();
    transmitted.set_exception(refused);
  }
  std::optional<QCoro::Task<ImapAppended>> copying;
  if (sentPath && message) copying.emplace(client->appendOnRelease(*sentPath, message->stored(), kSentFlags, release));

  try {
    co_await std::move(submitting);
  } catch (...) {
    if (!refused) refused = std::current_exception();
  }
  if (refused) {
    release->discard();
    if (copying) {
      try {
        co_await std::move(*copying);
      } catch (...) {
        // The withdrawn copy's own failure.
      }
      // The cut took the service's connection with it: made again, so the inbox watch goes on (unless the
      // failure drops the connection anyway, as a broken SMTP connection does).
      if (!alive.expired() && (!service->client() || !service->client()->isConnected()) &&
          !classifyMailFailure(refused).dropsConnection) {
        try {
          QCoro::Task<ImapClient*> again = service->ensureConnected(credentials);
          co_await std::move(again);
        } catch (...) {
          // The next operation connects again.
        }
      }
    }
    std::rethrow_exception(refused);
  }
  if (!copying) co_return;

  release->keep();
  bool copied = true;
  try {
    co_await std::move(*copying);
  } catch (...) {
    copied = false;
  }
  if (!copied) {
    QCoro::Task<bool> again = copyOnServiceConnection(service, credentials, *sentPath, *message, alive);
    copied = co_await std::move(again);
  }
  // A copy that fails after the server accepted the message does not fail the send: the mail is out, and
  // a failure would invite sending it twice. Only the fact is written: neither addresses nor content.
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
