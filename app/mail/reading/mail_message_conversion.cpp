/*
 * Turns one fetched message into what the app shows of it: list row, opened detail, attachment
 * list, preview, readable text and reader document. The two body getters share one search, which
 * tries the body structure with its fetched parts first and the parsed message tree second. HTML
 * then goes two ways: to plain text through breakLinesAtTags, a visitor and normalizeBodyText, and
 * to a rebuilt document through buildReaderDocument. buildMailMessageDetail runs these two side by
 * side on different threads. inlineCidImages is a later step over a finished document, once the
 * image bytes are at hand. No function keeps anything between calls except constant lookup tables.
 */
#include "app/mail/reading/mail_message_conversion.h"

#include "app/base/errors.h"
#include "app/base/html/html_node.h"
#include "app/base/text_encoding.h"
#include "app/base/worker.h"
#include "app/mail/engine/mail_preview_text.h"

#include <algorithm>
#include <utility>

namespace zota {

namespace {

// The first text leaf of that subtype whose content was fetched, decoded; none when there is none.
std::optional<QString> structuredTextPart(const FetchedMessage& message, QStringView subtype) {
  // None here sends textBodyOf on to the parsed tree.
  if (!message.bodyStructure) return std::nullopt;
  for (const MimeBodyNode* leaf : textLeafParts(*message.bodyStructure, u"text")) {
    if (leaf->subtype != subtype) continue;
    const MimePart* part = message.fetchedPart(leaf->partFetchId());
    // A leaf that was not fetched is passed over, so a later leaf of the same subtype can still
    // supply the text.
    if (!part) continue;
    // The transfer encoding has to come off first: the charset describes the bytes underneath, not
    // their base64 or quoted-printable form.
    const QByteArray bytes = decodeTransferEncoding(part->content, leaf->transferEncoding);
    return decodeMailText(bytes, leaf->parameter(u"charset").value_or(QString()));
  }
  return std::nullopt;
}

// The same walk over the parsed tree, for messages read without a body structure.
const MimePart* parsedTextPart(const MimePart& part, QStringView mediaType) {
  // Returning before the children are looked at keeps text inside an attached multipart from being
  // taken for the message's own body.
  if (part.isAttachment()) return nullptr;
  const QString type = part.mediaType();
  if (type == mediaType) return &part;
  // Only multipart containers are entered, so a forwarded message held as message/rfc822 does not
  // lend its text to the outer one.
  if (type.startsWith(u"multipart/")) {
    for (const MimePart& child : part.children) {
      if (const MimePart* found = parsedTextPart(child, mediaType)) return found;
    }
  }
  return nullptr;
}

// Returns the body trimmed, or an empty string when neither source has one. Callers test for a
// missing body with isEmpty(), which works only because of the trimming.
QString textBodyOf(const FetchedMessage& message, QStringView subtype) {
  // A part that was found ends the search even when its text is blank; the parsed tree is asked
  // only when no fetched leaf matched.
  if (std::optional<QString> text = structuredTextPart(message, subtype)) return text->trimmed();
  const QString mediaType = QStringLiteral("text/") + subtype.toString();
  if (const MimePart* part = parsedTextPart(message.message, mediaType)) return part->decodedText().trimmed();
  return QString();
}

// Appends the part before its children. attachmentsOf hands out positions in this order as part
// ids, so another order would change which part an id means.
void flattenInto(const MimePart& part, QList<const MimePart*>& out) {
  out.append(&part);
  for (const MimePart& child : part.children) flattenInto(child, out);
}

// The set is built on first use and only read afterwards. Local statics are initialised once even
// when threads race for them, which matters because htmlToText can run on a pool thread.
bool isBlockElement(const QString& name) {
  static const QSet<QString> names = {
      QStringLiteral("p"),      QStringLiteral("div"),    QStringLiteral("section"), QStringLiteral("article"),
      QStringLiteral("header"), QStringLiteral("footer"), QStringLiteral("aside"),   QStringLiteral("main"),
      QStringLiteral("ul"),     QStringLiteral("ol"),     QStringLiteral("li"),      QStringLiteral("table"),
      QStringLiteral("tr"),     QStringLiteral("td"),     QStringLiteral("th"),      QStringLiteral("h1"),
      QStringLiteral("h2"),     QStringLiteral("h3"),     QStringLiteral("h4"),      QStringLiteral("h5"),
      QStringLiteral("h6")};
  return names.contains(name);
}

// The node text of the body: texts as they stand, a line break for br and after each block element;
// comments and the elements that show nothing give no text.
class BodyTextReader final : public HtmlVisitor {
 public:
  // The false returned for a hidden element is what keeps a script's or style's content out of the
  // text.
  bool enterElement(const QString& localName, HtmlNamespace) override {
    const QString name = localName.toLower();
    if (isHiddenElement(name)) return false;
    // breakLinesAtTags has already replaced the plain forms of this tag; one with attributes, such
    // as <br class="x">, is not matched there and gets its line break here.
    if (name == u"br") {
      text_ += u'\n';
      return false;
    }
    return true;
  }
  void text(const QString& data) override { text_ += data; }
  void leaveElement(const QString& localName) override {
    // This also fires for elements the parser closes by itself, which is where most paragraphs end
    // once breakLinesAtTags has taken their end tags out.
    if (isBlockElement(localName.toLower())) text_ += u'\n';
  }
  const QString& result() const { return text_; }

