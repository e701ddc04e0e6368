/*
 * Answers the mail list's questions from an IMAP connection and a local cache: pages by arrival or
 * by date, previews, folder counts, seen states and search. Work on the server is queued with the
 * service; the coroutines then select the folder, let the server say which messages a page holds
 * and how they are flagged, and take the rest of each row from the cache or fetch it. A
 * MailboxQueries object also keeps a memo of date orders and lookups read ahead for coming preview
 * calls. A UID counts only together with the validity it was read under.
 */
#include "app/mail/listing/mailbox_queries.h"

#include "app/base/async_latch.h"
#include "app/base/enum_text.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_client_errors.h"
#include "app/mail/engine/mail_hosts.h"
#include "app/mail/reading/mail_message_conversion.h"
#include "app/mail/reading/mail_message_reader.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

namespace zota {

namespace {

// The largest number of messages asked for in one command by the flag scan, the header fetches of
// the date order and the seen-state refresh.
constexpr quint32 kBlock = 200;
constexpr qint64 kSortedPageSize = 25;

// The protocol side holds a validity in 32 unsigned bits, pages and summaries in 64 signed ones; a
// missing value stays missing and does not become 0.
std::optional<qint64> widened(std::optional<quint32> value) {
  return value ? std::optional<qint64>(*value) : std::nullopt;
}

// A message answered without flags has none of them, so it counts as unread and as not flagged.
// The comparison ignores case because IMAP system flags do.
bool hasFlag(const ImapFetchedMessage& message, const QString& flag) {
  return message.flags && message.flags->contains(flag, Qt::CaseInsensitive);
}

const QString kSeen = QStringLiteral("\\Seen");
const QString kFlagged = QStringLiteral("\\Flagged");

// "STATUS <mailbox> (MESSAGES 30 UNSEEN 2)": the counts in the last parenthesised list.
MailboxCounts countsOf(const ImapUntagged& lines) {
  // Counts the answer does not name keep their initial values, and if several STATUS lines arrive
  // the last one wins.
  MailboxCounts counts;
  for (const QByteArray& line : lines) {
    if (!line.toUpper().startsWith("STATUS ")) continue;
    // Searched from the end because the mailbox name comes first and may hold parentheses itself:
    // in "STATUS Work(old) (MESSAGES 30 UNSEEN 2)" the first "(" belongs to the name.
    const qsizetype open = line.lastIndexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QList<QByteArray> words = line.mid(open + 1, close - open - 1).simplified().split(' ');
    // Names and values alternate, so the loop goes in steps of two; the bound i + 1 leaves out a
    // last name without a value.
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
      const QByteArray name = words[i].toUpper();
      if (name == "MESSAGES") counts.messages = words[i + 1].toLongLong();
      if (name == "UNSEEN") counts.unseen = words[i + 1].toLongLong();
    }
  }
  return counts;
}

ImapCommand statusCommand(const QByteArray& path) {
  ImapCommand command("STATUS");
  command.addString(path);
  command.add("(MESSAGES UNSEEN)");
  return command;
}

QCoro::Task<MailboxCounts> statusOf(ImapClient& client, QByteArray path) {
  QCoro::Task<ImapUntagged> sending = client.command(statusCommand(path));
  const ImapUntagged answer = co_await std::move(sending);
  co_return countsOf(answer);
}

// SEARCH and SORT need at least one criterion, so an unfiltered request asks for ALL.
QByteArray criteriaText(const QStringList& criteria) {
  return criteria.isEmpty() ? QByteArray("ALL") : criteria.join(u' ').toLatin1();
}

// Tells when STATUS can contradict an empty search. Its UNSEEN count covers unread messages
// whether flagged or not, so with FLAGGED among the criteria an empty answer may well be right
// even though the count is above 0.
bool onlyUnseen(const QStringList& criteria) {
  return criteria.contains(QStringLiteral("UNSEEN")) && !criteria.contains(QStringLiteral("FLAGGED"));
}

// UID SEARCH or UID SORT; none when the server refused the command (any other failure passes).
QCoro::Task<std::optional<QList<quint32>>> rawUidCommand(ImapClient& client, QByteArray words, QByteArray verb) {
  // A list without entries means the server answered and nothing matched, while no list means it
  // refused the command. Callers keep the two apart: a refusal sends them to the flag scan.
  std::optional<QList<quint32>> uids;
  bool refused = false;
  try {
    QCoro::Task<ImapUntagged> sending = client.command(ImapCommand(words));
    const ImapUntagged answer = co_await std::move(sending);
    uids = numbersOfAnswer(answer, verb);
  } catch (const MailCommandError&) {
    refused = true;
  }
  if (refused) co_return std::nullopt;
  co_return uids;
}

// FETCH lo:hi (UID FLAGS) from the end of the folder in blocks of 200, the newest block first.
QCoro::Task<QList<ImapFetchedMessage>> scanFolder(ImapClient& client, qint64 total) {
  QList<ImapFetchedMessage> messages;
  ImapFetchItems items;
  items.flags = true;
  // With 450 messages the ranges are 251:450, 51:250 and 1:50; the lower end is held at 1 because
  // sequence numbers start there. Within a block the messages keep the order of the answer, so the
  // result as a whole is not sorted and callers order it themselves. An empty folder sends no
  // command.
  for (qint64 hi = total; hi > 0; hi -= kBlock) {
    const qint64 lo = std::max<qint64>(hi - kBlock + 1, 1);
    QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(ImapSet::range(quint32(lo), quint32(hi)), items, false);
    const QList<ImapFetchedMessage> block = co_await std::move(fetching);
    messages += block;
  }
  co_return messages;
}

// A message without a UID fails under any filter. Code behind this check reads the UID without
// testing it again, so this condition has to stay first.
bool passes(const ImapFetchedMessage& message, bool unreadOnly, bool flaggedOnly) {
  if (!message.uid) return false;
  if (unreadOnly && hasFlag(message, kSeen)) return false;
  if (flaggedOnly && !hasFlag(message, kFlagged)) return false;
  return true;
}

QCoro::Task<QList<ImapFetchedMessage>> flagsOf(ImapClient& client, QList<quint32> uids) {
  // An IMAP set cannot be empty, so an empty list is answered here without a command. Otherwise
  // the answer need not follow the order of the UIDs, and messages that are gone from the folder
  // are missing from it; callers sort the rows or look them up by UID.
  if (uids.isEmpty()) co_return QList<ImapFetchedMessage>();
  ImapFetchItems items;
  items.flags = true;
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(ImapSet::of(uids), items);
  QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  co_return answer;
}

// Any fixed hash over the UIDs in order (FNV-1a).
quint64 uidListHash(const QList<quint32>& uids) {
  quint64 hash = 1469598103934665603ull;
  for (quint32 uid : uids) {
    // Each UID goes in as four bytes, the lowest first: 258 gives 2, 1, 0, 0. The order of the
    // list counts too, so the same UIDs in another order give another hash.
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (uid >> shift) & 0xff;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

QString folderName(MailFolder folder) { return enumValueName(folder); }

// Fetches the list rows of the UIDs in one command, keeps them in the memo unless an entry is there and
// answers their summaries by UID.
QCoro::Task<QHash<quint32, MailMessageSummary>> fetchRowSummaries(ImapMailService& service, ImapClient& client,
                                                                  MailFolder folder, std::optional<quint32> validity,
                                                                  QList<quint32> uids) {
  QHash<quint32, MailMessageSummary> summaries;
  // Callers may pass whatever is left over after the cache lookup; with nothing left, no command
  // goes out.
  if (uids.isEmpty()) co_return summaries;
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(ImapSet::of(uids), MailMessageReader::headerFetchItems());
  const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  for (const ImapFetchedMessage& fetched : answer) {
    if (!fetched.uid) continue;
    std::shared_ptr<FetchedMessage> message = MailMessageReader::messageFromHeaderFetch(fetched);
    const MailMemoKey key{folder, validity, *fetched.uid};
    // An entry already there may hold more than headers, such as the body text the search looks
    // through, so the new header-only message must not replace it. The summary below is still made
    // from the fresh message.
    if (!service.rawMessageMemo().contains(key)) service.rawMessageMemo().insert(key, message);
    summaries.insert(*fetched.uid, summaryFromFetchedMessage(*message, folder, widened(validity)));
  }
  co_return summaries;
}

// The cached summaries of many UIDs in one cache step, one entry per UID in order.
QCoro::Task<QList<std::optional<MailMessageSummary>>> cachedSummaries(ImapMailService& service, QString account,
                                                                     MailFolder folder,
                                                                     std::optional<quint32> validity,
                                                                     QList<quint32> uids) {
  MailCacheStore* cache = service.cache();
  // Without a cache or a validity the answer is still one empty entry per UID. uidList reads the
  // result by index for each of its UIDs, so a shorter list here would take it past the end.
  if (!cache || !validity) co_return QList<std::optional<MailMessageSummary>>(uids.size());
  QList<qint64> wide;
  for (quint32 uid : uids) wide << qint64(uid);
  QCoro::Task<QList<std::optional<MailMessageSummary>>> reading =
      cache->readCachedSummaries(account, folder, qint64(*validity), wide);
  QList<std::optional<MailMessageSummary>> found = co_await std::move(reading);
  co_return found;
}

// The page entry `pageKey` as the cache last stored it, read while the server answers the commands that say
// which validity the folder has and which messages the page holds. Empty without a cache.
QCoro::Task<MailCachedPage> cachedPage(ImapMailService& service, QString account, MailFolder folder, QString pageKey) {
  MailCacheStore* cache = service.cache();
  if (!cache) co_return MailCachedPage{};
  QCoro::Task<MailCachedPage> reading = cache->readCachedPage(account, folder, pageKey);
  MailCachedPage found = co_await std::move(reading);
  co_return found;
}

// The rows' summaries in row order: cached ones with today's flags (those read ahead first, then the others
// from the cache), the rest fetched in one command. A read ahead that found the folder's index under another
// validity, or none, says the cache holds no row of this one: those rows are not looked up again.
QCoro::Task<QList<MailMessageSummary>> summariesOfRows(ImapMailService& service, ImapClient& client,
                                                       QString account, MailFolder folder,
                                                       std::optional<quint32> validity,
                                                       QList<ImapFetchedMessage> rows, MailCachedPage ahead) {
  // The rows need their UIDs, which are read here without a test; folderPage removes rows lacking
  // one and sortedPage builds its rows from a map of UIDs.
  QHash<quint32, MailMessageSummary> known;
  QList<quint32> missing;
  QList<quint32> unread;
  const bool aheadCounts = validity && ahead.uidValidity == qint64(*validity);
  const QHash<qint64, MailMessageSummary> readAhead = aheadCounts ? ahead.summaries : QHash<qint64, MailMessageSummary>();
  if (aheadCounts) {
    // `unread` means not yet read from the cache and has nothing to do with unseen mail. It stays
    // empty when the read ahead does not count, so those rows go straight to the fetch.
    for (const ImapFetchedMessage& row : rows)
      if (!readAhead.contains(*row.uid)) unread << *row.uid;
  }
  QList<std::optional<MailMessageSummary>> cachedRows;
  if (!unread.isEmpty()) {
    QCoro::Task<QList<std::optional<MailMessageSummary>>> reading =
        cachedSummaries(service, account, folder, validity, unread);
    cachedRows = co_await std::move(reading);
  }
  QHash<quint32, MailMessageSummary> cached;
  // The list is empty when no lookup was made, hence the second bound. A UID the cache does not
  // know gets no entry and ends up among the missing.
  for (qsizetype i = 0; i < unread.size() && i < cachedRows.size(); ++i)
    if (cachedRows[i]) cached.insert(unread[i], *cachedRows[i]);
  for (const ImapFetchedMessage& row : rows) {
    std::optional<MailMessageSummary> summary;
    if (const auto early = readAhead.constFind(*row.uid); early != readAhead.constEnd())
      summary = *early;
    else if (const auto found = cached.constFind(*row.uid); found != cached.constEnd())
      summary = *found;
    if (summary) {
      // The flags come from the row the server has just answered, as another client may have
      // changed them since the summary was cached. The other fields of the cached summary are
      // kept.
      SummaryChanges changes;
      changes.isSeen = hasFlag(row, kSeen);
      changes.isFlagged = hasFlag(row, kFlagged);
      known.insert(*row.uid, summaryCopyWith(*summary, changes));
    } else {
      missing << *row.uid;
    }
  }
  QCoro::Task<QHash<quint32, MailMessageSummary>> fetching = fetchRowSummaries(service, client, folder, validity, missing);
  const QHash<quint32, MailMessageSummary> fetched = co_await std::move(fetching);
  known.insert(fetched);
  QList<MailMessageSummary> summaries;
  // Going through the rows once more restores the page's order, which the hash has lost. A row
  // that was neither cached nor answered by the fetch is left out, so a page can hold fewer
  // summaries than rows.
  for (const ImapFetchedMessage& row : rows) {
    if (const auto found = known.constFind(*row.uid); found != known.constEnd()) summaries << *found;
  }
  co_return summaries;
}

// What opening a folder yields for one page. Without a validity the cached rows cannot be matched
// to the folder, and summariesOfRows then fetches them from the server.
struct FolderStart {
  std::optional<quint32> validity;
  MailboxCounts counts;
  QList<ImapFetchedMessage> rows;  // what `rowsOf` asked for, fetched right after STATUS
};

// The FETCH that follows STATUS, made from the folder's counts; none for no FETCH.
using RowsOfCounts = std::function<std::optional<ImapFetchRequest>(const MailboxCounts&)>;

// Page `page` of `size` by arrival: a sequence range counted from the end, none past the first message.
// (The closures are made outside coroutines: g++ 12 destroys the captures of a lambda made in one twice.)
RowsOfCounts arrivalRows(qint64 page, qint64 size) {
  return [page, size](const MailboxCounts& counts) -> std::optional<ImapFetchRequest> {
    const qint64 t = counts.messages;
    // Sequence numbers grow with arrival, so page 1 is the end of the folder. With 60 messages and
    // a size of 25, page 1 is 36:60, page 2 is 11:35 and page 3 is 1:10, its lower end raised from
    // -14. Page 4 would end at -15 and asks for nothing.
    const qint64 hi = t - (page - 1) * size;
    if (hi <= 0) return std::nullopt;
    const qint64 lo = std::clamp<qint64>(t - page * size + 1, 1, hi);
    ImapFetchRequest request;
    request.set = ImapSet::range(quint32(lo), quint32(hi));
    request.items.flags = true;
    // The set holds sequence numbers; read as UIDs it would name other messages.
    request.byUid = false;
    return request;
  };
}

ImapFolderOpening openFolder(ImapClient& client, const QByteArray& path, MailFolder folder,
                             std::optional<qint64> expected, qint64 page, RowsOfCounts rowsOf) {
  const std::optional<quint32> identity = ImapMailService::expectedValidity(expected);
  // Page 1 starts a listing afresh, while a later page continues one: its offset makes sense only
  // in the folder that the earlier pages came from.
  const bool requireIdentity = page > 1;
  std::function<void(const ImapSelection&)> accept = [identity, folder, requireIdentity](const ImapSelection& selection) {
    ImapMailService::checkFolderIdentity(selection.uidValidity, identity, folder, requireIdentity);
  };
  std::function<std::optional<ImapFetchRequest>(const ImapUntagged&)> rows;
  // An empty `rowsOf` has to leave `rows` empty too. Wrapped without this test it would look like
  // a valid function and throw once it was called. sortedPage relies on this, as it learns its
  // rows later.
  if (rowsOf) rows = [rowsOf](const ImapUntagged& answer) { return rowsOf(countsOf(answer)); };
  return client.openFolder(path, std::move(accept), statusCommand(path), std::move(rows));
}

// SELECT, STATUS and the FETCH of `rowsOf` go out one after another from the IMAP worker; the validity is
// adopted once all three are answered.
QCoro::Task<FolderStart> startFolder(ImapMailService& service, ImapClient& client, MailFolder folder,
                                     std::optional<qint64> expected, qint64 page, RowsOfCounts rowsOf = {}) {
  // The path is encoded once and serves both the SELECT and the STATUS, so the counts belong to
  // the folder being opened.
  const QByteArray path = service.mailboxPathFor(folder).toUtf8();
  ImapFolderOpening opening = openFolder(client, path, folder, expected, page, std::move(rowsOf));
  QCoro::Task<ImapSelection> selecting = opening.selection();
  const ImapSelection selection = co_await std::move(selecting);
  QCoro::Task<void> adopting = service.adoptFolderValidity(folder, selection.uidValidity);
  co_await std::move(adopting);
  FolderStart start;
  // Taken from the selection itself, so the cache lookups and memo keys that follow use the
  // validity the server has just given.
  start.validity = selection.uidValidity;
  QCoro::Task<ImapUntagged> counting = opening.status();
  start.counts = countsOf(co_await std::move(counting));
  QCoro::Task<QList<ImapFetchedMessage>> fetching = opening.rows();
  start.rows = co_await std::move(fetching);
  co_return start;
}

MailPage buildPage(const MailCredentials& credentials, MailFolder folder, QList<MailMessageSummary> summaries,
                   qint64 total, qint64 page, qint64 pageSize, const FolderStart& start) {
  MailPage built;
  built.accountAddress = credentials.address;
  built.imapHost = mailImapHost();
  built.smtpHost = mailSmtpHost();
  built.summaries = std::move(summaries);
  built.fetchedAt = Instant(std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch()));
  built.folder = folder;
  // The total comes from the caller, because for a filtered page it is the number of matches and
  // not of messages in the folder. The unseen count below is the folder's own from STATUS,
  // whatever the filter.
  built.totalCount = total;
  built.page = page;
  built.pageSize = pageSize;
  built.uidValidity = widened(start.validity);
  built.unseenCount = start.counts.unseen;
  return built;
}

// The page goes back at once; the cache's chain keeps later reads behind this write. The files the read ahead
// opened are marked recently used first.
void storePage(ImapMailService& service, const MailPage& page, bool unreadOnly, bool flaggedOnly, MailSortOrder order,
               MailCachedPage ahead) {
  MailCacheStore* cache = service.cache();
  if (!cache) return;
  // Queued now, so later cache reads stay behind these writes, but started only once the page has reached
  // its caller: the first write wakes a pool thread, which on a busy core takes the caller's turn.
  std::shared_ptr<void> hold = cache->holdChain();
  if (!ahead.openedFiles.isEmpty()) {
    // A QCoro task starts when it is called and runs on after its handle is dropped, so leaving
    // this one without an await does not cancel the write. The same holds for the store below.
    QCoro::Task<void> marking = cache->markCachedPageRead(std::move(ahead));
    Q_UNUSED(marking);
  }
  QCoro::Task<void> storing = cache->storeLoadedPage(page.accountAddress, page, flaggedOnly, unreadOnly, order);
  Q_UNUSED(storing);
  // The closure has its own reference to the hold, which keeps the chain held after this function
  // returns and lets go when the closure runs. Resetting the member needs a mutable closure.
  service.afterDelivery([hold]() mutable { hold.reset(); });
}

// Pages count from 1, so page 0 gives a negative start and an empty slice. With 30 rows and a size
// of 25, page 2 starts at 25 and holds the last 5, and page 3 starts at 50 and is empty.
QList<ImapFetchedMessage> sliceOf(const QList<ImapFetchedMessage>& rows, qint64 page, qint64 size) {
  const qint64 from = (page - 1) * size;
  if (from < 0 || from >= rows.size()) return {};
  return rows.mid(from, size);
}

QList<quint32> sliceOf(const QList<quint32>& uids, qint64 page, qint64 size) {
  const qint64 from = (page - 1) * size;
  if (from < 0 || from >= uids.size()) return {};
  return uids.mid(from, size);
}

// The comparison reads each UID without a test, so rows lacking one must be gone before: passes
// drops them in the scan, and folderPage removes them from its final rows.
void sortNewestFirst(QList<ImapFetchedMessage>& rows) {
  // Rows fetched with (UID FLAGS) carry no dates: this is UID order, highest first.
  std::sort(rows.begin(), rows.end(), [](const ImapFetchedMessage& a, const ImapFetchedMessage& b) {
    return newestRowFirst(std::nullopt, *a.uid, std::nullopt, *b.uid);
  });
}

bool isImapSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A whole word of decimal digits that fits 32 bits, else none.
std::optional<quint32> wordNumber(QByteArrayView word) {
  // One leading plus sign is accepted, so "+7" reads as 7; a plus sign alone is no number.
  if (word.startsWith('+')) word = word.sliced(1);
  if (word.isEmpty()) return std::nullopt;
  quint64 value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + quint64(c - '0');
    // Tested after each digit and not at the end, so that a very long word cannot overflow the 64
    // bits. 4294967295 passes, 4294967296 is refused at its last digit.
    if (value > std::numeric_limits<quint32>::max()) return std::nullopt;
  }
  return quint32(value);
}

}  // namespace

