/*
 * Reads, merges and changes one account's schedule entries, stored as a JSON text in the device
 * preferences. The public operations queue a job on the store's lock, and each job starts with the
 * same read, which may first migrate older keys. The job then checks revisions against what it
 * read, builds a new entry list and hands it to one write path that keeps an unreadable text aside
 * before replacing it. Collection and entry revisions share one counter: a change that is written
 * moves the collection from r to r + 1 and stamps the entries it touched with r + 1. An unreadable
 * record leaves a mark that makes the next sync merge without its base.
 */
#include "app/schedule/ta_course_sync_store.h"

#include "app/base/account_id.h"
#include "app/base/json_helpers.h"
#include "app/settings/account_habit_values.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace zota {
namespace {

const QString kSaveRefused = QStringLiteral("无法保存 TA 课配置。");
const QString kCleanupRefused = QStringLiteral("无法清理旧版 TA 课配置。");
const QString kBackupRefused = QStringLiteral("无法保存旧版 TA 课配置迁移备份。");

// Feeds describe(), where a missing revision has to print as the word null.
QString optionalNumberText(std::optional<qint64> value) { return value ? QString::number(*value) : QStringLiteral("null"); }

// A stored value the app never writes (another type) counts as nothing stored.
std::optional<QString> storedText(PreferencesStore& preferences, const QString& key) {
  return missingIfOtherType([&] { return preferences.readText(key); });
}

// Key and refusal are taken by value because the coroutine still needs them after it suspends,
// when a caller's temporaries may be gone. Only PreferencesError becomes the user-facing refusal;
// other errors pass through unchanged.
QCoro::Task<void> removeOrRefuse(PreferencesStore* preferences, QString key, QString refusal) {
  try {
    QCoro::Task<void> removing = preferences->remove(key);
    co_await std::move(removing);
  } catch (const PreferencesError&) {
    throw TaCourseStoreException(refusal);
  }
}

// Copies first and removes second, so a refusal at either step leaves the unscoped text in at
// least one place. If the removal fails, the next run finds the backup filled, skips the copy and
// only tries the removal again.
QCoro::Task<void> migrateUnscopedTaCourses(PreferencesStore* preferences) {
  const QString unscoped = QString::fromLatin1(kUnscopedTaCoursesKey);
  const std::optional<QString> text = storedText(*preferences, unscoped);
  // An empty unscoped text is treated as absent: it is neither backed up nor removed.
  if (!text || text->isEmpty()) co_return;
  const QString backupKey = QString::fromLatin1(kUnscopedTaCoursesBackupKey);
  const std::optional<QString> backup = storedText(*preferences, backupKey);
  // A filled backup wins over whatever the unscoped key holds now. With backup A and unscoped text
  // B, A stays and B is removed without being copied.
  if (!backup || backup->isEmpty()) {
    try {
      QCoro::Task<void> saving = preferences->setText(backupKey, *text);
      co_await std::move(saving);
    } catch (const PreferencesError&) {
      throw TaCourseStoreException(kBackupRefused);
    }
  }
  QCoro::Task<void> removing = removeOrRefuse(preferences, unscoped, kCleanupRefused);
  co_await std::move(removing);
}

// Turns a JSON number into a revision: 3.9 gives 3, while -2, 0, NaN and infinity give 0.
qint64 truncatedRevision(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  // The qint64 maximum is not representable as a double and rounds up to 2^63, so the test must be
  // >= and not >. A value of exactly 2^63 would otherwise reach the cast, which is undefined for
  // it.
  if (value >= double(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
  return static_cast<qint64>(std::trunc(value));
}

// Keeps a stored text that does not read under the account's aside key, unless one is kept already.
QCoro::Task<void> keepUnreadableText(PreferencesStore* preferences, QString id, QString text) {
  if (text.isEmpty()) co_return;
  const QString keptKey = unreadableTaCourseKey(accountDigest(id));
  const std::optional<QString> kept = storedText(*preferences, keptKey);
  // The first text kept stays. This also covers an unreadable older record: the read keeps it
  // aside and writes a fresh record, and a later write in the same job, still holding the
  // unreadable flag, must not put that fresh record in its place.
  if (kept && !kept->isEmpty()) co_return;
  try {
    QCoro::Task<void> keeping = preferences->setText(keptKey, text);
    co_await std::move(keeping);
  } catch (const PreferencesError&) {
    throw TaCourseStoreException(kSaveRefused);
  }
}

// Expects the caller to hold the lock already. Despite being a read it can write, since migration
// and cleanup happen inside it.
QCoro::Task<TaCourseCollection> readUnderLock(PreferencesStore* preferences, QString account) {
  QCoro::Task<TaCourseCollection> reading = TaCourseSyncStore::readTaCourseCollectionRecord(preferences, account);
  TaCourseCollection collection = co_await std::move(reading);
  co_return collection;
}

}  // namespace

TaCourseConflictException::TaCourseConflictException(TaCourseConflictType type, std::optional<QString> entryId,
                                                     std::optional<qint64> expectedRevision,
                                                     std::optional<qint64> actualRevision)
    : Error(taCourseConflictText(type)),
      type_(type),
      entryId_(std::move(entryId)),
      expectedRevision_(expectedRevision),
      actualRevision_(actualRevision) {}

// Lists each enumerator without a default branch, so a compiler can warn when a new type has no
// text. The empty string after the switch is reached only by a value outside the enumeration.
QString taCourseConflictText(TaCourseConflictType type) {
  switch (type) {
    case TaCourseConflictType::collectionRevisionMismatch:
      return QStringLiteral("固定日程配置已变化，请重新打开后再操作。");
    case TaCourseConflictType::entryRevisionMismatch:
      return QStringLiteral("这条日程已被更新，请重新打开后再保存。");
    case TaCourseConflictType::missingEntry:
      return QStringLiteral("这条日程已不存在，请刷新后再操作。");
    case TaCourseConflictType::duplicateEntry:
      return QStringLiteral("导入内容包含重复日程，请检查文件后重试。");
    case TaCourseConflictType::importHasConflicts:
      return QStringLiteral("导入内容与当前固定日程配置冲突，请先处理冲突。");
  }
  return {};
}

QString TaCourseConflictException::describe() const {
  // Indexed by the enumerator's numeric value, so the names must stay in the declaration order of
  // TaCourseConflictType and grow with it.
  static const char* const names[] = {"collectionRevisionMismatch", "entryRevisionMismatch", "missingEntry",
                                      "duplicateEntry", "importHasConflicts"};
  return QStringLiteral("TaCourseConflictException(TaCourseConflictType.") +
         QString::fromLatin1(names[static_cast<int>(type_)]) + QStringLiteral(", entryId: ") +
         entryId_.value_or(QStringLiteral("null")) + QStringLiteral(", expectedRevision: ") +
         optionalNumberText(expectedRevision_) + QStringLiteral(", actualRevision: ") +
         optionalNumberText(actualRevision_) + QLatin1Char(')');
}

// Two kinds of damage are kept apart: a wrong outer shape makes the whole text unreadable, while a
// bad element costs just that element. The difference matters because the unreadable flag makes
// later writes keep the text aside and makes sync drop its base.
TaCourseCollection parseTaCourseCollection(QStringView text) {
  TaCourseCollection unreadable;
  unreadable.unreadable = true;
  Json document;
  try {
    document = parseJson(text.toUtf8());
  } catch (const FormatError&) {
    return unreadable;
  }
  // Points into document, either at the root for a bare list or at its "entries" member, so
  // document must outlive the loop below.
  const Json* list = &document;
  qint64 storedRevision = 0;
  if (document.is_object()) {
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_array()) return unreadable;
    list = &*entries;
    const auto revision = document.find("revision");
    // A missing or null revision counts as 0 and the entries are still read, but a revision of
    // another type, such as the text "5", makes the whole record unreadable.
    if (revision != document.end() && !revision->is_null()) {
      if (!revision->is_number()) return unreadable;
      storedRevision = truncatedRevision(revision->get<double>());
    }
  } else if (!document.is_array()) {
    return unreadable;
  }
  TaCourseCollection collection;
  // Only the JSON value true sets the mark; a missing member, false or the text "true" leaves it
  // off.
  collection.resyncPending = document.is_object() && document.value("resync", Json()) == Json(true);
  QSet<QString> ids;
  qint64 highest = 0;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    FixedScheduleEntry entry;
    try {
      entry = parseFixedEntry(element);
    } catch (const FormatError&) {
      continue;
    }
    // Checked after parsing, so an element that fails to parse does not claim its id and a later
    // good one with the same id is still taken. A skipped duplicate also adds nothing to the
    // highest revision.
    if (ids.contains(entry.id)) continue;
    ids.insert(entry.id);
    highest = std::max(highest, entry.revision);
    collection.entries.append(std::move(entry));
  }
  // Keeps the collection from standing behind its own entries: stored revision 4 with entries at 2
  // and 7 reads as 7, so the next change stamps 8, a number no entry holds yet. A bare list takes
  // its revision from its entries alone.
  collection.revision = std::max(storedRevision, highest);
  collection.entries = sortFixedEntries(std::move(collection.entries));
  return collection;
}

