/*
 * Turns a compose draft into the bytes of a MIME message together with its envelope recipients.
 * draftToMimeMessage() parses the recipients, writes the headers in order into one buffer, and
 * appends the body as nested multiparts, with attachments encoded directly into that buffer. The
 * position of the Bcc header is recorded on the way, so transmitted() can cut it out while `whole`
 * keeps it. Header values pass through tokens and folded(), and bodies through 7bit,
 * quoted-printable or base64, so that lines stay short.
 */
#include "app/mail/sending/draft_message.h"

#include "app/base/sanitize_file_name.h"
#include "app/base/secure_random.h"
#include "app/settings/school_domains.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

namespace zota {

namespace {

constexpr qsizetype kLine = 78;          // a header line's aim
constexpr qsizetype kWordBytes = 45;     // UTF-8 bytes per encoded word: 60 base64 characters, 75 in all
constexpr qsizetype kParameterPiece = 60;

QString withoutLineBreaks(QString value) {
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value;
}

bool isPrintableAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != u'\t')) return false;
  return true;
}

// Splits between code points, never inside one, so each word decodes by itself. With 44 bytes in
// the chunk, a three-byte character makes 47 and starts a new word. Empty text gives no words.
QList<QByteArray> encodedWords(const QString& text) {
  QList<QByteArray> words;
  QByteArray chunk;
  const QList<uint> codePoints = text.toUcs4();
  for (uint code : codePoints) {
    const char32_t c = char32_t(code);
    const QByteArray one = QString::fromUcs4(&c, 1).toUtf8();
    if (chunk.size() + one.size() > kWordBytes) {
      words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
      chunk.clear();
    }
    chunk += one;
  }
  if (!chunk.isEmpty()) words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
  return words;
}

// "Name:" and the tokens joined by blanks; a line is broken before a token that would pass 78 octets
// (never before an empty token, which would leave a blank line).
QByteArray folded(const QByteArray& name, const QList<QByteArray>& tokens) {
  QByteArray out = name + ':';
  qsizetype length = out.size();
  bool first = true;
  for (const QByteArray& token : tokens) {
    // The 1 counts the blank written before the token. At length 70 a token of 7 gives 78 and
    // stays, one of 8 gives 79 and moves down. On the new line that same blank marks the
    // continuation, without which the line would read as a new header.
    if (!first && !token.isEmpty() && length + 1 + token.size() > kLine) {
      out += "\r\n";
      length = 0;
    }
    out += ' ' + token;
    length += 1 + token.size();
    first = false;
  }
  return out + "\r\n";
}

// Plain ASCII splits at its blanks (so unfolding gives it back exactly); anything else, or a word too long
// for one line, becomes encoded words.
QList<QByteArray> textTokens(const QString& value) {
  if (isPrintableAscii(value)) {
    const QList<QByteArray> words = value.toLatin1().split(' ');
    const bool fits = std::all_of(words.begin(), words.end(), [](const QByteArray& w) { return w.size() < 900; });
    // Text containing "=?" is encoded even if it is ASCII, because a reader could otherwise take
    // it for an encoded word and decode it.
    if (fits && !value.contains(QLatin1String("=?"))) return words;
  }
  return encodedWords(value);
}

// Tells whether a word may stand in a display name without quotes: visible ASCII with none of the
// special characters. An empty word passes, but phraseTokens() skips those beforehand.
bool isAtomText(const QString& text) {
  static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
  for (QChar c : text)
    if (c.unicode() < 0x21 || c.unicode() > 0x7e || specials.contains(c)) return false;
  return true;
}

// Chooses the simplest form a display name allows: encoded words for non-ASCII, bare words if each
// is an atom, else one quoted string. Zhang San stays as two tokens that may be folded apart,
// while Li, San becomes the single token "Li, San", since its comma would otherwise end the
// address.
QList<QByteArray> phraseTokens(const QString& name) {
  const QString plain = withoutLineBreaks(name).simplified();
  if (!isPrintableAscii(plain)) return encodedWords(plain);
  const QStringList words = plain.split(u' ', Qt::SkipEmptyParts);
  if (std::all_of(words.begin(), words.end(), isAtomText)) {
    QList<QByteArray> tokens;
    for (const QString& word : words) tokens << word.toLatin1();
    return tokens;
  }
  QByteArray quoted = "\"";
  for (QChar c : plain) {
    if (c == u'"' || c == u'\\') quoted += '\\';
    quoted += char(c.unicode());
  }
  return {quoted + '"'};
}