// Read in place: a SORT of a large folder is one line of tens of thousands of words.
QList<quint32> numbersOfAnswer(const ImapUntagged& lines, const QByteArray& verb) {
  // Numbers from several lines with the verb are joined in the order in which they arrive, which
  // for SORT is the order asked for.
  QList<quint32> numbers;
  for (const QByteArray& line : lines) {
    const char* at = line.constData();
    const char* const end = at + line.size();
    bool first = true;
    while (at < end) {
      while (at < end && isImapSpace(*at)) ++at;
      const char* const start = at;
      while (at < end && !isImapSpace(*at)) ++at;
      if (start == at) break;
      const QByteArrayView word(start, at - start);
      if (first) {
        // Other untagged lines can stand between the answers; one whose first word is not the verb
        // is dropped as a whole, so the numbers in it are not taken for UIDs.
        if (word.compare(QByteArrayView(verb), Qt::CaseInsensitive) != 0) break;
        first = false;
        continue;
      }
      // UIDs start at 1, so a 0 is skipped, as are words that are not numbers: "SEARCH 4 0 x 9"
      // gives 4 and 9.
      if (const std::optional<quint32> number = wordNumber(word); number && *number > 0) numbers << *number;
    }
  }
  return numbers;
}

// Rows with a date come before rows without one, then the later date, then the higher UID. Two
// equal rows answer false both ways round, as std::sort requires of its comparison. The UID
// settles equal dates, so the order of a page does not depend on the order of the input.
bool newestRowFirst(const std::optional<Instant>& dateA, qint64 uidA, const std::optional<Instant>& dateB, qint64 uidB) {
  if (dateA.has_value() != dateB.has_value()) return dateA.has_value();
  if (dateA && *dateA != *dateB) return *dateA > *dateB;
  return uidA > uidB;
}

