// What each registering screen tells the assistant: its page context, and for the mailbox and the mail
// reader their mail items and the open mail. Pure functions of plain values, so a screen of any feature
// fills its provider without depending on assistant code. The mail mappings are templates over the mail
// records (any record with the fields they name: uid, folder, uidValidity, sender, subject, preview or
// body, date, attachments), so the mailbox, the reader and the assistant's mail tools share one mapping.
// Any thread.
#pragma once

#include "app/base/enum_text.h"
#include "app/ui/app_state/assistant_mail_context.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>
#include <type_traits>

namespace zota {

// Text limits of the mail records (UTF-16 code units).
inline constexpr qsizetype kMailSenderNameLimit = 160;
inline constexpr qsizetype kMailSenderEmailLimit = 254;
inline constexpr qsizetype kMailSubjectLimit = 300;
inline constexpr qsizetype kMailPreviewLimit = 320;
inline constexpr qsizetype kMailBodyExcerptLimit = 8000;
inline constexpr qsizetype kMailAttachmentLimit = 16;
inline constexpr qsizetype kMailAttachmentNameLimit = 255;
inline constexpr qsizetype kMailMimeTypeLimit = 160;
inline constexpr qint64 kMailAttachmentSizeLimit = 1'000'000'000;
// The drafts page the mailbox loads for the assistant.
inline constexpr int kMailboxDraftsPageSize = 12;

// A folder as its value name: an enumeration with zotaEnumInfo, or the name itself.
template <typename Folder>
QString screenContextFolderName(const Folder& folder) {
  if constexpr (std::is_enum_v<Folder>) {
    return enumValueName(folder);
  } else {
    return QString(folder);
  }
}

// One mail item: sender split by parseMailbox, every text cut by collapseAndTruncate.
AssistantSnapshotMailSummary mailSummaryContext(qint64 uid, const QString& folder,
                                                std::optional<qint64> mailboxUidValidity, QStringView sender,
                                                QStringView subject, QStringView preview, Instant receivedAt);

template <typename Summary>
AssistantSnapshotMailSummary mailSummaryContextOf(const Summary& message, Instant fallbackTime) {
  return mailSummaryContext(message.uid, screenContextFolderName(message.folder), message.uidValidity,
                            message.sender, message.subject, message.preview, message.date.value_or(fallbackTime));
}

// The mailbox page's items: the first 24 visible messages; an undated one takes the loaded folder page's
// time, else `now`.
template <typename Summary>
QList<AssistantSnapshotMailSummary> mailboxScreenItems(const QList<Summary>& visible,
                                                       std::optional<Instant> folderPageTime, Instant now) {
  QList<AssistantSnapshotMailSummary> items;
  const Instant fallback = folderPageTime.value_or(now);
  for (const Summary& message : visible) {
    if (items.size() == kScreenContextItemLimit) break;
    items.push_back(mailSummaryContextOf(message, fallback));
  }
  return items;
}

// The mailbox page's later items. While the mailbox is connected and does not already show a loaded drafts
// folder: up to 12 drafts from `loadDrafts` (the first drafts page of size kMailboxDraftsPageSize, mapped
// with mailSummaryContextOf), then the visible items, cut to 24. Otherwise, or when the load fails, the
// visible items alone. Holds only its arguments across the wait.
QCoro::Task<QList<AssistantSnapshotMailSummary>> mailboxLaterItems(
    QList<AssistantSnapshotMailSummary> visibleItems, bool connected, bool showsLoadedDrafts,
    std::function<QCoro::Task<QList<AssistantSnapshotMailSummary>>()> loadDrafts);

// The mail reader's page while a message is loaded: "mail_detail", the subject (240), the uid, the sender
// text (1200).
AssistantPageContext mailDetailScreenContext(qint64 uid, QStringView subject, QStringView sender);

// The reader's open mail, or none when the trimmed body is empty and there are no attachments. The
// attachments given are filtered (a trimmed part id and a name needed), cut, clamped and bounded here.
std::optional<AssistantSnapshotSelectedMail> selectedMailContext(
    qint64 uid, const QString& folder, std::optional<qint64> mailboxUidValidity, QStringView sender,
    QStringView subject, Instant receivedAt, const QString& body,
    const QList<AssistantMailAttachmentContext>& attachments);

template <typename Detail>
std::optional<AssistantSnapshotSelectedMail> selectedMailContextOf(const Detail& message, Instant now) {
  QList<AssistantMailAttachmentContext> attachments;
  for (const auto& attachment : message.attachments) {
    QString partId;
    if constexpr (requires { attachment.partId.value_or(QString()); }) {
      partId = attachment.partId.value_or(QString());
    } else {
      partId = attachment.partId;
    }
    attachments.push_back({partId, attachment.name, qint64(attachment.size), attachment.mimeType});
  }
  return selectedMailContext(message.uid, screenContextFolderName(message.folder), message.uidValidity,
                             message.sender, message.subject, message.date.value_or(now), message.body,
                             attachments);
}

// The assistant page's source page: the snapshot page's own source page when it has one, else the page;
// kept only for the campus life and directory pages.
std::optional<AssistantPageContext> assistantSourcePageOf(const std::optional<AssistantPageContext>& snapshotPage);
// "ai_assistant", "Kiwo", the current conversation; the source page only with public-directory tools 1.
AssistantPageContext assistantPageScreenContext(const QString& conversationId,
                                                const std::optional<AssistantPageContext>& sourcePage,
                                                int publicDirectoryToolsVersion);

AssistantPageContext campusDirectoryScreenContext(const QString& selectedOrganizationId,
                                                  const QString& selectedOrganizationName);
AssistantPageContext campusOrganizationScreenContext(const QString& organizationId, const QString& chineseName);
AssistantPageContext officialTeacherScreenContext(const QString& name, const QString& englishName,
                                                  const QString& teacherKey, const QString& personKind);
// The hub's selection: its second selection identifier when set, else its first.
AssistantPageContext campusLifeHubScreenContext(const QString& firstSelection, const QString& secondSelection,
                                                std::optional<qint64> catalogVersion);
// `unitName` is the first name of the catalog's unit with the page's id, none when the catalog has none.
AssistantPageContext campusLifeUnitScreenContext(const QString& unitId, const std::optional<QString>& unitName,
                                                 std::optional<qint64> catalogVersion);

struct CampusNavigationLandmarkContext {
  QString id;
  QString code;  // empty when the landmark has none
  QString name;
  QString descriptionLine;
};
struct CampusNavigationContextInputs {
  bool destinationMode = false;  // the page was opened for a named destination
  bool ownPlaceSelected = false;
  std::optional<CampusNavigationLandmarkContext> selectedLandmark;
};
AssistantPageContext campusNavigationScreenContext(const CampusNavigationContextInputs& inputs);

AssistantPageContext courseScreenContext(qint64 courseId, const QString& fullName, const QString& categoryName);
// A course platform page in the web view: its address joined to the site's base when relative.
AssistantPageContext coursePlatformWebScreenContext(const QString& title, const QUrl& address, const QUrl& siteBase);
AssistantPageContext assignmentScreenContext(qint64 activityId, const QString& activityName,
                                             const QString& courseName);
AssistantPageContext fixedScheduleScreenContext(qsizetype entryCount);

}  // namespace zota