 private:
  static bool isHiddenElement(const QString& name) {
    static const QSet<QString> names = {QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
                                        QStringLiteral("title"),  QStringLiteral("meta"),  QStringLiteral("link")};
    return names.contains(name);
  }
  QString text_;
};

// Whether the character is that lower-case ASCII letter as a case-blind regular expression sees it, which
// also takes the long s for s.
bool isLetterWithoutCase(QChar c, char16_t lower) {
  // The long s lies outside ASCII, so the bit trick cannot reach it and it is compared on its own.
  return (c.unicode() | 0x20) == lower || (lower == u's' && c.unicode() == 0x017F);
}

// Where a "<br\s*/?>" match that starts at `at` (on a "<") ends; -1 when none starts there.
qsizetype lineBreakTagEnd(QStringView text, qsizetype at) {
  qsizetype i = at + 1;
  // The length is tested first, so both letters can be read without running past the end.
  if (i + 1 >= text.size() || !isLetterWithoutCase(text[i], u'b') || !isLetterWithoutCase(text[i + 1], u'r')) {
    return -1;
  }
  i += 2;
  // The expression's \s: ASCII white space, the vertical tab included.
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  // One slash at most, and nothing between it and the ">": "<br/>" and "<br />" match, "<br / >"
  // does not.
  if (i < text.size() && text[i] == u'/') ++i;
  // The result is the index just behind the ">". For "<br>" at 0, i stands on 3 and the result is
  // 4.
  return i < text.size() && text[i] == u'>' ? i + 1 : -1;
}

// Where a "</(p|div|li|tr|section|article|h[1-6])>" match that starts at `at` (on a "<") ends; -1 when none.
qsizetype blockEndTagEnd(QStringView text, qsizetype at) {
  if (at + 1 >= text.size() || text[at + 1] != u'/') return -1;
  // The check above guarantees at + 2 <= size, so the slice is valid, though it may be empty.
  const QStringView name = text.sliced(at + 2);
  // Requiring the ">" right behind the name stops "</pre>" from matching as p and rules out "</p
  // >". It also proves that the name's characters exist before they are read.
  auto endsAfter = [name](qsizetype length) { return length < name.size() && name[length] == u'>'; };
  for (const char16_t* block : {u"p", u"div", u"li", u"tr", u"section", u"article"}) {
    const qsizetype length = qsizetype(std::char_traits<char16_t>::length(block));
    if (!endsAfter(length)) continue;
    bool same = true;
    for (qsizetype i = 0; i < length && same; ++i) same = isLetterWithoutCase(name[i], block[i]);
    // Two characters for "</", the name, one for ">": "</div>" at 0 ends at 2 + 3 + 1 = 6.
    if (same) return at + 2 + length + 1;
  }
  if (endsAfter(2) && isLetterWithoutCase(name[0], u'h') && name[1] >= u'1' && name[1] <= u'6') return at + 2 + 3;
  return -1;
}

// Images need both schemes: cid: as the mail refers to them and data: after inlineCidImages has
// run. Scripts have no directive of their own and fall under default-src. The text is placed
// inside a double-quoted attribute, so it may hold single quotes only.
const char kContentSecurityPolicy[] =
    "default-src 'none'; img-src data: cid:; style-src 'unsafe-inline'; font-src data:; connect-src 'none'; "
    "media-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'";

// The !important marks let the width limits win over sizes the mail sets in its own styles. The
// text is read as Latin-1, so other characters must be written as CSS escapes.
const char kReaderStyle[] =
    "html, body { margin: 0; padding: 0; background: #ffffff; }\n"
    "body { padding: 12px 14px 18px; color: #111827; font-family: -apple-system, BlinkMacSystemFont, "
    "\"Helvetica Neue\", sans-serif; line-height: 1.55; overflow-wrap: break-word; word-break: break-word; }\n"
    "img, video, iframe, table { max-width: 100% !important; }\n"
    "img { height: auto !important; }\n"
    "table { width: auto !important; }\n"
    "pre { white-space: pre-wrap; word-break: break-word; }\n"
    "blockquote { margin: 0 0 0 12px; padding-left: 12px; border-left: 3px solid #E5E7EB; }";

bool isEventHandlerName(const HtmlAttribute& attribute) {
  return attribute.name.startsWith(u"on", Qt::CaseInsensitive);
}

// Whether UTF-8 text is only white space, as QString::trimmed() sees it.
bool isBlankUtf8(QByteArrayView utf8) {
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const uchar c = uchar(utf8[i]);
    // Every byte before this one was ASCII, so i stands at the start of a character and the rest
    // can be decoded alone. An ideographic space, E3 80 80 in UTF-8, is recognised as white space
    // this way.
    if (c >= 0x80) return QString::fromUtf8(utf8.sliced(i)).trimmed().isEmpty();
    if (!QChar::isSpace(c)) return false;
  }
  return true;
}

// A missing header stays none in the detail, while the summary stores an empty string for it.
std::optional<QString> optionalHeader(const FetchedMessage& message, QByteArrayView name) {
  return message.headerText(name);
}

}  // namespace

