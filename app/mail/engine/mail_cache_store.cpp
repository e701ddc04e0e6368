#include "app/mail/engine/mail_cache_store.h"

#include "app/base/account_id.h"
#include "app/base/atomic_file.h"
#include "app/base/instant.h"
#include "app/base/iso_time.h"
#include "app/base/worker.h"
#include "app/mail/engine/mail_hosts.h"
#include "app/settings/data_key_store.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>
#include <utility>

namespace zota {

namespace {

const QString kFolderName = QStringLiteral("mail-cache-v1");

// --- Worker side: sealing, JSON text and files ---

// The cache's file work mostly waits for the disk: on a pool of its own, those waits hold no thread of the
// global pool, which the app's other worker steps need.
QThreadPool* filePool() {
  // Never destroyed and its threads never retire: a pool torn down at exit lets its threads run their
  // thread-local clean-up (OpenSSL's, from the sealing) beside the exit handlers that free what it uses,
  // which corrupted the heap now and then as a test program ended.
  static QThreadPool* const pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(8);
    made->setExpiryTimeout(-1);
    return made;
  }();
  return pool;
}

// A record sealed for its place, with the temporary file name it is written under, and its JSON text's length;
// none when the record is too large to be written.
struct SealedFile {
  FileReplacement file;
  qsizetype jsonSize = 0;
};

std::optional<SealedFile> sealFile(const QString& root, const QString& relativePath, const Json& record, const DataKey& key) {
  const QByteArray plain = toJsonBytes(record);
  if (plain.size() > kMailCacheRecordLimit) return std::nullopt;
  SealedFile sealed;
  sealed.jsonSize = plain.size();
  sealed.file.bytes = sealRecord(plain, relativePath.toUtf8(), key);
  sealed.file.targetPath = root + u'/' + relativePath;
  const QString folder = QFileInfo(sealed.file.targetPath).path();
  if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create folder ") + folder);
  sealed.file.temporaryPath = sealed.file.targetPath + u'.' + QString::number(nowMicroseconds()) + QStringLiteral(".tmp");
  return sealed;
}

// The JSON text's length, or none when the record was too large to be written.
std::optional<qsizetype> writeSealedFile(const QString& root, const QString& relativePath, const Json& record,
                                         const DataKey& key, AtomicWriteFlush flush = AtomicWriteFlush::toDisk) {
  const std::optional<SealedFile> sealed = sealFile(root, relativePath, record, key);
  if (!sealed) return std::nullopt;
  replaceFileAtomically(sealed->file.targetPath, sealed->file.bytes, sealed->file.temporaryPath, flush);
  if (QFile::exists(sealed->file.temporaryPath)) QFile::remove(sealed->file.temporaryPath);
  return sealed->jsonSize;
}

// The folders of a job's renames: those of earlier jobs it flushes with its files, and whether it leaves
// its own to a later job, which then flushes them in the disk commit of its own files' flushes.
struct FolderPlan {
  QStringList earlier;
  bool defer = false;
};

// Several records of one job, each flushed to disk before it is renamed, the flushes together
// (replaceFilesAtomically): one at a time, a job's records waited for a disk commit each. One entry per
// record in order, none for a record too large to be written; shorter when a write failed, which stops it.
QList<std::optional<qsizetype>> writeSealedFiles(const QString& root, const QList<std::pair<QString, Json>>& records,
                                                 const DataKey& key, const FolderPlan& plan, QStringList* unflushed) {
  QList<std::optional<SealedFile>> sealed;
  QList<FileReplacement> files;
  for (const auto& [relativePath, record] : records) {
    try {
      sealed << sealFile(root, relativePath, record, key);
    } catch (const Error&) {
      break;
    }
    if (sealed.last()) files << sealed.last()->file;
  }
  const qsizetype replaced = replaceFilesAtomically(files, FolderFlushes{plan.earlier, plan.defer ? unflushed : nullptr});
  QList<std::optional<qsizetype>> sizes;
  qsizetype file = 0;
  for (const std::optional<SealedFile>& one : sealed) {
    if (one && file++ >= replaced) break;
    sizes << (one ? std::optional<qsizetype>(one->jsonSize) : std::nullopt);
  }
  return sizes;
}

bool markRecentlyUsed(QFile& file) {
  return file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

enum class MarkUsed { now, byCaller };

// None for a missing, oversize, damaged, foreign or moved file; the file is never changed, except that an
// opened one is marked recently used (unless the caller marks it later).
std::optional<Json> readSealedFile(const QString& root, const QString& relativePath, const DataKey& key,
                                   MarkUsed mark = MarkUsed::now) {
  const QString path = root + u'/' + relativePath;
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMailCacheFileLimit) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // A buffer of the file's size (the limit's would be 8 MiB a record); one byte more says it has grown since
  // the size check, and the rest is read up to one byte past the limit.
  QByteArray bytes = file.read(info.size() + 1);
  if (bytes.size() > info.size()) bytes += file.read(kMailCacheFileLimit + 1 - bytes.size());
  if (file.error() != QFileDevice::NoError || bytes.size() > kMailCacheFileLimit) return std::nullopt;
  try {
    const QByteArray plain = openRecord(bytes, relativePath.toUtf8(), key);
    Json value = parseJson(plain);
    if (!value.is_object()) return std::nullopt;
    if (mark == MarkUsed::now && !markRecentlyUsed(file)) return std::nullopt;
    return value;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// How many files it removed.
int pruneFolder(const QString& root, const MailCacheLimits& limits) {
  struct Entry {
    qint64 modified;
    QString path;
    qint64 size;
  };
  std::vector<Entry> files;
  qint64 total = 0;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || !info.isFile()) continue;
    files.push_back({info.lastModified().toMSecsSinceEpoch(), info.filePath(), info.size()});
    total += info.size();
  }
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });
  qsizetype remaining = static_cast<qsizetype>(files.size());
  int removed = 0;
  for (const Entry& file : files) {
    if (total <= limits.totalBytes && remaining <= limits.fileCount) break;
    if (QFile::remove(file.path)) {
      total -= file.size;
      --remaining;
      ++removed;
    }
  }
  return removed;
}

QFuture<WorkerOutcome<std::optional<qsizetype>>> startWrite(QString root, QString relativePath, Json record, DataKey key,
                                                            AtomicWriteFlush flush) {
  return startOnWorker(filePool(), [root = std::move(root), relativePath = std::move(relativePath), record = std::move(record),
                        key = std::move(key), flush]() { return writeSealedFile(root, relativePath, record, key, flush); });
}

QFuture<WorkerOutcome<std::optional<Json>>> startRead(QString root, QString relativePath, DataKey key) {
  return startOnWorker(filePool(), [root = std::move(root), relativePath = std::move(relativePath), key = std::move(key)]() {
    return readSealedFile(root, relativePath, key);
  });
}

std::optional<qint64> validityOf(const Json& index);
std::optional<qint64> validityOf(const std::optional<Json>& index);

