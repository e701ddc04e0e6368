// TaCourseSyncStore: one account's fixed schedule entries (plain entries and TA courses) as a collection
// with a revision, in the device preferences under "zota.ta_courses.v1." + the account digest, as the
// JSON text {"version": 3 when an entry has active weeks else 2, "revision": n, "entries": [...]}.
//
// Every operation runs under the store's lock (one after another in call order, whether the previous one
// succeeded or failed), so a read-check-write never interleaves with another on the same store.
//
// Reading migrates two older forms first: a non-empty unscoped "schedule.ta_courses" is copied once to
// "zota.ta_courses.legacy_unscoped.v1" (never over a non-empty backup, never read again) and removed; an
// account's older key "schedule.ta_courses.v2." + base64url(account) is removed when the current key
// holds a value, else copied to the current key and then removed. A refused write or removal raises
// TaCourseStoreException and leaves what was stored; the migration runs again at the next read.
// A stored text that does not read is the empty collection; single bad entries are skipped.
// UI thread only.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/base/serial_chain.h"
#include "app/settings/fixed_schedule_entry.h"
#include "app/settings/personal_settings_map.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zota {

inline constexpr char kUnscopedTaCoursesKey[] = "schedule.ta_courses";
inline constexpr char kUnscopedTaCoursesBackupKey[] = "zota.ta_courses.legacy_unscoped.v1";

// A refused write or removal of the stored collection; the text is the user-facing message.
class TaCourseStoreException : public Error {
 public:
  using Error::Error;
};

enum class TaCourseConflictType {
  collectionRevisionMismatch,
  entryRevisionMismatch,
  missingEntry,
  duplicateEntry,
  importHasConflicts,
};

// A change or sync whose entry is missing or whose revision moved meanwhile. The text is the feedback
// the screens show for the type.
class TaCourseConflictException : public Error {
 public:
  TaCourseConflictException(TaCourseConflictType type, std::optional<QString> entryId = std::nullopt,
                            std::optional<qint64> expectedRevision = std::nullopt,
                            std::optional<qint64> actualRevision = std::nullopt);

  TaCourseConflictType type() const { return type_; }
  const std::optional<QString>& entryId() const { return entryId_; }
  std::optional<qint64> expectedRevision() const { return expectedRevision_; }
  std::optional<qint64> actualRevision() const { return actualRevision_; }
  // "TaCourseConflictException(TaCourseConflictType.missingEntry, entryId: a, expectedRevision: 2,
  // actualRevision: null)".
  QString describe() const;

 private:
  TaCourseConflictType type_;
  std::optional<QString> entryId_;
  std::optional<qint64> expectedRevision_;
  std::optional<qint64> actualRevision_;
};

QString taCourseConflictText(TaCourseConflictType type);

// A read of one account's collection: entries in entry order. unreadable: a stored text was there but did
// not read at all (it counts as the empty collection). resyncPending: a change replaced an unreadable
// record before any sync pass ("resync": true in the record), so this device's last sync base says
// nothing about what it holds; the next pass merges without it and clears the mark.
struct TaCourseCollection {
  qint64 revision = 0;
  QList<FixedScheduleEntry> entries;
  bool unreadable = false;
  bool resyncPending = false;
};

// What a change answers: the collection with the account's storage suffix.
struct FixedScheduleSnapshot {
  QString storageSuffix;
  qint64 revision = 0;
  QList<FixedScheduleEntry> entries;
};

// An import checked against one snapshot of the store: what to add, what to update or delete at which
// entry revision, and the ids that cannot be imported.
struct PlannedEntryUpdate {
  FixedScheduleEntry entry;
  qint64 expectedRevision = 0;
};
struct PlannedEntryConflict {
  QString entryId;
};
struct PlannedEntryDeletion {
  FixedScheduleEntry entry;
  qint64 expectedRevision = 0;
};
struct FixedScheduleImportPlan {
  QString storageSuffix;
  qint64 baseRevision = 0;
  QList<FixedScheduleEntry> added;
  QList<PlannedEntryUpdate> updated;
  QList<PlannedEntryConflict> conflicts;
  QList<PlannedEntryDeletion> deleted;
};
bool planHasChanges(const FixedScheduleImportPlan& plan);

// Where a stored text that did not read is kept (once) before the first write over it.
QString unreadableTaCourseKey(QStringView accountSuffix);

// Bare list = revision 0; first id wins; entries that do not read are skipped; the revision is the larger
// of the stored one and the highest entry revision. Anything else reads as the empty collection.
TaCourseCollection parseTaCourseCollection(QStringView text);
// The stored form of a collection (entries written in the order given).
QString taCourseCollectionText(qint64 revision, const QList<FixedScheduleEntry>& entries, bool resyncPending = false);

class TaCourseSyncStore {
 public:
  explicit TaCourseSyncStore(PreferencesStore& preferences) : preferences_(&preferences) {}

  PreferencesStore& preferences() const { return *preferences_; }

  // Runs job() after every operation queued before it has finished.
  template <typename Job>
  auto runLocked(Job job) {
    return lock_.run(std::move(job));
  }
  // Operations queued or running under the lock.
  int pendingOperations() const { return lock_.pendingCount(); }

  // The account's stored collection, read under the lock.
  QCoro::Task<FixedScheduleSnapshot> loadTaCourses(QString account);
  // The personal-sync merge under the lock: the stored entries against the "entry:" records of a pass's
  // "before" and "target" documents. Nothing is written when the merge equals what is stored; otherwise the
  // entries take revision r + 1, except those whose content did not change. The lease is asked after the
  // read and again before the write (StateError "Sync lease expired"); a record the entry reader refuses
  // fails the call with its error and writes nothing.
  QCoro::Task<FixedScheduleSnapshot> syncTaCourses(QString account, Json before, Json target,
                                                   std::function<bool()> lease);

  // The changes, each under the lock: the collection (revision r) is read, checked and written at most
  // once at r + 1; added and changed entries take r + 1, the others keep theirs; the answer is what is
  // stored afterwards. Conflicts (TaCourseConflictException) and refusals (TaCourseStoreException, also
  // for more than kMaxFixedScheduleEntries entries, which personal sync would refuse) write nothing.
  QCoro::Task<FixedScheduleSnapshot> deleteTaCourseEntry(QString account, QString entryId, qint64 expectedRevision);
  // A content-equal entry writes nothing and answers revision r.
  QCoro::Task<FixedScheduleSnapshot> saveTaCourseEntry(QString account, FixedScheduleEntry entry, qint64 expectedRevision);
  QCoro::Task<FixedScheduleSnapshot> addTaCourseEntry(QString account, FixedScheduleEntry entry,
                                                      qint64 expectedCollectionRevision);
  // A plan with conflicts is refused before anything is read; a plan without changes writes nothing.
  QCoro::Task<FixedScheduleSnapshot> applyTaCourseImport(QString account, FixedScheduleImportPlan plan);

  // The steps operations run while they hold the lock. The account is normalised first.
  static QCoro::Task<TaCourseCollection> readTaCourseCollectionRecord(PreferencesStore* preferences, QString account);
  // Stores the collection under the account's current key; TaCourseStoreException when refused.
  static QCoro::Task<void> writeTaCourseCollection(PreferencesStore* preferences, QString account, qint64 revision,
                                                   QList<FixedScheduleEntry> entries, bool resyncPending = false);

 private:
  PreferencesStore* preferences_;
  SerialChain lock_;
};

// The account's collection read under the store's lock, after whatever holds it now.
QCoro::Task<TaCourseCollection> readTaCourseCollection(TaCourseSyncStore& store, QString account);

}  // namespace zota
