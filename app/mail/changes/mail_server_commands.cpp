/*
 * Deletes and moves messages of the selected mailbox by UID, choosing the commands from the
 * capabilities the client reports. Both operations drop repeated UIDs first. Each step is awaited
 * before the next one starts, so a step that throws leaves the later ones unsent.
 */
#include "app/mail/changes/mail_server_commands.h"

#include "app/base/errors.h"

#include <QSet>

namespace zota {

// The set only answers whether a UID came before; the list keeps the order: 7, 3, 7 gives 7, 3.
QList<quint32> distinctUids(const QList<quint32>& uids) {
  QList<quint32> distinct;
  QSet<quint32> seen;
  for (quint32 uid : uids)
    if (!seen.contains(uid)) {
      seen.insert(uid);
      distinct << uid;
    }
  return distinct;
}

bool MailServerCommands::serverSupportsUidPlus() const {
  return client_.capabilities().contains(QStringLiteral("UIDPLUS"));
}

bool MailServerCommands::serverSupportsMove() const { return client_.capabilities().contains(QStringLiteral("MOVE")); }

QCoro::Task<void> MailServerCommands::markDeleted(QList<quint32> uids) {
  QCoro::Task<void> storing = client_.storeFlags(ImapSet::of(uids), ImapFlagChange::add, {QStringLiteral("\\Deleted")});
  co_await std::move(storing);
}

QCoro::Task<void> MailServerCommands::uidExpunge(QList<quint32> uids) {
  QCoro::Task<ImapUntagged> expunging = client_.command(ImapCommand("UID EXPUNGE " + ImapSet::of(uids).text()));
  co_await std::move(expunging);
}

QCoro::Task<void> MailServerCommands::deletePermanently(QList<quint32> uids) {
  if (uids.isEmpty()) co_return;
  if (!serverSupportsUidPlus()) throw StateError(noSafeDelete);
  // Marking and expunging share this one list, so the UIDs expunged are exactly those marked.
  const QList<quint32> distinct = distinctUids(uids);
  QCoro::Task<void> marking = markDeleted(distinct);
  co_await std::move(marking);
  QCoro::Task<void> expunging = uidExpunge(distinct);
  co_await std::move(expunging);
}

QCoro::Task<void> MailServerCommands::moveByUid(QList<quint32> uids, QByteArray mailboxPath) {
  if (uids.isEmpty()) co_return;
  const QList<quint32> distinct = distinctUids(uids);
  const QByteArray set = ImapSet::of(distinct).text();
  if (serverSupportsMove()) {
    ImapCommand move("UID MOVE " + set);
    move.addString(mailboxPath);
    QCoro::Task<ImapUntagged> moving = client_.command(move);
    co_await std::move(moving);
    co_return;
  }
  if (!serverSupportsUidPlus()) throw StateError(noSafeMove);
  // The copy has to succeed before anything is marked: if the server refuses it, the exception
  // leaves here and the source messages stay untouched.
  ImapCommand copy("UID COPY " + set);
  copy.addString(mailboxPath);
  QCoro::Task<ImapUntagged> copying = client_.command(copy);
  co_await std::move(copying);
  QCoro::Task<void> marking = markDeleted(distinct);
  co_await std::move(marking);
  QCoro::Task<void> expunging = uidExpunge(distinct);
  co_await std::move(expunging);
}

}  // namespace zota
