// The plain values the reader page, the reading pane and the mailbox share around an opened message:
// size and date texts, attachment file names and icons, the attachment an opener asked for, the
// neighbours of a message in a list, the bottom bar's height and what a reply or forward opens compose
// with. Pure functions; any thread.
#pragma once

#include "app/base/instant.h"
#include "app/mail/engine/mail_records.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/mail_date_format.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

// "1023 B", "1.5 KB" (one decimal below 10,240 bytes), "20 KB", "1.5 MB".
QString formatMailSize(qint64 bytes);

// Whole code points from the start while their UTF-8 bytes stay within the limit; empty below 1.
QString truncateToUtf8Bytes(const QString& text, int limit);
// The name unchanged when it fits; else cut before its extension (a last "." that is neither first nor
// last character) so the extension stays, or cut whole when the extension alone fills the limit.
QString fitFileNameToBytes(const QString& name, int limit);

// The whole file name is at most this many UTF-8 bytes: 24 hex digits of key, "_" and the fitted name.
inline constexpr int kAttachmentFileNameLimit = 240;
// The first 24 lower-case hex digits of the SHA-256 of the JSON array [address, folder, validity, message
// id, uid, part id] (address and folder trimmed and lower-cased, message id trimmed, empty texts for
// none), "_" and the sanitised name fitted to what is left of 240 bytes.
QString attachmentFileName(const QString& accountAddress, MailFolder folder, std::optional<qint64> uidValidity,
                           const std::optional<QString>& messageId, qint64 uid, const QString& attachmentName,
                           const QString& partId);

enum class MailAttachmentIcon { document, image, file };
// ".pdf" a document; ".jpg", ".jpeg", ".png", ".gif", ".webp" an image; anything else a file (any case).
MailAttachmentIcon attachmentIconFor(const QString& fileName);
// The Lucide glyph that draws it.
char32_t attachmentGlyph(MailAttachmentIcon icon);

// The MIME type before its first ";", trimmed, or "*/*" when that is empty.
QString previewMimeType(const QString& mimeType);

// "M/d", the weekday ("EEE" in en_US for English, "周一" … "周日" otherwise) and "HH:mm", in campus time.
QString compactMailDateText(Instant date, const AppText& appText);
// The message's date in campus time in the given format, or "未知时间" without one.
QString mailDetailDateText(const std::optional<Instant>& date, const AppDateFormat& format);

// "Fwd: " before the subject unless it begins with exactly "Fwd:".
QString forwardSubject(const QString& subject);

// The one attachment an opener asked for by trimmed part id and (when given) trimmed name: `asked` is false
// for a blank part id; `attachment` is none when the request names no attachment or several.
struct RequestedAttachment {
  bool asked = false;
  std::optional<MailAttachmentInfo> attachment;
};
RequestedAttachment findRequestedAttachment(const QList<MailAttachmentInfo>& attachments, const QString& partId,
                                            const QString& name);

// A message's place in a list taken when the reader opened: the same uid, folder and uid validity.
struct MailNeighbours {
  std::optional<MailMessageSummary> previous;
  std::optional<MailMessageSummary> next;
};
MailNeighbours mailNeighboursIn(const QList<MailMessageSummary>& list, const MailMessageSummary& message);

// The bottom action bar: 56 px plus 1.4 times the growth of an 11 px text under the text scale, that
// growth clamped to 0..40 px.
int mailDetailActionBarHeight(qreal textScale);

// What a reply, a reply to all, a forward or a new mail opens compose with. The compose page builds its
// request from it: the forward bodies from `forwardSource` and `forwardDateText`.
struct MailComposeOpening {
  std::optional<MailMessageDetail> replyTo;
  bool replyAll = false;
  std::optional<MailMessageDetail> forwardSource;
  std::optional<MailMessageDetail> draft;  // a draft opened again
  QString initialSubject;   // "Fwd: …" for a forward, else empty
  QString forwardDateText;  // "未知时间" without a forward source or its date

  friend bool operator==(const MailComposeOpening&, const MailComposeOpening&) = default;
};
// The opening for replyTo, replyAll and a forward source (any may be absent: a new mail); the forward's
// date text in the given format.
MailComposeOpening mailComposeOpening(const std::optional<MailMessageDetail>& replyTo, bool replyAll,
                                      const std::optional<MailMessageDetail>& forwardSource,
                                      const AppDateFormat& dateFormat);

}  // namespace zota
