// MailCacheStore: what the mail service has already loaded, kept on disk, sealed, per account and folder.
//
// Files under "<application support>/mail-cache-v1", every one a sealed record of a JSON object whose
// associated data is its path relative to that folder (with "/"), so a file moved elsewhere does not open:
//   <account digest>/<folder>/index.bin                  validity and page entries of the folder
//   <account digest>/<folder>/<uidValidity>/<uid>.bin     {"summary": …, "seen": …}
//   <account digest>/<folder>/<uidValidity>/<uid>.body.bin {"detail": …}
// Path pieces come only from accountDigest of the mail address, the folder's value name and decimal
// integers, never from a server's text; a relative path of any other shape is refused (a miss).
//
// Guarantees:
// - best effort: every operation runs on one chain, one after another in call order, and swallows its own
//   failure (a read gives none, a write is dropped); nothing ever reaches the caller as an error;
// - sealing, JSON and file work run on a worker; a write replaces its file atomically, so a failed or killed
//   write leaves the previous file readable;
// - reads never delete or rewrite a file; a read that opens a file marks it recently used (a page's read
//   ahead once its caller says so);
// - keys a stored record holds besides the known ones are kept when it is rewritten;
// - the data key is asked for by every operation until it loads: a locked keyring makes operations silent
//   no-ops, and the first one after it opens works again;
// - after every 25th successful write, and after a record of more than 64 KiB of JSON, the cache is
//   pruned to at most 128 MiB and 3000 files, least recently used first (links are not followed), once the
//   writing operation is over; the caller of that operation gets its answer after the pruning.
// One per process in the app; tests make their own. UI thread only. Operations not yet started when the
// store goes are dropped; running ones finish their file work.
#pragma once

#include "app/base/atomic_file.h"
#include "app/base/json_helpers.h"
#include "app/base/sealed_record.h"
#include "app/base/serial_chain.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/engine/mail_sort_order.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class DataKeyStore;

inline constexpr qsizetype kMailCacheRecordLimit = 8 * 1024 * 1024;         // JSON text bytes written
inline constexpr qsizetype kMailCacheFileLimit = 8 * 1024 * 1024 + 1024;     // file bytes read
inline constexpr qsizetype kMailCacheLargeRecord = 64 * 1024;                // JSON bytes that prune at once
inline constexpr int kMailCachePageEntryLimit = 150;

struct MailCacheLimits {
  qint64 totalBytes = 128 * 1024 * 1024;
  int fileCount = 3000;
  int writesBetweenPrunes = 25;
};

// The cache's page key: "25:false:false:newestFirst:1".
QString mailCachePageKey(qint64 pageSize, bool unreadOnly, bool flaggedOnly, MailSortOrder order, qint64 page);

struct MailCachedPage {
  std::optional<qint64> uidValidity;  // the folder's, as its index holds it; none without an index
  QHash<qint64, MailMessageSummary> summaries;
  QStringList openedFiles;  // what the read opened, for markCachedPageRead
};

class MailCacheStore {
 public:
  using KeyProvider = std::function<QCoro::Task<DataKey>()>;
  // The account's IMAP and SMTP host names for pages read back; may raise (the read then gives none).
  using HostNames = std::function<std::pair<QString, QString>()>;

  static inline const QString keyName = QStringLiteral("zota.mail-cache.key.v1");

  // applicationSupportFolder: the folder above "mail-cache-v1". Without host names the build's are used.
  MailCacheStore(QString applicationSupportFolder, KeyProvider keyProvider, HostNames hostNames = {},
                 MailCacheLimits limits = {});
  ~MailCacheStore();
  MailCacheStore(const MailCacheStore&) = delete;
  MailCacheStore& operator=(const MailCacheStore&) = delete;

  // The cache key through the data key store ("Invalid cache key" for a stored value of another length).
  static KeyProvider dataKeyProvider(DataKeyStore& keys);

  QString rootFolder() const;