QByteArray addressHeader(const QByteArray& name, const QList<RecipientAddress>& addresses) {
  QList<QByteArray> tokens;
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    const RecipientAddress& entry = addresses[i];
    // The comma is glued to the address before it, so folding cannot put it at the start of a
    // line; the last address gets none.
    const QByteArray comma = i + 1 < addresses.size() ? "," : "";
    if (entry.displayName && !entry.displayName->trimmed().isEmpty()) {
      tokens << phraseTokens(*entry.displayName);
      tokens << '<' + entry.address.toUtf8() + '>' + comma;
    } else {
      tokens << entry.address.toUtf8() + comma;
    }
  }
  return folded(name, tokens);
}

QByteArray mailDate(const QDateTime& now) {
  // Minutes east of UTC. The sign is written separately and the digits come from the absolute
  // value: -210 gives "-", 3 and 30, so "-0330".
  const int offset = now.offsetFromUtc() / 60;
  const QByteArray zone = (offset < 0 ? "-" : "+") + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
                          QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
  // The C locale keeps day and month names English, as mail dates require, whatever language the
  // app runs in.
  return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + ' ' + zone;
}

QByteArray crlfText(const QString& text) {
  QString normalized = text;
  // CRLF pairs must go first; replacing single CRs before them would turn each pair into two line
  // breaks.
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalized.replace(u'\r', u'\n');
  return normalized.toUtf8().replace("\n", "\r\n");
}

bool fitsSevenBit(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) > 0x7e || c == '\0') return false;
  // Splitting at LF leaves the CR on each line but the last, hence the extra octet in the limit.
  for (const QByteArray& line : bytes.split('\n'))
    if (line.size() > 77) return false;  // 76 and the CR
  // A CR without its LF is not allowed in 7bit text, so the count of CRs has to equal the count of
  // CRLF pairs.
  return !bytes.contains('\r') || bytes.count('\r') == bytes.count("\r\n");
}

QByteArray textPart(const QByteArray& subtype, const QString& text) {
  const QByteArray bytes = crlfText(text);
  const bool plain = fitsSevenBit(bytes);
  return "Content-Type: text/" + subtype + "; charset=utf-8\r\nContent-Transfer-Encoding: " +
         (plain ? QByteArray("7bit") : QByteArray("quoted-printable")) + "\r\n\r\n" +
         (plain ? bytes : quotedPrintable(bytes));
}

// "=_" cannot occur in quoted-printable or base64 output, and the random part makes a match in
// 7bit text very unlikely. Each multipart gets its own boundary, so nested ones stay apart.
QByteArray newBoundary() { return "=_zota_" + secureRandomBytes(12).toHex(); }

constexpr qsizetype kBase64LineBytes = 57;  // 76 characters

// Exact size of what appendBase64Lines() writes: four characters per started group of three bytes,
// plus CRLF per started line. For 58 bytes that is 80 + 4 = 84, a line of 76 and one of 4, each
// with its break. No bytes give 0. The writer fills a buffer of this size through a raw pointer,
// so the two must change together.
qsizetype base64LinesSize(qsizetype bytes) {
  return (bytes + 2) / 3 * 4 + (bytes + kBase64LineBytes - 1) / kBase64LineBytes * 2;
}

QByteArray attachmentHead(const ComposeAttachment& attachment);
void appendBase64Lines(QByteArray& out, const QByteArray& bytes);

