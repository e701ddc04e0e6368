#include "app/mail/reading/fetched_message.h"

#include "app/base/text_encoding.h"
#include "app/mail/reading/quoted_printable.h"

#include <libetpan/libetpan.h>

#include <array>

namespace zota {

namespace {

bool isFieldNameChar(char c) { return c > 32 && c < 127 && c != ':'; }

QByteArrayView bodyBytes(const mailmime* node) {
  if (!node->mm_body || node->mm_body->dt_type != MAILMIME_DATA_TEXT || !node->mm_body->dt_data.dt_text.dt_data) {
    return {};
  }
  return QByteArrayView(node->mm_body->dt_data.dt_text.dt_data,
                        static_cast<qsizetype>(node->mm_body->dt_data.dt_text.dt_length));
}

MimeHeaders headersBetween(const char* start, const char* end) {
  if (!start || !end || end < start) return {};
  return MimeHeaders::parse(QByteArrayView(start, end - start));
}

MimePart convertMessage(const mailmime* message, int depth);

void convertBody(const mailmime* node, MimePart& part, int depth) {
  switch (node->mm_type) {
    case MAILMIME_SINGLE:
      part.content = bodyBytes(node).toByteArray();
      break;
    case MAILMIME_MULTIPLE:
      if (!node->mm_data.mm_multipart.mm_mp_list || depth > 64) break;
      for (clistiter* it = clist_begin(node->mm_data.mm_multipart.mm_mp_list); it; it = clist_next(it)) {
        const auto* child = static_cast<const mailmime*>(clist_content(it));
        MimePart childPart;
        const QByteArrayView childBody = bodyBytes(child);
        childPart.headers = headersBetween(child->mm_mime_start, childBody.data() ? childBody.data() : nullptr);
        convertBody(child, childPart, depth + 1);
        part.children.append(std::move(childPart));
      }
      break;
    case MAILMIME_MESSAGE:
      // An embedded message: its raw bytes stay the part's content (an attached mail downloads as it came).
      part.content = bodyBytes(node).toByteArray();
      if (depth <= 64) part.children.append(convertMessage(node, depth + 1));
      break;
  }
}

MimePart convertMessage(const mailmime* message, int depth) {
  MimePart part;
  const QByteArrayView whole = bodyBytes(message);
  const mailmime* inner = message->mm_data.mm_message.mm_msg_mime;
  const QByteArrayView innerBody = inner ? bodyBytes(inner) : QByteArrayView();
  const char* headersEnd = innerBody.data() ? innerBody.data() : whole.data() + whole.size();
  part.headers = headersBetween(whole.data(), headersEnd);
  if (inner) convertBody(inner, part, depth);
  return part;
}

MimePart splitAtBlankLine(QByteArrayView message) {
  MimePart part;
  qsizetype end = message.indexOf("\r\n\r\n");
  qsizetype skip = 4;
  const qsizetype lf = message.indexOf("\n\n");
  if (lf >= 0 && (end < 0 || lf < end)) {
    end = lf;
    skip = 2;
  }
  if (end < 0) {
    part.headers = MimeHeaders::parse(message);
    return part;
  }
  part.headers = MimeHeaders::parse(message.first(end + skip / 2));
  part.content = message.sliced(end + skip).toByteArray();
  return part;
}

QByteArray renderParameters(const QList<MimeParameter>& parameters) {
  QByteArray out;
  for (const auto& [name, value] : parameters) {
    QByteArray escaped = value.toUtf8();
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    out += "; " + name.toUtf8() + "=\"" + escaped + '"';
  }
  return out;
}

std::optional<QString> findParameter(const QList<MimeParameter>& parameters, QStringView name) {
  for (const auto& [key, value] : parameters) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

QList<MailAddress> envelopeAddresses(const QList<ImapAddress>& list) {
  QList<MailAddress> addresses;
  for (const ImapAddress& entry : list) {
    if (entry.host.isEmpty()) continue;  // a group's start (mailbox only) or end (neither)
    QString address = decodeRawHeaderBytes(entry.mailbox);
    if (!entry.host.isEmpty()) address += u'@' + decodeRawHeaderBytes(entry.host);
    addresses.append({decodeHeaderText(entry.name).trimmed(), address});
  }
  return addresses;
}

}  // namespace

MimeHeaders MimeHeaders::parse(QByteArrayView block) {
  MimeHeaders headers;
  qsizetype at = 0;
  bool current = false;
  while (at < block.size()) {
    qsizetype end = block.indexOf('\n', at);
    if (end < 0) end = block.size();
    QByteArrayView line = block.sliced(at, end - at);
    at = end + 1;
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      if (current) headers.fields_.back().value += "\r\n" + line.toByteArray();
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    current = false;
    if (colon <= 0) continue;
    const QByteArrayView name = line.first(colon).trimmed();
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isFieldNameChar)) continue;
    QByteArrayView value = line.sliced(colon + 1);
    while (!value.isEmpty() && (value[0] == ' ' || value[0] == '\t')) value = value.sliced(1);
    headers.fields_.append({name.toByteArray(), value.toByteArray()});
    current = true;
  }
  return headers;
}