// The records, read only when the folder's index holds that validity (else none at all): the index and
// every record in one worker job. Built outside any coroutine: g++ 12 destroys the captures of a lambda
// made in one twice.
QList<std::optional<Json>> readSealedFiles(const QString& root, const QStringList& paths, const DataKey& key,
                                           MarkUsed mark = MarkUsed::now) {
  QList<std::optional<Json>> records;
  for (const QString& path : paths) records << readSealedFile(root, path, key, mark);
  return records;
}

struct ReadRecords {
  std::optional<qint64> validity;  // the index's, as read
  QList<std::optional<Json>> records;
};

QFuture<WorkerOutcome<ReadRecords>> startReadMany(QString root, QString indexPath, qint64 validity, QStringList paths,
                                                  DataKey key) {
  return startOnWorker(filePool(), [root = std::move(root), indexPath = std::move(indexPath), validity, paths = std::move(paths),
                        key = std::move(key)]() {
    ReadRecords read;
    read.validity = validityOf(readSealedFile(root, indexPath, key));
    if (read.validity == validity) read.records = readSealedFiles(root, paths, key);
    return read;
  });
}

QFuture<WorkerOutcome<int>> startPrune(QString root, MailCacheLimits limits) {
  return startOnWorker(filePool(), [root = std::move(root), limits]() { return pruneFolder(root, limits); });
}

QFuture<WorkerOutcome<void>> startMarkUsed(QString root, QStringList relativePaths) {
  return startOnWorker(filePool(), [root = std::move(root), relativePaths = std::move(relativePaths)]() {
    for (const QString& relativePath : relativePaths) {
      QFile file(root + u'/' + relativePath);
      if (file.open(QIODevice::ReadOnly)) markRecentlyUsed(file);
    }
  });
}

QFuture<WorkerOutcome<QList<bool>>> startLookForFiles(QString root, QStringList relativePaths) {
  return startOnWorker(filePool(), [root = std::move(root), relativePaths = std::move(relativePaths)]() {
    QList<bool> present;
    for (const QString& relativePath : relativePaths) present << QFileInfo(root + u'/' + relativePath).isFile();
    return present;
  });
}

QFuture<WorkerOutcome<void>> startRemove(QStringList paths) {
  return startOnWorker(filePool(), [paths = std::move(paths)]() {
    for (const QString& path : paths) {
      if (QFileInfo(path).isFile()) QFile::remove(path);
    }
  });
}

// Paths come from the store's own pieces only; anything else (a climb out of the root above all) is refused.
void requireCachePath(const QString& relativePath) {
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*(/[A-Za-z0-9_-][A-Za-z0-9._-]*)*$"));
  if (!form.match(relativePath).hasMatch()) throw StateError(QStringLiteral("Invalid cache path"));
}

// --- Record helpers ---

std::optional<qint64> validityOf(const Json& index) {
  if (!index.is_object()) return std::nullopt;
  const auto found = index.find("validity");
  if (found == index.end()) return std::nullopt;
  return jsonInt64(*found);
}

std::optional<qint64> validityOf(const std::optional<Json>& index) {
  return index ? validityOf(*index) : std::nullopt;
}

const Json* objectMember(const std::optional<Json>& record, const char* key) {
  if (!record || !record->is_object()) return nullptr;
  const auto found = record->find(key);
  return found != record->end() && found->is_object() ? &*found : nullptr;
}

const Json* pageEntryAt(const Json& pages, const QString& key) {
  const auto found = pages.find(utf8Of(key));
  return found != pages.end() && found->is_object() ? &*found : nullptr;
}

// The entry's UIDs with their records, in the entry's order; none when the index holds another validity or
// no such entry.
struct StoredPage {
  std::optional<qint64> validity;
  QList<std::pair<qint64, std::optional<Json>>> records;
  QStringList opened;  // relative paths, not yet marked recently used
};

QFuture<WorkerOutcome<StoredPage>> startReadPage(QString root, QString account, MailFolder folder, QString pageKey,
                                                 DataKey key) {
  return startOnWorker(filePool(), [root = std::move(root), account = std::move(account), folder, pageKey = std::move(pageKey),
                        key = std::move(key)]() {
    StoredPage page;
    const QString indexPath = MailCacheStore::indexPath(account, folder);
    const std::optional<Json> index = readSealedFile(root, indexPath, key, MarkUsed::byCaller);
    page.validity = validityOf(index);
    if (!page.validity) return page;
    page.opened << indexPath;
    const Json* pages = objectMember(index, "pages");
    const Json* entry = pages ? pageEntryAt(*pages, pageKey) : nullptr;
    if (!entry) return page;
    const auto uids = entry->find("uids");
    if (uids == entry->end() || !uids->is_array()) return page;
    QList<qint64> found;
    QStringList paths;
    for (const Json& uidJson : *uids) {
      const std::optional<qint64> uid = isJsonInteger(uidJson) ? jsonInt64(uidJson) : std::nullopt;
      if (!uid) continue;
      const QString path = MailCacheStore::messagePath(account, MailMessageKey{folder, *uid, *page.validity});
      requireCachePath(path);
      found << *uid;
      paths << path;
    }
    QList<std::optional<Json>> records = readSealedFiles(root, paths, key, MarkUsed::byCaller);
    for (qsizetype i = 0; i < found.size(); ++i) {
      if (records[i]) page.opened << paths[i];
      page.records.append({found[i], std::move(records[i])});
    }
    return page;
  });
}

// What a job's record writes did, for the write counter and pruning.
struct WriteTally {
  int written = 0;
  bool large = false;  // one record's JSON was over kMailCacheLargeRecord
};

void countSizes(const QList<std::optional<qsizetype>>& sizes, WriteTally& tally) {
  for (const std::optional<qsizetype>& size : sizes) {
    if (!size) continue;
    ++tally.written;
    tally.large = tally.large || *size > kMailCacheLargeRecord;
  }
}

// A summary's JSON as written over a stored record: a preview loaded from the body outlives a later listing
// that only has the envelope.
Json summaryKeepingPreview(const Json& record, Json json) {
  if (json.value("previewLoaded", Json()) == Json(true)) return json;
  const auto old = record.find("summary");
  if (old == record.end() || !old->is_object() || old->value("previewLoaded", Json()) != Json(true)) return json;
  const Json preview = old->value("preview", Json());
  const Json hasHtmlBody = old->value("hasHtmlBody", Json());
  const Json hasAttachments = old->value("hasAttachments", Json());
  if (preview.is_string() && hasHtmlBody.is_boolean() && hasAttachments.is_boolean()) {
    json["preview"] = preview;
    json["hasHtmlBody"] = hasHtmlBody;
    json["hasAttachments"] = hasAttachments;
    json["previewLoaded"] = true;
  }
  return json;
}

struct SummaryWrite {
  MailMessageKey key;
  QString indexPath;
  QString path;
  Json summary;
};