QString taCourseCollectionText(qint64 revision, const QList<FixedScheduleEntry>& entries, bool resyncPending) {
  // One entry with active weeks is enough to raise the version of the whole record to 3.
  bool activeWeeks = false;
  Json list = Json::array();
  for (const FixedScheduleEntry& entry : entries) {
    activeWeeks = activeWeeks || entry.activeWeekStarts.has_value();
    list.push_back(fixedEntryToJson(entry));
  }
  Json document{{"version", activeWeeks ? 3 : 2}, {"revision", revision}, {"entries", std::move(list)}};
  // Older builds read "revision" and "entries" only and pass over this member.
  if (resyncPending) document["resync"] = true;
  return QString::fromUtf8(toJsonBytes(document));
}

QCoro::Task<TaCourseCollection> TaCourseSyncStore::readTaCourseCollectionRecord(PreferencesStore* preferences,
                                                                                QString account) {
  // Order matters here: the unscoped key is dealt with first, then the current key, and the
  // account's older key serves as a source only when the current one holds nothing.
  const QString id = normalizeAccountId(account);
  QCoro::Task<void> migrating = migrateUnscopedTaCourses(preferences);
  co_await std::move(migrating);

  const QString currentKey = taCourseStorageKey(id);
  const QString olderKey = previousTaCourseStorageKey(id);
  const std::optional<QString> current = storedText(*preferences, currentKey);
  // An empty current text does not count as a value, so the older key can still supply the
  // collection. A text that is filled but unreadable does count, and the older key is then removed
  // without being looked at.
  if (current && !current->isEmpty()) {
    if (preferences->contains(olderKey)) {
      QCoro::Task<void> removing = removeOrRefuse(preferences, olderKey, kCleanupRefused);
      co_await std::move(removing);
    }
    TaCourseCollection stored = parseTaCourseCollection(*current);
    co_return stored;
  }
  const std::optional<QString> older = storedText(*preferences, olderKey);
  if (!older || older->isEmpty()) co_return TaCourseCollection{};
  TaCourseCollection collection = parseTaCourseCollection(*older);
  // An older text that does not read is kept aside before it goes, and the record written in its place
  // says its sync base is lost.
  if (collection.unreadable) {
    QCoro::Task<void> keeping = keepUnreadableText(preferences, id, *older);
    co_await std::move(keeping);
  }
  // The new record is written before the older key is removed. If the write is refused, the older
  // text is still there for the next read; if only the removal is refused, the next read finds the
  // current key filled and just cleans up.
  QCoro::Task<void> writing =
      writeTaCourseCollection(preferences, id, collection.revision, collection.entries, collection.unreadable);
  co_await std::move(writing);
  QCoro::Task<void> removing = removeOrRefuse(preferences, olderKey, kCleanupRefused);
  co_await std::move(removing);
  // Answers the collection as parsed from the older text, so the unreadable flag may be set here
  // although the record just written is a readable one with the resync mark. Code that asks
  // whether the sync base is lost has to test both flags.
  co_return collection;
}