std::optional<QByteArray> MimeHeaders::raw(QByteArrayView name) const {
  for (const MimeHeaderField& field : fields_) {
    if (field.name.compare(name, Qt::CaseInsensitive) == 0) return field.value;
  }
  return std::nullopt;
}

std::optional<QString> MimeHeaders::text(QByteArrayView name) const {
  const std::optional<QByteArray> value = raw(name);
  if (!value) return std::nullopt;
  return decodeHeaderText(*value).trimmed();
}

void MimeHeaders::set(QByteArrayView name, QByteArray value) {
  for (MimeHeaderField& field : fields_) {
    if (field.name.compare(name, Qt::CaseInsensitive) == 0) {
      field.value = std::move(value);
      return;
    }
  }
  fields_.append({name.toByteArray(), std::move(value)});
}

QString MimePart::mediaType() const {
  const QString type = contentType().value;
  return type.contains(u'/') ? type : QStringLiteral("text/plain");
}

MimeHeaderValue MimePart::contentType() const {
  return parseMimeHeaderValue(headers.raw("Content-Type").value_or(QByteArray()));
}

std::optional<MimeHeaderValue> MimePart::disposition() const {
  const std::optional<QByteArray> raw = headers.raw("Content-Disposition");
  if (!raw) return std::nullopt;
  return parseMimeHeaderValue(*raw);
}

bool MimePart::isAttachment() const {
  const std::optional<MimeHeaderValue> value = disposition();
  return value && value->value == u"attachment";
}

QByteArray MimePart::decodedContent() const {
  return decodeTransferEncoding(
      content, QString::fromLatin1(headers.raw("Content-Transfer-Encoding").value_or(QByteArray()).trimmed()));
}

QString MimePart::decodedText() const {
  return decodeMailText(decodedContent(), contentType().parameter(u"charset").value_or(QString()));
}

std::optional<QString> MimePart::fileName() const {
  if (const std::optional<MimeHeaderValue> value = disposition()) {
    if (std::optional<QString> name = value->parameter(u"filename"); name && !name->isEmpty()) return name;
  }
  if (std::optional<QString> name = contentType().parameter(u"name"); name && !name->isEmpty()) return name;
  return std::nullopt;
}

MimePart parseMimeMessage(QByteArrayView message) {
  size_t index = 0;
  mailmime* mime = nullptr;
  const int result = mailmime_parse(message.data(), static_cast<size_t>(message.size()), &index, &mime);
  if (result != MAILIMF_NO_ERROR || !mime || mime->mm_type != MAILMIME_MESSAGE) {
    if (mime) mailmime_free(mime);
    return splitAtBlankLine(message);
  }
  MimePart part = convertMessage(mime, 0);
  mailmime_free(mime);
  return part;
}

QByteArray decodeTransferEncoding(QByteArrayView content, QStringView encoding) {
  if (encoding.compare(u"base64", Qt::CaseInsensitive) == 0) return decodeBase64Body(content);
  if (encoding.compare(u"quoted-printable", Qt::CaseInsensitive) == 0) {
    // Our own: the library keeps the white space transport adds at line ends and makes "=ZZ" a NUL byte.
    return decodeQuotedPrintable(content, QuotedPrintableForm::body);
  }
  return content.toByteArray();  // 7bit, 8bit, binary and names we do not know: as received
}

