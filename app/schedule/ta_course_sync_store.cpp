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

QString optionalNumberText(std::optional<qint64> value) { return value ? QString::number(*value) : QStringLiteral("null"); }

// A stored value the app never writes (another type) counts as nothing stored.
std::optional<QString> storedText(PreferencesStore& preferences, const QString& key) {
  return missingIfOtherType([&] { return preferences.readText(key); });
}

QCoro::Task<void> removeOrRefuse(PreferencesStore* preferences, QString key, QString refusal) {
  try {
    QCoro::Task<void> removing = preferences->remove(key);
    co_await std::move(removing);
  } catch (const PreferencesError&) {
    throw TaCourseStoreException(refusal);
  }
}

QCoro::Task<void> migrateUnscopedTaCourses(PreferencesStore* preferences) {
  const QString unscoped = QString::fromLatin1(kUnscopedTaCoursesKey);
  const std::optional<QString> text = storedText(*preferences, unscoped);
  if (!text || text->isEmpty()) co_return;
  const QString backupKey = QString::fromLatin1(kUnscopedTaCoursesBackupKey);
  const std::optional<QString> backup = storedText(*preferences, backupKey);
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

qint64 truncatedRevision(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value >= double(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
  return static_cast<qint64>(std::trunc(value));
}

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
  static const char* const names[] = {"collectionRevisionMismatch", "entryRevisionMismatch", "missingEntry",
                                      "duplicateEntry", "importHasConflicts"};
  return QStringLiteral("TaCourseConflictException(TaCourseConflictType.") +
         QString::fromLatin1(names[static_cast<int>(type_)]) + QStringLiteral(", entryId: ") +
         entryId_.value_or(QStringLiteral("null")) + QStringLiteral(", expectedRevision: ") +
         optionalNumberText(expectedRevision_) + QStringLiteral(", actualRevision: ") +
         optionalNumberText(actualRevision_) + QLatin1Char(')');
}

TaCourseCollection parseTaCourseCollection(QStringView text) {
  Json document;
  try {
    document = parseJson(text.toUtf8());
  } catch (const FormatError&) {
    return {};
  }
  const Json* list = &document;
  qint64 storedRevision = 0;
  if (document.is_object()) {
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_array()) return {};
    list = &*entries;
    const auto revision = document.find("revision");
    if (revision != document.end() && !revision->is_null()) {
      if (!revision->is_number()) return {};
      storedRevision = truncatedRevision(revision->get<double>());
    }
  } else if (!document.is_array()) {
    return {};
  }
  TaCourseCollection collection;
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
    if (ids.contains(entry.id)) continue;
    ids.insert(entry.id);
    highest = std::max(highest, entry.revision);
    collection.entries.append(std::move(entry));
  }
  collection.revision = std::max(storedRevision, highest);
  collection.entries = sortFixedEntries(std::move(collection.entries));
  return collection;
}

QString taCourseCollectionText(qint64 revision, const QList<FixedScheduleEntry>& entries) {
  bool activeWeeks = false;
  Json list = Json::array();
  for (const FixedScheduleEntry& entry : entries) {
    activeWeeks = activeWeeks || entry.activeWeekStarts.has_value();
    list.push_back(fixedEntryToJson(entry));
  }
  const Json document{{"version", activeWeeks ? 3 : 2}, {"revision", revision}, {"entries", std::move(list)}};
  return QString::fromUtf8(toJsonBytes(document));
}

QCoro::Task<TaCourseCollection> TaCourseSyncStore::readTaCourseCollectionRecord(PreferencesStore* preferences,
                                                                                QString account) {
  const QString id = normalizeAccountId(account);
  QCoro::Task<void> migrating = migrateUnscopedTaCourses(preferences);
  co_await std::move(migrating);

  const QString currentKey = taCourseStorageKey(id);
  const QString olderKey = previousTaCourseStorageKey(id);
  const std::optional<QString> current = storedText(*preferences, currentKey);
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
  QCoro::Task<void> writing = writeTaCourseCollection(preferences, id, collection.revision, collection.entries);
  co_await std::move(writing);
  QCoro::Task<void> removing = removeOrRefuse(preferences, olderKey, kCleanupRefused);
  co_await std::move(removing);
  co_return collection;
}

QCoro::Task<void> TaCourseSyncStore::writeTaCourseCollection(PreferencesStore* preferences, QString account,
                                                             qint64 revision, QList<FixedScheduleEntry> entries) {
  const QString key = taCourseStorageKey(account);
  const QString text = taCourseCollectionText(revision, entries);
  try {
    QCoro::Task<void> saving = preferences->setText(key, text);
    co_await std::move(saving);
  } catch (const PreferencesError&) {
    throw TaCourseStoreException(kSaveRefused);
  }
}

QCoro::Task<TaCourseCollection> readTaCourseCollection(TaCourseSyncStore& store, QString account) {
  PreferencesStore* preferences = &store.preferences();
  return store.runLocked([preferences, account]() { return readUnderLock(preferences, account); });
}

namespace {

Json entryRecordsOf(const Json& document) {
  Json records = Json::object();
  if (!document.is_object()) return records;
  for (const auto& item : document.items()) {
    if (item.key().rfind("entry:", 0) == 0) records[item.key()] = item.value();
  }
  return records;
}

StateError leaseExpired() { return StateError(QStringLiteral("Sync lease expired")); }

QCoro::Task<FixedScheduleSnapshot> syncUnderLock(PreferencesStore* preferences, QString account, Json before,
                                                 Json target, std::function<bool()> lease) {
  QCoro::Task<TaCourseCollection> reading = readUnderLock(preferences, account);
  const TaCourseCollection collection = co_await std::move(reading);
  if (!lease()) throw leaseExpired();
  Json local = Json::object();
  for (const FixedScheduleEntry& entry : collection.entries) local["entry:" + utf8Of(entry.id)] = fixedEntryToRecord(entry);
  const Json merged = mergeHabitValues(entryRecordsOf(before), local, entryRecordsOf(target));
  const QString suffix = accountDigest(account);
  if (jsonDeepEquals(merged, local)) co_return FixedScheduleSnapshot{suffix, collection.revision, collection.entries};

  const qint64 revision = collection.revision + 1;
  QList<FixedScheduleEntry> entries;
  QList<FixedScheduleEntry> parsed = parseEntryRecords(merged);
  for (FixedScheduleEntry& entry : parsed) {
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
  if (!lease()) throw leaseExpired();
  QCoro::Task<void> writing = TaCourseSyncStore::writeTaCourseCollection(preferences, account, revision, entries);
  co_await std::move(writing);
  co_return FixedScheduleSnapshot{suffix, revision, entries};
}

}  // namespace

// Made outside any coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::syncTaCourses(QString account, Json before, Json target,
                                                                    std::function<bool()> lease) {
  PreferencesStore* preferences = preferences_;
  return runLocked([preferences, account, before, target, lease]() {
    return syncUnderLock(preferences, account, before, target, lease);
  });
}

QCoro::Task<FixedScheduleSnapshot> TaCourseSyncStore::loadTaCourses(QString account) {
  const QString suffix = accountDigest(account);
  QCoro::Task<TaCourseCollection> reading = readTaCourseCollection(*this, account);
  TaCourseCollection collection = co_await std::move(reading);
  FixedScheduleSnapshot snapshot{suffix, collection.revision, collection.entries};
  co_return snapshot;
}

}  // namespace zota
