/*
 * Builds changed copies of the mail records and converts summaries, details and attachments to and
 * from the JSON the cache stores. Writing and reading mirror each other key by key, so a key added
 * on one side needs its counterpart on the other. What identifies a message is not written; the
 * reader takes it from the key passed in. Nothing here catches an error, so one unreadable
 * required value gives up the whole record.
 */
#include "app/mail/engine/mail_records.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/mail/engine/mail_preview_text.h"

#include <QRegularExpression>

namespace zota {

namespace {

// None is written as null and an empty text as "", so the two stay distinct in storage.
Json optionalTextJson(const std::optional<QString>& text) { return text ? Json(utf8Of(*text)) : Json(nullptr); }
Json optionalIntJson(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }
Json dateJson(const std::optional<Instant>& date) {
  return date ? Json(utf8Of(formatIsoInstant(*date))) : Json(nullptr);
}

// Called first in each reader, so that an array, a string or null is refused with FormatError
// before any key is looked up.
void requireObjectValue(const Json& json) {
  if (!json.is_object()) throw FormatError(QStringLiteral("Invalid mail record"));
}

// A string or null: a text that does not read as a date gives none; another JSON type is refused.
std::optional<Instant> readDate(const Json& object) {
  const std::optional<QString> text = optionalText(object, "date");
  if (!text) return std::nullopt;
  // A damaged date costs only the date; the rest of the record stays readable.
  return parseIsoInstantTolerant(*text);
}

}  // namespace

// Always gives a text, even without a uidValidity: uid 42 in the inbox is then "inbox:0:42". Such
// a text does not tell a missing value from a real 0; messageKeyOf does.
QString mailMessageKey(const MailMessageSummary& summary) {
  return enumValueName(summary.folder) + u':' + QString::number(summary.uidValidity.value_or(0)) + u':' +
         QString::number(summary.uid);
}

std::optional<MailMessageKey> messageKeyOf(const MailMessageSummary& summary) {
  if (!summary.uidValidity) return std::nullopt;
  return MailMessageKey{summary.folder, summary.uid, *summary.uidValidity};
}

// Each test asks whether a change is present, not whether it is true: isSeen holding false marks
// the copy unseen, and isSeen holding none keeps the old value. In the same way an empty preview
// replaces the old one.
MailMessageSummary summaryCopyWith(const MailMessageSummary& summary, const SummaryChanges& changes) {
  MailMessageSummary copy = summary;
  if (changes.preview) copy.preview = *changes.preview;
  if (changes.hasHtmlBody) copy.hasHtmlBody = *changes.hasHtmlBody;
  if (changes.isSeen) copy.isSeen = *changes.isSeen;
  if (changes.hasAttachments) copy.hasAttachments = *changes.hasAttachments;
  if (changes.isFlagged) copy.isFlagged = *changes.isFlagged;
  if (changes.previewLoaded) copy.previewLoaded = *changes.previewLoaded;
  return copy;
}

MailMessageDetail detailWithSeen(const MailMessageDetail& detail, bool isSeen) {
  MailMessageDetail copy = detail;
  copy.isSeen = isSeen;
  return copy;
}

// The new document and the flag change together, so the copy counts as having its inline images;
// call it only with a document in which they have been dealt with.
MailMessageDetail detailWithInlineImages(const MailMessageDetail& detail, QString htmlBody) {
  MailMessageDetail copy = detail;
  copy.htmlBody = std::move(htmlBody);
  copy.inlineImagesLoaded = true;
  return copy;
}

// The summaries are always replaced, even by an empty list, while the counts and page number
// change only when given. A total of 0 is a given value and is stored. An unseenCount cannot be
// reset to none this way, and totalCount is not adjusted to the new list's length.
MailPage copyMailPage(const MailPage& page, QList<MailMessageSummary> summaries, std::optional<qint64> totalCount,
                      std::optional<qint64> unseenCount, std::optional<qint64> pageNumber) {
  MailPage copy = page;
  copy.summaries = std::move(summaries);
  if (totalCount) copy.totalCount = *totalCount;
  if (unseenCount) copy.unseenCount = *unseenCount;
  if (pageNumber) copy.page = *pageNumber;
  return copy;
}

// The key names are the storage format: renaming one makes records already stored unreadable where
// summaryFromJson requires it.
Json summaryToJson(const MailMessageSummary& summary) {
  Json json = Json::object();
  json["subject"] = utf8Of(summary.subject);
  json["sender"] = utf8Of(summary.sender);
  json["recipients"] = utf8Of(summary.recipients);
  json["preview"] = utf8Of(summary.preview);
  json["hasHtmlBody"] = summary.hasHtmlBody;
  json["date"] = dateJson(summary.date);
  json["isSeen"] = summary.isSeen;
  json["isFlagged"] = summary.isFlagged;
  json["hasAttachments"] = summary.hasAttachments;
  json["previewLoaded"] = summary.previewLoaded;
  json["messageId"] = utf8Of(summary.messageId);
  json["inReplyTo"] = utf8Of(summary.inReplyTo);
  json["references"] = utf8Of(summary.references);
  json["messageSizeBytes"] = optionalIntJson(summary.messageSizeBytes);
  return json;
}

// Fills a local record and returns it only at the end, so a failure midway leaves the caller with
// an exception and no half-read summary.
MailMessageSummary summaryFromJson(const Json& json, const MailMessageKey& key) {
  requireObjectValue(json);
  MailMessageSummary summary;
  summary.uid = key.uid;
  summary.subject = requireText(json, "subject");
  summary.sender = requireText(json, "sender");
  summary.recipients = requireText(json, "recipients");
  // Because of this decoding, a summary may differ after a round trip: a preview stored as "A
  // &amp; B" comes back as "A & B".
  summary.preview = decodePreviewEntities(requireText(json, "preview"));
  summary.hasHtmlBody = requireBool(json, "hasHtmlBody");
  summary.date = readDate(json);
  summary.isSeen = requireBool(json, "isSeen");
  summary.isFlagged = requireBool(json, "isFlagged");
  summary.hasAttachments = requireBool(json, "hasAttachments");
  summary.previewLoaded = requireBool(json, "previewLoaded");
  summary.messageId = requireText(json, "messageId");
  summary.inReplyTo = requireText(json, "inReplyTo");
  summary.references = requireText(json, "references");
  // Folder, uid and uidValidity come from the caller's key, so the key must be the one the record
  // was stored under; a wrong one is not noticed here.
  summary.folder = key.folder;
  summary.uidValidity = key.uidValidity;
  summary.messageSizeBytes = optionalInt(json, "messageSizeBytes");
  return summary;
}

Json mailMessageDetailToJson(const MailMessageDetail& detail) {
  Json json = Json::object();
  json["subject"] = utf8Of(detail.subject);
  json["sender"] = utf8Of(detail.sender);
  json["recipients"] = utf8Of(detail.recipients);
  json["cc"] = optionalTextJson(detail.cc);
  // Left out altogether when there is none, unlike cc, which is then written as null.
  if (detail.bcc) json["bcc"] = utf8Of(*detail.bcc);
  json["date"] = dateJson(detail.date);
  json["body"] = utf8Of(detail.body);
  json["htmlBody"] = optionalTextJson(detail.htmlBody);
  json["inlineImagesLoaded"] = detail.inlineImagesLoaded;
  json["isSeen"] = detail.isSeen;
  json["messageId"] = optionalTextJson(detail.messageId);
  json["inReplyTo"] = optionalTextJson(detail.inReplyTo);
  json["references"] = optionalTextJson(detail.references);
  json["listId"] = optionalTextJson(detail.listId);
  json["precedence"] = optionalTextJson(detail.precedence);
  json["messageSizeBytes"] = optionalIntJson(detail.messageSizeBytes);
  Json attachments = Json::array();
  // The array is written even when empty, since the reader requires it.
  for (const MailAttachmentInfo& attachment : detail.attachments) attachments.push_back(attachmentToJson(attachment));
  json["attachments"] = std::move(attachments);
  return json;
}

MailMessageDetail mailMessageDetailFromJson(const Json& json, const MailMessageKey& key,
                                            std::optional<bool> seenOverride) {
  // Matches quoted sources in either quote style, with blanks around the equals sign and in any
  // case, such as SRC = 'cid:logo'. A cid: link in an href does not match.
  static const QRegularExpression cidSource(QStringLiteral("src\\s*=\\s*['\"]cid:"),
                                            QRegularExpression::CaseInsensitiveOption);
  requireObjectValue(json);
  MailMessageDetail detail;
  detail.uid = key.uid;
  detail.subject = requireText(json, "subject");
  detail.sender = requireText(json, "sender");
  detail.recipients = requireText(json, "recipients");
  detail.cc = optionalText(json, "cc");
  detail.bcc = optionalText(json, "bcc");
  detail.date = readDate(json);
  detail.body = requireText(json, "body");
  detail.htmlBody = optionalText(json, "htmlBody");
  // Records written before the flag existed: images are pending exactly when the document still has a
  // cid: source.
  const std::optional<bool> inlineImagesLoaded = optionalBool(json, "inlineImagesLoaded");
  // A stored flag wins over the document. Without one, a document containing src="cid:logo" gives
  // false, while a document without such a source, or no document at all, gives true.
  detail.inlineImagesLoaded =
      inlineImagesLoaded ? *inlineImagesLoaded : !(detail.htmlBody && cidSource.match(*detail.htmlBody).hasMatch());
  // requireBool must run only when there is no override; a value_or call would evaluate it first
  // and refuse a record that lacks the key.
  detail.isSeen = seenOverride ? *seenOverride : requireBool(json, "isSeen");
  detail.messageId = optionalText(json, "messageId");
  detail.inReplyTo = optionalText(json, "inReplyTo");
  detail.references = optionalText(json, "references");
  detail.listId = optionalText(json, "listId");
  detail.precedence = optionalText(json, "precedence");
  detail.messageSizeBytes = optionalInt(json, "messageSizeBytes");
  for (const Json& attachment : requireArray(json, "attachments")) {
    // One malformed attachment makes the whole detail unreadable, rather than leaving a list that
    // is silently shorter. The stored order is kept.
    detail.attachments.append(attachmentFromJson(attachment));
  }
  // A detail read here always has a uidValidity, because the key's is not optional.
  detail.uidValidity = key.uidValidity;
  detail.folder = key.folder;
  return detail;
}

// Describes the attachment only; its content is not part of the record.
Json attachmentToJson(const MailAttachmentInfo& attachment) {
  Json json = Json::object();
  json["name"] = utf8Of(attachment.name);
  json["size"] = attachment.size;
  json["mimeType"] = utf8Of(attachment.mimeType);
  json["contentId"] = optionalTextJson(attachment.contentId);
  json["partId"] = optionalTextJson(attachment.partId);
  return json;
}

// Name, size and type are required, so an attachment without them is refused instead of getting
// the record's defaults. The two ids may be none.
MailAttachmentInfo attachmentFromJson(const Json& json) {
  requireObjectValue(json);
  MailAttachmentInfo attachment;
  attachment.name = requireText(json, "name");
  attachment.size = requireInt(json, "size");
  attachment.mimeType = requireText(json, "mimeType");
  attachment.contentId = optionalText(json, "contentId");
  attachment.partId = optionalText(json, "partId");
  return attachment;
}

}  // namespace zota
