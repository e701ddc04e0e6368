// A compose draft as the RFC 5322 / MIME message the drafts folder, SMTP and the sent copy get.
//
// Header values never carry CR or LF (outside text has them replaced by blanks); non-ASCII subjects and
// display names are RFC 2047 encoded words, attachment names RFC 2231 parameters; every line stays within
// 78 octets where a blank allows it and never exceeds 998: text parts are 7bit when they can be, else
// quoted-printable, attachments base64. Date, a random Message-ID at the school mail domain and
// MIME-Version are added.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/sending/compose_draft.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace zota {

// The message is one buffer, the Bcc header a stretch inside it: with a large attachment, joining pieces
// into each form cost a copy of the whole message per form.
struct DraftMessage {
  QByteArray whole;         // the stored form, with the Bcc header
  qsizetype bccStart = 0;   // where the Bcc header begins in `whole` (after From, To and Cc)
  qsizetype bccSize = 0;    // 0 without Bcc
  QStringList recipients;   // every distinct address of To, Cc and Bcc, in that order
  QString fromAddress;
  QString messageId;        // with its angle brackets

  // For the mailboxes of the sender (drafts, sent copy): with the Bcc header. Shares `whole`.
  QByteArray stored() const { return whole; }
  // For SMTP: no Bcc header; the Bcc recipients travel only in the envelope. Shares `whole` without Bcc.
  QByteArray transmitted() const;
};

// Fails with the FormatError of parseAddressList on an invalid recipient.
DraftMessage draftToMimeMessage(const ComposeDraft& draft, const MailCredentials& credentials,
                                const QDateTime& now = QDateTime::currentDateTime());
// The recipients draftToMimeMessage gives, without building the message; fails as it does.
QStringList draftRecipients(const ComposeDraft& draft);

// The pieces, for tests and the writer's own use.
QByteArray encodeHeaderText(const QString& name, const QString& value);  // "Subject: ..." folded, with CRLF
QByteArray quotedPrintable(const QByteArray& text);                      // CRLF line ends in and out
QByteArray base64Lines(const QByteArray& bytes);                         // 76-character lines, CRLF
// The attachment's safe name and media type ("application/octet-stream" without a usable extension).
std::pair<QString, QString> attachmentNameAndType(const QString& fileName);

}  // namespace zota