struct WrittenSummaries {
  QList<std::pair<MailMessageKey, Json>> written;  // the summaries' JSON as written
  QHash<QString, std::optional<qint64>> validities;  // per index path, as read
  WriteTally tally;
  bool entered = false;  // the page entry was written
  QStringList unflushed;  // folders of its renames left unflushed
};

// A page entry put into its folder's index in the step that writes the page's summaries.
struct PageEntryWrite {
  QString indexPath;
  qint64 validity = 0;
  std::string key;
  bool firstPage = false;
  Json entry;  // "uids", "total", "unread", "fetched"
};

// The index with the entry under its key: a changed first page drops the other entries (the later pages
// have shifted), an existing key keeps its place, and the oldest entries go beyond the limit.
Json indexWithPageEntry(Json index, const PageEntryWrite& put) {
  Json pages = index.contains("pages") && index["pages"].is_object() ? index["pages"] : Json::object();
  if (put.firstPage && pages.contains(put.key)) {
    const Json& old = pages[put.key];
    const bool same = old.is_object() && old.contains("uids") && old["uids"].dump() == put.entry["uids"].dump() &&
                      old.contains("total") && old["total"] == put.entry["total"];
    if (!same) pages = Json::object();
  }
  pages[put.key] = put.entry;
  while (pages.size() > static_cast<std::size_t>(kMailCachePageEntryLimit)) pages.erase(pages.begin());
  index["pages"] = std::move(pages);
  return index;
}

// Every summary's read, merge and write in one job: a worker round trip each cost more than the file work
// on a busy machine. Stops at the first failed write, as the operation would.
// A page entry goes last, flushed with the records it names and renamed after them.
WrittenSummaries writeSummaries(const QString& root, const QList<SummaryWrite>& items, const DataKey& key,
                                const std::optional<PageEntryWrite>& page, const FolderPlan& plan) {
  WrittenSummaries done;
  std::optional<qsizetype> entryAt;
  // Every record read and merged first, then the changed ones written together.
  struct Merged {
    MailMessageKey key;
    Json summary;
    std::optional<qsizetype> write;  // its place among the records written
  };
  QList<Merged> merged;
  QList<std::pair<QString, Json>> records;
  try {
    for (const SummaryWrite& item : items) {
      if (!done.validities.contains(item.indexPath))
        done.validities.insert(item.indexPath, validityOf(readSealedFile(root, item.indexPath, key)));
      if (done.validities.value(item.indexPath) != item.key.uidValidity) continue;
      const std::optional<Json> stored = readSealedFile(root, item.path, key);
      Json record = stored && stored->is_object() ? *stored : Json::object();
      Merged one{item.key, summaryKeepingPreview(record, item.summary), std::nullopt};
      record["summary"] = one.summary;
      // A record that would not change is left as it is (the read has just marked it recently used): a
      // listing's summaries are mostly those it stored last time, and every file written costs a create
      // and a rename.
      if (record != stored) {
        one.write = records.size();
        records.append({item.path, std::move(record)});
      }
      merged << std::move(one);
    }
    if (page) {
      const std::optional<Json> index = readSealedFile(root, page->indexPath, key);
      if (validityOf(index) == page->validity) {
        entryAt = records.size();
        records.append({page->indexPath, indexWithPageEntry(*index, *page)});
      }
    }
  } catch (const Error&) {
  }
  const QList<std::optional<qsizetype>> sizes = writeSealedFiles(root, records, key, plan, &done.unflushed);
  countSizes(sizes, done.tally);
  done.entered = entryAt && *entryAt < sizes.size() && sizes[*entryAt];
  for (Merged& one : merged) {
    // A failed write stops the rest, as it would have one record at a time.
    if (one.write && *one.write >= sizes.size()) break;
    if (!one.write || sizes[*one.write]) done.written.append({one.key, std::move(one.summary)});
  }
  return done;
}

struct DetailWrite {
  QString indexPath;
  QString messagePath;
  QString bodyPath;
  qint64 validity = 0;
  bool seen = false;
  Json detail;
  std::optional<Json> summary;  // a preview's, stored over the record as storeSummaries would
};

struct WrittenDetail {
  std::optional<qint64> validity;  // the index's, as read
  WriteTally tally;
  QStringList unflushed;  // folders of its renames left unflushed
};

WrittenDetail writeDetail(const QString& root, const DetailWrite& item, const DataKey& key, const FolderPlan& plan) {
  WrittenDetail done;
  // Without a write of its own the earlier folders wait for the next one.
  done.unflushed = plan.earlier;
  done.validity = validityOf(readSealedFile(root, item.indexPath, key));
  if (done.validity != item.validity) return done;
  try {
    const std::optional<Json> stored = readSealedFile(root, item.messagePath, key);
    Json record = stored ? *stored : Json::object();
    if (record.contains("summary") && record["summary"].is_object()) record["summary"]["isSeen"] = item.seen;
    record["seen"] = item.seen;
    if (item.summary) record["summary"] = summaryKeepingPreview(record, *item.summary);
    QList<std::pair<QString, Json>> records;
    // Unchanged (the seen state it already had) it stays as it is, like a listing's summaries.
    if (record != stored) records.append({item.messagePath, std::move(record)});
    Json body = Json::object();
    body["detail"] = item.detail;
    records.append({item.bodyPath, std::move(body)});
    QStringList unflushed;
    countSizes(writeSealedFiles(root, records, key, plan, &unflushed), done.tally);
    done.unflushed = std::move(unflushed);
  } catch (const Error&) {
  }
  return done;
}

// Not coroutines: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
QFuture<WorkerOutcome<WrittenSummaries>> startWriteSummaries(QString root, QList<SummaryWrite> items, DataKey key,
                                                             std::optional<PageEntryWrite> page, FolderPlan plan) {
  return startOnWorker(filePool(), [root = std::move(root), items = std::move(items), key = std::move(key),
                                    page = std::move(page), plan = std::move(plan)]() {
    return writeSummaries(root, items, key, page, plan);
  });
}

QFuture<WorkerOutcome<WrittenDetail>> startWriteDetail(QString root, DetailWrite item, DataKey key, FolderPlan plan) {
  return startOnWorker(filePool(), [root = std::move(root), item = std::move(item), key = std::move(key),
                                    plan = std::move(plan)]() { return writeDetail(root, item, key, plan); });
}

