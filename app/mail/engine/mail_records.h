// The value records that carry messages between the mail service, the encrypted cache, the prefetcher,
// the screens and the assistant's mail tools.
//
// Records are values: nothing changes one in place; a change is a new record made by one of the copy
// functions below, and holders replace the old record as a whole. The summary, detail and attachment JSON
// forms are the mail cache's storage format: writers put every key in a fixed order; readers are strict
// (a missing required key, a value of another JSON type, 1.0 for an integer or null in a required text
// make the record unreadable: FormatError). Folder, uid and uidValidity are never in the JSON: the cache
// keeps them in the record's path and hands them back to the reader as a MailMessageKey.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/mail/access/mail_folder.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct MailMessageKey {
  MailFolder folder = MailFolder::inbox;
  qint64 uid = 0;
  qint64 uidValidity = 0;

  friend bool operator==(const MailMessageKey&, const MailMessageKey&) = default;
  friend auto operator<=>(const MailMessageKey&, const MailMessageKey&) = default;
};

struct MailMessageSummary {
  qint64 uid = 0;
  QString subject;
  QString sender;
  QString recipients;
  QString preview;
  bool hasHtmlBody = false;
  std::optional<Instant> date;
  bool isSeen = false;
  bool hasAttachments = false;
  bool isFlagged = false;
  bool previewLoaded = false;  // the preview comes from the loaded body, not only the envelope
  QString messageId;           // empty when the header is absent
  QString inReplyTo;
  QString references;
  MailFolder folder = MailFolder::inbox;
  std::optional<qint64> uidValidity;
  std::optional<qint64> messageSizeBytes;

  friend bool operator==(const MailMessageSummary&, const MailMessageSummary&) = default;
};

struct MailAttachmentInfo {
  QString name;  // "未命名附件" when the part has none
  qint64 size = 0;
  QString mimeType;  // "application/octet-stream" when unknown
  std::optional<QString> contentId;
  std::optional<QString> partId;  // IMAP body-part fetch id, or the part's position in the flat part list

  friend bool operator==(const MailAttachmentInfo&, const MailAttachmentInfo&) = default;
};

struct MailMessageDetail {
  qint64 uid = 0;
  QString subject;
  QString sender;
  QString recipients;
  std::optional<QString> cc;
  // Only for drafts-folder messages read from the server: the stored copy of one's own mail keeps it.
  std::optional<QString> bcc;
  std::optional<Instant> date;
  QString body;
  std::optional<QString> htmlBody;  // the sanitised reader document
  bool isSeen = false;
  bool inlineImagesLoaded = true;
  QList<MailAttachmentInfo> attachments;
  std::optional<QString> messageId;
  std::optional<QString> inReplyTo;
  std::optional<QString> references;
  std::optional<QString> listId;
  std::optional<QString> precedence;
  // Always known for a detail read from the server; a detail without one is never cached.
  std::optional<qint64> uidValidity;
  MailFolder folder = MailFolder::inbox;
  std::optional<qint64> messageSizeBytes;

  friend bool operator==(const MailMessageDetail&, const MailMessageDetail&) = default;
};

struct MailPage {
  QString accountAddress;
  QString imapHost;
  QString smtpHost;
  QList<MailMessageSummary> summaries;  // display order
  Instant fetchedAt{};
  MailFolder folder = MailFolder::inbox;
  qint64 totalCount = 0;  // messages the listing covers
  qint64 page = 1;        // 1-based
  qint64 pageSize = 25;   // the size asked for
  std::optional<qint64> uidValidity;
  std::optional<qint64> unseenCount;

  friend bool operator==(const MailPage&, const MailPage&) = default;
};

// "inbox:7:42"; the middle number is 0 when the summary has no uidValidity.
QString mailMessageKey(const MailMessageSummary& summary);
// None when the summary has no uidValidity.
std::optional<MailMessageKey> messageKeyOf(const MailMessageSummary& summary);

struct SummaryChanges {
  std::optional<QString> preview;
  std::optional<bool> hasHtmlBody;
  std::optional<bool> isSeen;
  std::optional<bool> hasAttachments;
  std::optional<bool> isFlagged;
  std::optional<bool> previewLoaded;
};
MailMessageSummary summaryCopyWith(const MailMessageSummary& summary, const SummaryChanges& changes);
MailMessageDetail detailWithSeen(const MailMessageDetail& detail, bool isSeen);
MailMessageDetail detailWithInlineImages(const MailMessageDetail& detail, QString htmlBody);
MailPage copyMailPage(const MailPage& page, QList<MailMessageSummary> summaries,
                      std::optional<qint64> totalCount = std::nullopt, std::optional<qint64> unseenCount = std::nullopt,
                      std::optional<qint64> pageNumber = std::nullopt);

Json summaryToJson(const MailMessageSummary& summary);
// The stored preview is decoded (entities, blank runs), never shortened.
MailMessageSummary summaryFromJson(const Json& json, const MailMessageKey& key);
Json mailMessageDetailToJson(const MailMessageDetail& detail);
// seenOverride, when given, wins over the stored "isSeen" (which then need not be there).
MailMessageDetail mailMessageDetailFromJson(const Json& json, const MailMessageKey& key,
                                            std::optional<bool> seenOverride = std::nullopt);
Json attachmentToJson(const MailAttachmentInfo& attachment);
MailAttachmentInfo attachmentFromJson(const Json& json);

}  // namespace zota
