// MailFolder: the five folder roles of the school mail box, with their labels, default mailbox paths and
// the identity text that the mail radar keys its records by.
//
// The value names ("inbox", "sent", "drafts", "trash", "junk") are data: cache paths, page keys and
// identity texts carry them, so their order and spelling are fixed here.
#pragma once

#include "app/base/enum_text.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zota {

enum class MailFolder { inbox, sent, drafts, trash, junk };
constexpr auto zotaEnumInfo(MailFolder) {
  return EnumInfo<5>{"MailFolder", {"inbox", "sent", "drafts", "trash", "junk"}};
}

// "收件箱", "已发送", "草稿箱", "已删除", "垃圾邮件": shown in the folder identity messages.
QString mailFolderLabel(MailFolder folder);
// "INBOX", "Sent Messages", "Drafts", "Deleted Messages"; none for junk, which has no default.
std::optional<QString> defaultMailboxPath(MailFolder folder);

// The radar's key of a message: "<uidValidity>_<uid>" for the inbox, "<folder>:<uidValidity>_<uid>" for
// the other roles ("sent:7_42").
QString mailItemKey(MailFolder folder, qint64 uidValidity, qint64 uid);

}  // namespace zota
