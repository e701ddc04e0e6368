// Folder listings of the school mail box: pages by arrival or by date (with the unread and flagged
// filters), the UID list behind a dated listing, folder counts, the seen-state refresh, the search within
// one folder and the lazy previews of list rows.
//
// MailboxQueries is the companion of one ImapMailService (MailboxQueries::of makes it on first use): every
// server operation is one job on the service's lanes and connection and fails with a MailException through
// the service's toMailException, except the preview loads, which run on the background lane and whose
// failures prefetchPreviews drops. Rows take their summaries from the mail cache whenever the folder's
// uidValidity is known, so headers are fetched once per message.
#pragma once

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/engine/mail_sort_order.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zota {

struct MailFolderStatus {
  MailFolder folder = MailFolder::inbox;
  qint64 messageCount = 0;
  qint64 unseenCount = 0;
  friend bool operator==(const MailFolderStatus&, const MailFolderStatus&) = default;
};

enum class MailSearchScope { allText, subject, from, to };

// The counts STATUS (MESSAGES UNSEEN) gives for one mailbox.
struct MailboxCounts {
  qint64 messages = 0;
  qint64 unseen = 0;
};

// Whether a listing also queues, ahead of its page's cache store, the cache lookups of the prefetchPreviews
// calls that are to follow for its rows (the inbox prefetcher's way): those calls then find their answers
// ready instead of waiting behind the page's writes and the writes of the previews before them.
enum class PreviewLookAhead { none, rows };

// The one order of list rows: dated rows newest first, then the undated ones; ties by UID, highest first.
// A total order, so any sort over it is safe. True when a comes before b.
bool newestRowFirst(const std::optional<Instant>& dateA, qint64 uidA, const std::optional<Instant>& dateB, qint64 uidB);

// The positive numbers of an untagged "SEARCH 1 2 3" or "SORT 3 1 2" answer (verb upper-case, matched in any
// case); words that are not such numbers are passed over.
QList<quint32> numbersOfAnswer(const ImapUntagged& lines, const QByteArray& verb);

// Keys grouped by "<folder>:<uidValidity>", groups in the order of their first key, keys in given order.
QList<QPair<QString, QList<MailMessageKey>>> groupMessageKeysByFolder(const QList<MailMessageKey>& keys);

class MailboxQueries {
 public:
  explicit MailboxQueries(ImapMailService& service) : service_(service) {}
  // The service's own queries, made on first use.
  static MailboxQueries& of(ImapMailService& service);

  // Newest arrival first. Pages beyond the first need the uidValidity the earlier page was read under.
  QCoro::Task<MailPage> loadFolderPage(MailCredentials credentials, std::optional<qint64> expectedValidity,
                                       MailFolder folder, qint64 page, qint64 pageSize, bool unreadOnly = false,
                                       bool flaggedOnly = false, MailCacheWriting writing = MailCacheWriting::store,
                                       PreviewLookAhead lookAhead = PreviewLookAhead::none);
  // Pages of 25 by the Date header.
  QCoro::Task<MailPage> loadSortedFolderPage(MailCredentials credentials, std::optional<qint64> expectedValidity,
                                             MailFolder folder, qint64 page, MailSortOrder order, bool unreadOnly);
  // Inside a queued page load, with the folder selected: the folder's UIDs (passing the criteria), oldest
  // first by the Date header.
  QCoro::Task<QList<quint32>> orderedUidList(MailCredentials credentials, MailFolder folder, ImapClient& client,
                                             std::optional<quint32> uidValidity, QStringList criteria,
                                             MailboxCounts counts);
  // Each summary with its preview: from the cache when it holds one, else loaded on the background lane.
  // Rows whose load fails, and rows without a uidValidity, are left out. next: the summary the caller asks
  // for in its next call; its cache lookup is queued at once, ahead of the writes of the previews loaded
  // now, and that call takes its answer (any later call drops it). A row that a listing read ahead
  // (PreviewLookAhead::rows) takes that answer instead, once; the next listing drops what is left.
  QCoro::Task<QList<MailMessageSummary>> prefetchPreviews(MailCredentials credentials,
                                                          QList<MailMessageSummary> summaries,
                                                          std::optional<MailMessageSummary> next = std::nullopt);
  // One background job that stores what it loaded in the cache; failures pass unclassified.
  QCoro::Task<MailMessageSummary> loadPreview(MailCredentials credentials, MailMessageSummary summary);

  // What the UID-list memo holds (one entry per folder at most).
  const QHash<QString, QList<quint32>>& uidListMemo() const { return memo_; }
  ImapMailService& service() const { return service_; }

 private:
  friend struct MailboxQueriesJobs;
  // A cache lookup queued for the next prefetchPreviews.
  struct ReadAhead {
    QString account;
    MailMessageKey key;
    QCoro::Task<std::optional<MailMessageSummary>> reading;
  };
  // The lookups a listing read ahead for its rows, in one cache step; each row's answer is taken once.
  struct RowLookups;

  ImapMailService& service_;
  QHash<QString, QList<quint32>> memo_;
  std::optional<ReadAhead> readAhead_;
  std::shared_ptr<RowLookups> rowLookups_;
};

QCoro::Task<MailPage> loadFolderPageForList(ImapMailService& service, MailCredentials credentials,
                                            std::optional<qint64> expectedValidity, MailFolder folder, qint64 page,
                                            bool unreadOnly = false, bool flaggedOnly = false, qint64 pageSize = 25);
// The plain listing the prefetcher and the assistant's mail tools read.
QCoro::Task<MailPage> listFolderMessages(ImapMailService& service, MailCredentials credentials,
                                         MailFolder folder = MailFolder::inbox, qint64 page = 1, qint64 pageSize = 25,
                                         std::optional<qint64> expectedValidity = std::nullopt,
                                         MailCacheWriting writing = MailCacheWriting::store,
                                         PreviewLookAhead lookAhead = PreviewLookAhead::none);
// One entry per discovered folder role, by STATUS without selecting.
QCoro::Task<QList<MailFolderStatus>> loadFolderCounts(ImapMailService& service, MailCredentials credentials);
// Whether each key's message is seen now; keys whose message is gone are absent.
QCoro::Task<QMap<MailMessageKey, bool>> refreshSeenStates(ImapMailService& service, MailCredentials credentials,
                                                          QList<MailMessageKey> keys);
// Matching is local, over the folder's envelopes (and bodies this connection already read); newest first.
QCoro::Task<QList<MailMessageSummary>> searchMessages(ImapMailService& service, MailCredentials credentials,
                                                      MailFolder folder, QString query, MailSearchScope scope);

}  // namespace zota