// Appended in place, the size reserved first: the parts given are copied once, and the attachments (after
// them) are encoded straight into `out`, never into a part of their own.
void appendMultipart(QByteArray& out, const QByteArray& subtype, const QList<QByteArray>& parts,
                     const QList<ComposeAttachment>& attachments = {}) {
  const QByteArray boundary = newBoundary();
  const QByteArray head = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\r\n\r\n";
  QList<QByteArray> attachmentHeads;
  for (const ComposeAttachment& attachment : attachments) attachmentHeads << attachmentHead(attachment);
  // The 6 covers the two leading dashes, the two closing dashes and the CRLF of the last line. For
  // each part below it covers the dashes and CRLF of the opening line and the CRLF after the part.
  qsizetype size = out.size() + head.size() + boundary.size() + 6;
  for (const QByteArray& part : parts) size += boundary.size() + part.size() + 6;
  for (qsizetype i = 0; i < attachments.size(); ++i)
    size += boundary.size() + attachmentHeads[i].size() + base64LinesSize(attachments[i].bytes.size()) + 6;
  out.reserve(size);
  out += head;
  const auto opening = [&out, &boundary] {
    out += "--";
    out += boundary;
    out += "\r\n";
  };
  for (const QByteArray& part : parts) {
    opening();
    out += part;
    // This CRLF belongs to the boundary line that follows, not to the part, so a part without a
    // final line break comes out unchanged.
    out += "\r\n";
  }
  for (qsizetype i = 0; i < attachments.size(); ++i) {
    opening();
    out += attachmentHeads[i];
    appendBase64Lines(out, attachments[i].bytes);
    out += "\r\n";
  }
  out += "--";
  out += boundary;
  out += "--\r\n";
}

QByteArray multipart(const QByteArray& subtype, const QList<QByteArray>& parts) {
  QByteArray out;
  appendMultipart(out, subtype, parts);
  return out;
}

// Two base64 characters for each 12 bits: half the lookups and stores of one character at a time, which
// made the encoding most of a large message's building.
const std::array<quint16, 4096>& base64Pairs() {
  static const std::array<quint16, 4096> pairs = [] {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<quint16, 4096> made{};
    for (unsigned i = 0; i < 4096; ++i) {
      const char two[2] = {alphabet[i >> 6], alphabet[i & 63]};
      // Copied as bytes, so the first character comes first in memory on any byte order. Entry
      // 0x4D6 is 1238: 1238 >> 6 is 19, 'T', and 1238 & 63 is 22, 'W'.
      std::memcpy(&made[i], two, 2);
    }
    return made;
  }();
  return pairs;
}

// Encoded straight into its lines at the end of `out`: a 10 MB attachment is some 180,000 lines, and
// encoding it whole first, then copying it line by line, cost three passes and two more buffers.
void appendBase64Lines(QByteArray& out, const QByteArray& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::array<quint16, 4096>& pairs = base64Pairs();
  const qsizetype start = out.size();
  out.resize(start + base64LinesSize(bytes.size()));
  char* to = out.data() + start;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.constData());
  for (qsizetype left = bytes.size(); left > 0;) {
    // 57 divides by three, so full lines leave no remainder and padding can occur only at the very
    // end of the data.
    const qsizetype take = std::min(left, kBase64LineBytes);
    qsizetype i = 0;
    for (; i + 3 <= take; i += 3) {
      // "Man" is 0x4D616E; its upper 12 bits, 0x4D6, look up "TW" and its lower 12, 0x16E, look up
      // "Fu".
      const unsigned group = unsigned(from[i]) << 16 | unsigned(from[i + 1]) << 8 | from[i + 2];
      std::memcpy(to, &pairs[group >> 12], 2);
      std::memcpy(to + 2, &pairs[group & 0xfff], 2);
      to += 4;
    }
    if (i < take) {
      // One or two bytes remain. Missing bytes count as zero and are marked by '=': "Ma" gives
      // "TWE=", "M" gives "TQ==".
      const bool two = i + 2 == take;
      const unsigned group = unsigned(from[i]) << 16 | (two ? unsigned(from[i + 1]) << 8 : 0u);
      *to++ = alphabet[group >> 18];
      *to++ = alphabet[(group >> 12) & 63];
      *to++ = two ? alphabet[(group >> 6) & 63] : '=';
      *to++ = '=';
    }
    *to++ = '\r';
    *to++ = '\n';
    from += take;
    left -= take;
  }
}

bool isAttributeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         QByteArrayView("!#$&+-.^_`|~").contains(c);
}