QByteArray decodeBase64Body(QByteArrayView content) {
  // The library's rules, without its byte-at-a-time growing of the result (it took most of decoding a
  // long HTML part): every byte outside the alphabet is passed over, padding included, and a group
  // cut short gives the whole bytes its characters begin.
  static const auto values = [] {
    std::array<signed char, 256> table;
    table.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[uchar(alphabet[i])] = static_cast<signed char>(i);
    return table;
  }();
  QByteArray out(content.size() / 4 * 3 + 3, Qt::Uninitialized);
  char* to = out.data();
  uint group = 0;
  int count = 0;
  for (const char c : content) {
    const int value = values[uchar(c)];
    if (value < 0) continue;
    group = group << 6 | uint(value);
    if (++count < 4) continue;
    *to++ = char(group >> 16);
    *to++ = char(group >> 8);
    *to++ = char(group);
    group = 0;
    count = 0;
  }
  if (count > 0) {
    group <<= 6 * (4 - count);
    *to++ = char(group >> 16);
    if (count == 3) *to++ = char(group >> 8);
  }
  out.truncate(to - out.constData());
  return out;
}

std::optional<QString> MimeBodyNode::parameter(QStringView name) const { return findParameter(parameters, name); }

std::optional<QString> MimeBodyNode::dispositionParameter(QStringView name) const {
  return findParameter(dispositionParameters, name);
}

QByteArray MimeBodyNode::contentTypeHeader() const { return mediaType().toUtf8() + renderParameters(parameters); }

std::optional<QByteArray> MimeBodyNode::dispositionHeader() const {
  if (!dispositionType) return std::nullopt;
  return dispositionType->toUtf8() + renderParameters(dispositionParameters);
}

FetchedMessage FetchedMessage::fromWholeMessage(QByteArrayView bytes) {
  FetchedMessage message;
  message.message = parseMimeMessage(bytes);
  message.size = bytes.size();
  return message;
}

const MimePart* FetchedMessage::fetchedPart(QStringView fetchId) const {
  for (const auto& [id, part] : fetchedParts) {
    if (id == fetchId) return &part;
  }
  return nullptr;
}

void FetchedMessage::attachPart(const QString& fetchId, MimePart part) {
  for (auto& [id, existing] : fetchedParts) {
    if (id == fetchId) {
      existing = std::move(part);
      fetchedIds.insert(fetchId);
      return;
    }
  }
  fetchedParts.append({fetchId, std::move(part)});
  fetchedIds.insert(fetchId);
}

std::optional<QString> FetchedMessage::subject() const {
  if (std::optional<QString> text = headerText("Subject")) return text;
  if (envelope && !envelope->subject.isEmpty()) return decodeHeaderText(envelope->subject).trimmed();
  return std::nullopt;
}

QList<MailAddress> FetchedMessage::addresses(QByteArrayView field) const {
  if (const std::optional<QByteArray> raw = message.headers.raw(field)) return parseAddressList(*raw);
  if (!envelope) return {};
  if (field.compare("From", Qt::CaseInsensitive) == 0) return envelopeAddresses(envelope->from);
  if (field.compare("To", Qt::CaseInsensitive) == 0) return envelopeAddresses(envelope->to);
  if (field.compare("Cc", Qt::CaseInsensitive) == 0) return envelopeAddresses(envelope->cc);
  return {};
}

std::optional<Instant> FetchedMessage::date() const {
  if (const std::optional<QByteArray> raw = message.headers.raw("Date")) return parseMailDate(*raw);
  if (envelope && !envelope->date.isEmpty()) return parseMailDate(envelope->date);
  return std::nullopt;
}

QList<const MimeBodyNode*> flattenBodyNodes(const MimeBodyNode& root) {
  QList<const MimeBodyNode*> nodes;
  QList<const MimeBodyNode*> pending{&root};
  while (!pending.isEmpty()) {
    const MimeBodyNode* node = pending.takeLast();
    nodes.append(node);
    for (auto it = node->children.crbegin(); it != node->children.crend(); ++it) pending.append(&*it);
  }
  return nodes;
}

}  // namespace zota
