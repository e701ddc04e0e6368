// The hashes by which mail handed to the assistant is named, so that a later action can name the same
// message again and the mailbox can check it before acting.
#pragma once

#include "app/mail/access/mail_folder.h"

#include <QString>
#include <QStringList>

namespace zota {

// Each part trimmed and lower-cased, joined by the unit separator (U+001F), SHA-256 of the UTF-8 bytes as
// 64 lower-case hex characters.
QString stableReferenceHash(const QStringList& parts);
// stableReferenceHash of "mail", the folder's name, the uid and the uid validity.
QString mailReferenceHash(MailFolder folder, qint64 uid, qint64 uidValidity);

}  // namespace zota