QFuture<WorkerOutcome<void>> startFlushFolders(QStringList folders) {
  return startOnWorker(filePool(), [folders = std::move(folders)]() {
    // As right after a rename, which these flushes stand in for.
    for (const QString& folder : folders) syncFolderQuietly(folder);
  });
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString mailCachePageKey(qint64 pageSize, bool unreadOnly, bool flaggedOnly, MailSortOrder order, qint64 page) {
  return QString::number(pageSize) + u':' + flag(unreadOnly) + u':' + flag(flaggedOnly) + u':' +
         enumValueName(order) + u':' + QString::number(page);
}

MailCacheStore::KeyProvider MailCacheStore::dataKeyProvider(DataKeyStore& keys) {
  return [&keys]() { return keys.loadDataKey(keyName, QStringLiteral("Invalid cache key")); };
}

QString MailCacheStore::indexPath(const QString& account, MailFolder folder) {
  return accountDigest(account) + u'/' + enumValueName(folder) + QStringLiteral("/index.bin");
}

QString MailCacheStore::messagePath(const QString& account, const MailMessageKey& key) {
  return accountDigest(account) + u'/' + enumValueName(key.folder) + u'/' + QString::number(key.uidValidity) + u'/' +
         QString::number(key.uid) + QStringLiteral(".bin");
}

QString MailCacheStore::bodyPath(const QString& account, const MailMessageKey& key) {
  return accountDigest(account) + u'/' + enumValueName(key.folder) + u'/' + QString::number(key.uidValidity) + u'/' +
         QString::number(key.uid) + QStringLiteral(".body.bin");
}

// --- The state, the chain and the steps ---

class MailCacheStore::Core {
 public:
  Core(QString root, KeyProvider keyProvider, HostNames hostNames, MailCacheLimits limits)
      : root_(std::move(root)),
        keyProvider_(std::move(keyProvider)),
        hostNames_(std::move(hostNames)),
        limits_(limits) {}

  // Runs job (a callable giving a task that throws nothing) once every earlier operation has finished, and
  // then any pruning its writes made due: operations never overlap, so a read-modify-write of an index or
  // a record never races another. Not a coroutine, so the place in the order is taken at the call.
  template <typename Job>
  static detail::ChainJobTask<Job> schedule(const std::shared_ptr<Core>& core, Job job) {
    using T = detail::ChainJobValue<Job>;
    detail::ChainJobTask<Job> queued = core->chain_.run([core, job = std::move(job)]() -> detail::ChainJobTask<Job> {
      // Dropped once the store has gone: nothing queued then starts.
      if constexpr (std::is_void_v<T>) {
        if (!core->disposed_) co_await job();
        QCoro::Task<void> flushing = core->flushFoldersIfIdle();
        co_await std::move(flushing);
      } else {
        if (core->disposed_) co_return T{};
        T value = co_await job();
        QCoro::Task<void> flushing = core->flushFoldersIfIdle();
        co_await std::move(flushing);
        co_return value;
      }
    });
    return pruneAfter(core, std::move(queued));
  }

  static QCoro::Task<void> schedulePrune(const std::shared_ptr<Core>& core) {
    core->pruneDue_ = false;
    return schedule(core, [core]() -> QCoro::Task<void> {
      try {
        co_await core->prune();
      } catch (...) {
      }
    });
  }

  QCoro::Task<DataKey> loadKey();
  // False when nothing was written (a record over the limit).
  QCoro::Task<bool> writeRecord(QString relativePath, Json record, AtomicWriteFlush flush = AtomicWriteFlush::toDisk);
  QCoro::Task<std::optional<Json>> readRecord(QString relativePath);
  QCoro::Task<void> prune();
  // A write job's folders: the ones left unflushed so far go with it, and its own wait for the next job
  // when operations are queued behind this one (their flushes then commit these renames too).
  FolderPlan planFolders();
  void leaveUnflushed(const QStringList& folders);
  // The folders left unflushed, once the chain has nothing more queued.
  QCoro::Task<void> flushFoldersIfIdle();
  // Adds successful record writes to the counter; a pruning is due when they reached the cadence or one was
  // large. It runs once the operation is over, on its own, as it may remove any file.
  void countWrites(int written, bool large);
  QCoro::Task<void> resetFolder(QString account, MailFolder folder, std::optional<qint64> uidValidity);
  struct PutSummaries {
    QHash<qint64, MailMessageSummary> written;  // the summaries as written, by UID
    bool entered = false;                       // the page entry was written
  };
  // With a page entry, it is written in the same step, after the summaries.
  QCoro::Task<PutSummaries> putSummaries(QString account, QList<MailMessageSummary> summaries,
                                         std::optional<PageEntryWrite> page = std::nullopt);
  // None without a validity.
  static std::optional<PageEntryWrite> pageEntryOf(const QString& account, const MailPage& page, bool flaggedOnly,
                                                   bool unreadOnly, MailSortOrder order);
  QCoro::Task<std::optional<MailPage>> firstPage(QString account, MailFolder folder, bool unreadOnly, MailSortOrder order);
  QCoro::Task<std::optional<MailMessageSummary>> summary(QString account, MailMessageKey key);
  QCoro::Task<QList<std::optional<MailMessageSummary>>> summaries(QString account, MailFolder folder,
                                                                 qint64 uidValidity, QList<qint64> uids);
  QCoro::Task<MailCachedPage> cachedPage(QString account, MailFolder folder, QString pageKey);
  // With a summary of the same message, that summary is stored in the same step.
  QCoro::Task<void> putDetail(QString account, MailMessageDetail detail,
                              std::optional<MailMessageSummary> summary = std::nullopt);
  QCoro::Task<std::optional<MailMessageDetail>> detail(QString account, MailMessageKey key);
  QCoro::Task<void> putFlags(QString account, QList<MailMessageKey> keys, std::optional<bool> seen,
                             std::optional<bool> flagged);
  QCoro::Task<void> removeMessages(QString account, QList<MailMessageKey> keys);
  // The index's validity when the index reads, is an object and holds an integer "validity".
  QCoro::Task<std::optional<qint64>> storedValidity(QString account, MailFolder folder);
  void forgetAfterRemoval();

  // The page entry stored last, as a read of it would give it, until the next write or removal: a reload
  // of that page reads no file.
  struct RememberedPage {
    QString account;
    MailFolder folder;
    QString pageKey;
    MailCachedPage page;
  };

  QString root_;
  KeyProvider keyProvider_;
  HostNames hostNames_;
  MailCacheLimits limits_;
  bool disposed_ = false;  // the store has gone: operations not yet started are dropped
  QStringList unflushedFolders_;  // folders of renames whose flush is left to a later job
  int writeCount_ = 0;
  bool pruneDue_ = false;
  QHash<QString, std::optional<qint64>> knownValidity_;  // per index path, as this store last read or wrote it
  int removals_ = 0;  // prunings that removed files, and message removals
  std::optional<RememberedPage> remembered_;

 private:
  // The operation's answer once any pruning it made due is over too.
  template <typename T>
  static QCoro::Task<T> pruneAfter(std::shared_ptr<Core> core, QCoro::Task<T> queued) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(queued);
      co_await pruneIfDue(core);
    } else {
      T value = co_await std::move(queued);
      co_await pruneIfDue(core);
      co_return value;
    }
  }

  static QCoro::Task<void> pruneIfDue(const std::shared_ptr<Core>& core) {
    if (!core->pruneDue_ || core->disposed_) return noPruning();
    return schedulePrune(core);
  }

  static QCoro::Task<void> noPruning() { co_return; }

  SerialChain chain_;
};