// Each entry is "name <address>", or the bare address when the name is blank, and an empty list
// gives an empty string, which buildMailMessageDetail tests for. Names are not quoted, so the
// result is for display and cannot be split back into addresses.
QString formatAddressList(const QList<MailAddress>& addresses) {
  QStringList entries;
  for (const MailAddress& address : addresses) {
    const QString name = address.name.trimmed();
    entries.append(name.isEmpty() ? address.address : name + QStringLiteral(" <") + address.address + u'>');
  }
  // U+FF0C is the full-width comma.
  return entries.join(QChar(0xFF0C));
}

QString senderDisplayText(const FetchedMessage& message) {
  const QList<MailAddress> from = message.addresses("From");
  if (from.isEmpty()) return QStringLiteral("未知发件人");
  // Further From addresses are left out; the single one goes through the same formatting as the
  // recipients.
  return formatAddressList({from.front()});
}

QString subjectDisplayText(const FetchedMessage& message) {
  // A missing subject and one of white space alone both end up as the placeholder.
  const QString subject = message.subject().value_or(QString()).trimmed();
  return subject.isEmpty() ? QStringLiteral("(无主题)") : subject;
}

// The pointers lead into the tree of `node`, which must outlive the list and stay unchanged. A
// root that is itself of the wanted type is returned as its own single leaf. A node that is
// neither of that type nor multipart gives nothing.
QList<const MimeBodyNode*> textLeafParts(const MimeBodyNode& node, QStringView type) {
  if (node.isAttachment()) return {};
  if (node.type == type) return {&node};
  QList<const MimeBodyNode*> leaves;
  if (node.isMultipart()) {
    for (const MimeBodyNode& child : node.children) leaves += textLeafParts(child, type);
  }
  return leaves;
}

QString plainBodyOf(const FetchedMessage& message) { return textBodyOf(message, u"plain"); }

QString htmlBodyOf(const FetchedMessage& message) { return textBodyOf(message, u"html"); }

QString mailPreviewText(QStringView text) {
  // Entities are decoded before the cut, so the length counts shown characters and no entity is
  // split in half.
  const QString normalized = decodePreviewEntities(text);
  if (normalized.isEmpty()) return normalized;
  const QList<uint> codePoints = normalized.toUcs4();
  // The limit counts code points, not UTF-16 units, so a cut cannot fall inside a surrogate pair.
  // A text of 88 is kept whole; one of 89 becomes its first 88 and three dots.
  if (codePoints.size() <= 88) return normalized;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 88) + QStringLiteral("...");
}

