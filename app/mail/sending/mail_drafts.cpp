/*
 * Stores a draft by appending it to the drafts folder and then deleting the older copy it
 * replaces. The public function hands the work to the service's serialized runner; the job
 * connects, selects the folder, checks its identity, builds the message and appends it. Deletion
 * comes last, so a failure on the way leaves two drafts rather than none. A UID is trusted only
 * together with the UIDVALIDITY it was issued under, which is why both travel together.
 */
#include "app/mail/sending/mail_drafts.h"

#include "app/mail/changes/mail_server_commands.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/sending/draft_message.h"

#include <limits>

namespace zota {

namespace {

// The result speaks for the server alone: false when the delete threw, true once it succeeded,
// even if clearing the local copies failed. Service and client are raw pointers and must outlive
// the coroutine.
QCoro::Task<bool> removePrevious(ImapMailService* service, ImapClient* client, MailCredentials credentials,
                                 quint32 uid, quint32 validity) {
  MailServerCommands commands(*client);
  try {
    QCoro::Task<void> deleting = commands.deletePermanently({uid});
    co_await std::move(deleting);
  } catch (...) {
    co_return false;
  }
  try {
    // A service can run without a cache; then there are no cached rows to drop, but the memo below
    // is still cleared.
    if (service->cache()) {
      QCoro::Task<void> forgetting = service->cache()->deleteCachedMessages(
          credentials.address, {MailMessageKey{MailFolder::drafts, qint64(uid), qint64(validity)}});
      co_await std::move(forgetting);
    }
    service->rawMessageMemo().remove(MailMemoKey{MailFolder::drafts, validity, uid});
  } catch (...) {
    // The old draft is gone from the server; what is left here is only a stale copy.
  }
  co_return true;
}

QCoro::Task<std::optional<DraftSaveResult>> saveJob(ImapMailService* service, MailCredentials credentials,
                                                    ComposeDraft draft, std::optional<qint64> previousUid,
                                                    std::optional<qint64> previousValidity) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  const QByteArray path = service->mailboxPathFor(MailFolder::drafts).toUtf8();
  QCoro::Task<ImapSelection> selecting = client->select(path);
  const ImapSelection selection = co_await std::move(selecting);
  const std::optional<quint32> validity = selection.uidValidity;
  // Started now, awaited at the end: the append does not wait for the cache.
  QCoro::Task<void> adopting = service->adoptFolderValidity(MailFolder::drafts, validity);

  std::optional<quint32> previous;
  if (previousUid) {
    // A UID means nothing without the folder identity it came from, so replacing needs both the
    // caller's and the server's. Throwing here keeps the append from happening.
    if (!previousValidity || !validity) throw MailException(kDraftsIdentityUnknown);
    ImapMailService::checkFolderIdentity(validity, ImapMailService::expectedValidity(previousValidity),
                                         MailFolder::drafts);
    // A UID outside 1 to 4294967295 is not an IMAP UID, and a plain cast would wrap 4294967297 to
    // 1, another message. Such a draft is still saved, with nothing deleted.
    if (*previousUid > 0 && *previousUid <= std::numeric_limits<quint32>::max()) previous = quint32(*previousUid);
  }
  // Built before the append, so an invalid recipient throws while the folder is still unchanged.
  const DraftMessage message = draftToMimeMessage(draft, credentials);
  QCoro::Task<ImapAppended> appending =
      client->append(path, message.stored(), {QStringLiteral("\\Draft"), QStringLiteral("\\Seen")});
  const ImapAppended appended = co_await std::move(appending);
  co_await std::move(adopting);
  if (!appended.uid || !appended.uidValidity) co_return std::nullopt;

  // Starts out as kept whenever the caller named a previous draft; the flag is cleared only after
  // a confirmed removal.
  DraftSaveResult result{qint64(*appended.uid), qint64(*appended.uidValidity), previousUid.has_value()};
  // If the append reports validity 99 but the folder was selected under 7, the old UID may now
  // name another message, so it stays. `previous` is set only where `validity` is known, which
  // makes the dereference below valid.
  if (previous && appended.uidValidity == validity) {
    QCoro::Task<bool> removing = removePrevious(service, client, credentials, *previous, *validity);
    const bool removed = co_await std::move(removing);
    if (removed) result.previousDraftKept = false;
  }
  co_return result;
}

}  // namespace

// The lambda holds its own copies of the arguments because it may run after this call returns, and
// saveJob copies them again into its frame. The service is held by pointer and must live until the
// task ends.
QCoro::Task<std::optional<DraftSaveResult>> saveDraftSerialized(ImapMailService& service, MailCredentials credentials,
                                                                ComposeDraft draft, std::optional<qint64> previousUid,
                                                                std::optional<qint64> previousValidity) {
  ImapMailService* self = &service;
  std::function<QCoro::Task<std::optional<DraftSaveResult>>()> operation = [self, credentials, draft, previousUid,
                                                                            previousValidity] {
    return classifiedMailTask<std::optional<DraftSaveResult>>(
        self, saveJob(self, credentials, draft, previousUid, previousValidity));
  };
  return service.runSerialized<std::optional<DraftSaveResult>>(std::move(operation));
}

}  // namespace zota