namespace {

// A best-effort operation: a failure is a miss, never the caller's error.
template <typename Job>
auto quietly(Job job) {
  return [job = std::move(job)]() -> QCoro::Task<void> {
    try {
      co_await job();
    } catch (...) {
    }
  };
}

template <typename T, typename Job>
auto quietRead(Job job) {
  return [job = std::move(job)]() -> QCoro::Task<std::optional<T>> {
    std::optional<T> value;
    try {
      value = co_await job();
    } catch (...) {
      value.reset();
    }
    co_return value;
  };
}

}  // namespace

MailCacheStore::MailCacheStore(QString applicationSupportFolder, KeyProvider keyProvider, HostNames hostNames,
                               MailCacheLimits limits)
    : core_(std::make_shared<Core>(std::move(applicationSupportFolder) + u'/' + kFolderName, std::move(keyProvider),
                                   std::move(hostNames), limits)) {}

MailCacheStore::~MailCacheStore() { core_->disposed_ = true; }

QString MailCacheStore::rootFolder() const { return core_->root_; }

int MailCacheStore::writeCount() const { return core_->writeCount_; }

// --- Operations ---

QCoro::Task<void> MailCacheStore::resetFolderIfValidityChanged(QString account, MailFolder folder,
                                                               std::optional<qint64> uidValidity) {
  return Core::schedule(core_, quietly([core = core_, account, folder, uidValidity]() {
                          return core->resetFolder(account, folder, uidValidity);
                        }));
}

namespace {


}  // namespace

QCoro::Task<void> MailCacheStore::storeSummaries(QString account, QList<MailMessageSummary> summaries) {
  return Core::schedule(core_, quietly([core = core_, account, summaries]() -> QCoro::Task<void> {
                          co_await core->putSummaries(account, summaries);
                        }));
}

QCoro::Task<void> MailCacheStore::storeLoadedPage(QString account, MailPage page, bool flaggedOnly, bool unreadOnly,
                                                  MailSortOrder order) {
  return Core::schedule(
      core_, quietly([core = core_, account, page, flaggedOnly, unreadOnly, order]() -> QCoro::Task<void> {
        const int removalsBefore = core->removals_;
        co_await core->resetFolder(account, page.folder, page.uidValidity);
        // Locals, not temporaries inside the co_await: g++ 12 destroys those twice.
        std::optional<PageEntryWrite> entry = Core::pageEntryOf(account, page, flaggedOnly, unreadOnly, order);
        QCoro::Task<Core::PutSummaries> putting = core->putSummaries(account, page.summaries, std::move(entry));
        Core::PutSummaries done = co_await std::move(putting);
        // What a read of this entry would now give, unless a pruning took files away meanwhile.
        if (done.entered && core->removals_ == removalsBefore) {
          Core::RememberedPage remembered;
          remembered.account = account;
          remembered.folder = page.folder;
          remembered.pageKey = mailCachePageKey(page.pageSize, unreadOnly, flaggedOnly, order, page.page);
          remembered.page.uidValidity = page.uidValidity;
          remembered.page.summaries = std::move(done.written);
          core->remembered_ = std::move(remembered);
        }
      }));
}

QCoro::Task<std::optional<MailPage>> MailCacheStore::readCachedFirstPage(QString account, MailFolder folder,
                                                                         bool unreadOnly, MailSortOrder order) {
  return Core::schedule(core_, quietRead<MailPage>([core = core_, account, folder, unreadOnly, order]() {
                          return core->firstPage(account, folder, unreadOnly, order);
                        }));
}

QCoro::Task<std::optional<MailMessageSummary>> MailCacheStore::readCachedSummary(QString account, MailMessageKey key) {
  return Core::schedule(core_, quietRead<MailMessageSummary>([core = core_, account, key]() {
                          return core->summary(account, key);
                        }));
}

QCoro::Task<QList<std::optional<MailMessageSummary>>> MailCacheStore::readCachedSummaries(QString account,
                                                                                         MailFolder folder,
                                                                                         qint64 uidValidity,
                                                                                         QList<qint64> uids) {
  const qsizetype count = uids.size();
  return Core::schedule(
      core_,
      [core = core_, account, folder, uidValidity, uids, count]() -> QCoro::Task<QList<std::optional<MailMessageSummary>>> {
        QList<std::optional<MailMessageSummary>> found;
        try {
          QCoro::Task<QList<std::optional<MailMessageSummary>>> reading = core->summaries(account, folder, uidValidity, uids);
          found = co_await std::move(reading);
        } catch (...) {
          found.clear();
        }
        if (found.size() != count) found = QList<std::optional<MailMessageSummary>>(count);
        co_return found;
      });
}

QCoro::Task<MailCachedPage> MailCacheStore::readCachedPage(QString account, MailFolder folder, QString pageKey) {
  return Core::schedule(core_, [core = core_, account, folder, pageKey]() -> QCoro::Task<MailCachedPage> {
    MailCachedPage found;
    try {
      QCoro::Task<MailCachedPage> reading = core->cachedPage(account, folder, pageKey);
      found = co_await std::move(reading);
    } catch (...) {
      found = {};
    }
    co_return found;
  });
}

QCoro::Task<void> MailCacheStore::markCachedPageRead(MailCachedPage page) {
  return Core::schedule(core_,
                        quietly([core = core_, files = std::move(page.openedFiles)]() -> QCoro::Task<void> {
                          QFuture<WorkerOutcome<void>> marking = startMarkUsed(core->root_, files);
                          WorkerOutcome<void> marked = co_await marking;
                          takeOutcome(std::move(marked));
                        }));
}

std::shared_ptr<void> MailCacheStore::holdChain() {
  auto gate = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<void> holding =
      Core::schedule(core_, [gate]() -> QCoro::Task<void> { co_await gate->wait(); });
  Q_UNUSED(holding);
  // Filled in place: a temporary opener would open the gate as it goes.
  auto hold = std::make_shared<detail::LatchOpener>();
  hold->latch = std::move(gate);
  return hold;
}

QCoro::Task<void> MailCacheStore::waitUntilIdle() {
  return Core::schedule(core_, []() -> QCoro::Task<void> { co_return; });
}

QCoro::Task<void> MailCacheStore::storeCachedDetail(QString account, MailMessageDetail detail) {
  return Core::schedule(core_,
                        quietly([core = core_, account, detail]() { return core->putDetail(account, detail); }));
}

QCoro::Task<void> MailCacheStore::storeCachedPreview(QString account, MailMessageDetail detail,
                                                    MailMessageSummary summary) {
  return Core::schedule(core_, quietly([core = core_, account, detail, summary]() {
                          return core->putDetail(account, detail, summary);
                        }));
}