// Blanks and line breaks are only noted when read and written once the next other character shows
// what they amount to. In "a \n \n \n b" the blanks around the breaks are dropped, three breaks
// are counted, and two are written before b: "a\n\nb". A carriage return is an ordinary character
// here.
QString normalizeBodyText(QStringView text) {
  // One pass that does what the rules do in turn: a no-break space is a blank, a run of blanks becomes one
  // space, no space stays beside a line break, and no more than two line breaks follow each other.
  QString out(text.size(), Qt::Uninitialized);
  // The output cannot outgrow the input, because each character written stands for at least one
  // read. That is why `to` needs no bounds check.
  QChar* to = out.data();
  bool blank = false;    // a run of blanks not yet written
  qsizetype breaks = 0;  // line breaks not yet written
  // Blank and breaks are never both pending: a break clears the blank, and no blank is noted while
  // breaks wait.
  auto flush = [&] {
    for (qsizetype i = std::min<qsizetype>(breaks, 2); i > 0; --i) *to++ = u'\n';
    if (blank) *to++ = u' ';
    blank = false;
    breaks = 0;
  };
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u' ':
      case u'\t':
      case u'\f':
      case 0x000B:
      case 0x00A0:
        // Behind a line break a blank is dropped rather than noted.
        if (breaks == 0) blank = true;
        continue;
      case u'\n':
        blank = false;
        ++breaks;
        continue;
      default:
        flush();
        *to++ = c;
    }
  }
  flush();
  // Cuts off the uninitialised rest of the buffer; without this it would show up as text.
  out.truncate(to - out.constData());
  return std::move(out).trimmed();
}

QString readableBodyText(const FetchedMessage& message) {
  const QString plain = plainBodyOf(message);
  // The HTML part is looked up and decoded only when there is no plain text.
  return readableBodyText(plain, plain.isEmpty() ? htmlBodyOf(message) : QString());
}

// Plain text wins whenever it is not empty. It should come trimmed, as plainBodyOf gives it: a
// string of blanks would count as present and yield an empty text without the HTML being tried.
QString readableBodyText(const QString& plain, const QString& html) {
  if (!plain.isEmpty()) return normalizeBodyText(plain);
  if (!html.isEmpty()) return htmlToText(html);
  return QString();
}

QString htmlToText(QStringView html) {
  // Read straight from the parse: the text needs no tree of its own.
  BodyTextReader reader;
  // Tags are replaced before the parse, and the visitor adds breaks of its own. "<p>a</p><p>b</p>"
  // becomes "<p>a\n<p>b\n"; the second <p> closes the first, which adds one more break, and the
  // text comes out as "a\n\nb".
  visitHtmlBody(breakLinesAtTags(html), reader);
  return normalizeBodyText(reader.result());
}

QString breakLinesAtTags(QStringView html) {
  // One pass instead of "<br\s*/?>" and then "</(p|div|li|tr|section|article|h[1-6])>", both without case:
  // no match of one can hold, make or break a match of the other.
  QString out;
  // A match is at least four characters long and becomes one, so the result never outgrows this.
  out.reserve(html.size());
  qsizetype copied = 0;
  for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at)) {
    // A tag matches at most one of the two, as one needs a letter after the "<" and the other a
    // slash. The larger value is therefore the match, or -1 for neither.
    const qsizetype end = std::max(lineBreakTagEnd(html, at), blockEndTagEnd(html, at));
    if (end < 0) {
      // Moves on by just this "<", so that in "<<br>>" the tag behind it is still found.
      ++at;
      continue;
    }
    out += html.sliced(copied, at - copied);
    out += u'\n';
    // Both indexes jump behind the tag; the text up to the next match is copied in one piece
    // later.
    copied = at = end;
  }
  // Copies what follows the last match, or the whole input when there was none.
  out += html.sliced(copied);
  return out;
}