QCoro::Task<void> TaCourseSyncStore::writeTaCourseCollection(PreferencesStore* preferences, QString account,
                                                             qint64 revision, QList<FixedScheduleEntry> entries,
                                                             bool resyncPending) {
  const QString key = taCourseStorageKey(account);
  // The text is built in full before the store is touched, and goes out as one value under one
  // key, so entries, revision and resync mark change together.
  const QString text = taCourseCollectionText(revision, entries, resyncPending);
  try {
    QCoro::Task<void> saving = preferences->setText(key, text);
    co_await std::move(saving);
  } catch (const PreferencesError&) {
    throw TaCourseStoreException(kSaveRefused);
  }
}

QCoro::Task<TaCourseCollection> readTaCourseCollection(TaCourseSyncStore& store, QString account) {
  PreferencesStore* preferences = &store.preferences();
  // Must not be awaited from a job that already holds this store's lock: the read would queue
  // behind that job while the job waits for the read. Such code calls readUnderLock instead.
  return store.runLocked([preferences, account]() { return readUnderLock(preferences, account); });
}

namespace {

// Picks the schedule records out of a larger sync document, so other settings neither take part in
// the merge nor spoil the comparison with the local side. A document that is not an object gives
// no records.
Json entryRecordsOf(const Json& document) {
  Json records = Json::object();
  if (!document.is_object()) return records;
  for (const auto& item : document.items()) {
    // A search backwards from position 0 can match only at the start, so this is a prefix test:
    // "entry:a" passes and "my-entry:a" does not.
    if (item.key().rfind("entry:", 0) == 0) records[item.key()] = item.value();
  }
  return records;
}

StateError leaseExpired() { return StateError(QStringLiteral("Sync lease expired")); }

// Every write over a read collection: a stored text that did not read is kept aside first, once.
// resyncPending: the record written keeps the mark that its sync base is lost.
QCoro::Task<void> writeOverCollection(PreferencesStore* preferences, QString account, TaCourseCollection read,
                                      qint64 revision, QList<FixedScheduleEntry> entries, bool resyncPending) {
  if (read.unreadable) {
    const QString id = normalizeAccountId(account);
    // Reads the stored text again because the collection carries only the parsed result, not the
    // raw text that has to be kept.
    const std::optional<QString> current = storedText(*preferences, taCourseStorageKey(id));
    if (current) {
      QCoro::Task<void> keeping = keepUnreadableText(preferences, id, *current);
      co_await std::move(keeping);
    }
  }
  QCoro::Task<void> writing =
      TaCourseSyncStore::writeTaCourseCollection(preferences, account, revision, entries, resyncPending);
  co_await std::move(writing);
}

// Three-way merge of what the pass started from, what is stored here and what the pass wants. The
// lease may run out while the job waits for the lock or the read, so it is asked again afterwards.
// The read may already have migrated older keys by then; the lease guards only the merge result.
QCoro::Task<FixedScheduleSnapshot> syncUnderLock(PreferencesStore* preferences, QString account, Json before,
                                                 Json target, std::function<bool()> lease) {
  QCoro::Task<TaCourseCollection> reading = readUnderLock(preferences, account);
  const TaCourseCollection collection = co_await std::move(reading);
  if (!lease()) throw leaseExpired();
  // Local entries get the same "entry:" + id keys as the sync documents, so the merge can match
  // them one to one and the result can be compared directly with the local side.
  Json local = Json::object();
  for (const FixedScheduleEntry& entry : collection.entries) local["entry:" + utf8Of(entry.id)] = fixedEntryToRecord(entry);
  // A record that did not read says nothing about what this device had: with the pass's "before" as
  // base, the empty local side would delete every remote entry on every device.
  const bool baseLost = collection.unreadable || collection.resyncPending;
  const Json base = baseLost ? Json::object() : entryRecordsOf(before);
  const Json merged = mergeHabitValues(base, local, entryRecordsOf(target));
  const QString suffix = accountDigest(account);
  // Nothing here differs from the merge result, so the revision stays as it is; raising it would
  // make open editors and import plans fail their revision checks for no change. A collection
  // flagged only as unreadable writes nothing on this path.
  if (jsonDeepEquals(merged, local)) {
    if (collection.resyncPending) {
      // Merged without the lost base: from now on this pass's documents are the base again.
      if (!lease()) throw leaseExpired();
      // Rewrites the same entries at the same revision; leaving out the last argument is what
      // drops the mark.
      QCoro::Task<void> clearing = TaCourseSyncStore::writeTaCourseCollection(preferences, account, collection.revision,
                                                                              collection.entries);
      co_await std::move(clearing);
    }
    co_return FixedScheduleSnapshot{suffix, collection.revision, collection.entries};
  }

  const qint64 revision = collection.revision + 1;
  QList<FixedScheduleEntry> entries;
  QList<FixedScheduleEntry> parsed = parseEntryRecords(merged);
  for (FixedScheduleEntry& entry : parsed) {
    // An entry whose content the merge left alone is taken over as stored, with its old revision.
    // With the collection at 5, an untouched entry at 3 stays at 3 while a changed or new one gets
    // 6, so an edit begun on the untouched entry can still be saved.
    const FixedScheduleEntry* kept = nullptr;
    for (const FixedScheduleEntry& read : collection.entries) {
      if (read.id == entry.id && sameEntryContent(read, entry)) kept = &read;
    }
    if (kept) {
      entries.append(*kept);
    } else {
      entry.revision = revision;
      entries.append(entry);
    }
  }
  entries = sortFixedEntries(std::move(entries));
  // The last time the lease is asked; once the write steps begin they run through. The merged
  // records are parsed before this point, so one that fails to parse leaves the stored collection
  // as it was.
  if (!lease()) throw leaseExpired();
  // Passes false because the merge has now been made, with an empty base if the old one was lost.
  // The changes below instead pass the mark on, since they do not merge.
  QCoro::Task<void> writing = writeOverCollection(preferences, account, collection, revision, entries, false);
  co_await std::move(writing);
  co_return FixedScheduleSnapshot{suffix, revision, entries};
}

}  // namespace

