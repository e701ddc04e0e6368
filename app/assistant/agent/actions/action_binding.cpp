#include "app/assistant/agent/actions/action_binding.h"

#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/enum_text.h"

#include <QHash>
#include <QSet>

namespace zota {

namespace {

using B = AssistantActionTargetBinding;

QString idText(const AssistantContextId& id) { return id ? QString::number(*id) : QString(); }

std::optional<MailFolder> folderNamed(const QString& text) { return enumFromValueName<MailFolder>(text); }

// The identities the turn's snapshot makes available, computed once per reply.
struct BindingLookups {
  QHash<QString, QString> courses;
  QHash<QString, QString> timeline;
  QHash<QString, QString> modules;
  QHash<QString, const AssistantSnapshotFixedScheduleEntry*> taEntries;
  QSet<QString> mails;
  QHash<QString, QString> attachmentNames;
};

BindingLookups lookupsOf(const AssistantBindingSources& sources, const AssistantContextSnapshot& snapshot) {
  BindingLookups lookups;

  QSet<QString> mentionedCourses;
  const auto mentionCourse = [&](const QString& id) {
    if (!id.trimmed().isEmpty()) mentionedCourses.insert(id);
  };
  for (const AssistantSnapshotCourse& course : snapshot.courses) mentionCourse(idText(course.courseId));
  for (const AssistantSnapshotScheduleItem& item : snapshot.schedule) mentionCourse(item.courseId);
  if (snapshot.lernioCourseCatalog) {
    for (const AssistantCatalogCourse& course : snapshot.lernioCourseCatalog->courses) mentionCourse(idText(course.courseId));
  }
  for (const MoodleCourse& course : sources.courses) {
    const QString id = QString::number(course.id);
    if (mentionedCourses.contains(id) && !lookups.courses.contains(id)) lookups.courses.insert(id, courseTargetIdentity(course));
  }

  QSet<QString> mentionedItems;
  for (const AssistantSnapshotDeadline& deadline : snapshot.deadlines) {
    if (deadline.itemId) mentionedItems.insert(idText(deadline.itemId));
  }
  if (snapshot.lernioActivity && snapshot.lernioActivity->itemId) mentionedItems.insert(idText(snapshot.lernioActivity->itemId));
  if (snapshot.lernioQuizAttempt && snapshot.lernioQuizAttempt->itemId)
    mentionedItems.insert(idText(snapshot.lernioQuizAttempt->itemId));
  for (const LernioActivityItem& item : sources.timeline) {
    const QString id = QString::number(item.id);
    if (mentionedItems.contains(id) && !lookups.timeline.contains(id)) lookups.timeline.insert(id, timelineTargetIdentity(item));
  }

  for (const AssistantLernioToolResult& result : snapshot.lernioToolResults) {
    const QString reference = result.moduleRef.trimmed();
    if (result.kind == u"module" && !reference.isEmpty()) lookups.modules.insert(reference, moduleTargetIdentity(reference));
  }

  for (const AssistantSnapshotFixedScheduleEntry& entry : snapshot.taCourses) {
    if (!lookups.taEntries.contains(entry.id)) lookups.taEntries.insert(entry.id, &entry);
  }

  const auto addMail = [&](qint64 uid, const std::optional<qint64>& validity, const QString& folderText) {
    const std::optional<MailFolder> folder = folderNamed(folderText);
    if (uid <= 0 || !validity || *validity <= 0 || !folder) return std::optional<MailFolder>();
    lookups.mails.insert(mailReferenceHash(*folder, uid, *validity));
    return folder;
  };
  for (const AssistantSnapshotMailSummary& summary : snapshot.mailSummaries)
    addMail(summary.uid, summary.mailboxUidValidity, summary.folder);
  if (snapshot.selectedMail) {
    const AssistantSnapshotSelectedMail& mail = *snapshot.selectedMail;
    if (const std::optional<MailFolder> folder = addMail(mail.uid, mail.mailboxUidValidity, mail.folder)) {
      for (const AssistantMailAttachmentContext& attachment : mail.attachments) {
        if (attachment.partId.trimmed().isEmpty()) continue;
        lookups.attachmentNames.insert(
            attachmentTargetIdentity(*folder, mail.uid, *mail.mailboxUidValidity, attachment.partId), attachment.name);
      }
    }
  }
  for (const AssistantToolResult& result : snapshot.mailToolResults) {
    for (const AssistantMailMessage& message : result.messages) {
      const std::optional<MailFolder> folder = folderNamed(message.folder);
      if (!folder) continue;
      lookups.mails.insert(mailReferenceHash(*folder, message.uid, message.mailboxUidValidity));
      for (const AssistantMailAttachmentContext& attachment : message.attachments) {
        if (attachment.partId.trimmed().isEmpty()) continue;
        const QString key = attachmentTargetIdentity(*folder, message.uid, message.mailboxUidValidity, attachment.partId);
        if (!lookups.attachmentNames.contains(key)) lookups.attachmentNames.insert(key, attachment.name);
      }
    }
  }
  return lookups;
}

bool bindTaCollection(AssistantAction& action, const AssistantBindingSources& sources,
                      const AssistantContextSnapshot& snapshot) {
  if (!snapshot.taCourseCollectionRevision || !sources.fixedScheduleRevision) return false;
  const qint64 revision = *snapshot.taCourseCollectionRevision;
  if (snapshot.taCourses.size() > kTaCollectionBindLimit ||
      sources.fixedScheduleEntries.size() > kTaCollectionBindLimit)
    return false;
  if (!action.taExpectedCollectionRevision || *action.taExpectedCollectionRevision != revision ||
      revision != *sources.fixedScheduleRevision)
    return false;
  action.targetId.clear();
  action.targetIdentity = taCollectionReference(revision);
  action.taExpectedCollectionRevision = revision;
  return true;
}

bool bindTaEntry(AssistantAction& action, const AssistantBindingSources& sources, const BindingLookups& lookups) {
  const AssistantSnapshotFixedScheduleEntry* seen = lookups.taEntries.value(action.targetId, nullptr);
  if (!seen || !sources.fixedScheduleRevision) return false;
  const FixedScheduleEntry* stored = nullptr;
  int matches = 0;
  for (const FixedScheduleEntry& entry : sources.fixedScheduleEntries) {
    if (entry.id != action.targetId) continue;
    stored = &entry;
    ++matches;
  }
  if (matches != 1) return false;
  if (!action.taExpectedEntryRevision || !action.taExpectedCollectionRevision ||
      *action.taExpectedEntryRevision != seen->entryRevision ||
      *action.taExpectedCollectionRevision != seen->collectionRevision)
    return false;
  if (seen->entryRevision != stored->revision || seen->collectionRevision != *sources.fixedScheduleRevision) return false;
  action.targetIdentity = taEntryReference(*sources.fixedScheduleRevision, *stored);
  action.taExpectedEntryRevision = seen->entryRevision;
  action.taExpectedCollectionRevision = *sources.fixedScheduleRevision;
  return true;
}

bool bindByIdentity(AssistantAction& action, const QHash<QString, QString>& identities) {
  const auto found = identities.constFind(action.targetId.trimmed());
  if (found == identities.constEnd()) return false;
  action.targetIdentity = *found;
  return true;
}

bool bind(AssistantAction& action, B binding, const AssistantBindingSources& sources,
          const AssistantContextSnapshot& snapshot, const BindingLookups& lookups) {
  switch (binding) {
    case B::none:
    case B::zotaHttpsUrl:
    case B::campusQuery:
      return true;
    case B::timelineItem:
      return bindByIdentity(action, lookups.timeline);
    case B::timelineItemOrMoodleModule:
      return bindByIdentity(action, lookups.timeline) || bindByIdentity(action, lookups.modules);
    case B::moodleModule:
      return bindByIdentity(action, lookups.modules);
    case B::course:
      return bindByIdentity(action, lookups.courses);
    case B::mailStableIdentity: {
      const std::optional<MailFolder> folder = folderNamed(action.mailFolder);
      if (!action.mailUid || !action.mailboxUidValidity || !folder) return false;
      const QString hash = mailReferenceHash(*folder, *action.mailUid, *action.mailboxUidValidity);
      if (!lookups.mails.contains(hash)) return false;
      action.targetIdentity = hash;
      return true;
    }
    case B::mailAttachmentIdentity: {
      const std::optional<MailFolder> folder = folderNamed(action.mailFolder);
      if (!action.mailUid || !action.mailboxUidValidity || action.mailPartId.trimmed().isEmpty() || !folder) return false;
      const QString identity =
          attachmentTargetIdentity(*folder, *action.mailUid, *action.mailboxUidValidity, action.mailPartId);
      const auto name = lookups.attachmentNames.constFind(identity);
      if (name == lookups.attachmentNames.constEnd() || name->trimmed() != action.attachmentName.trimmed()) return false;
      action.targetIdentity = identity;
      return true;
    }
    case B::appTab:
      return isAppTabTarget(action.targetId);
    case B::officialSystem:
      return action.targetId == u"portal" || action.targetId == u"mis";
    case B::taCourseCollection:
      return bindTaCollection(action, sources, snapshot);
    case B::taCourseEntry:
      return bindTaEntry(action, sources, lookups);
  }
  return false;
}

}  // namespace

QList<AssistantAction> bindActionsToContext(const AssistantBindingSources& sources, const QList<AssistantAction>& actions,
                                            const AssistantContextSnapshot& snapshot,
                                            const QList<AssistantOutgoingAttachment>& submissionFiles) {
  if (!sources.account) return {};
  const Instant expiresAt = sources.now + kBoundActionLifetime;
  const BindingLookups lookups = lookupsOf(sources, snapshot);
  QList<AssistantAction> kept;
  for (const AssistantAction& proposed : actions) {
    const AssistantActionSpec& spec = actionSpecFor(proposed.type);
    AssistantAction action = proposed;
    action.sessionOwner = *sources.account;
    action.expiresAt = expiresAt;
    action.uploadFiles =
        proposed.type == AssistantActionType::uploadAssignmentFile ? submissionFiles : QList<AssistantOutgoingAttachment>{};
    if (bind(action, spec.targetBinding, sources, snapshot, lookups)) kept.push_back(std::move(action));
  }
  return kept;
}

}  // namespace zota