// "; name=..." pieces, each to stand on a line of its own.
QList<QByteArray> parameterPieces(const QByteArray& name, const QString& value) {
  // Short ASCII without quotes or backslashes can stand between quotes as it is. Other values take
  // the percent-encoded form with a charset prefix: 报.pdf becomes utf-8''%E6%8A%A5.pdf.
  if (isPrintableAscii(value) && !value.contains(u'"') && !value.contains(u'\\') && value.size() <= kParameterPiece)
    return {name + "=\"" + value.toLatin1() + '"'};
  QByteArray encoded = "utf-8''";
  for (char c : value.toUtf8()) {
    if (isAttributeChar(c))
      encoded += c;
    else
      encoded += '%' + QByteArray(1, c).toHex().toUpper();
  }
  if (encoded.size() <= kParameterPiece) return {name + "*=" + encoded};
  QList<QByteArray> pieces;
  qsizetype at = 0;
  while (at < encoded.size()) {
    // A cut that would fall inside an escape moves back to its '%'. With a '%' at offset 58 and
    // the end at 60, the end becomes 58 and the whole escape opens the next piece. At most two
    // characters are given back, so each round still advances.
    qsizetype end = std::min(at + kParameterPiece, encoded.size());
    // Never split a %XX.
    if (end < encoded.size()) {
      if (encoded[end - 1] == '%') end -= 1;
      else if (end >= 2 && encoded[end - 2] == '%') end -= 2;
    }
    pieces << name + '*' + QByteArray::number(pieces.size()) + "*=" + encoded.mid(at, end - at);
    at = end;
  }
  return pieces;
}

QByteArray withParameters(const QByteArray& head, const QList<QByteArray>& pieces) {
  QByteArray out = head;
  // The blank after the break makes each piece a continuation of the same header.
  for (const QByteArray& piece : pieces) out += ";\r\n " + piece;
  return out + "\r\n";
}

QByteArray attachmentHead(const ComposeAttachment& attachment) {
  const auto [name, type] = attachmentNameAndType(attachment.fileName);
  // The name is given in both headers, as mail programs differ in which of them they read. The
  // blank line at the end closes the part's headers, so the encoded data must follow directly.
  return withParameters("Content-Type: " + type.toLatin1(), parameterPieces("name", name)) +
         withParameters("Content-Disposition: attachment", parameterPieces("filename", name)) +
         "Content-Transfer-Encoding: base64\r\n\r\n";
}

// A missing or empty field gives no recipients; a malformed one throws FormatError, which passes
// through to the caller of draftToMimeMessage() or draftRecipients().
QList<RecipientAddress> recipientsOf(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return {};
  return parseAddressList(*text);
}

// Compares without case across all lists, keeping the first spelling and the order of the lists.
// An address in both To and Bcc is thus listed once, at its To position.
QStringList distinctAddresses(std::initializer_list<const QList<RecipientAddress>*> lists) {
  QStringList addresses;
  QSet<QString> seen;
  for (const QList<RecipientAddress>* list : lists)
    for (const RecipientAddress& entry : *list)
      if (!seen.contains(entry.address.toLower())) {
        seen.insert(entry.address.toLower());
        addresses << entry.address;
      }
  return addresses;
}

}  // namespace

QByteArray encodeHeaderText(const QString& name, const QString& value) {
  // Line breaks become blanks before anything else, since one left in the value would end the
  // header line early.
  return folded(name.toLatin1(), textTokens(withoutLineBreaks(value)));
}

QByteArray quotedPrintable(const QByteArray& text) {
  QByteArray out;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QByteArray line = lines[n];
    const bool hardBreak = n + 1 < lines.size();
    // The CR is dropped here because the hard break below writes CRLF itself; kept, it would be
    // encoded as =0D.
    if (hardBreak && line.endsWith('\r')) line.chop(1);
    qsizetype length = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      QByteArray piece;
      // A blank at the end of a line is encoded because transport may strip trailing blanks;
      // elsewhere it stays readable.
      if (c == '=' || c > 126 || (c < 32 && c != '\t') || ((c == ' ' || c == '\t') && last))
        piece = '=' + QByteArray(1, char(c)).toHex().toUpper();
      else
        piece = QByteArray(1, char(c));
      // 75 leaves room for the '=' of the soft break, 76 in all. Pieces are added whole, so an
      // escape such as =E6 at length 73 moves to the next line unsplit.
      if (length + piece.size() > 75) {
        out += "=\r\n";
        length = 0;
      }
      out += piece;
      length += piece.size();
    }
    if (hardBreak) out += "\r\n";
  }
  return out;
}