QCoro::Task<std::optional<MailMessageDetail>> MailCacheStore::readCachedDetail(QString account, MailMessageKey key) {
  return Core::schedule(core_, quietRead<MailMessageDetail>([core = core_, account, key]() {
                          return core->detail(account, key);
                        }));
}

QCoro::Task<void> MailCacheStore::updateCachedFlags(QString account, QList<MailMessageKey> keys,
                                                    std::optional<bool> seen, std::optional<bool> flagged) {
  return Core::schedule(core_, quietly([core = core_, account, keys, seen, flagged]() {
                          return core->putFlags(account, keys, seen, flagged);
                        }));
}

QCoro::Task<void> MailCacheStore::deleteCachedMessages(QString account, QList<MailMessageKey> keys) {
  return Core::schedule(core_,
                        quietly([core = core_, account, keys]() { return core->removeMessages(account, keys); }));
}

QCoro::Task<void> MailCacheStore::writeCacheRecord(QString relativePath, Json record) {
  return Core::schedule(core_, quietly([core = core_, relativePath, record]() -> QCoro::Task<void> {
                          co_await core->writeRecord(relativePath, record);
                        }));
}

QCoro::Task<std::optional<Json>> MailCacheStore::readCacheRecord(QString relativePath) {
  return Core::schedule(core_, quietRead<Json>([core = core_, relativePath]() {
                          return core->readRecord(relativePath);
                        }));
}

QCoro::Task<void> MailCacheStore::pruneMailCache() {
  return Core::schedule(core_, quietly([core = core_]() { return core->prune(); }));
}

// --- Steps ---

QCoro::Task<DataKey> MailCacheStore::Core::loadKey() {
  // Whatever an operation still does once the store has gone ends before its next file work.
  if (disposed_) throw StateError(QStringLiteral("Mail cache closed"));
  QCoro::Task<DataKey> loading = keyProvider_();
  DataKey key = co_await std::move(loading);
  if (disposed_) throw StateError(QStringLiteral("Mail cache closed"));
  co_return key;
}

QCoro::Task<bool> MailCacheStore::Core::writeRecord(QString relativePath, Json record, AtomicWriteFlush flush) {
  requireCachePath(relativePath);
  remembered_.reset();
  // A folder index's validity stays known through writes of it; a failed write leaves it unknown.
  const bool tracked = knownValidity_.contains(relativePath);
  const std::optional<qint64> validity = tracked ? validityOf(record) : std::nullopt;
  knownValidity_.remove(relativePath);
  QCoro::Task<DataKey> loading = loadKey();
  const DataKey key = co_await std::move(loading);
  QFuture<WorkerOutcome<std::optional<qsizetype>>> writing =
      startWrite(root_, relativePath, std::move(record), key, flush);
  WorkerOutcome<std::optional<qsizetype>> written = co_await writing;
  const std::optional<qsizetype> size = takeOutcome(std::move(written));
  if (!size) co_return false;
  if (tracked) knownValidity_.insert(relativePath, validity);
  countWrites(1, *size > kMailCacheLargeRecord);
  co_return true;
}

FolderPlan MailCacheStore::Core::planFolders() {
  FolderPlan plan;
  plan.earlier = std::exchange(unflushedFolders_, {});
  plan.defer = chain_.pendingCount() > 1;
  return plan;
}

void MailCacheStore::Core::leaveUnflushed(const QStringList& folders) {
  for (const QString& folder : folders)
    if (!unflushedFolders_.contains(folder)) unflushedFolders_ << folder;
}

QCoro::Task<void> MailCacheStore::Core::flushFoldersIfIdle() {
  if (unflushedFolders_.isEmpty() || chain_.pendingCount() > 1) co_return;
  QFuture<WorkerOutcome<void>> flushing = startFlushFolders(std::exchange(unflushedFolders_, {}));
  WorkerOutcome<void> flushed = co_await flushing;
  Q_UNUSED(flushed);
}

void MailCacheStore::Core::countWrites(int written, bool large) {
  // A job of several writes prunes once when the count passed a multiple of the cadence within it.
  const int before = writeCount_;
  writeCount_ += written;
  const bool due = writeCount_ / limits_.writesBetweenPrunes != before / limits_.writesBetweenPrunes;
  if (written > 0 && (due || large)) pruneDue_ = true;
}

QCoro::Task<std::optional<Json>> MailCacheStore::Core::readRecord(QString relativePath) {
  requireCachePath(relativePath);
  // The key first: without it nothing can be read, and the operation ends here.
  QCoro::Task<DataKey> loading = loadKey();
  const DataKey key = co_await std::move(loading);
  QFuture<WorkerOutcome<std::optional<Json>>> reading = startRead(root_, relativePath, key);
  WorkerOutcome<std::optional<Json>> read = co_await reading;
  if (read.error) co_return std::nullopt;
  co_return std::move(*read.value);
}

QCoro::Task<void> MailCacheStore::Core::prune() {
  QFuture<WorkerOutcome<int>> pruning = startPrune(root_, limits_);
  WorkerOutcome<int> pruned = co_await pruning;
  if (takeOutcome(std::move(pruned)) > 0) forgetAfterRemoval();
}

void MailCacheStore::Core::forgetAfterRemoval() {
  ++removals_;
  remembered_.reset();
  knownValidity_.clear();
}

QCoro::Task<std::optional<qint64>> MailCacheStore::Core::storedValidity(QString account, MailFolder folder) {
  const QString path = indexPath(account, folder);
  const std::optional<Json> index = co_await readRecord(path);
  const std::optional<qint64> validity = validityOf(index);
  knownValidity_.insert(path, validity);
  co_return validity;
}

QCoro::Task<void> MailCacheStore::Core::resetFolder(QString account, MailFolder folder, std::optional<qint64> uidValidity) {
  if (!uidValidity) co_return;
  const QString path = indexPath(account, folder);
  // Every selection asks for this reset, nearly always of an unchanged folder: the validity this store last
  // read or wrote there answers without a file read. An index changed from outside is seen by the next
  // read of it (the page's store makes one), and the reset after that mends it.
  std::optional<qint64> stored;
  if (const auto known = knownValidity_.constFind(path); known != knownValidity_.constEnd()) {
    stored = *known;
  } else {
    QCoro::Task<std::optional<qint64>> reading = storedValidity(account, folder);
    stored = co_await std::move(reading);
  }
  if (stored == uidValidity) co_return;
  Json index = Json::object();
  index["validity"] = *uidValidity;
  index["pages"] = Json::object();
  // Not flushed: every read of the load that asked for the reset waits behind this write. An index lost
  // or damaged by a power cut reads as none, and the next load resets the folder again.
  const bool written = co_await writeRecord(path, std::move(index), AtomicWriteFlush::renameOnly);
  if (written) knownValidity_.insert(path, uidValidity);
}