// Groups stand in the order in which their first key appears. The validity is part of the name, so
// keys of one folder read under validities 7 and 8 form two groups, each of which can be checked
// against the server on its own. A group is made only for a key that then goes into it, so none is
// empty.
QList<QPair<QString, QList<MailMessageKey>>> groupMessageKeysByFolder(const QList<MailMessageKey>& keys) {
  QList<QPair<QString, QList<MailMessageKey>>> groups;
  // Holds positions and not references, because appending a group can move the earlier ones in
  // memory.
  QHash<QString, qsizetype> at;
  for (const MailMessageKey& key : keys) {
    const QString name = folderName(key.folder) + u':' + QString::number(key.uidValidity);
    auto found = at.constFind(name);
    if (found == at.constEnd()) {
      found = at.insert(name, groups.size());
      groups.append({name, {}});
    }
    groups[*found].second << key;
  }
  return groups;
}

// The free functions come through here and do not build an object of their own, because the memo
// and the lookups read ahead live in the object and have to be found again by the next call.
MailboxQueries& MailboxQueries::of(ImapMailService& service) {
  return service.companion<MailboxQueries>(
      [](ImapMailService& owner) { return std::make_shared<MailboxQueries>(owner); });
}

// The cache lookups for the rows of one listed page, shared by the job that fills them and the
// calls that take them. A row can be claimed while the read is still under way: `untaken` changes
// at the claim, `found` is filled later, and the latch lies between the two.
struct MailboxQueries::RowLookups {
  QString account;
  MailFolder folder = MailFolder::inbox;
  qint64 uidValidity = 0;
  QSet<qint64> untaken;  // rows whose answer no call has taken yet
  QHash<qint64, std::optional<MailMessageSummary>> found;  // filled once `ready` opens
  std::shared_ptr<detail::AsyncLatch> ready = std::make_shared<detail::AsyncLatch>();

