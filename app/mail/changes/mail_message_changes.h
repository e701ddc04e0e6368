// Changing messages on the school mail server: the \Seen and \Flagged flags, moves between folder roles,
// deletion (into the trash, or for good inside it) and the restore out of the trash. Each is one job on the
// service's normal lane and fails with a MailException (through toMailException). The server changes
// first; the mail cache and the service's rawMessageMemo follow only after its command succeeded, group by
// group, so a failing group and the ones after it stay as they were. Nothing is announced on the change
// stream: callers reload their lists.
#pragma once

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_records.h"

#include <QCoroTask>
#include <QList>

namespace zota {

struct ImapFetchedMessage;

inline const QString kFlagNotAllowed = QStringLiteral("当前邮箱不允许修改该标记。");

// One silent UID STORE per folder group; refused before any store of the group when the mailbox is
// read-only or its permanent flags leave the flag out.
QCoro::Task<void> storeMessagesFlag(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                                    QString flag, bool value);
QCoro::Task<void> setMessagesSeen(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                                  bool seen);
QCoro::Task<void> setMessagesFlagged(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                                     bool flagged);
// The UIDs of one folder marked seen through the library's store (which fails as a mail client error).
QCoro::Task<void> markMessagesSeen(ImapMailService& service, MailCredentials credentials,
                                   std::optional<qint64> expectedValidity, MailFolder folder, QList<qint64> uids);
// Groups already in the destination are passed over.
QCoro::Task<void> moveMessages(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                               MailFolder destination);
// In the trash: deleted for good (needs UIDPLUS). Elsewhere: moved to the trash.
QCoro::Task<void> deleteMessagesInFolder(ImapMailService& service, MailCredentials credentials,
                                         std::optional<qint64> expectedValidity, MailFolder folder, QList<qint64> uids);
// Each message back to the folder of its role (restoreDestinationOf): the one this server has, else the
// usual name ("Drafts", "Sent Messages", "INBOX"); a UID no longer in the trash goes with the inbox group. A
// destination the server does not have fails with restoreFolderMissingText; the messages stay in the trash.
QCoro::Task<void> restoreFromTrash(ImapMailService& service, MailCredentials credentials,
                                   std::optional<qint64> expectedTrashValidity, QList<qint64> uids,
                                   QString accountAddress);

// Drafts for a \Draft message, sent when a From address is the account's (any letter case), else the inbox.
MailFolder restoreDestinationOf(const ImapFetchedMessage& message, const QString& accountAddress);
QString restoreFolderMissingText(MailFolder folder);

}  // namespace zota