QCoro::Task<MailCacheStore::Core::PutSummaries> MailCacheStore::Core::putSummaries(QString account,
                                                                                  QList<MailMessageSummary> summaries,
                                                                                  std::optional<PageEntryWrite> page) {
  QList<SummaryWrite> items;
  for (const MailMessageSummary& summary : summaries) {
    const std::optional<MailMessageKey> key = messageKeyOf(summary);
    if (!key) continue;
    SummaryWrite item{*key, indexPath(account, key->folder), messagePath(account, *key), summaryToJson(summary)};
    requireCachePath(item.indexPath);
    requireCachePath(item.path);
    items << std::move(item);
  }
  PutSummaries put;
  if (items.isEmpty() && !page) co_return put;
  if (page) requireCachePath(page->indexPath);
  QCoro::Task<DataKey> loading = loadKey();
  const DataKey key = co_await std::move(loading);
  remembered_.reset();
  QFuture<WorkerOutcome<WrittenSummaries>> writing =
      startWriteSummaries(root_, std::move(items), key, std::move(page), planFolders());
  WorkerOutcome<WrittenSummaries> outcome = co_await writing;
  WrittenSummaries done = takeOutcome(std::move(outcome));
  leaveUnflushed(done.unflushed);
  for (auto it = done.validities.cbegin(); it != done.validities.cend(); ++it) knownValidity_.insert(it.key(), it.value());
  for (const auto& [messageKey, json] : done.written) put.written.insert(messageKey.uid, summaryFromJson(json, messageKey));
  put.entered = done.entered;
  countWrites(done.tally.written, done.tally.large);
  co_return put;
}

std::optional<PageEntryWrite> MailCacheStore::Core::pageEntryOf(const QString& account, const MailPage& page,
                                                               bool flaggedOnly, bool unreadOnly, MailSortOrder order) {
  if (!page.uidValidity) return std::nullopt;
  PageEntryWrite put;
  put.indexPath = indexPath(account, page.folder);
  put.validity = *page.uidValidity;
  put.key = utf8Of(mailCachePageKey(page.pageSize, unreadOnly, flaggedOnly, order, page.page));
  put.firstPage = page.page == 1;
  Json uids = Json::array();
  for (const MailMessageSummary& summary : page.summaries) uids.push_back(summary.uid);
  put.entry = Json::object();
  put.entry["uids"] = std::move(uids);
  put.entry["total"] = page.totalCount;
  put.entry["unread"] = page.unseenCount ? Json(*page.unseenCount) : Json(nullptr);
  put.entry["fetched"] = utf8Of(formatLocalIsoInstant(page.fetchedAt));
  return put;
}

QCoro::Task<std::optional<MailPage>> MailCacheStore::Core::firstPage(QString account, MailFolder folder, bool unreadOnly,
                                                               MailSortOrder order) {
  const std::optional<Json> index = co_await readRecord(indexPath(account, folder));
  if (!index) co_return std::nullopt;
  const Json validityJson = index->value("validity", Json());
  if (!validityJson.is_null() && !isJsonInteger(validityJson)) co_return std::nullopt;
  const std::optional<qint64> validity = jsonInt64(validityJson);
  const Json* pages = objectMember(index, "pages");
  if (!validity || !pages) co_return std::nullopt;
  const Json* entry = pageEntryAt(*pages, mailCachePageKey(25, unreadOnly, false, order, 1));
  if (!entry && order == MailSortOrder::newestFirst) {
    // The form written before listings had a sort order.
    entry = pageEntryAt(*pages, QStringLiteral("25:") + flag(unreadOnly) + QStringLiteral(":false:1"));
  }
  if (!entry) co_return std::nullopt;
  const Json entryCopy = *entry;

  QList<MailMessageSummary> summaries;
  for (const Json& uidJson : requireArray(entryCopy, "uids")) {
    const std::optional<qint64> uid = isJsonInteger(uidJson) ? jsonInt64(uidJson) : std::nullopt;
    if (!uid) co_return std::nullopt;
    const MailMessageKey key{folder, *uid, *validity};
    const std::optional<Json> record = co_await readRecord(messagePath(account, key));
    const Json* summaryJson = objectMember(record, "summary");
    if (!summaryJson) co_return std::nullopt;
    summaries.append(summaryFromJson(*summaryJson, key));
  }
  const std::optional<Instant> fetched = parseIsoInstantTolerant(requireText(entryCopy, "fetched"));
  if (!fetched) co_return std::nullopt;
  // The host names may come from objects that went with the store.
  if (disposed_) co_return std::nullopt;
  const auto [imapHost, smtpHost] = hostNames_ ? hostNames_() : std::pair{mailImapHost(), mailSmtpHost()};

  MailPage page;
  page.accountAddress = account;
  page.imapHost = imapHost;
  page.smtpHost = smtpHost;
  page.summaries = std::move(summaries);
  page.fetchedAt = *fetched;
  page.folder = folder;
  page.totalCount = requireInt(entryCopy, "total");
  page.page = 1;
  page.pageSize = 25;
  page.uidValidity = validity;
  page.unseenCount = optionalInt(entryCopy, "unread");
  co_return page;
}

QCoro::Task<std::optional<MailMessageSummary>> MailCacheStore::Core::summary(QString account, MailMessageKey key) {
  // The index and the record in one worker job.
  QCoro::Task<QList<std::optional<MailMessageSummary>>> reading = summaries(account, key.folder, key.uidValidity, {key.uid});
  const QList<std::optional<MailMessageSummary>> found = co_await std::move(reading);
  co_return found.value(0);
}

QCoro::Task<QList<std::optional<MailMessageSummary>>> MailCacheStore::Core::summaries(QString account, MailFolder folder,
                                                                               qint64 uidValidity, QList<qint64> uids) {
  QList<std::optional<MailMessageSummary>> found(uids.size());
  if (uids.isEmpty()) co_return found;
  const QString index = indexPath(account, folder);
  requireCachePath(index);
  QStringList paths;
  for (qint64 uid : uids) {
    paths << messagePath(account, MailMessageKey{folder, uid, uidValidity});
    requireCachePath(paths.last());
  }
  QCoro::Task<DataKey> loading = loadKey();
  const DataKey key = co_await std::move(loading);
  QFuture<WorkerOutcome<ReadRecords>> reading = startReadMany(root_, index, uidValidity, paths, key);
  WorkerOutcome<ReadRecords> read = co_await reading;
  if (read.error) co_return found;
  // As a read of the index does: the validity found is what this store knows of the folder now.
  knownValidity_.insert(index, read.value->validity);
  if (read.value->records.size() != uids.size()) co_return found;
  for (qsizetype i = 0; i < uids.size(); ++i) {
    const Json* summaryJson = objectMember(read.value->records[i], "summary");
    if (summaryJson) found[i] = summaryFromJson(*summaryJson, MailMessageKey{folder, uids[i], uidValidity});
  }
  co_return found;
}

