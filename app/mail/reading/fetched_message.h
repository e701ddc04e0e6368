// The mail engine's own model of a message read from the server: what a fetch told us (UID, flags, size,
// envelope, the header block, the IMAP body structure) and the body parts fetched so far, by fetch id.
//
// Plain values, owned by the UI thread. The service keeps one per (folder, uidValidity, uid) in its memo
// and only its jobs change them; everything that turns one into records reads it without changing it.
#pragma once

#include "app/base/instant.h"
#include "app/mail/engine/imap_fetch.h"
#include "app/mail/reading/mime_header_decoding.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace zota {

// One header field as it stood: the name and the raw value (folds included).
struct MimeHeaderField {
  QByteArray name;
  QByteArray value;
};

// A header block: fields in order, names compared without case.
class MimeHeaders {
 public:
  // Reads "Name: value" lines (folded lines continue a value) up to the first empty line or the end; lines
  // that are not fields are skipped.
  static MimeHeaders parse(QByteArrayView block);

  const QList<MimeHeaderField>& fields() const { return fields_; }
  // The first field of that name, raw; none when absent.
  std::optional<QByteArray> raw(QByteArrayView name) const;
  // The first field of that name, unfolded and decoded (encoded words, raw 8-bit text), trimmed.
  std::optional<QString> text(QByteArrayView name) const;
  // Replaces the first field of that name (or appends one).
  void set(QByteArrayView name, QByteArray value);
  bool contains(QByteArrayView name) const { return raw(name).has_value(); }

 private:
  QList<MimeHeaderField> fields_;
};

// A parsed MIME entity: its header block, its content still in its transfer encoding, and for a multipart
// its parts (for a message/rfc822 its one embedded message).
struct MimePart {
  MimeHeaders headers;
  QByteArray content;
  QList<MimePart> children;

  // "text/plain" when there is no Content-Type; lower case, without parameters.
  QString mediaType() const;
  MimeHeaderValue contentType() const;
  std::optional<MimeHeaderValue> disposition() const;
  bool isAttachment() const;
  // The content without its transfer encoding (base64 and quoted-printable; anything else as received).
  QByteArray decodedContent() const;
  // Decoded content as text in the part's charset (UTF-8 when none or unknown).
  QString decodedText() const;
  // filename parameter of the disposition, else name of the content type; none when neither.
  std::optional<QString> fileName() const;
};

// Parses a whole message (or an embedded one): headers, and the part tree by its boundaries. Never fails:
// text that is not MIME becomes one part holding it.
MimePart parseMimeMessage(QByteArrayView message);

QByteArray decodeTransferEncoding(QByteArrayView content, QStringView encoding);
// A base64 body as the IMAP/SMTP library decodes it: bytes outside the alphabet (line breaks, padding,
// anything else) are skipped, and the characters of a last, short group give the whole bytes they begin.
QByteArray decodeBase64Body(QByteArrayView content);

// A node of the IMAP body structure.
struct MimeBodyNode {
  QString fetchId;  // "1", "1.2"; empty for the root
  QString type;     // lower case: "text", "multipart", "image", "message", ...
  QString subtype;  // lower case
  QList<MimeParameter> parameters;
  std::optional<QString> dispositionType;  // lower case
  QList<MimeParameter> dispositionParameters;
  QString transferEncoding;  // lower case; empty when none was given
  std::optional<QString> contentId;
  std::optional<qint64> size;
  QList<MimeBodyNode> children;  // parts of a multipart; the body of an embedded message

  QString mediaType() const { return type + u'/' + subtype; }
  bool isMultipart() const { return type == u"multipart"; }
  bool isAttachment() const { return dispositionType == u"attachment"; }
  std::optional<QString> parameter(QStringView name) const;
  std::optional<QString> dispositionParameter(QStringView name) const;
  // The id a BODY.PEEK[...] takes: "1" for a root that has none.
  QString partFetchId() const { return fetchId.isEmpty() ? QStringLiteral("1") : fetchId; }
  // Header values for a part fetched alone ("text/html; charset=utf-8", "attachment; filename=...").
  QByteArray contentTypeHeader() const;
  std::optional<QByteArray> dispositionHeader() const;
};

struct FetchedMessage {
  std::optional<qint64> uid;
  QStringList flags;
  std::optional<qint64> size;  // RFC822.SIZE
  std::optional<ImapEnvelope> envelope;  // texts raw, as IMAP gives them
  // The message itself: the header block, and for a message parsed whole (or a single-part message whose
  // body was fetched) its content and parts.
  MimePart message;
  std::optional<MimeBodyNode> bodyStructure;
  // Parts fetched one by one, in the order they were attached, by fetch id.
  QList<std::pair<QString, MimePart>> fetchedParts;
  // Fetch ids already fetched into this message (so a part is never fetched twice).
  QSet<QString> fetchedIds;

  static FetchedMessage fromWholeMessage(QByteArrayView bytes);
  const MimePart* fetchedPart(QStringView fetchId) const;
  void attachPart(const QString& fetchId, MimePart part);

  std::optional<QString> headerText(QByteArrayView name) const { return message.headers.text(name); }
  // Subject, From, To, Cc and Date from the header block, else from the envelope.
  std::optional<QString> subject() const;
  QList<MailAddress> addresses(QByteArrayView field) const;
  std::optional<Instant> date() const;
};

// Every node of the tree (root first, depth-first in document order).
QList<const MimeBodyNode*> flattenBodyNodes(const MimeBodyNode& root);

}  // namespace zota
