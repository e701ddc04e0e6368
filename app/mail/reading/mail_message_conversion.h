// From a fetched message to the records the app shows: the list row, the opened detail with its
// attachments, the display texts, the plain body and the reader document. All pure functions of the
// message; nothing here talks to the server or fails on what a sender wrote.
#pragma once

#include "app/mail/access/mail_folder.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/reading/fetched_message.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

QString formatAddressList(const QList<MailAddress>& addresses);
QString senderDisplayText(const FetchedMessage& message);
QString subjectDisplayText(const FetchedMessage& message);

// The leaves of the given top-level media type ("text" or "image") below node, in order; an attachment
// yields nothing, nor does anything inside it.
QList<const MimeBodyNode*> textLeafParts(const MimeBodyNode& node, QStringView type);

QString plainBodyOf(const FetchedMessage& message);
QString htmlBodyOf(const FetchedMessage& message);

QString mailPreviewText(QStringView text);
QString normalizeBodyText(QStringView text);
QString readableBodyText(const FetchedMessage& message);
// The same of the message's plain and HTML bodies (plainBodyOf, htmlBodyOf) worked out already.
QString readableBodyText(const QString& plain, const QString& html);
QString htmlToText(QStringView html);
// htmlToText's first steps: each "<br>" tag and each end tag of a paragraph, division, list item, table row,
// section, article or heading becomes a line break, as the regular expressions the text is defined by find them.
QString breakLinesAtTags(QStringView html);

// An attachment as the body structure describes it.
struct AttachmentContentInfo {
  QString fetchId;
  std::optional<QString> dispositionType;
  QList<MimeParameter> dispositionParameters;
  QString mediaType;  // empty when the node names none
  QList<MimeParameter> contentTypeParameters;
  std::optional<QString> contentId;
};
QList<AttachmentContentInfo> attachmentContentInfos(const FetchedMessage& message);
// The fetched parts (in the order they were attached), then the message, then its descendants depth-first.
QList<const MimePart*> flattenMimeParts(const FetchedMessage& message);
QList<MailAttachmentInfo> attachmentsOf(const FetchedMessage& message);
bool hasAttachmentParts(const FetchedMessage& message);

// The policy every mail document carries first in its head: nothing from the network, no script, no frame,
// no form; only embedded images and fonts and inline styles.
QLatin1StringView mailContentSecurityPolicy();
QString readerDocumentOf(const FetchedMessage& message);
QString buildReaderDocument(QStringView html);

// The message must carry its UID (StateError otherwise).
MailMessageSummary summaryFromFetchedMessage(const FetchedMessage& message, MailFolder folder,
                                             std::optional<qint64> uidValidity);
MailMessageDetail buildMailMessageDetail(const FetchedMessage& message, MailFolder folder,
                                         std::optional<qint64> uidValidity, bool inlineImagesLoaded);

struct InlineImage {
  QString contentId;  // as the part names it; angle brackets are dropped
  QString mediaType;  // "image/png"
  QByteArray bytes;
};
// The document with every img whose src is "cid:<id>" of one of the images pointed at a data: URL instead.
QString inlineCidImages(QStringView document, const QList<InlineImage>& images);

}  // namespace zota