  // Whether the key's row was read ahead here and its answer is still untaken.
  bool holdsUntaken(const QString& forAccount, const MailMessageKey& key) const {
    return account == forAccount && folder == key.folder && uidValidity == key.uidValidity &&
           untaken.contains(key.uid);
  }
};

// The work behind MailboxQueries. The coroutines take credentials, lists and summaries by value,
// so these live in the coroutine's own frame; a reference to a caller's argument could dangle
// after the first suspension. startLookups and readRowLookupsAhead take references because they
// are ordinary functions that run to their end at once.
struct MailboxQueriesJobs {
  static QCoro::Task<void> fillRowLookups(std::shared_ptr<MailboxQueries::RowLookups> lookups, QList<qint64> uids,
                                          QCoro::Task<QList<std::optional<MailMessageSummary>>> reading) {
    // Declared before the wait so that leaving the function in any way opens the latch, also when
    // the read throws; otherwise a call waiting for a row would never go on. After a failed read
    // the rows simply have no answer.
    detail::LatchOpener opener{lookups->ready};
    const QList<std::optional<MailMessageSummary>> found = co_await std::move(reading);
    for (qsizetype i = 0; i < uids.size() && i < found.size(); ++i) lookups->found.insert(uids[i], found[i]);
  }

  static QCoro::Task<std::optional<MailMessageSummary>> takeRowLookup(
      std::shared_ptr<MailboxQueries::RowLookups> lookups, qint64 uid) {
    co_await lookups->ready->wait();
    // An entry can be taken once. A UID without one gives an empty answer, which the preview run
    // treats like a row that is not cached.
    co_return lookups->found.take(uid);
  }

  // The page's rows looked up in the cache in one step, queued before the page's store: the store cannot
  // change what they find (it keeps a loaded preview and adds none), and the calls for the rows that follow
  // no longer wait for it.
  static void readRowLookupsAhead(MailboxQueries* queries, const MailPage& page) {
    MailCacheStore* cache = queries->service_.cache();
    if (!cache || !page.uidValidity || page.summaries.isEmpty()) return;
    auto lookups = std::make_shared<MailboxQueries::RowLookups>();
    lookups->account = page.accountAddress;
    lookups->folder = page.folder;
    lookups->uidValidity = *page.uidValidity;
    QList<qint64> uids;
    for (const MailMessageSummary& summary : page.summaries) {
      // A summary whose own key is missing or names another folder or validity is skipped, as the
      // lookups are made and later matched with the page's folder and validity.
      if (messageKeyOf(summary) != MailMessageKey{page.folder, summary.uid, *page.uidValidity}) continue;
      uids << summary.uid;
      lookups->untaken.insert(summary.uid);
    }
    if (uids.isEmpty()) return;
    QCoro::Task<QList<std::optional<MailMessageSummary>>> reading =
        cache->readCachedSummaries(page.accountAddress, page.folder, *page.uidValidity, uids);
    QCoro::Task<void> filling = fillRowLookups(lookups, std::move(uids), std::move(reading));
    Q_UNUSED(filling);
    queries->rowLookups_ = std::move(lookups);
  }

  // The listing's read-ahead answer for the key's row, once; none when it has none for it.
  static std::optional<QCoro::Task<std::optional<MailMessageSummary>>> takeRowLookupFor(
      MailboxQueries* queries, const QString& account, const std::optional<MailMessageKey>& key) {
    const std::shared_ptr<MailboxQueries::RowLookups>& lookups = queries->rowLookups_;
    if (!key || !rowLookupPending(queries, account, *key)) return std::nullopt;
    // Marked as taken before the answer is there, so a second call for the same row does not wait
    // for an entry that the first one removes, but asks the cache itself. The coroutine below has
    // its own reference to the lookups, so a new listing can replace them while it waits.
    lookups->untaken.remove(key->uid);
    return takeRowLookup(lookups, key->uid);
  }

  static bool rowLookupPending(MailboxQueries* queries, const QString& account, const MailMessageKey& key) {
    const std::shared_ptr<MailboxQueries::RowLookups>& lookups = queries->rowLookups_;
    return lookups && lookups->holdsUntaken(account, key);
  }

  // An unfiltered page gets its rows with the opening of the folder. A filtered one first needs
  // the list of matching UIDs, from a search or, failing that, from the flags of the whole folder,
  // and cuts its page out of that list. Both ways end in rows with UID and flags, which are then
  // sorted and given their summaries.
  static QCoro::Task<MailPage> folderPage(MailboxQueries* queries, MailCredentials credentials,
                                          std::optional<qint64> expected, MailFolder folder, qint64 page,
                                          qint64 size, bool unreadOnly, bool flaggedOnly, MailCacheWriting writing,
                                          PreviewLookAhead lookAhead) {
    ImapMailService& service = queries->service_;
    QCoro::Task<ImapClient*> connecting = service.ensureConnected(credentials);
    ImapClient* client = co_await std::move(connecting);
    QStringList criteria;
    if (unreadOnly) criteria << QStringLiteral("UNSEEN");
    if (flaggedOnly) criteria << QStringLiteral("FLAGGED");
    RowsOfCounts rowsOf;
    // Positions counted from the end of the folder fit an unfiltered list alone: with a filter the
    // number of matches before the page is not known yet.
    if (criteria.isEmpty()) rowsOf = arrivalRows(page, size);
    QCoro::Task<FolderStart> starting = startFolder(service, *client, folder, expected, page, rowsOf);
    // The page as the cache last stored it is read while SELECT, STATUS and FETCH are answered.
    QCoro::Task<MailCachedPage> readingAhead = cachedPage(
        service, credentials.address, folder, mailCachePageKey(size, unreadOnly, flaggedOnly, MailSortOrder::newestFirst, page));
    FolderStart start = co_await std::move(starting);
    const qint64 t = start.counts.messages;
    qint64 total = 0;
    QList<ImapFetchedMessage> rows;
    if (!criteria.isEmpty()) {
      QCoro::Task<std::optional<QList<quint32>>> searching =
          rawUidCommand(*client, "UID SEARCH " + criteriaText(criteria), "SEARCH");
      std::optional<QList<quint32>> candidates = co_await std::move(searching);
      // An empty unread answer while STATUS counts unseen messages is not believed.
      if (candidates && candidates->isEmpty() && onlyUnseen(criteria) && start.counts.unseen > 0) candidates.reset();
      // Reached after a refused search and after one that was not believed. If STATUS counts 3
      // unseen messages and the search names none, the flags of the whole folder decide.
      if (!candidates) {
        QCoro::Task<QList<ImapFetchedMessage>> scanning = scanFolder(*client, t);
        const QList<ImapFetchedMessage> scanned = co_await std::move(scanning);
        QList<ImapFetchedMessage> kept;
        for (const ImapFetchedMessage& message : scanned)
          if (passes(message, unreadOnly, flaggedOnly)) kept << message;
        sortNewestFirst(kept);
        // Counted before the page is cut out, so the total covers the matches on every page.
        total = kept.size();
        rows = sliceOf(kept, page, size);
      } else {
        QList<quint32> uids = *candidates;
        // The order of a search answer is not fixed, so the UIDs are sorted before slicing; a page
        // cut from an unsorted list could repeat or miss messages. Flags are then fetched for the
        // slice alone.
        std::sort(uids.begin(), uids.end(), std::greater<>());
        total = uids.size();
        QCoro::Task<QList<ImapFetchedMessage>> fetching = flagsOf(*client, sliceOf(uids, page, size));
        rows = co_await std::move(fetching);
      }
    } else {
      total = t;
      rows = std::move(start.rows);
    }
    // Has to come before the sort and the summaries, which read the UID without a test. A server
    // may send FETCH lines of its own accord that carry flags and no UID.
    rows.removeIf([](const ImapFetchedMessage& row) { return !row.uid.has_value(); });
    sortNewestFirst(rows);
    MailCachedPage ahead = co_await std::move(readingAhead);
    QCoro::Task<QList<MailMessageSummary>> summarising =
        summariesOfRows(service, *client, credentials.address, folder, start.validity, rows, ahead);
    QList<MailMessageSummary> summaries = co_await std::move(summarising);
    MailPage built = buildPage(credentials, folder, std::move(summaries), total, page, size, start);
    if (lookAhead == PreviewLookAhead::rows) readRowLookupsAhead(queries, built);
    if (writing == MailCacheWriting::store)
      storePage(service, built, unreadOnly, flaggedOnly, MailSortOrder::newestFirst, std::move(ahead));
    co_return built;
  }