QCoro::Task<MailCachedPage> MailCacheStore::Core::cachedPage(QString account, MailFolder folder, QString pageKey) {
  QCoro::Task<DataKey> loading = loadKey();
  const DataKey key = co_await std::move(loading);
  if (remembered_ && remembered_->account == account && remembered_->folder == folder &&
      remembered_->pageKey == pageKey) {
    // The page stored last, unchanged since by this store: what its files hold, without reading them. A file
    // taken away from outside is not there.
    MailCachedPage found = remembered_->page;
    QStringList paths{indexPath(account, folder)};
    QList<qint64> uids;
    for (auto it = found.summaries.cbegin(); it != found.summaries.cend(); ++it) {
      uids << it.key();
      paths << messagePath(account, MailMessageKey{folder, it.key(), *found.uidValidity});
    }
    QFuture<WorkerOutcome<QList<bool>>> looking = startLookForFiles(root_, paths);
    WorkerOutcome<QList<bool>> looked = co_await looking;
    const QList<bool> present = takeOutcome(std::move(looked));
    if (!present.value(0)) co_return MailCachedPage{};
    found.openedFiles << paths[0];
    for (qsizetype i = 0; i < uids.size(); ++i) {
      if (present.value(i + 1))
        found.openedFiles << paths[i + 1];
      else
        found.summaries.remove(uids[i]);
    }
    co_return found;
  }
  QFuture<WorkerOutcome<StoredPage>> reading = startReadPage(root_, account, folder, pageKey, key);
  WorkerOutcome<StoredPage> read = co_await reading;
  MailCachedPage found;
  if (read.error) co_return found;
  found.uidValidity = read.value->validity;
  found.openedFiles = std::move(read.value->opened);
  for (const auto& [uid, record] : read.value->records) {
    if (const Json* summaryJson = objectMember(record, "summary"))
      found.summaries.insert(uid, summaryFromJson(*summaryJson, MailMessageKey{folder, uid, *found.uidValidity}));
  }
  co_return found;
}

QCoro::Task<void> MailCacheStore::Core::putDetail(QString account, MailMessageDetail detail,
                                                 std::optional<MailMessageSummary> summary) {
  const MailMessageKey messageKey{detail.folder, detail.uid, detail.uidValidity.value_or(0)};
  if (summary && (!detail.uidValidity || messageKeyOf(*summary) != messageKey)) {
    // Nothing to share: each as it would be alone.
    QCoro::Task<void> storing = putDetail(account, detail);
    co_await std::move(storing);
    QList<MailMessageSummary> summaries;
    summaries << *summary;
    QCoro::Task<PutSummaries> putting = putSummaries(account, std::move(summaries));
    co_await std::move(putting);
    co_return;
  }
  if (!detail.uidValidity) co_return;
  DetailWrite item{indexPath(account, detail.folder), messagePath(account, messageKey), bodyPath(account, messageKey),
                   *detail.uidValidity, detail.isSeen, mailMessageDetailToJson(detail)};
  if (summary) item.summary = summaryToJson(*summary);
  for (const QString* path : {&item.indexPath, &item.messagePath, &item.bodyPath}) requireCachePath(*path);
  QCoro::Task<DataKey> loading = loadKey();
  const DataKey key = co_await std::move(loading);
  remembered_.reset();
  QFuture<WorkerOutcome<WrittenDetail>> writing = startWriteDetail(root_, std::move(item), key, planFolders());
  WorkerOutcome<WrittenDetail> outcome = co_await writing;
  const WrittenDetail done = takeOutcome(std::move(outcome));
  leaveUnflushed(done.unflushed);
  knownValidity_.insert(indexPath(account, detail.folder), done.validity);
  countWrites(done.tally.written, done.tally.large);
}

QCoro::Task<std::optional<MailMessageDetail>> MailCacheStore::Core::detail(QString account, MailMessageKey key) {
  const std::optional<qint64> validity = co_await storedValidity(account, key.folder);
  if (validity != key.uidValidity) co_return std::nullopt;
  const std::optional<Json> record = co_await readRecord(messagePath(account, key));
  const std::optional<Json> body = co_await readRecord(bodyPath(account, key));
  const Json* detailJson = objectMember(body, "detail");
  if (!detailJson) co_return std::nullopt;
  // The seen state kept beside the detail wins: flag changes do not rewrite the body.
  std::optional<bool> seen;
  if (const Json* summaryJson = objectMember(record, "summary");
      summaryJson && summaryJson->contains("isSeen") && (*summaryJson)["isSeen"].is_boolean()) {
    seen = (*summaryJson)["isSeen"].get<bool>();
  } else if (record && record->contains("seen") && (*record)["seen"].is_boolean()) {
    seen = (*record)["seen"].get<bool>();
  }
  co_return mailMessageDetailFromJson(*detailJson, key, seen);
}

QCoro::Task<void> MailCacheStore::Core::putFlags(QString account, QList<MailMessageKey> keys, std::optional<bool> seen,
                                           std::optional<bool> flagged) {
  for (const MailMessageKey& key : keys) {
    const QString path = messagePath(account, key);
    std::optional<Json> stored = co_await readRecord(path);
    if (!stored) continue;
    Json record = std::move(*stored);
    if (record.contains("summary") && record["summary"].is_object()) {
      if (seen) record["summary"]["isSeen"] = *seen;
      if (flagged) record["summary"]["isFlagged"] = *flagged;
    }
    if (seen) record["seen"] = *seen;
    co_await writeRecord(path, std::move(record));

    // Unread-only and flagged-only listings may have lost or gained members.
    const QString index = indexPath(account, key.folder);
    std::optional<Json> storedIndex = co_await readRecord(index);
    if (!storedIndex) continue;
    Json updated = std::move(*storedIndex);
    if (updated.contains("pages") && updated["pages"].is_object()) {
      Json kept = Json::object();
      for (auto& [pageKey, entry] : updated["pages"].items()) {
        if (pageKey.find(":true:") == std::string::npos) kept[pageKey] = entry;
      }
      updated["pages"] = std::move(kept);
    }
    co_await writeRecord(index, std::move(updated));
  }
}

QCoro::Task<void> MailCacheStore::Core::removeMessages(QString account, QList<MailMessageKey> keys) {
  QStringList paths;
  std::set<MailFolder> folders;
  for (const MailMessageKey& key : keys) {
    paths << root_ + u'/' + messagePath(account, key) << root_ + u'/' + bodyPath(account, key);
    folders.insert(key.folder);
  }
  forgetAfterRemoval();
  QFuture<WorkerOutcome<void>> removing = startRemove(std::move(paths));
  WorkerOutcome<void> removed = co_await removing;
  takeOutcome(std::move(removed));
  for (const MailFolder folder : folders) {
    const QString path = indexPath(account, folder);
    std::optional<Json> stored = co_await readRecord(path);
    if (!stored) continue;
    Json index = std::move(*stored);
    index["pages"] = Json::object();
    co_await writeRecord(path, std::move(index));
  }
}

}  // namespace zota