// Gives an empty list without a body structure, on which attachmentsOf turns to the parsed parts.
QList<AttachmentContentInfo> attachmentContentInfos(const FetchedMessage& message) {
  if (!message.bodyStructure) return {};
  const MimeBodyNode& root = *message.bodyStructure;
  auto infoOf = [](const MimeBodyNode& node, QString fetchId) {
    return AttachmentContentInfo{std::move(fetchId), node.dispositionType, node.dispositionParameters,
                                 node.type.isEmpty() ? QString() : node.mediaType(), node.parameters,
                                 node.contentId};
  };
  QList<AttachmentContentInfo> infos;
  for (const MimeBodyNode* node : flattenBodyNodes(root)) {
    // The root is left to the case below, since it needs another fetch id.
    if (node != &root && node->isAttachment()) infos.append(infoOf(*node, node->fetchId));
  }
  // A message that is nothing but one attachment: its only part is fetched as "1".
  if (infos.isEmpty() && root.children.isEmpty() && root.isAttachment()) {
    AttachmentContentInfo info = infoOf(root, QStringLiteral("1"));
    const bool hasSize = std::any_of(info.dispositionParameters.begin(), info.dispositionParameters.end(),
                                     [](const MimeParameter& parameter) { return parameter.first == u"size"; });
    // The node's size is added as if it were a disposition parameter, so attachmentsOf reads sizes
    // in one way. A size the sender declared is kept: a node of 4096 with size=77 reports 77.
    if (!hasSize && root.size) info.dispositionParameters.append({QStringLiteral("size"), QString::number(*root.size)});
    infos.append(info);
  }
  // Without an id there is nothing to fetch an attachment by. If this empties the list,
  // attachmentsOf goes on to the parsed parts.
  infos.removeIf([](const AttachmentContentInfo& info) { return info.fetchId.trimmed().isEmpty(); });
  return infos;
}

QList<const MimePart*> flattenMimeParts(const FetchedMessage& message) {
  QList<const MimePart*> parts;
  // The entry is bound by reference because the list keeps addresses of parts inside the message,
  // which must therefore outlive the list.
  for (const auto& entry : message.fetchedParts) parts.append(&entry.second);
  flattenInto(message.message, parts);
  return parts;
}

// Attachments found in the body structure are the answer; the parsed parts are searched only when
// it gave none. The two ways fill partId differently: a fetch id in the first, a position in
// flattenMimeParts's list in the second.
QList<MailAttachmentInfo> attachmentsOf(const FetchedMessage& message) {
  QList<MailAttachmentInfo> attachments;
  const QString unnamed = QStringLiteral("未命名附件");
  const QList<AttachmentContentInfo> infos = attachmentContentInfos(message);
  for (const AttachmentContentInfo& info : infos) {
    MailAttachmentInfo attachment;
    auto find = [](const QList<MimeParameter>& parameters, QStringView name) -> std::optional<QString> {
      for (const auto& [key, value] : parameters) {
        // An empty value counts as missing, so an empty filename falls through to the content
        // type's name and then to the placeholder.
        if (key == name && !value.isEmpty()) return value;
      }
      return std::nullopt;
    };
    attachment.name = find(info.dispositionParameters, u"filename")
                          .value_or(find(info.contentTypeParameters, u"name").value_or(unnamed));
    // A missing or unreadable number becomes 0.
    attachment.size = find(info.dispositionParameters, u"size").value_or(QString()).trimmed().toLongLong();
    attachment.mimeType = info.mediaType.isEmpty() ? QStringLiteral("application/octet-stream") : info.mediaType;
    attachment.contentId = info.contentId;
    attachment.partId = info.fetchId;
    attachments.append(attachment);
  }
  if (!infos.isEmpty()) return attachments;
  const QList<const MimePart*> parts = flattenMimeParts(message);
  for (qsizetype position = 0; position < parts.size(); ++position) {
    const MimePart& part = *parts[position];
    const std::optional<QString> disposition = part.headers.text("Content-Disposition");
    if (!disposition || !disposition->toLower().contains(u"attachment")) continue;
    MailAttachmentInfo attachment;
    attachment.name = part.fileName().value_or(unnamed);
    attachment.size = 0;
    attachment.mimeType = part.headers.text("Content-Type").value_or(QStringLiteral("application/octet-stream"));
    attachment.contentId = part.headers.text("Content-ID");
    // The position counts all parts, not just attachments. With nothing fetched separately the
    // message itself is 0 and its first child 1; every fetched part moves these up by one.
    attachment.partId = QString::number(position);
    attachments.append(attachment);
  }
  return attachments;
}

