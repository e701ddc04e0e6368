/*
 * Turns plain values from the screens into what the assistant reads: page contexts, mail items and
 * the open mail. The screen builders end in pageContext, which fixes the field order, and both
 * mail forms go through mailSummaryContext, so they share one sender split and one set of limits.
 * assistantSourcePageOf picks the page that assistantPageScreenContext may attach as its source.
 * Only mailboxLaterItems waits for anything; the rest compute their result from the arguments.
 */
#include "app/ui/app_state/screen_context_descriptors.h"

#include "app/base/bounded_text.h"
#include "app/base/mailbox_text.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QStringList>

#include <algorithm>

namespace zota {
namespace {

// These two limits apply to the mail reader's page only; the other page builders pass their texts
// on uncut.
constexpr qsizetype kDetailTitleLimit = 240;
constexpr qsizetype kDetailSummaryLimit = 1200;

// The source page is left empty here; assistantPageScreenContext is the one builder that fills it
// afterwards.
AssistantPageContext pageContext(const char16_t* type, QString title, QString selected = {}, QString summary = {}) {
  return AssistantPageContext{QString::fromUtf16(type), std::move(title), std::move(selected), std::move(summary), {}};
}

// A missing version is written as 0, giving "catalog_version=0".
QString catalogVersionSummary(std::optional<qint64> version) {
  return QStringLiteral("catalog_version=") + QString::number(version.value_or(0));
}

}  // namespace

AssistantSnapshotMailSummary mailSummaryContext(qint64 uid, const QString& folder,
                                                std::optional<qint64> mailboxUidValidity, QStringView sender,
                                                QStringView subject, QStringView preview, Instant receivedAt) {
  // The sender is split before it is cut, so name and address each get their own limit and a long
  // name cannot push the address out.
  const MailboxText party = parseMailbox(sender.toString());
  return AssistantSnapshotMailSummary{
      .uid = uid,
      .folder = folder,
      .mailboxUidValidity = mailboxUidValidity,
      .senderName = collapseAndTruncate(party.displayName, kMailSenderNameLimit),
      .senderEmail = collapseAndTruncate(party.address, kMailSenderEmailLimit),
      .subject = collapseAndTruncate(subject, kMailSubjectLimit),
      .receivedAt = receivedAt,
      .preview = collapseAndTruncate(preview, kMailPreviewLimit),
  };
}

// The arguments are taken by value so that the coroutine frame owns them while the drafts load,
// whatever happens to the screen that called.
QCoro::Task<QList<AssistantSnapshotMailSummary>> mailboxLaterItems(
    QList<AssistantSnapshotMailSummary> visibleItems, bool connected, bool showsLoadedDrafts,
    std::function<QCoro::Task<QList<AssistantSnapshotMailSummary>>()> loadDrafts) {
  // Cut before anything else, because the early returns below hand this list back as it is.
  if (visibleItems.size() > kScreenContextItemLimit) visibleItems.resize(kScreenContextItemLimit);
  if (!connected || showsLoadedDrafts) co_return visibleItems;
  QCoro::Task<std::optional<QList<AssistantSnapshotMailSummary>>> pending = tryLoadMailItems(std::move(loadDrafts));
  const std::optional<QList<AssistantSnapshotMailSummary>> drafts = co_await std::move(pending);
  // No value means the load failed. An empty drafts page is a value and goes through the merge,
  // which then yields the visible items as well.
  if (!drafts) co_return visibleItems;
  // Drafts come first and so survive the cut: 12 drafts and 24 visible items make 36, cut to the
  // 12 drafts and the first 12 visible ones. With fewer drafts, mid() returns what there is.
  QList<AssistantSnapshotMailSummary> items = drafts->mid(0, kMailboxDraftsPageSize);
  items += visibleItems;
  if (items.size() > kScreenContextItemLimit) items.resize(kScreenContextItemLimit);
  co_return items;
}

AssistantPageContext mailDetailScreenContext(qint64 uid, QStringView subject, QStringView sender) {
  return pageContext(u"mail_detail", collapseAndTruncate(subject, kDetailTitleLimit), QString::number(uid),
                     collapseAndTruncate(sender, kDetailSummaryLimit));
}

std::optional<AssistantSnapshotSelectedMail> selectedMailContext(
    qint64 uid, const QString& folder, std::optional<qint64> mailboxUidValidity, QStringView sender,
    QStringView subject, Instant receivedAt, const QString& body,
    const QList<AssistantMailAttachmentContext>& attachments) {
  const QString trimmedBody = body.trimmed();
  // Attachments are tested before they are filtered, so a mail with a blank body whose attachments
  // are all dropped below still gives a context, with an empty list.
  if (trimmedBody.isEmpty() && attachments.isEmpty()) return std::nullopt;
  // The preview is passed empty because the body excerpt takes its place. head is not const, so
  // its texts can be moved out.
  AssistantSnapshotMailSummary head = mailSummaryContext(uid, folder, mailboxUidValidity, sender, subject, {}, receivedAt);
  AssistantSnapshotSelectedMail mail{
      .uid = head.uid,
      .folder = std::move(head.folder),
      .mailboxUidValidity = head.mailboxUidValidity,
      .senderName = std::move(head.senderName),
      .senderEmail = std::move(head.senderEmail),
      .subject = std::move(head.subject),
      .receivedAt = head.receivedAt,
      // Line breaks stay: the body is read as text, so only its ends are trimmed.
      .bodyExcerpt = truncateText(trimmedBody, kMailBodyExcerptLimit),
      .attachments = {},
  };
  for (const AssistantMailAttachmentContext& attachment : attachments) {
    // The bound counts attachments that were kept, so skipped ones take no place: of 20 with 3
    // nameless, the first 16 of the other 17 remain.
    if (mail.attachments.size() == kMailAttachmentLimit) break;
    const QString partId = attachment.partId.trimmed();
    const QString name = collapseAndTruncate(attachment.name, kMailAttachmentNameLimit);
    if (partId.isEmpty() || name.isEmpty()) continue;
    // A negative size becomes 0 and one above the limit becomes the limit. The part id is trimmed
    // but not shortened, unlike the name and the MIME type.
    mail.attachments.push_back({partId, name, std::clamp<qint64>(attachment.size, 0, kMailAttachmentSizeLimit),
                                collapseAndTruncate(attachment.mimeType, kMailMimeTypeLimit)});
  }
  return mail;
}

std::optional<AssistantPageContext> assistantSourcePageOf(const std::optional<AssistantPageContext>& snapshotPage) {
  if (!snapshotPage) return std::nullopt;
  // When there is a source page, it alone is tested: an "ai_assistant" page with a "directory"
  // source gives the directory page, while one without a source gives nothing, because its own
  // type is not in the list.
  const AssistantPageContext source = snapshotPage->sourcePage ? *snapshotPage->sourcePage : *snapshotPage;
  static const QStringList kept{QStringLiteral("qx_life"), QStringLiteral("qx_life_detail"),
                                QStringLiteral("directory"), QStringLiteral("directory_person")};
  if (!kept.contains(source.pageType)) return std::nullopt;
  // One level only: the kept page is written without a source of its own.
  AssistantPageContext page = source;
  page.sourcePage.reset();
  return page;
}

AssistantPageContext assistantPageScreenContext(const QString& conversationId,
                                                const std::optional<AssistantPageContext>& sourcePage,
                                                int publicDirectoryToolsVersion) {
  AssistantPageContext page = pageContext(u"ai_assistant", QStringLiteral("Kiwo"), conversationId,
                                          QString::fromUtf16(u"资源库、记忆、对话历史、消息和输入区"));
  // Any version other than 1 drops the source page. The page gets its own copy of it, so the
  // argument need not outlive this call.
  if (sourcePage && publicDirectoryToolsVersion == 1) page.sourcePage = std::make_shared<const AssistantPageContext>(*sourcePage);
  return page;
}

AssistantPageContext campusDirectoryScreenContext(const QString& selectedOrganizationId,
                                                  const QString& selectedOrganizationName) {
  return pageContext(u"directory", QString::fromUtf16(u"政教信息"), selectedOrganizationId, selectedOrganizationName);
}

// Shares the type "directory" with the page above, so both pass the filter in
// assistantSourcePageOf. The organization's name is the title here, not the summary.
AssistantPageContext campusOrganizationScreenContext(const QString& organizationId, const QString& chineseName) {
  return pageContext(u"directory", chineseName, organizationId);
}

AssistantPageContext officialTeacherScreenContext(const QString& name, const QString& englishName,
                                                  const QString& teacherKey, const QString& personKind) {
  QStringList parts;
  // Blank parts are left out so that the joined summary has no doubled or trailing spaces: "A", an
  // empty English name and "B" give "A B".
  for (const QString& part : {name, englishName, personKind}) {
    if (!part.trimmed().isEmpty()) parts.push_back(part.trimmed());
  }
  return pageContext(u"directory_person", name.isEmpty() ? englishName : name, teacherKey, parts.join(u' '));
}

AssistantPageContext campusLifeHubScreenContext(const QString& firstSelection, const QString& secondSelection,
                                                std::optional<qint64> catalogVersion) {
  return pageContext(u"qx_life", QString::fromUtf16(u"QX生活"),
                     secondSelection.isEmpty() ? firstSelection : secondSelection,
                     catalogVersionSummary(catalogVersion));
}

// Without a unit name the title falls back to the hub's and the selection stays empty, so an id
// that the catalog does not know is not reported as selected.
AssistantPageContext campusLifeUnitScreenContext(const QString& unitId, const std::optional<QString>& unitName,
                                                 std::optional<qint64> catalogVersion) {
  return pageContext(u"qx_life_detail", unitName.value_or(QString::fromUtf16(u"QX生活")),
                     unitName ? unitId : QString(), catalogVersionSummary(catalogVersion));
}

// The order of the tests is the priority: destination mode comes before an own place, and both
// come before a landmark. The first two report no selection even when a landmark is set.
AssistantPageContext campusNavigationScreenContext(const CampusNavigationContextInputs& inputs) {
  if (inputs.destinationMode) return pageContext(u"campus_navigation", QString::fromUtf16(u"校园导航"));
  if (inputs.ownPlaceSelected) return pageContext(u"campus_navigation", QString::fromUtf16(u"我的地点"));
  // Nothing selected yet: the page is still the campus navigation.
  if (!inputs.selectedLandmark) return pageContext(u"campus_navigation", QString::fromUtf16(u"校园导航"));
  const CampusNavigationLandmarkContext& landmark = *inputs.selectedLandmark;
  // A code "A1" and the name "Hall" give "A1 · Hall"; without a code the name stands alone, with
  // no leading separator.
  const QString title = landmark.code.isEmpty() ? landmark.name : landmark.code + QStringLiteral(" · ") + landmark.name;
  return pageContext(u"campus_navigation", title, landmark.id, landmark.descriptionLine);
}

AssistantPageContext courseScreenContext(qint64 courseId, const QString& fullName, const QString& categoryName) {
  return pageContext(u"course", fullName, QString::number(courseId), categoryName);
}

AssistantPageContext coursePlatformWebScreenContext(const QString& title, const QUrl& address, const QUrl& siteBase) {
  // A relative address would reach the assistant without its host, so it is resolved against the
  // site's base; an absolute one is kept. The title also serves as the summary.
  const QUrl absolute = address.isRelative() ? siteBase.resolved(address) : address;
  return pageContext(u"course", title, absolute.toString(), title);
}

AssistantPageContext assignmentScreenContext(qint64 activityId, const QString& activityName,
                                             const QString& courseName) {
  return pageContext(u"assignment", activityName, QString::number(activityId), courseName);
}

// Three entries give the summary "共 3 条日程"; the selection stays empty because the page stands for
// the whole list.
AssistantPageContext fixedScheduleScreenContext(qsizetype entryCount) {
  return pageContext(u"schedule", QString::fromUtf16(u"固定日程"), {},
                     QString::fromUtf16(u"共 ") + QString::number(entryCount) + QString::fromUtf16(u" 条日程"));
}

}  // namespace zota
