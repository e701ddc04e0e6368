// IMAP's modified UTF-7 for mailbox names: printable ASCII stands for itself ("&" as "&-"), every other run
// of characters is "&", its UTF-16 in base64 with "," for "/" and no padding, and "-".
#pragma once

#include <QByteArray>
#include <QString>

namespace zota {

QByteArray encodeMailboxName(const QString& name);
// A name that is not valid modified UTF-7 comes back as its bytes read as UTF-8.
QString decodeMailboxName(const QByteArray& encoded);

}  // namespace zota