// Where there is a body structure it decides alone, and unlike in attachmentContentInfos its root
// counts like any other node.
bool hasAttachmentParts(const FetchedMessage& message) {
  if (message.bodyStructure) {
    const QList<const MimeBodyNode*> nodes = flattenBodyNodes(*message.bodyStructure);
    return std::any_of(nodes.begin(), nodes.end(), [](const MimeBodyNode* node) { return node->isAttachment(); });
  }
  const QList<const MimePart*> parts = flattenMimeParts(message);
  return std::any_of(parts.begin(), parts.end(), [](const MimePart* part) { return part->isAttachment(); });
}

// The view points at a constant array and stays valid for the whole run.
QLatin1StringView mailContentSecurityPolicy() { return QLatin1StringView(kContentSecurityPolicy); }

QString readerDocumentOf(const FetchedMessage& message) { return buildReaderDocument(htmlBodyOf(message)); }

// Rebuilds the mail's HTML as a new document with the reader's own head around the mail's head
// content and body. Blank input gives an empty string, which buildMailMessageDetail takes as no
// HTML body. The input is parsed twice: as a document to separate head and body, then the body's
// source as a fragment.
QString buildReaderDocument(QStringView html) {
  if (html.trimmed().isEmpty()) return QString();
  // The fragment's parse takes the memory the document's parse held, which goes before it starts.
  const HtmlParseMemoryScope parseMemory;
  QString headContent;
  QByteArray bodySource;
  std::unique_ptr<HtmlNode> body = HtmlNode::element(QStringLiteral("body"));
  {
    // Read from the parse as stripActiveContent leaves it, without a tree of its own.
    const StrippedHtmlDocument document(html);
    headContent = QString::fromUtf8(document.headInnerHtml()).trimmed();
    bodySource = document.bodyInnerHtml();
    // A mail may have all its content outside the body. The root's content is then used, so a
    // title from the head can appear in the body.
    if (isBlankUtf8(bodySource)) bodySource = document.documentElementInnerHtml();
    if (const std::optional<QList<HtmlAttribute>> attributes = document.bodyAttributes()) {
      // The mail's body attributes are kept so that its style rules for classes or ids on the body
      // still match.
      for (const HtmlAttribute& attribute : *attributes) body->appendAttribute(attribute);
      body->removeAttributesIf(isEventHandlerName);
    }
  }
  // The new body's content is written straight from the fragment's parse, inside its start and end tag.
  const QString emptyBody = body->outerHtml();
  const QString endTag = QStringLiteral("</body>");
  // The fragment parse drops head and body tags that come along when the root's content was used.
  // The exchange hands the bytes over, so this function does not hold a second copy during the
  // parse.
  const QString content = HtmlDocument::bodyFragmentHtml(std::exchange(bodySource, QByteArray()));
  // Written once into its full size: a long body is not copied again as the text grows.
  QString out;
  out.reserve(headContent.size() + emptyBody.size() + content.size() + 2048);
  out += QStringLiteral("<!DOCTYPE html>\n<html>\n  <head>\n");
  out += QStringLiteral("    <meta charset=\"utf-8\">\n");
  out += QStringLiteral("    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  // A policy in a meta element governs only what comes after it, so it has to stand before the
  // mail's own head content.
  out += QStringLiteral("    <meta http-equiv=\"Content-Security-Policy\" content=\"") +
         QString(mailContentSecurityPolicy()) + QStringLiteral("\">\n");
  if (!headContent.isEmpty()) out += QStringLiteral("    ") + headContent + u'\n';
  // Placed after the mail's head content, so that of two equally strong rules the reader's wins.
  out += QStringLiteral("    <style>\n") + QString::fromLatin1(kReaderStyle) + QStringLiteral("\n    </style>\n");
  out += QStringLiteral("  </head>\n  ");
  out += QStringView(emptyBody).chopped(endTag.size());
  out += content;
  out += endTag + QStringLiteral("\n</html>\n");
  return out;
}

MailMessageSummary summaryFromFetchedMessage(const FetchedMessage& message, MailFolder folder,
                                             std::optional<qint64> uidValidity) {
  if (!message.uid) throw StateError(QStringLiteral("fetched message without UID"));
  MailMessageSummary summary;
  summary.uid = *message.uid;
  summary.subject = subjectDisplayText(message);
  summary.sender = senderDisplayText(message);
  summary.recipients = formatAddressList(message.addresses("To"));
  // Taken from the plain body alone: a message with only HTML gets an empty preview.
  summary.preview = mailPreviewText(plainBodyOf(message));
  summary.hasHtmlBody = !htmlBodyOf(message).isEmpty();
  summary.date = message.date();
  // Flags are compared exactly, case included.
  summary.isSeen = message.flags.contains(QStringLiteral("\\Seen"));
  summary.isFlagged = message.flags.contains(QStringLiteral("\\Flagged"));
  summary.messageId = message.headerText("Message-ID").value_or(QString());
  summary.inReplyTo = message.headerText("In-Reply-To").value_or(QString());
  summary.references = message.headerText("References").value_or(QString());
  summary.hasAttachments = hasAttachmentParts(message);
  summary.previewLoaded = false;
  summary.folder = folder;
  summary.uidValidity = uidValidity;
  summary.messageSizeBytes = message.size;
  return summary;
}

// Unlike the summary, this accepts a message without a UID and stores 0 for it.
MailMessageDetail buildMailMessageDetail(const FetchedMessage& message, MailFolder folder,
                                         std::optional<qint64> uidValidity, bool inlineImagesLoaded) {
  MailMessageDetail detail;
  detail.uid = message.uid.value_or(0);
  detail.subject = subjectDisplayText(message);
  detail.sender = senderDisplayText(message);
  detail.recipients = formatAddressList(message.addresses("To"));
  if (detail.recipients.isEmpty()) detail.recipients = QStringLiteral("未解析到收件人");
  const QString cc = formatAddressList(message.addresses("Cc"));
  if (!cc.isEmpty()) detail.cc = cc;
  // Bcc is filled for drafts only.
  if (folder == MailFolder::drafts) {
    const QString bcc = formatAddressList(message.addresses("Bcc"));
    if (!bcc.isEmpty()) detail.bcc = bcc;
  }
  detail.date = message.date();
  const QString html = htmlBodyOf(message);
  // The readable text and the reader document each parse the HTML: the text is read on a pool thread
  // meanwhile. Waiting for it runs it here when no pool thread took it yet.
  QFuture<WorkerOutcome<QString>> reading =
      startOnWorker([plain = plainBodyOf(message), html] { return readableBodyText(plain, html); });
  const QString document = buildReaderDocument(html);
  if (!document.isEmpty()) detail.htmlBody = document;
  // Fetched only after the document is built; asking earlier would make the two parses run one
  // after the other.
  detail.body = takeOutcome(reading.takeResult());
  detail.isSeen = message.flags.contains(QStringLiteral("\\Seen"));
  detail.inlineImagesLoaded = inlineImagesLoaded;
  detail.attachments = attachmentsOf(message);
  detail.messageId = optionalHeader(message, "Message-ID");
  detail.inReplyTo = optionalHeader(message, "In-Reply-To");
  detail.references = optionalHeader(message, "References");
  detail.listId = optionalHeader(message, "List-Id");
  detail.precedence = optionalHeader(message, "Precedence");
  detail.uidValidity = uidValidity;
  detail.folder = folder;
  detail.messageSizeBytes = message.size;
  return detail;
}

// Parses the finished document, rewrites the matching sources and serialises it again. Sources
// without a matching image stay as they are.
QString inlineCidImages(QStringView documentText, const QList<InlineImage>& images) {
  HtmlDocument document = HtmlDocument::parse(documentText);
  static const HtmlSelector withSource(u"img[src]");
  // Collected once for all images. The pointers belong to `document` and hold because only
  // attributes change below.
  const std::vector<HtmlNode*> sources = document.root().querySelectorAll(withSource);
  for (const InlineImage& image : images) {
    QString cid = image.contentId;
    // A Content-ID header writes <a@b> where the HTML says cid:a@b.
    cid.remove(u'<').remove(u'>');
    const QString reference = QStringLiteral("cid:") + cid;
    const QString data =
        QStringLiteral("data:") + image.mediaType + QStringLiteral(";base64,") + QString::fromLatin1(image.bytes.toBase64());
    for (HtmlNode* img : sources) {
      // Each matching img is changed, not just the first. When two images share an id the earlier
      // one wins, since the source is no longer a cid: reference when the later one is compared.
      if (img->attribute(u"src") == reference) img->setAttribute(QStringLiteral("src"), data);
    }
  }
  return document.root().outerHtml();
}

}  // namespace zota