  // Pages through the folder by message date. The page size is fixed, and the order of the whole
  // list has to be known before one page can be cut from it, so the folder is opened without a
  // FETCH.
  static QCoro::Task<MailPage> sortedPage(MailboxQueries* queries, MailCredentials credentials,
                                          std::optional<qint64> expected, MailFolder folder, qint64 page,
                                          MailSortOrder order, bool unreadOnly) {
    ImapMailService& service = queries->service_;
    QCoro::Task<ImapClient*> connecting = service.ensureConnected(credentials);
    ImapClient* client = co_await std::move(connecting);
    // The page as the cache last stored it is read while the order and the flags are answered.
    QCoro::Task<FolderStart> starting = startFolder(service, *client, folder, expected, page);
    QCoro::Task<MailCachedPage> readingAhead =
        cachedPage(service, credentials.address, folder, mailCachePageKey(kSortedPageSize, unreadOnly, false, order, page));
    const FolderStart start = co_await std::move(starting);
    QStringList criteria;
    if (unreadOnly) criteria << QStringLiteral("UNSEEN");
    QCoro::Task<QList<quint32>> ordering =
        queries->orderedUidList(credentials, folder, *client, start.validity, criteria, start.counts);
    QList<quint32> uids = co_await std::move(ordering);
    // The list comes oldest first, from the server's SORT as well as from the local sort, so
    // newest first is its reverse: 5, 3, 9 becomes 9, 3, 5. Reversing after the slice would turn
    // round one page and still show the wrong messages.
    if (order == MailSortOrder::newestFirst) std::reverse(uids.begin(), uids.end());
    const QList<quint32> slice = sliceOf(uids, page, kSortedPageSize);
    QCoro::Task<QList<ImapFetchedMessage>> fetching = flagsOf(*client, slice);
    const QList<ImapFetchedMessage> returned = co_await std::move(fetching);
    // The flags need not be answered in the order of the slice, so they are looked up by UID and
    // put back in that order. sortNewestFirst would be wrong here, as it would replace the date
    // order by the UID order. A message that vanished in between is left out of the page but still
    // counted in the total.
    QHash<quint32, ImapFetchedMessage> byUid;
    for (const ImapFetchedMessage& message : returned)
      if (message.uid) byUid.insert(*message.uid, message);
    QList<ImapFetchedMessage> rows;
    for (quint32 uid : slice)
      if (const auto found = byUid.constFind(uid); found != byUid.constEnd()) rows << *found;
    MailCachedPage ahead = co_await std::move(readingAhead);
    QCoro::Task<QList<MailMessageSummary>> summarising =
        summariesOfRows(service, *client, credentials.address, folder, start.validity, rows, ahead);
    QList<MailMessageSummary> summaries = co_await std::move(summarising);
    MailPage built =
        buildPage(credentials, folder, std::move(summaries), uids.size(), page, kSortedPageSize, start);
    storePage(service, built, unreadOnly, false, order, std::move(ahead));
    co_return built;
  }

  // Gives the matching UIDs oldest first. The server's own SORT is tried first; without it the
  // UIDs come from a search or a flag scan and are sorted here by the dates in their summaries. As
  // that needs a summary for each message, the finished order is kept in the memo.
  static QCoro::Task<QList<quint32>> uidList(MailboxQueries* queries, MailCredentials credentials, MailFolder folder,
                                             ImapClient* client, std::optional<quint32> validity,
                                             QStringList criteria, MailboxCounts counts) {
    ImapMailService& service = queries->service_;
    const QByteArray text = criteriaText(criteria);
    std::optional<QList<quint32>> uids;
    if (client->capabilities().contains(QStringLiteral("SORT"))) {
      QCoro::Task<std::optional<QList<quint32>>> sorting =
          rawUidCommand(*client, "UID SORT (DATE) UTF-8 " + text, "SORT");
      std::optional<QList<quint32>> sorted = co_await std::move(sorting);
      // The server's order stands as it is, without the memo.
      if (sorted && !(sorted->isEmpty() && onlyUnseen(criteria) && counts.unseen > 0)) {
        QList<quint32> answer = *sorted;
        co_return answer;
      }
    }
    // Without criteria a search would name the whole folder, which the scan below lists just as
    // well, so it is skipped.
    if (!criteria.isEmpty()) {
      QCoro::Task<std::optional<QList<quint32>>> searching = rawUidCommand(*client, "UID SEARCH " + text, "SEARCH");
      uids = co_await std::move(searching);
      // As with the sort, an empty answer that STATUS contradicts is dropped, and the scan
      // decides.
      if (uids && uids->isEmpty() && onlyUnseen(criteria) && counts.unseen >= 1) uids.reset();
    }
    if (!uids) {
      const bool unseen = criteria.contains(QStringLiteral("UNSEEN"));
      const bool flagged = criteria.contains(QStringLiteral("FLAGGED"));
      QCoro::Task<QList<ImapFetchedMessage>> scanning = scanFolder(*client, counts.messages);
      const QList<ImapFetchedMessage> scanned = co_await std::move(scanning);
      QList<quint32> collected;
      // Keeps a UID that was answered twice from appearing twice in the list.
      QSet<quint32> seen;
      for (const ImapFetchedMessage& message : scanned) {
        if (!passes(message, unseen, flagged) || seen.contains(*message.uid)) continue;
        seen.insert(*message.uid);
        collected << *message.uid;
      }
      uids = collected;
    }
    // The key describes the set of messages: folder, validity, criteria, number of UIDs and their
    // hash. With validity 7, no criteria and three UIDs it is the folder's name, 7, ALL, 3 and the
    // hash, joined by colons. A message that arrives or goes changes the last two parts, so an
    // outdated order is not found and needs no explicit removal. A missing validity is written as
    // 0.
    const QString key = folderName(folder) + u':' + QString::number(validity.value_or(0)) + u':' +
                        QString::fromLatin1(text) + u':' + QString::number(uids->size()) + u':' +
                        QString::number(uidListHash(*uids));
    if (const auto found = queries->memo_.constFind(key); found != queries->memo_.constEnd()) {
      QList<quint32> copy = *found;
      co_return copy;
    }
    QHash<quint32, MailMessageSummary> summaries;
    QList<quint32> missing;
    QCoro::Task<QList<std::optional<MailMessageSummary>>> reading =
        cachedSummaries(service, credentials.address, folder, validity, *uids);
    const QList<std::optional<MailMessageSummary>> cachedList = co_await std::move(reading);
    // The entries match the UIDs by position, which cachedSummaries keeps to even when there is no
    // cache.
    for (qsizetype i = 0; i < uids->size(); ++i) {
      if (cachedList[i])
        summaries.insert((*uids)[i], *cachedList[i]);
      else
        missing << (*uids)[i];
    }
    QList<MailMessageSummary> fresh;
    // With 450 missing summaries this sends three commands, for 200, 200 and 50 UIDs.
    for (qsizetype at = 0; at < missing.size(); at += kBlock) {
      QCoro::Task<QHash<quint32, MailMessageSummary>> fetching =
          fetchRowSummaries(service, *client, folder, validity, missing.mid(at, kBlock));
      const QHash<quint32, MailMessageSummary> batch = co_await std::move(fetching);
      for (const MailMessageSummary& summary : batch) fresh << summary;
      summaries.insert(batch);
    }
    // Cached summaries would be written back unchanged: only the fetched ones are stored.
    if (MailCacheStore* cache = service.cache(); cache && !fresh.isEmpty()) {
      QCoro::Task<void> storing = cache->storeSummaries(credentials.address, fresh);
      co_await std::move(storing);
    }
    QList<quint32> list = *uids;
    // A message for which no summary arrived has no date here and is sorted like one without a
    // date header, so it stays in the list.
    auto dateOf = [&summaries](quint32 uid) -> std::optional<Instant> {
      const auto found = summaries.constFind(uid);
      return found == summaries.constEnd() ? std::nullopt : found->date;
    };
    // Oldest first: the reverse of the row order.
    std::sort(list.begin(), list.end(), [&dateOf](quint32 a, quint32 b) {
      // The arguments are swapped instead of the result being negated: a negation would answer
      // true for two equal elements, which std::sort does not allow. Undated messages therefore
      // come first here and last after a reversal, and of two equal dates the lower UID comes
      // first.
      return newestRowFirst(dateOf(b), b, dateOf(a), a);
    });
    // The memo keeps one order per folder, so it does not grow with each new message; changing the
    // criteria also displaces the earlier order. The colon in the prefix keeps a folder from
    // matching another whose name merely begins the same way.
    const QString prefix = folderName(folder) + u':';
    for (auto entry = queries->memo_.begin(); entry != queries->memo_.end();)
      entry = entry.key().startsWith(prefix) ? queries->memo_.erase(entry) : std::next(entry);
    queries->memo_.insert(key, list);
    co_return list;
  }