// Made outside any coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::syncTaCourses(QString account, Json before, Json target,
                                                                    std::function<bool()> lease) {
  // Copied to a local so that the lambda captures the preferences pointer and not the store object
  // itself.
  PreferencesStore* preferences = preferences_;
  return runLocked([preferences, account, before, target, lease]() {
    return syncUnderLock(preferences, account, before, target, lease);
  });
}

QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::loadTaCourses(QString account) {
  const QString suffix = accountDigest(account);
  QCoro::Task<TaCourseCollection> reading = readTaCourseCollection(*this, account);
  TaCourseCollection collection = co_await std::move(reading);
  // Only revision and entries are handed on. An unreadable record therefore looks to the caller
  // like an empty collection at revision 0.
  FixedScheduleSnapshot snapshot{suffix, collection.revision, collection.entries};
  co_return snapshot;
}

bool planHasChanges(const FixedScheduleImportPlan& plan) {
  return !plan.added.isEmpty() || !plan.updated.isEmpty() || !plan.deleted.isEmpty();
}

QString unreadableTaCourseKey(QStringView accountSuffix) {
  return QStringLiteral("zota.ta_courses.unreadable.v1.") + accountSuffix.toString();
}

namespace {

const QString kTooManyEntries = QStringLiteral("固定日程最多 500 条。");

// The pointer leads into the collection passed in and is valid only while that collection lives
// unchanged; null means the id is not stored.
const FixedScheduleEntry* storedEntry(const TaCourseCollection& collection, const QString& id) {
  for (const FixedScheduleEntry& entry : collection.entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The stored entry of the id at the expected revision, else the conflict.
const FixedScheduleEntry& expectStored(const TaCourseCollection& collection, const QString& id, qint64 expected) {
  const FixedScheduleEntry* entry = storedEntry(collection, id);
  if (!entry) throw TaCourseConflictException(TaCourseConflictType::missingEntry, id, expected);
  // Any difference is a conflict, in either direction: a caller expecting 3 is refused at 4 and
  // also at 2. The thrown conflict carries both numbers.
  if (entry->revision != expected) {
    throw TaCourseConflictException(TaCourseConflictType::entryRevisionMismatch, id, expected, entry->revision);
  }
  return *entry;
}

FixedScheduleSnapshot snapshotOf(const QString& account, qint64 revision, QList<FixedScheduleEntry> entries) {
  return FixedScheduleSnapshot{accountDigest(normalizeAccountId(account)), revision, std::move(entries)};
}

// The one write of a change: sorted, at r + 1, never more entries than personal sync carries.
QCoro::Task<FixedScheduleSnapshot> storeChange(PreferencesStore* preferences, QString account, TaCourseCollection read,
                                               QList<FixedScheduleEntry> entries) {
  // Callers stamp their changed entries with the same read.revision + 1 before they get here; the
  // two must agree, or entries and collection would drift apart.
  const qint64 revision = read.revision + 1;
  QList<FixedScheduleEntry> sorted = sortFixedEntries(std::move(entries));
  // Checked on the final list, so an import that deletes as many entries as it adds can pass at
  // the limit. It comes before the write, which leaves the stored collection as it was on refusal.
  if (sorted.size() > kMaxFixedScheduleEntries) throw TaCourseStoreException(kTooManyEntries);
  // A local change does not restore a lost sync base, so the mark is set after an unreadable read
  // and carried through each further change until a sync pass clears it.
  const bool resync = read.unreadable || read.resyncPending;
  QCoro::Task<void> writing = writeOverCollection(preferences, normalizeAccountId(account), read, revision, sorted, resync);
  co_await std::move(writing);
  co_return snapshotOf(account, revision, sorted);
}

QCoro::Task<FixedScheduleSnapshot> deleteUnderLock(PreferencesStore* preferences, QString account, QString entryId,
                                                   qint64 expectedRevision) {
  QCoro::Task<TaCourseCollection> reading = readUnderLock(preferences, account);
  const TaCourseCollection collection = co_await std::move(reading);
  // Called for its check alone; the result is not needed because the loop below filters by id.
  expectStored(collection, entryId, expectedRevision);
  QList<FixedScheduleEntry> kept;
  for (const FixedScheduleEntry& entry : collection.entries) {
    if (entry.id != entryId) kept.append(entry);
  }
  // Deleting stamps no entry, so only the stored collection revision records it. Deleting the
  // entry at 5 from a collection at 5 stores revision 6 even if the highest entry left is at 3.
  QCoro::Task<FixedScheduleSnapshot> storing = storeChange(preferences, account, collection, kept);
  FixedScheduleSnapshot snapshot = co_await std::move(storing);
  co_return snapshot;
}

// Checks the edited entry's revision and not the collection's, so changes to other entries in the
// meantime do not block the save.
QCoro::Task<FixedScheduleSnapshot> saveUnderLock(PreferencesStore* preferences, QString account, FixedScheduleEntry edited,
                                                 qint64 expectedRevision) {
  QCoro::Task<TaCourseCollection> reading = readUnderLock(preferences, account);
  const TaCourseCollection collection = co_await std::move(reading);
  const FixedScheduleEntry& stored = expectStored(collection, edited.id, expectedRevision);
  // Comes after the revision check, so a stale edit is a conflict even when its content happens to
  // equal what is stored.
  if (sameEntryContent(stored, edited)) co_return snapshotOf(account, collection.revision, collection.entries);
  QList<FixedScheduleEntry> entries;
  for (const FixedScheduleEntry& entry : collection.entries) {
    // The new revision comes from the collection, not from the entry: with the collection at 9, an
    // entry at 2 goes straight to 10. The revision inside the edited entry is ignored.
    entries.append(entry.id == edited.id ? copyFixedEntry(edited, {}, {}, collection.revision + 1) : entry);
  }
  QCoro::Task<FixedScheduleSnapshot> storing = storeChange(preferences, account, collection, entries);
  FixedScheduleSnapshot snapshot = co_await std::move(storing);
  co_return snapshot;
}

QCoro::Task<FixedScheduleSnapshot> addUnderLock(PreferencesStore* preferences, QString account, FixedScheduleEntry added,
                                                qint64 expectedCollectionRevision) {
  QCoro::Task<TaCourseCollection> reading = readUnderLock(preferences, account);
  const TaCourseCollection collection = co_await std::move(reading);
  // A new entry has no revision of its own to compare, so the whole collection must be unchanged
  // since the caller read it.
  if (collection.revision != expectedCollectionRevision) {
    throw TaCourseConflictException(TaCourseConflictType::collectionRevisionMismatch, std::nullopt,
                                    expectedCollectionRevision, collection.revision);
  }
  if (storedEntry(collection, added.id)) throw TaCourseConflictException(TaCourseConflictType::duplicateEntry, added.id);
  QList<FixedScheduleEntry> entries = collection.entries;
  entries.append(copyFixedEntry(added, {}, {}, collection.revision + 1));
  QCoro::Task<FixedScheduleSnapshot> storing = storeChange(preferences, account, collection, entries);
  FixedScheduleSnapshot snapshot = co_await std::move(storing);
  co_return snapshot;
}

QCoro::Task<FixedScheduleSnapshot> importUnderLock(PreferencesStore* preferences, QString account,
                                                   FixedScheduleImportPlan plan) {
  QCoro::Task<TaCourseCollection> reading = readUnderLock(preferences, account);
  const TaCourseCollection collection = co_await std::move(reading);
  // The suffix ties the plan to the account it was made for, because two accounts can stand at the
  // same revision. When only the account differs, the conflict shows two equal revisions.
  if (plan.storageSuffix != accountDigest(normalizeAccountId(account)) || plan.baseRevision != collection.revision) {
    throw TaCourseConflictException(TaCourseConflictType::collectionRevisionMismatch, std::nullopt, plan.baseRevision,
                                    collection.revision);
  }
  // Every check on added, updated and deleted entries runs before the new list is built, so one
  // conflict stops the import with nothing applied.
  for (const FixedScheduleEntry& added : plan.added) {
    if (storedEntry(collection, added.id)) throw TaCourseConflictException(TaCourseConflictType::duplicateEntry, added.id);
  }
  for (const PlannedEntryUpdate& update : plan.updated) expectStored(collection, update.entry.id, update.expectedRevision);
  for (const PlannedEntryDeletion& deletion : plan.deleted) {
    expectStored(collection, deletion.entry.id, deletion.expectedRevision);
  }
  // Placed after the checks, so an empty plan made against an outdated collection is still a
  // conflict and not a silent success.
  if (!planHasChanges(plan)) co_return snapshotOf(account, collection.revision, collection.entries);
  // One revision for the whole import: from collection 5, each added or updated entry gets 6,
  // however many there are.
  const qint64 revision = collection.revision + 1;
  QSet<QString> deleted;
  for (const PlannedEntryDeletion& deletion : plan.deleted) deleted.insert(deletion.entry.id);
  QList<FixedScheduleEntry> entries;
  for (const FixedScheduleEntry& entry : collection.entries) {
    // Deletion is tested first, so an id planned for both deletion and update is dropped.
    if (deleted.contains(entry.id)) continue;
    const PlannedEntryUpdate* update = nullptr;
    for (const PlannedEntryUpdate& planned : plan.updated) {
      if (planned.entry.id == entry.id) update = &planned;
    }
    entries.append(update ? copyFixedEntry(update->entry, {}, {}, revision) : entry);
  }
  for (const FixedScheduleEntry& added : plan.added) entries.append(copyFixedEntry(added, {}, {}, revision));
  QCoro::Task<FixedScheduleSnapshot> storing = storeChange(preferences, account, collection, entries);
  FixedScheduleSnapshot snapshot = co_await std::move(storing);
  co_return snapshot;
}

// The co_return after the throw is never reached, but it makes this function a coroutine: the
// conflict then travels in the returned task and surfaces when that is awaited, as in the other
// operations, and not at the call itself.
QCoro::Task<FixedScheduleSnapshot> refusedImport(TaCourseConflictException conflict) {
  throw conflict;
  co_return FixedScheduleSnapshot{};
}

}  // namespace

// The lambdas are made outside any coroutine (g++ 12 destroys their captures twice otherwise).
QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::deleteTaCourseEntry(QString account, QString entryId,
                                                                          qint64 expectedRevision) {
  PreferencesStore* preferences = preferences_;
  // The arguments are captured by value because the job may start only after earlier operations
  // finish, when this call has long returned.
  return runLocked([preferences, account, entryId, expectedRevision]() {
    return deleteUnderLock(preferences, account, entryId, expectedRevision);
  });
}

QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::saveTaCourseEntry(QString account, FixedScheduleEntry entry,
                                                                        qint64 expectedRevision) {
  PreferencesStore* preferences = preferences_;
  return runLocked([preferences, account, entry, expectedRevision]() {
    return saveUnderLock(preferences, account, entry, expectedRevision);
  });
}

QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::addTaCourseEntry(QString account, FixedScheduleEntry entry,
                                                                       qint64 expectedCollectionRevision) {
  PreferencesStore* preferences = preferences_;
  return runLocked([preferences, account, entry, expectedCollectionRevision]() {
    return addUnderLock(preferences, account, entry, expectedCollectionRevision);
  });
}

QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::applyTaCourseImport(QString account, FixedScheduleImportPlan plan) {
  // Refused before anything is read: a plan with conflicts is never applied in part.
  if (!plan.conflicts.isEmpty()) {
    // Names only the first conflicting id; the plan itself holds the full list.
    return refusedImport(TaCourseConflictException(TaCourseConflictType::importHasConflicts, plan.conflicts.first().entryId));
  }
  PreferencesStore* preferences = preferences_;
  return runLocked([preferences, account, plan]() { return importUnderLock(preferences, account, plan); });
}

}  // namespace zota
