#include "app/mail/access/mail_folder.h"

namespace zota {

QString mailFolderLabel(MailFolder folder) {
  switch (folder) {
    case MailFolder::inbox: return QStringLiteral("收件箱");
    case MailFolder::sent: return QStringLiteral("已发送");
    case MailFolder::drafts: return QStringLiteral("草稿箱");
    case MailFolder::trash: return QStringLiteral("已删除");
    case MailFolder::junk: return QStringLiteral("垃圾邮件");
  }
  return QString();
}

std::optional<QString> defaultMailboxPath(MailFolder folder) {
  switch (folder) {
    case MailFolder::inbox: return QStringLiteral("INBOX");
    case MailFolder::sent: return QStringLiteral("Sent Messages");
    case MailFolder::drafts: return QStringLiteral("Drafts");
    case MailFolder::trash: return QStringLiteral("Deleted Messages");
    case MailFolder::junk: return std::nullopt;
  }
  return std::nullopt;
}

QString mailItemKey(MailFolder folder, qint64 uidValidity, qint64 uid) {
  const QString tail = QString::number(uidValidity) + u'_' + QString::number(uid);
  if (folder == MailFolder::inbox) return tail;
  return enumValueName(folder) + u':' + tail;
}

}  // namespace zota