  // Loads what the list shows of one message's text. Headers, body structure and text parts are
  // loaded in this order into one message object, since the structure tells which parts hold text.
  // The caller's summary is then copied with the preview fields filled in.
  static QCoro::Task<MailMessageSummary> preview(ImapMailService* service, MailCredentials credentials,
                                                 MailMessageSummary summary) {
    QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
    ImapClient* client = co_await std::move(connecting);
    const MailFolder folder = summary.folder;
    QCoro::Task<ImapSelection> selecting = client->select(service->mailboxPathFor(folder).toUtf8());
    const ImapSelection selection = co_await std::move(selecting);
    // Checked before the UID is used: under another validity the same number can belong to a
    // different message, whose text would then appear in this row.
    ImapMailService::checkFolderIdentity(selection.uidValidity, ImapMailService::expectedValidity(summary.uidValidity), folder, true);
    const std::optional<quint32> validity = selection.uidValidity;
    // Tested before the cast, which would silently drop the upper bits and turn 4294967297 into
    // UID 1.
    if (summary.uid <= 0 || summary.uid > std::numeric_limits<quint32>::max())
      throw StateError(QStringLiteral("summary without a valid UID"));
    const quint32 uid = quint32(summary.uid);
    QCoro::Task<std::shared_ptr<FetchedMessage>> fetching =
        MailMessageReader::fetchMessageHeaders(*service, *client, folder, validity, uid);
    std::shared_ptr<FetchedMessage> message = co_await std::move(fetching);
    QCoro::Task<void> structuring = MailMessageReader::ensureBodyStructure(*service, *client, folder, validity, message, uid);
    co_await std::move(structuring);
    // The text is loaded up to a budget. The result tells whether it is complete, which decides
    // below whether the cache gets a full message record.
    QCoro::Task<bool> loading =
        MailMessageReader::loadTextParts(*service, *client, message, folder, validity, previewTextBudget, false);
    const bool complete = co_await std::move(loading);
    SummaryChanges changes;
    changes.preview = mailPreviewText(readableBodyText(*message));
    // Both answers are read from the message after its parts are loaded, so they replace what the
    // header-only summary said.
    changes.hasHtmlBody = !htmlBodyOf(*message).isEmpty();
    changes.hasAttachments = hasAttachmentParts(*message);
    changes.previewLoaded = true;
    MailMessageSummary loaded = summaryCopyWith(summary, changes);
    // Not waited for: the flushed writes go on while the lane serves the next message, and every later
    // cache operation on this message stays behind them. A complete preview's detail goes with its
    // summary: the message record is written once.
    if (MailCacheStore* cache = service->cache(); cache && complete) {
      const MailMemoKey key{folder, validity, uid};
      MailMessageDetail detail =
          buildMailMessageDetail(*message, folder, widened(validity), !service->pendingInlineImages().contains(key));
      QCoro::Task<void> storing = cache->storeCachedPreview(credentials.address, std::move(detail), loaded);
      Q_UNUSED(storing);
    } else if (cache) {
      // With incomplete text the summary is stored alone, so that no message record is built from
      // a part of the text.
      QCoro::Task<void> storing = cache->storeSummaries(credentials.address, {loaded});
      Q_UNUSED(storing);
    }
    co_return loaded;
  }

  // The cache lookups of a call: its first row's (read ahead by the call before, or queued now), then the
  // next call's, queued behind it.
  static std::optional<QCoro::Task<std::optional<MailMessageSummary>>> startLookups(
      MailboxQueries* queries, MailCacheStore* cache, const QString& account,
      const QList<MailMessageSummary>& summaries, const std::optional<MailMessageSummary>& next) {
    // The lookup kept by the call before is taken out whether it fits or not, so it serves one
    // call at most. If that call named B as its next row and this one starts with B, its answer is
    // already on the way; for another row or account it is dropped.
    std::optional<MailboxQueries::ReadAhead> taken = std::exchange(queries->readAhead_, std::nullopt);
    if (!cache) return std::nullopt;
    const std::optional<MailMessageKey> first = summaries.isEmpty() ? std::nullopt : messageKeyOf(summaries.first());
    // The page listing's lookups come first, then the one kept by the call before, and a new cache
    // read is queued when neither has the row. Without a first row, or when that row has no key,
    // nothing is looked up.
    std::optional<QCoro::Task<std::optional<MailMessageSummary>>> lookup = takeRowLookupFor(queries, account, first);
    if (!lookup && taken && taken->account == account && taken->key == first)
      lookup.emplace(std::move(taken->reading));
    else if (!lookup && first)
      lookup.emplace(cache->readCachedSummary(account, *first));
    const std::optional<MailMessageKey> ahead = next ? messageKeyOf(*next) : std::nullopt;
    // A row the listing has already read ahead is not asked for a second time; the next call will
    // find it there.
    if (ahead && !rowLookupPending(queries, account, *ahead))
      queries->readAhead_.emplace(account, *ahead, cache->readCachedSummary(account, *ahead));
    return lookup;
  }

