// The identities that tie an action to the local object it was bound to when the reply arrived: a module
// reference as it stands, and digests (stableReferenceHash) of the fields of a timeline item, a course, a
// mail attachment, a fixed schedule entry and the whole fixed schedule. The preparation recomputes them
// from the object as it is now, so an action never lands on an object that changed. Pure; any thread.
#pragma once

#include "app/lernio/client/moodle_course_records.h"
#include "app/mail/access/mail_folder.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QString>

namespace zota {

// "moodle-module:" and the trimmed reference, not hashed.
QString moduleTargetIdentity(const QString& moduleReference);
QString timelineTargetIdentity(const LernioActivityItem& item);
QString courseTargetIdentity(const MoodleCourse& course);
// The part id is trimmed and cut to 160 characters first.
QString attachmentTargetIdentity(MailFolder folder, qint64 uid, qint64 uidValidity, const QString& partId);
QString taCollectionReference(qint64 collectionRevision);
QString taEntryReference(qint64 collectionRevision, const FixedScheduleEntry& entry);

// The five shell tabs by their action names: "home", "mail", "lernio", "schedule", "user".
bool isAppTabTarget(const QString& targetId);

}  // namespace zota