  // A folder whose stored validity differs (or has none) gets a fresh index with no pages; its old records
  // stay until pruned. Nothing happens without a validity.
  QCoro::Task<void> resetFolderIfValidityChanged(QString account, MailFolder folder, std::optional<qint64> uidValidity);
  // Stores each summary whose folder index exists under the summary's validity; a loaded preview already
  // stored survives a summary that has none.
  QCoro::Task<void> storeSummaries(QString account, QList<MailMessageSummary> summaries);
  // Validity reset, then the summaries, then the page entry.
  QCoro::Task<void> storeLoadedPage(QString account, MailPage page, bool flaggedOnly, bool unreadOnly,
                                    MailSortOrder order = MailSortOrder::newestFirst);
  // The stored first page of 25, or none when any of its summaries is missing.
  QCoro::Task<std::optional<MailPage>> readCachedFirstPage(QString account, MailFolder folder, bool unreadOnly,
                                                           MailSortOrder order = MailSortOrder::newestFirst);
  QCoro::Task<std::optional<MailMessageSummary>> readCachedSummary(QString account, MailMessageKey key);
  // The same for many UIDs of one folder and validity, in one step: the index read once and every file on
  // one worker job. One entry per UID, in order.
  QCoro::Task<QList<std::optional<MailMessageSummary>>> readCachedSummaries(QString account, MailFolder folder,
                                                                           qint64 uidValidity, QList<qint64> uids);
  // The summaries of a stored page entry (mailCachePageKey), by UID, under the validity the folder's index
  // holds: what a reload of the page can use before the server has said which messages it holds, or even
  // which validity the folder has. Empty when there is no such entry.
  // Unlike every other read it leaves the files' modification times alone: it runs while the server answers,
  // and on a machine that also runs the server those metadata writes slow its answers. The caller marks
  // them with markCachedPageRead once the answers are in.
  QCoro::Task<MailCachedPage> readCachedPage(QString account, MailFolder folder, QString pageKey);
  QCoro::Task<void> markCachedPageRead(MailCachedPage page);
  // Operations queued after this call wait until the returned hold is dropped: work can take its place in
  // the order now and start later.
  std::shared_ptr<void> holdChain();
  // Done once every operation queued before it has finished (tests and benchmarks, before the folder goes).
  QCoro::Task<void> waitUntilIdle();
  // Nothing happens for a detail without a validity.
  QCoro::Task<void> storeCachedDetail(QString account, MailMessageDetail detail);
  // A preview loaded from the body: storeCachedDetail and then storeSummaries with its summary, as one
  // operation that writes the message record once, beside the body record.
  QCoro::Task<void> storeCachedPreview(QString account, MailMessageDetail detail, MailMessageSummary summary);
  QCoro::Task<std::optional<MailMessageDetail>> readCachedDetail(QString account, MailMessageKey key);
  // Filtered listings' page entries of each touched folder are dropped: their members may have changed.
  QCoro::Task<void> updateCachedFlags(QString account, QList<MailMessageKey> keys, std::optional<bool> seen,
                                      std::optional<bool> flagged);
  // Removes the records and empties the folder's pages (its validity stays).
  QCoro::Task<void> deleteCachedMessages(QString account, QList<MailMessageKey> keys);

  // The steps below, each queued on the chain like the operations (benchmarks and tests).
  QCoro::Task<void> writeCacheRecord(QString relativePath, Json record);
  QCoro::Task<std::optional<Json>> readCacheRecord(QString relativePath);
  QCoro::Task<void> pruneMailCache();

  // Successful record writes since the store was made.
  int writeCount() const;
  // Relative paths ("<digest>/inbox/index.bin").
  static QString indexPath(const QString& account, MailFolder folder);
  static QString messagePath(const QString& account, const MailMessageKey& key);
  static QString bodyPath(const QString& account, const MailMessageKey& key);

 private:
  // The state and the steps, shared with every operation: an operation still queued or running when the
  // store goes keeps them, and does nothing more than finish the file work it has started.
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace zota