  static QCoro::Task<QList<MailMessageSummary>> previews(MailboxQueries* queries, MailCredentials credentials,
                                                         QList<MailMessageSummary> summaries,
                                                         std::optional<MailMessageSummary> next) {
    // One operation per row: a disconnect (sign-out, another account) or the service going ends the run,
    // so it neither reconnects with the old account nor reaches the freed service.
    const std::weak_ptr<const bool> open = queries->service_.openToken();
    // The pointer belongs to the service and is used below only after the token was found alive,
    // with no wait in between.
    MailCacheStore* cache = queries->service_.cache();
    std::optional<QCoro::Task<std::optional<MailMessageSummary>>> firstLookup =
        startLookups(queries, cache, credentials.address, summaries, next);
    QList<MailMessageSummary> loaded;
    for (const MailMessageSummary& summary : summaries) {
      // Tested before each row, because the preview loaded for the row before may have taken long
      // enough for the connection to be closed.
      if (open.expired()) break;
      const std::optional<MailMessageKey> key = messageKeyOf(summary);
      if (!key) continue;
      std::optional<MailMessageSummary> cached;
      if (cache) {
        // firstLookup is there only when the first row has a key, so that row is the one taking it.
        QCoro::Task<std::optional<MailMessageSummary>> reading =
            firstLookup ? std::move(*firstLookup) : cache->readCachedSummary(credentials.address, *key);
        // Moving out of an optional leaves it filled with an emptied task. Without the reset the
        // second row would wait on that task instead of asking the cache.
        firstLookup.reset();
        cached = co_await std::move(reading);
        // The service may have gone during the wait, so the token is tested again before `queries`
        // is touched.
        if (open.expired()) break;
      }
      if (cached && cached->previewLoaded) {
        // Only the preview fields are taken from the cache. The caller's summary keeps its flags,
        // which may be newer than the cached ones.
        SummaryChanges changes;
        changes.preview = cached->preview;
        changes.hasHtmlBody = cached->hasHtmlBody;
        changes.hasAttachments = cached->hasAttachments;
        changes.previewLoaded = true;
        loaded << summaryCopyWith(summary, changes);
        continue;
      }
      std::optional<MailMessageSummary> fresh;
      try {
        // Each row is queued as an operation of its own, so other work can run between two
        // previews instead of waiting for the whole run.
        QCoro::Task<MailMessageSummary> loading = queries->loadPreview(credentials, summary);
        fresh = co_await std::move(loading);
      } catch (...) {
        // A row whose preview cannot load keeps its header-only form in the list.
      }
      // Rows without a key or with a failed load are left out, so the result can be shorter than
      // the input and has to be matched by message, not by position.
      if (!fresh) continue;
      loaded << *fresh;
    }
    co_return loaded;
  }
};

QCoro::Task<MailPage> MailboxQueries::loadFolderPage(MailCredentials credentials, std::optional<qint64> expectedValidity,
                                                     MailFolder folder, qint64 page, qint64 pageSize, bool unreadOnly,
                                                     bool flaggedOnly, MailCacheWriting writing,
                                                     PreviewLookAhead lookAhead) {
  // A lookup read ahead for the rows of an earlier listing may be old by now.
  readAhead_.reset();
  // Jobs still filling the old lookups hold their own reference to them, so dropping them here is
  // possible at any time.
  rowLookups_.reset();
  MailboxQueries* self = this;
  ImapMailService* service = &service_;
  // The operation may run after this function has returned, once earlier ones are done, so the
  // arguments are copied into it. `self` and `service` are plain pointers and have to outlive the
  // queued operation.
  std::function<QCoro::Task<MailPage>()> operation = [=] {
    return classifiedMailTask<MailPage>(service, MailboxQueriesJobs::folderPage(self, credentials, expectedValidity, folder,
                                                                        page, pageSize, unreadOnly, flaggedOnly, writing,
                                                                        lookAhead));
  };
  return service_.runSerialized<MailPage>(std::move(operation));
}

QCoro::Task<MailPage> MailboxQueries::loadSortedFolderPage(MailCredentials credentials,
                                                           std::optional<qint64> expectedValidity, MailFolder folder,
                                                           qint64 page, MailSortOrder order, bool unreadOnly) {
  MailboxQueries* self = this;
  ImapMailService* service = &service_;
  // Queued like the folder page, with copies of the arguments, since both use the same connection
  // and selected folder.
  std::function<QCoro::Task<MailPage>()> operation = [=] {
    return classifiedMailTask<MailPage>(
        service, MailboxQueriesJobs::sortedPage(self, credentials, expectedValidity, folder, page, order, unreadOnly));
  };
  return service_.runSerialized<MailPage>(std::move(operation));
}

// Runs inside the caller's operation and does not queue one. The folder must already be selected
// on `client`, because the UID commands act on the selected folder, and `counts` has to come from
// that same opening, as sortedPage arranges it.
QCoro::Task<QList<quint32>> MailboxQueries::orderedUidList(MailCredentials credentials, MailFolder folder,
                                                           ImapClient& client, std::optional<quint32> uidValidity,
                                                           QStringList criteria, MailboxCounts counts) {
  return MailboxQueriesJobs::uidList(this, std::move(credentials), folder, &client, uidValidity, std::move(criteria),
                                     counts);
}

// The run as a whole is not queued; loadPreview queues each row separately. Queued as one
// operation, it would be waiting for operations that stand behind it.
QCoro::Task<QList<MailMessageSummary>> MailboxQueries::prefetchPreviews(MailCredentials credentials,
                                                                        QList<MailMessageSummary> summaries,
                                                                        std::optional<MailMessageSummary> next) {
  return MailboxQueriesJobs::previews(this, std::move(credentials), std::move(summaries), std::move(next));
}

QCoro::Task<MailMessageSummary> MailboxQueries::loadPreview(MailCredentials credentials, MailMessageSummary summary) {
  ImapMailService* service = &service_;
  // Holds the service and not the MailboxQueries object, as loading a preview needs neither the
  // memo nor the lookups read ahead.
  std::function<QCoro::Task<MailMessageSummary>()> operation = [service, credentials, summary] {
    return MailboxQueriesJobs::preview(service, credentials, summary);
  };
  return service_.runSerialized<MailMessageSummary>(std::move(operation), true);
}

QCoro::Task<MailPage> loadFolderPageForList(ImapMailService& service, MailCredentials credentials,
                                            std::optional<qint64> expectedValidity, MailFolder folder, qint64 page,
                                            bool unreadOnly, bool flaggedOnly, qint64 pageSize) {
  return MailboxQueries::of(service).loadFolderPage(std::move(credentials), expectedValidity, folder, page, pageSize,
                                                    unreadOnly, flaggedOnly);
}

QCoro::Task<MailPage> listFolderMessages(ImapMailService& service, MailCredentials credentials, MailFolder folder,
                                         qint64 page, qint64 pageSize, std::optional<qint64> expectedValidity,
                                         MailCacheWriting writing, PreviewLookAhead lookAhead) {
  return MailboxQueries::of(service).loadFolderPage(std::move(credentials), expectedValidity, folder, page, pageSize,
                                                    false, false, writing, lookAhead);
}

namespace {

// Asks for the counts of one folder after another, in the order of the map's keys. STATUS names
// its mailbox, so the selected folder stays as it is. A command that fails ends the job, and no
// partial list is returned.
QCoro::Task<QList<MailFolderStatus>> countsJob(ImapMailService* service, MailCredentials credentials) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QList<MailFolderStatus> statuses;
  // The role map holds only the roles whose mailbox the connection's listing named.
  const QMap<MailFolder, QByteArray> roles = service->roleMap();
  for (auto role = roles.constBegin(); role != roles.constEnd(); ++role) {
    QCoro::Task<MailboxCounts> counting = statusOf(*client, role.value());
    const MailboxCounts counts = co_await std::move(counting);
    statuses << MailFolderStatus{role.key(), counts.messages, counts.unseen};
  }
  co_return statuses;
}

