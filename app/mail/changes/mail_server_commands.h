// MailServerCommands: the destructive IMAP commands of one operation, on its client and the mailbox that
// operation selected. It refuses to act where the server lacks the extensions that confine a deletion to
// the named messages (UIDPLUS for UID EXPUNGE), and never sends a plain EXPUNGE, which would also remove
// messages another client marked deleted. Made anew for each operation; holds nothing else.
#pragma once

#include "app/mail/engine/imap_client.h"

#include <QCoroTask>
#include <QList>

namespace zota {

class MailServerCommands {
 public:
  explicit MailServerCommands(ImapClient& client) : client_(client) {}

  bool serverSupportsUidPlus() const;
  bool serverSupportsMove() const;
  // UID STORE +FLAGS.SILENT (\Deleted).
  QCoro::Task<void> markDeleted(QList<quint32> uids);
  QCoro::Task<void> uidExpunge(QList<quint32> uids);
  // The distinct UIDs marked deleted, then expunged by UID; a StateError without UIDPLUS.
  QCoro::Task<void> deletePermanently(QList<quint32> uids);
  // UID MOVE, else UID COPY then the same UIDs deleted and expunged by UID; a StateError with neither.
  QCoro::Task<void> moveByUid(QList<quint32> uids, QByteArray mailboxPath);

  static inline const QString noSafeMove = QStringLiteral("邮箱服务器暂不支持安全移动。");
  static inline const QString noSafeDelete = QStringLiteral("邮箱服务器暂不支持安全永久删除。");

 private:
  ImapClient& client_;
};

// In first-occurrence order.
QList<quint32> distinctUids(const QList<quint32>& uids);

}  // namespace zota
