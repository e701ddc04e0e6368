/*
 * Reduces each local object to a text that can be compared with one made at another time. Apart
 * from the module reference, which stays readable, each builder starts its list with its own
 * literal tag, so a course and a timeline item never hash the same list. Adding or dropping a
 * field changes that list, and an identity made earlier then no longer matches a recomputed one.
 */
#include "app/assistant/agent/actions/target_identities.h"

#include "app/base/enum_text.h"
#include "app/base/iso_time.h"
#include "app/base/stable_reference_hash.h"

namespace zota {

namespace {

QString number(qint64 value) { return QString::number(value); }

// A missing instant keeps its place in the hashed list as empty text.
QString instantText(const std::optional<Instant>& at) { return at ? formatIsoInstant(*at) : QString(); }

}  // namespace

QString moduleTargetIdentity(const QString& moduleReference) {
  return QStringLiteral("moodle-module:") + moduleReference.trimmed();
}

QString timelineTargetIdentity(const LernioActivityItem& item) {
  return stableReferenceHash({QStringLiteral("timeline"), number(item.id), number(item.courseId), number(item.instance),
                              item.moduleName, item.name, item.courseName, instantText(item.dueAt)});
}

QString courseTargetIdentity(const MoodleCourse& course) {
  return stableReferenceHash(
      {QStringLiteral("course"), number(course.id), course.fullName, course.shortName, course.category});
}

QString attachmentTargetIdentity(MailFolder folder, qint64 uid, qint64 uidValidity, const QString& partId) {
  // Ids that differ only in outer blanks or after character 160 give the same digest.
  return stableReferenceHash({QStringLiteral("mail_attachment"), enumValueName(folder), number(uid), number(uidValidity),
                              partId.trimmed().left(160)});
}

QString taCollectionReference(qint64 collectionRevision) {
  return stableReferenceHash({QStringLiteral("ta_course_collection"), number(collectionRevision)});
}

QString taEntryReference(qint64 collectionRevision, const FixedScheduleEntry& entry) {
  const std::optional<Instant> weekStart =
      entry.weekStart ? std::optional<Instant>(campusInstantOf(*entry.weekStart, {})) : std::nullopt;
  // The collection revision goes into the list of each entry, so a new one changes the reference
  // even of entries whose own revision stayed the same.
  return stableReferenceHash({QStringLiteral("ta_course_entry"), entry.id, enumValueName(entry.kind), entry.courseKey,
                              entry.courseCode, entry.semesterId, entry.title, entry.location, number(entry.weekday),
                              number(entry.startMinutes), number(entry.endMinutes), enumValueName(entry.repeatType),
                              instantText(weekStart), number(entry.revision), number(collectionRevision)});
}

bool isAppTabTarget(const QString& targetId) {
  static const QStringList tabs{QStringLiteral("home"), QStringLiteral("mail"), QStringLiteral("lernio"),
                                QStringLiteral("schedule"), QStringLiteral("user")};
  // The match is exact and case-sensitive: "home" is a tab, "Home" is not.
  return tabs.contains(targetId);
}

}  // namespace zota