// Reads the current seen flag of messages that may lie in several folders. Each group costs one
// SELECT, and its validity is checked before a UID is used. A message that the server no longer
// has gets no entry, so the caller can tell it from an unread one.
QCoro::Task<QMap<MailMessageKey, bool>> seenJob(ImapMailService* service, MailCredentials credentials,
                                                QList<MailMessageKey> keys) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QMap<MailMessageKey, bool> result;
  const QList<QPair<QString, QList<MailMessageKey>>> groups = groupMessageKeysByFolder(keys);
  for (const auto& group : groups) {
    // One key can stand for its group, since the keys in it share folder and validity and a group
    // is never empty.
    const MailMessageKey& first = group.second.first();
    QCoro::Task<ImapSelection> selecting = client->select(service->mailboxPathFor(first.folder).toUtf8());
    const ImapSelection selection = co_await std::move(selecting);
    ImapMailService::checkFolderIdentity(selection.uidValidity, ImapMailService::expectedValidity(first.uidValidity), first.folder,
                                         true);
    for (qsizetype at = 0; at < group.second.size(); at += kBlock) {
      const QList<MailMessageKey> batch = group.second.mid(at, kBlock);
      QList<quint32> uids;
      // UIDs outside the 32-bit range are not sent. If none is left in the batch, flagsOf answers
      // without a command.
      for (const MailMessageKey& key : batch)
        if (key.uid > 0 && key.uid <= std::numeric_limits<quint32>::max()) uids << quint32(key.uid);
      QCoro::Task<QList<ImapFetchedMessage>> fetching = flagsOf(*client, uids);
      const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
      QHash<quint32, bool> seen;
      for (const ImapFetchedMessage& message : answer)
        if (message.uid) seen.insert(*message.uid, hasFlag(message, kSeen));
      for (const MailMessageKey& key : batch) {
        if (const auto found = seen.constFind(quint32(key.uid)); found != seen.constEnd()) result.insert(key, *found);
      }
    }
  }
  co_return result;
}

// The text must already be in lower case, as searchMessages passes it, because only the address
// and the name are converted here. One match in either of them is enough.
bool addressesMatch(const QList<MailAddress>& addresses, const QString& q) {
  return std::any_of(addresses.begin(), addresses.end(), [&q](const MailAddress& address) {
    return address.address.toLower().contains(q) || address.name.toLower().contains(q);
  });
}

// A narrow scope returns as soon as its own field is decided. The widest one tries subject, sender
// and recipients first and reads the body last, since that is the longest text to go through.
bool matches(const FetchedMessage& message, const FetchedMessage* memo, const QString& q, MailSearchScope scope) {
  const bool subject = message.subject().value_or(QString()).toLower().contains(q);
  if (scope == MailSearchScope::subject) return subject;
  const bool from = addressesMatch(message.addresses("From"), q);
  if (scope == MailSearchScope::from) return from;
  const QList<MailAddress> to = message.addresses("To");
  const bool recipients = addressesMatch(to, q) || addressesMatch(message.addresses("Cc"), q);
  if (scope == MailSearchScope::to) return recipients;
  if (subject || from || recipients) return true;
  // The body is searched only as far as the memo holds it; nothing is downloaded for a search. The
  // same query can thus find more after a message has been opened.
  return memo && plainBodyOf(*memo).toLower().contains(q);
}

// Fetches the envelopes of the folder in one command and compares them here, without the server's
// SEARCH, so the matching follows the rules in `matches` on any server. The cost grows with the
// size of the folder.
QCoro::Task<QList<MailMessageSummary>> searchJob(ImapMailService* service, MailCredentials credentials,
                                                 MailFolder folder, QString q, MailSearchScope scope) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<ImapSelection> selecting = client->select(service->mailboxPathFor(folder).toUtf8());
  const ImapSelection selection = co_await std::move(selecting);
  const std::optional<quint32> validity = selection.uidValidity;
  QCoro::Task<void> adopting = service->adoptFolderValidity(folder, validity);
  co_await std::move(adopting);
  QList<MailMessageSummary> found;
  // An empty folder has no sequence number that a range could name, so no FETCH is sent.
  if (selection.exists == 0) co_return found;
  ImapFetchItems items;
  items.flags = true;
  items.size = true;
  items.envelope = true;
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client->fetch(ImapSet::range(1, 0), items, false);
  const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  for (const ImapFetchedMessage& fetched : answer) {
    if (!fetched.uid) continue;
    std::shared_ptr<FetchedMessage> message = MailMessageReader::messageFromHeaderFetch(fetched);
    const MailMemoKey key{folder, validity, *fetched.uid};
    std::shared_ptr<FetchedMessage> memo = service->rawMessageMemo().value(key);
    // Added for messages that do not match as well, so later work finds their headers. An existing
    // entry stays, because it may already hold the body.
    if (!memo) service->rawMessageMemo().insert(key, message);
    // Header fields are compared in the fresh message and the body in the memo's, which is the
    // fresh one itself when there was no entry.
    if (!matches(*message, memo ? memo.get() : message.get(), q, scope)) continue;
    MailMessageSummary summary = summaryFromFetchedMessage(*message, folder, widened(validity));
    // Known by its envelope only: Message-ID and In-Reply-To come from there, References stays empty.
    if (fetched.envelope) {
      summary.messageId = QString::fromUtf8(fetched.envelope->messageId).trimmed();
      summary.inReplyTo = QString::fromUtf8(fetched.envelope->inReplyTo).trimmed();
    }
    found << summary;
  }
  // The envelopes carry dates, so unlike a page by arrival this is a true date order, with the UID
  // deciding between equal dates.
  std::sort(found.begin(), found.end(), [](const MailMessageSummary& a, const MailMessageSummary& b) {
    return newestRowFirst(a.date, a.uid, b.date, b.uid);
  });
  co_return found;
}

// Gives searchMessages a finished task to return, so it can answer an empty query without queueing
// an operation.
QCoro::Task<QList<MailMessageSummary>> noSummaries() { co_return QList<MailMessageSummary>(); }

}  // namespace

QCoro::Task<QList<MailFolderStatus>> loadFolderCounts(ImapMailService& service, MailCredentials credentials) {
  ImapMailService* self = &service;
  std::function<QCoro::Task<QList<MailFolderStatus>>()> operation = [self, credentials] {
    return classifiedMailTask<QList<MailFolderStatus>>(self, countsJob(self, credentials));
  };
  return service.runSerialized<QList<MailFolderStatus>>(std::move(operation));
}

QCoro::Task<QMap<MailMessageKey, bool>> refreshSeenStates(ImapMailService& service, MailCredentials credentials,
                                                          QList<MailMessageKey> keys) {
  ImapMailService* self = &service;
  // The keys are copied into the closure because the operation may start after this function has
  // returned.
  std::function<QCoro::Task<QMap<MailMessageKey, bool>>()> operation = [self, credentials, keys] {
    return classifiedMailTask<QMap<MailMessageKey, bool>>(self, seenJob(self, credentials, keys));
  };
  return service.runSerialized<QMap<MailMessageKey, bool>>(std::move(operation));
}

QCoro::Task<QList<MailMessageSummary>> searchMessages(ImapMailService& service, MailCredentials credentials,
                                                      MailFolder folder, QString query, MailSearchScope scope) {
  // Trimmed and put in lower case once, for the comparisons in `matches`. An empty text is
  // contained in any string and would find the whole folder, so a query of spaces alone returns
  // nothing and does not reach the server.
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return noSummaries();
  ImapMailService* self = &service;
  std::function<QCoro::Task<QList<MailMessageSummary>>()> operation = [self, credentials, folder, q, scope] {
    return classifiedMailTask<QList<MailMessageSummary>>(self, searchJob(self, credentials, folder, q, scope));
  };
  return service.runSerialized<QList<MailMessageSummary>>(std::move(operation));
}

}  // namespace zota