QByteArray base64Lines(const QByteArray& bytes) {
  QByteArray out;
  appendBase64Lines(out, bytes);
  return out;
}

std::pair<QString, QString> attachmentNameAndType(const QString& fileName) {
  const QString name = sanitizeFileName(fileName);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || dot + 1 == name.size()) return {name, QStringLiteral("application/octet-stream")};
  const QString extension = name.mid(dot + 1).toLower();
  static const QMimeDatabase types;
  const QMimeType type = types.mimeTypeForFile(QStringLiteral("a.") + extension, QMimeDatabase::MatchExtension);
  return {name, type.isValid() ? type.name() : QStringLiteral("application/octet-stream")};
}

DraftMessage draftToMimeMessage(const ComposeDraft& draft, const MailCredentials& credentials, const QDateTime& now) {
  // All three fields are parsed before anything is written, so a bad address throws without
  // producing a message.
  const QList<RecipientAddress> to = recipientsOf(draft.to);
  const QList<RecipientAddress> cc = recipientsOf(draft.cc);
  const QList<RecipientAddress> bcc = recipientsOf(draft.bcc);

  DraftMessage message;
  message.fromAddress = credentials.address;
  message.messageId = QStringLiteral("<%1@%2>").arg(QString::fromLatin1(secureRandomBytes(16).toHex()), schoolMailDomain());
  message.recipients = distinctAddresses({&to, &cc, &bcc});

  QByteArray& after = message.whole;
  after = "From: " + credentials.address.toUtf8() + "\r\n";
  if (!to.isEmpty()) after += addressHeader("To", to);
  if (!cc.isEmpty()) after += addressHeader("Cc", cc);
  // Bcc offsets count from the start of `whole`. Later code may only append; inserting anything
  // earlier would make transmitted() cut the wrong bytes.
  message.bccStart = after.size();
  if (!bcc.isEmpty()) after += addressHeader("Bcc", bcc);
  message.bccSize = after.size() - message.bccStart;

  after += encodeHeaderText(QStringLiteral("Subject"), draft.subject);
  after += "Date: " + mailDate(now) + "\r\n";
  after += "Message-ID: " + message.messageId.toLatin1() + "\r\n";
  if (draft.inReplyTo) after += encodeHeaderText(QStringLiteral("In-Reply-To"), draft.inReplyTo->simplified());
  if (draft.references) after += encodeHeaderText(QStringLiteral("References"), draft.references->simplified());
  after += "MIME-Version: 1.0\r\n";

  const bool hasHtml = draft.html && !draft.html->isEmpty();
  const QByteArray plain = textPart("plain", draft.plainText);
  // Plain text goes first because readers prefer the last alternative they can show, here the
  // HTML.
  QByteArray text = hasHtml ? multipart("alternative", {plain, textPart("html", *draft.html)}) : plain;
  if (draft.attachments.isEmpty()) {
    // The body starts with its own Content-Type header, so it has to follow the message headers
    // without a blank line between. Plain text alone is still wrapped in a multipart of one part.
    after += hasHtml ? text : multipart("mixed", {plain});
  } else {
    appendMultipart(after, "mixed", {text}, draft.attachments);
  }
  return message;
}

// Gives the same list as the recipients of the finished message, without building it, and fails on
// the same malformed fields.
QStringList draftRecipients(const ComposeDraft& draft) {
  const QList<RecipientAddress> to = recipientsOf(draft.to);
  const QList<RecipientAddress> cc = recipientsOf(draft.cc);
  const QList<RecipientAddress> bcc = recipientsOf(draft.bcc);
  return distinctAddresses({&to, &cc, &bcc});
}

QByteArray DraftMessage::transmitted() const {
  // Without a Bcc header nothing needs cutting; otherwise the ranges before and after it are
  // joined.
  if (bccSize == 0) return whole;
  QByteArray out;
  out.reserve(whole.size() - bccSize);
  out.append(whole.constData(), bccStart);
  out.append(whole.constData() + bccStart + bccSize, whole.size() - bccStart - bccSize);
  return out;
}

}  // namespace zota
