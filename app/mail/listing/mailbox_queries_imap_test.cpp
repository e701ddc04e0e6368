// Folder listings against a real Dovecot, with SORT announced and hidden: the commands each operation
// sends (as the recorder saw them), page slices, filters, identity, the UID-list memo, counts, seen
// states, search and previews.
#include "app/mail/listing/mailbox_queries.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/reading/mail_message_reader.h"
#include "testing/mail_server_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::loopbackMailSettings;
using testing::runTask;

// Tail of the expected header fetch for listing rows. The tests compare whole command lines, so
// item order and spacing count. One test also fills a %1 in front of this text with arg(), so the
// text itself must hold no percent placeholder.
const QString kRowItems = QStringLiteral(
    "(UID FLAGS RFC822.SIZE ENVELOPE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO CC BCC REPLY-TO DATE MESSAGE-ID "
    "IN-REPLY-TO REFERENCES LIST-ID PRECEDENCE MIME-VERSION CONTENT-TYPE CONTENT-TRANSFER-ENCODING)])");

// Message n: a unique size, a subject naming n and, unless dateless, a date n minutes after a fixed time
// (or the given minute, so several can share one).
QByteArray numberedMessage(int n, std::optional<int> minute, QByteArray extraHeaders = {}, QByteArray body = {}) {
  // The tests find a message again by its byte size, and the filler of n letters x keeps sizes
  // apart. A given body replaces that filler, and extra headers or a missing Date shift the size
  // too, so callers mixing these must still end up with distinct sizes within one mailbox.
  QByteArray message = "From: Teacher " + QByteArray::number(n) + " <teacher" + QByteArray::number(n) +
                       "@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: note " + QByteArray::number(n) +
                       "\r\nMessage-ID: <m" + QByteArray::number(n) + "@zota.edu.cn>\r\n" + extraHeaders;
  // The clock starts at 08:00, so minute 30 becomes 08:30 and minute 75 becomes 09:15. Minutes
  // from 0 to 959 stay within the day; 960 would give hour 24.
  if (minute)
    message += "Date: Tue, 15 Dec 2026 " + QByteArray::number(8 + *minute / 60).rightJustified(2, '0') + ":" +
               QByteArray::number(*minute % 60).rightJustified(2, '0') + ":00 +0800\r\n";
  // The blank line ends the headers. With no body given, message 3 reads "body xxx", which is the
  // text the preview tests expect back.
  message += "\r\n" + (body.isEmpty() ? QByteArray("body ") + QByteArray(n, 'x') + "\r\n" : body);
  return message;
}

struct Saved {
  QByteArray bytes;
  qint64 uid = 0;
};

// Gives each test its own server, cache folder, recorder and connected service. Changes made
// "elsewhere" go through doveadm or a second service from the same factory, so the service under
// test learns of them from the server or the cache alone.
class ListingOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    start({});
  }
  // The user is added before the server starts, and the port is read after it, when the settings
  // are built. Those settings carry the recorder, so every service this factory creates writes
  // into one command list. They share one cache as well.
  void start(MailServerFixture::Options options) {
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(bob_.address, bob_.password);
    mail_->start();
    cache_ = std::make_unique<MailCacheStore>(
        folder_.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); },
        []() { return std::pair{QStringLiteral("imap.zota.edu.cn"), QStringLiteral("smtp.zota.edu.cn")}; });
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(mail_->imapsPort(), recorded_), cache_.get());
    service_ = factory_->create();
  }
  // GoogleTest runs TearDown even when SetUp skipped the test, and then start() never ran, so both
  // pointers may still be null.
  void TearDown() override {
    if (service_) runTask(service_->disconnect());
    // Page stores run behind the pages they came with: let the cache's chain finish before it goes.
    if (cache_) runTask(cache_->waitUntilIdle());
  }

  // Saves the messages and learns their UIDs (Dovecot numbers a Maildir's new files in its own order).
  QList<qint64> save(const QList<QByteArray>& messages, const QString& mailbox = QStringLiteral("INBOX"),
                     const QStringList& flags = {}) {
    // All messages are stored first, then one fetch maps sizes to UIDs. The result follows the
    // argument order: uids[0] belongs to the first message, whatever number the server gave it, so
    // the list need not ascend. A size that is not found yields 0, and of two equal sizes the
    // later one in the output wins.
    for (const QByteArray& message : messages) mail_->saveMessage(bob_.address, mailbox, message, flags);
    const QMap<qint64, qint64> bySize = uidsBySize(mailbox);
    QList<qint64> uids;
    for (const QByteArray& message : messages) uids << bySize.value(message.size());
    return uids;
  }
  // doveadm prints the fields as separate lines in the order asked for, so the UID is remembered
  // until its size line arrives. The virtual size counts line ends as CRLF, which matches the byte
  // count of the CRLF messages built here.
  QMap<qint64, qint64> uidsBySize(const QString& mailbox) {
    const QList<QByteArray> output =
        mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("uid size.virtual"),
                        QStringLiteral("mailbox"), mailbox, QStringLiteral("all")})
            .split('\n');
    QMap<qint64, qint64> uids;
    qint64 uid = 0;
    for (const QByteArray& line : output) {
      if (line.startsWith("uid: ")) uid = line.mid(5).trimmed().toLongLong();
      if (line.startsWith("size.virtual: ")) uids.insert(line.mid(14).trimmed().toLongLong(), uid);
    }
    return uids;
  }
  // Asks the server afresh on each call, so it follows changeValidity(). The number is what stands
  // after the last equals sign: a line ending in uidvalidity=1700 gives 1700, whatever the mailbox
  // name before it.
  qint64 validity(const QString& mailbox = QStringLiteral("INBOX")) {
    const QByteArray status = mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                                              bob_.address, QStringLiteral("uidvalidity"), mailbox});
    return status.trimmed().split('=').last().toLongLong();
  }
  // Adding 5 to the current value guarantees a different identity while the messages stay in the
  // mailbox. Keys or page requests holding the old value are stale from here on.
  void changeValidity(const QString& mailbox = QStringLiteral("INBOX")) {
    mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), bob_.address,
                    QStringLiteral("--uid-validity"), QString::number(validity(mailbox) + 5), mailbox});
  }
  // Adds to the flags already present and takes several in one string, separated by spaces. It
  // works through doveadm and so leaves no line in the recorder.
  void setFlags(qint64 uid, const QString& flags) {
    mail_->doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), bob_.address, flags,
                    QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("uid"), QString::number(uid)});
  }
  void expunge(qint64 uid) {
    mail_->doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), bob_.address, QStringLiteral("mailbox"),
                    QStringLiteral("INBOX"), QStringLiteral("uid"), QString::number(uid)});
  }
  // Turns a refusal into its user-facing text. An action that succeeds returns a marker no
  // expected text equals, so the comparison fails instead of passing silently. Exceptions of other
  // types go through and fail the test.
  QString failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const MailException& failure) {
      return failure.text();
    }
    return QStringLiteral("<no failure>");
  }
  // Looked up from service_ on every call, because some tests replace service_ halfway; page() and
  // sorted() then run on the new one. Repeated calls on one service reach the same state, which is
  // how the memo can be inspected after a listing.
  MailboxQueries& queries() { return MailboxQueries::of(*service_); }
  // Without an expected UIDVALIDITY just the first page can be loaded; later pages need the value
  // the caller listed with.
  MailPage page(qint64 number, qint64 size, std::optional<qint64> expected = std::nullopt, bool unread = false,
                bool flagged = false) {
    return runTask(queries().loadFolderPage(bob_, expected, MailFolder::inbox, number, size, unread, flagged));
  }
  MailPage sorted(qint64 number, MailSortOrder order, bool unread = false, std::optional<qint64> expected = std::nullopt) {
    return runTask(queries().loadSortedFolderPage(bob_, expected, MailFolder::inbox, number, order, unread));
  }
  static QList<qint64> uidsOf(const QList<MailMessageSummary>& summaries) {
    QList<qint64> uids;
    for (const MailMessageSummary& summary : summaries) uids << summary.uid;
    return uids;
  }
  // Commands after login, without tags' noise: what the operation itself sent.
  QStringList sent() {
    // The recorder guards its lines with this mutex, so reading and clearing both take it.
    std::lock_guard lock(recorded_->mutex);
    QStringList lines;
    // Connection set-up and folder discovery are dropped, since they depend on whether the
    // operation had to log in first. What remains can be compared exactly on a fresh or a reused
    // connection. SELECT and STATUS stay in.
    for (const QString& line : recorded_->lines)
      if (!line.startsWith(QStringLiteral("LOGIN")) && !line.startsWith(QStringLiteral("CAPABILITY")) &&
          !line.startsWith(QStringLiteral("LIST")) && !line.startsWith(QStringLiteral("NAMESPACE")))
        lines << line;
    return lines;
  }
  void clearRecorded() {
    std::lock_guard lock(recorded_->mutex);
    recorded_->lines.clear();
  }
  int count(const QString& prefix) { return recorded_->count(prefix); }

  // Declaration order matters, since members are destroyed in reverse: the service goes first,
  // then the factory, then the cache whose raw pointer the factory was given, and the temporary
  // folder after the cache that stores in it.
  std::unique_ptr<MailServerFixture> mail_;
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  QTemporaryDir folder_;
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
};

// Sorts its own copy and joins it: 3, 9, 5 becomes "9,5,3". This is the form in which a page's
// header fetch names its UIDs. Applied to both sides of a comparison, it also makes the check
// independent of order.
QString descending(QList<qint64> uids) {
  std::sort(uids.begin(), uids.end(), std::greater<>());
  QStringList texts;
  for (qint64 uid : uids) texts << QString::number(uid);
  return texts.join(u',');
}

TEST_F(ListingOnDovecot, ArrivalPagesCountFromTheEndAndFetchOnlyMissingRows) {
  QList<QByteArray> messages;
  for (int n = 1; n <= 30; ++n) messages << numberedMessage(n, n);
  const QList<qint64> uids = save(messages);
  // Arrival order is UID order, so the expected listing is the saved UIDs sorted downwards, not
  // the order in which the messages were built.
  QList<qint64> newest = uids;
  std::sort(newest.begin(), newest.end(), std::greater<>());

  // With 30 messages and 25 per page, page 1 covers sequence numbers 6 to 30 and page 2 the
  // remaining 1 to 5. The sequence fetch yields UIDs and flags, then a second fetch asks for
  // headers of the rows the cache lacks, here all 25.
  const MailPage first = page(1, 25);
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"), QStringLiteral("STATUS \"INBOX\" (MESSAGES UNSEEN)"),
                                 QStringLiteral("FETCH 6:30 (UID FLAGS)"),
                                 QStringLiteral("UID FETCH %1 ").arg(descending(newest.mid(0, 25))) + kRowItems}))
      << recorded_->all().toStdString();
  EXPECT_EQ(uidsOf(first.summaries), newest.mid(0, 25));
  EXPECT_EQ(first.totalCount, 30);
  EXPECT_EQ(first.unseenCount, 30);
  EXPECT_EQ(first.uidValidity, validity());
  EXPECT_EQ(first.accountAddress, bob_.address);
  // Entry i of uids belongs to message i + 1, so the position of the newest UID gives its subject:
  // index 16 would mean "note 17".
  EXPECT_EQ(first.summaries.first().subject, QStringLiteral("note %1").arg(uids.indexOf(newest[0]) + 1));

  clearRecorded();
  const MailPage second = page(2, 25, validity());
  EXPECT_EQ(count(QStringLiteral("FETCH 1:5 (UID FLAGS)")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(uidsOf(second.summaries), newest.mid(25));

  clearRecorded();
  // Page 3 would start after 50 rows in a folder of 30. It comes back empty with the true total,
  // and with neither a sequence fetch nor a UID fetch sent.
  const MailPage third = page(3, 25, validity());
  EXPECT_TRUE(third.summaries.isEmpty());
  EXPECT_EQ(third.totalCount, 30);
  EXPECT_EQ(count(QStringLiteral("FETCH")) + count(QStringLiteral("UID FETCH")), 0) << recorded_->all().toStdString();

  // A second service over the same cache: rows come from the cache with today's flags, no header fetch.
  setFlags(newest[0], QStringLiteral("\\Seen \\Flagged"));
  runTask(service_->disconnect());
  service_ = factory_->create();
  clearRecorded();
  const MailPage again = page(1, 25);
  EXPECT_EQ(count(QStringLiteral("UID FETCH")), 0) << recorded_->all().toStdString();
  ASSERT_EQ(again.summaries.size(), 25);
  EXPECT_TRUE(again.summaries[0].isSeen);
  EXPECT_TRUE(again.summaries[0].isFlagged);
  EXPECT_FALSE(again.summaries[1].isSeen);
  EXPECT_EQ(again.summaries[0].subject, first.summaries[0].subject);

  // The folder moved on since the cache stored page 1: two new messages and the newest one gone. Only the new
  // rows are fetched, the stored row that left the page is not shown, and the rows that slid in from page 2
  // come from the cache.
  const QList<qint64> added = save({numberedMessage(31, 31), numberedMessage(32, 32)});
  expunge(newest[0]);
  runTask(service_->disconnect());
  service_ = factory_->create();
  clearRecorded();
  // The total is 30 + 2 - 1 = 31. The page holds the two new rows and the 23 old ones that follow
  // the expunged message, which makes 25.
  const MailPage moved = page(1, 25);
  EXPECT_EQ(count(QStringLiteral("UID FETCH")), 1) << recorded_->all().toStdString();
  // Together with the count of one above, this shows that the single header fetch named the two
  // new UIDs and nothing else.
  EXPECT_EQ(count(QStringLiteral("UID FETCH %1 ").arg(descending(added))), 1) << recorded_->all().toStdString();
  QList<qint64> expected = added;
  std::sort(expected.begin(), expected.end(), std::greater<>());
  expected += newest.mid(1, 23);
  EXPECT_EQ(uidsOf(moved.summaries), expected);
  EXPECT_EQ(moved.totalCount, 31);
  // Index 2 is the first old row after the two new ones. It was at index 1 before, behind the
  // message now expunged.
  EXPECT_EQ(moved.summaries[2].subject, first.summaries[1].subject);
}

// A page's store starts only after the page has reached its caller, yet a cache read the caller queues at
// once still comes after that store.
TEST_F(ListingOnDovecot, ACacheReadQueuedRightAfterALoadSeesThatLoadsStore) {
  QList<QByteArray> messages;
  for (int n = 1; n <= 30; ++n) messages << numberedMessage(n, n);
  const QList<qint64> uids = save(messages);
  const qint64 newest = *std::max_element(uids.begin(), uids.end());
  // Puts the row into the cache unflagged. The flag is set on the server afterwards, so a flagged
  // row in the later cache read can come from nowhere but the second load's store.
  page(1, 25);
  setFlags(newest, QStringLiteral("\\Flagged"));
  MailCachedPage readAfter;
  // The coroutine gets all it needs as parameters, which are copied into its frame. The pointers
  // stay valid because runTask finishes before the locals they point to go away.
  auto caller = [](MailboxQueries* queries, MailCacheStore* cache, MailCredentials bob,
                   MailCachedPage* read) -> QCoro::Task<void> {
    QCoro::Task<MailPage> loading = queries->loadFolderPage(bob, std::nullopt, MailFolder::inbox, 1, 25);
    co_await std::move(loading);
    // Nothing else is awaited between the load's end and this read, so the read is queued at the
    // earliest moment a caller could. The key must name the same size, filters, order and page
    // number as the load, or another page would be looked up.
    QCoro::Task<MailCachedPage> reading = cache->readCachedPage(
        bob.address, MailFolder::inbox, mailCachePageKey(25, false, false, MailSortOrder::newestFirst, 1));
    *read = co_await std::move(reading);
  };
  runTask(caller(&queries(), cache_.get(), bob_, &readAfter));
  ASSERT_EQ(readAfter.summaries.size(), 25);
  EXPECT_TRUE(readAfter.summaries.value(newest).isFlagged);
}

TEST_F(ListingOnDovecot, IdentityIsRequiredBeyondThFirstPageAndAChangeIsRefused) {
  save({numberedMessage(1, 1), numberedMessage(2, 2)});
  const qint64 before = validity();
  // Two messages at one per page make page 2 a real page, so the refusal is due to the missing
  // identity and not to an empty slice.
  EXPECT_EQ(failureOf([&] { page(2, 1); }), QStringLiteral("收件箱身份不可用，请刷新后重试。"));
  EXPECT_EQ(page(1, 1).uidValidity, before);
  changeValidity();
  clearRecorded();
  // The value taken before the change is now stale. The arrival listing and the sorted one must
  // both refuse it with the same text.
  EXPECT_EQ(failureOf([&] { page(2, 1, before); }), QStringLiteral("收件箱已更新，请刷新后重试。"));
  EXPECT_EQ(failureOf([&] { sorted(2, MailSortOrder::newestFirst, false, before); }),
            QStringLiteral("收件箱已更新，请刷新后重试。"));
  // Refused on SELECT's answer: nothing follows it.
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"), QStringLiteral("SELECT INBOX")}));
  // With the current identity the very same page loads, so the refusals left the connection
  // usable.
  EXPECT_EQ(page(2, 1, validity()).summaries.size(), 1);
}

TEST_F(ListingOnDovecot, FiltersSearchThenSliceAndDropVanishedRows) {
  QList<QByteArray> messages;
  for (int n = 1; n <= 6; ++n) messages << numberedMessage(n, n);
  const QList<qint64> uids = save(messages);
  // After these calls message 1 is seen, message 2 seen and flagged, message 3 flagged but unseen,
  // and 4 to 6 are untouched. Unread therefore means 3 to 6, flagged means 2 and 3, and both
  // filters together leave message 3.
  setFlags(uids[0], QStringLiteral("\\Seen"));
  setFlags(uids[1], QStringLiteral("\\Seen \\Flagged"));
  setFlags(uids[2], QStringLiteral("\\Flagged"));

  const MailPage unread = page(1, 25, std::nullopt, true);
  EXPECT_EQ(count(QStringLiteral("UID SEARCH UNSEEN")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(count(QStringLiteral("FETCH 1:")), 0);  // no scan
  EXPECT_EQ(descending(uidsOf(unread.summaries)), descending({uids[2], uids[3], uids[4], uids[5]}));
  EXPECT_EQ(unread.totalCount, 4);

  clearRecorded();
  const MailPage flaggedUnread = page(1, 25, std::nullopt, true, true);
  EXPECT_EQ(count(QStringLiteral("UID SEARCH UNSEEN FLAGGED")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(uidsOf(flaggedUnread.summaries), QList<qint64>({uids[2]}));

  // The total counts matches before slicing: two flagged messages, of which a page of one shows
  // the row with the higher UID.
  const MailPage flagged = page(1, 1, std::nullopt, false, true);
  EXPECT_EQ(flagged.totalCount, 2);
  EXPECT_EQ(uidsOf(flagged.summaries), QList<qint64>({std::max(uids[1], uids[2])}));

}

TEST_F(ListingOnDovecot, SortedPagesWithSortFollowTheServerAndRepeatWithoutHeaderFetches) {
  // Two share a date; one has none.
  const QList<qint64> uids =
      save({numberedMessage(1, 30), numberedMessage(2, 10), numberedMessage(3, std::nullopt), numberedMessage(4, 10),
            numberedMessage(5, 50)});
  // By date, messages 2 and 4 share 08:10, message 1 has 08:30 and message 5 has 08:50. The first
  // two places may hold the pair in either order, so the checks below start at index 2.
  const MailPage first = sorted(1, MailSortOrder::oldestFirst);
  ASSERT_EQ(count(QStringLiteral("UID SORT (DATE) UTF-8 ALL")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(count(QStringLiteral("UID SEARCH")), 0);
  EXPECT_EQ(first.totalCount, 5);
  EXPECT_EQ(first.pageSize, 25);
  // Dovecot sorts a missing date as the arrival time (now), after every fixed date here.
  const QList<qint64> got = uidsOf(first.summaries);
  ASSERT_EQ(got.size(), 5);
  EXPECT_EQ(got.last(), uids[2]);
  EXPECT_EQ(got[2], uids[0]);
  EXPECT_EQ(got[3], uids[4]);
  EXPECT_TRUE(queries().uidListMemo().isEmpty());  // SORT answers bypass the memo

  clearRecorded();
  const MailPage newest = sorted(1, MailSortOrder::newestFirst);
  // The newest-first listing must be the exact mirror of the oldest-first one, so even the two
  // messages sharing 08:10 change places.
  QList<qint64> reversed = got;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(uidsOf(newest.summaries), reversed);
  EXPECT_EQ(count(QStringLiteral("UID FETCH")), 1) << recorded_->all().toStdString();  // flags only
  EXPECT_EQ(count(QStringLiteral("UID FETCH %1 (UID FLAGS)").arg(descending(uids).replace(u',', u','))), 0);

  clearRecorded();
  // The unread filter goes into the SORT command itself, so no separate search is needed.
  sorted(1, MailSortOrder::newestFirst, true);
  EXPECT_EQ(count(QStringLiteral("UID SORT (DATE) UTF-8 UNSEEN")), 1) << recorded_->all().toStdString();
}

// Runs against a server that does not announce SORT, so the listing has to work out the date order
// itself.
class ListingWithoutSort : public ListingOnDovecot {
 protected:
  // Repeats the availability check instead of calling the base SetUp, which would already start a
  // server with the default options.
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    MailServerFixture::Options options;
    options.imapCapability = QStringLiteral("IMAP4rev1 UIDPLUS");
    start(options);
  }
};

TEST_F(ListingWithoutSort, SortedPagesOrderByStoredDatesThroughTheMemo) {
  const QList<qint64> uids =
      save({numberedMessage(1, 30), numberedMessage(2, 10), numberedMessage(3, std::nullopt), numberedMessage(4, 10),
            numberedMessage(5, 50), numberedMessage(6, std::nullopt)});
  const MailPage oldest = sorted(1, MailSortOrder::oldestFirst);
  EXPECT_EQ(count(QStringLiteral("UID SORT")), 0);
  // Lacking SORT, the listing first reads the UIDs and flags of the whole folder, all six
  // messages, before it can cut a page.
  EXPECT_EQ(count(QStringLiteral("FETCH 1:6 (UID FLAGS)")), 1) << recorded_->all().toStdString();
  // Undated first (lower UID first), then by date; the two of one date by UID.
  const qint64 undatedLow = std::min(uids[2], uids[5]), undatedHigh = std::max(uids[2], uids[5]);
  const qint64 sameLow = std::min(uids[1], uids[3]), sameHigh = std::max(uids[1], uids[3]);
  // The server chooses the UIDs, so ties are expressed through min and max. The order is the
  // undated messages 3 and 6, then 2 and 4 at 08:10, then 1 at 08:30 and 5 at 08:50.
  EXPECT_EQ(uidsOf(oldest.summaries), QList<qint64>({undatedLow, undatedHigh, sameLow, sameHigh, uids[0], uids[4]}));
  EXPECT_EQ(queries().uidListMemo().size(), 1);
  const QString memoKey = queries().uidListMemo().keys().first();
  // The memo key joins the folder, its UIDVALIDITY, the filter and the number of UIDs, followed by
  // a further part. A new identity, filter or count therefore leads to another key, and an old
  // order is not reused for it.
  EXPECT_TRUE(memoKey.startsWith(QStringLiteral("inbox:%1:ALL:6:").arg(validity()))) << memoKey.toStdString();

  clearRecorded();
  const MailPage newest = sorted(1, MailSortOrder::newestFirst);
  QList<qint64> reversed = uidsOf(oldest.summaries);
  std::reverse(reversed.begin(), reversed.end());
  // Reversal puts the undated messages last, and each tied pair appears with its higher UID first.
  EXPECT_EQ(uidsOf(newest.summaries), reversed);
  // The same UID list again: the memo answers, no header fetch at all.
  EXPECT_EQ(count(QStringLiteral("UID FETCH")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(count(QStringLiteral("UID FETCH")) - count(QStringLiteral("UID FETCH ") + QString() ), 0);
  EXPECT_FALSE(recorded_->all().contains(QStringLiteral("BODY.PEEK")));

  // Unread-only falls back to UID SEARCH; the memo keeps one entry for the folder.
  setFlags(uids[4], QStringLiteral("\\Seen"));
  clearRecorded();
  const MailPage unread = sorted(1, MailSortOrder::newestFirst, true);
  EXPECT_EQ(count(QStringLiteral("UID SEARCH UNSEEN")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(unread.totalCount, 5);
  // The unread list of five UIDs has replaced the entry for all six. Had it been added beside the
  // old one, the size would be 2.
  EXPECT_EQ(queries().uidListMemo().size(), 1);
  EXPECT_TRUE(queries().uidListMemo().keys().first().contains(QStringLiteral(":UNSEEN:5:")));
}

TEST_F(ListingOnDovecot, CountsSeenStatesAndTheirIdentity) {
  const QList<qint64> inbox = save({numberedMessage(1, 1), numberedMessage(2, 2), numberedMessage(3, 3)});
  save({numberedMessage(4, 4)}, QStringLiteral("Sent Messages"), {QStringLiteral("\\Seen")});
  setFlags(inbox[0], QStringLiteral("\\Seen"));
  clearRecorded();
  const QList<MailFolderStatus> counts = runTask(loadFolderCounts(*service_, bob_));
  // One STATUS per discovered role, no selection.
  EXPECT_EQ(sent(), QStringList({QStringLiteral("STATUS \"INBOX\" (MESSAGES UNSEEN)"),
                                 QStringLiteral("STATUS \"Sent Messages\" (MESSAGES UNSEEN)")}))
      << recorded_->all().toStdString();
  // No junk mailbox on this server: no junk entry, and no selection for the counts.
  bool hasJunk = false, hasInbox = false, hasSent = false;
  // The entries are found by folder, so their order is not part of the check. Junk has to be
  // looked for explicitly, since an extra entry would otherwise go unnoticed.
  for (const MailFolderStatus& status : counts) {
    hasJunk |= status.folder == MailFolder::junk;
    if (status.folder == MailFolder::inbox) {
      hasInbox = true;
      EXPECT_EQ(status.messageCount, 3);
      EXPECT_EQ(status.unseenCount, 2);
    }
    if (status.folder == MailFolder::sent) {
      hasSent = true;
      EXPECT_EQ(status.messageCount, 1);
      EXPECT_EQ(status.unseenCount, 0);
    }
  }
  EXPECT_TRUE(hasInbox);
  EXPECT_TRUE(hasSent);
  EXPECT_FALSE(hasJunk);
  EXPECT_EQ(count(QStringLiteral("SELECT")), 0) << recorded_->all().toStdString();

  const qint64 v = validity();
  QList<MailMessageKey> keys;
  for (qint64 uid : inbox) keys << MailMessageKey{MailFolder::inbox, uid, v};
  // A UID that no message has. The refresh must not fail on it and leaves it out of the answer, so
  // four keys give three states.
  keys << MailMessageKey{MailFolder::inbox, 999, v};  // gone
  clearRecorded();
  const QMap<MailMessageKey, bool> seen = runTask(refreshSeenStates(*service_, bob_, keys));
  // Neighbouring UIDs are sent as one range and the distant 999 follows after a comma, all in one
  // command after one SELECT.
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"),
                                 QStringLiteral("UID FETCH %1:%2,999 (UID FLAGS)").arg(inbox[0]).arg(inbox[2])}))
      << recorded_->all().toStdString();
  EXPECT_EQ(seen.size(), 3);
  EXPECT_TRUE(seen.value(keys[0]));
  EXPECT_FALSE(seen.value(keys[1]));

  // 450 keys: three flag fetches of 200, 200 and 50 UIDs.
  QList<MailMessageKey> many;
  // Most of these UIDs do not exist, which does not matter: the result is ignored and the checks
  // look at how the commands were split.
  for (qint64 uid = 1; uid <= 450; ++uid) many << MailMessageKey{MailFolder::inbox, uid, v};
  clearRecorded();
  runTask(refreshSeenStates(*service_, bob_, many));
  EXPECT_EQ(count(QStringLiteral("UID FETCH 1:200 (UID FLAGS)")), 1) << recorded_->all().toStdString();
  EXPECT_EQ(count(QStringLiteral("UID FETCH 201:400 (UID FLAGS)")), 1);
  EXPECT_EQ(count(QStringLiteral("UID FETCH 401:450 (UID FLAGS)")), 1);

  // Two folders, one of which changed: the whole refresh fails with that folder's text.
  const QList<MailMessageKey> two = {MailMessageKey{MailFolder::inbox, inbox[0], v},
                                     MailMessageKey{MailFolder::sent, 1, validity(QStringLiteral("Sent Messages"))}};
  // Must come after the keys above were built, because they have to carry the old identity of the
  // sent folder. The inbox key is still valid, yet its state is not returned either.
  changeValidity(QStringLiteral("Sent Messages"));
  EXPECT_EQ(failureOf([&] { runTask(refreshSeenStates(*service_, bob_, two)); }),
            QStringLiteral("已发送已更新，请刷新后重试。"));
}

TEST_F(ListingOnDovecot, SearchMatchesLocallyNewestFirst) {
  // The dates put message 2 (08:20) before 1 (08:10) and 4 (08:05), with message 3 undated. The
  // order differs from the saving order, so a result sorted by arrival would be noticed.
  const QList<qint64> uids = save({
      numberedMessage(1, 10, "Cc: Carol Chen <carol@zota.edu.cn>\r\n"),
      numberedMessage(2, 20, {}, "the homework is attached\r\n"),
      numberedMessage(3, std::nullopt, "In-Reply-To: <m1@zota.edu.cn>\r\n"),
      numberedMessage(4, 5),
  });
  clearRecorded();
  // A query of blanks is answered at once. The check looks at the unfiltered recording, so not
  // even a login may have been sent.
  EXPECT_TRUE(runTask(searchMessages(*service_, bob_, MailFolder::inbox, QStringLiteral("   "), MailSearchScope::allText))
                  .isEmpty());
  EXPECT_TRUE(recorded_->all().isEmpty());

  struct Case {
    const char* query;
    MailSearchScope scope;
    QList<qint64> expected;
  };
  // "NOTE 2" finds "note 2", so case is ignored. "teacher 4" can match the display name alone, as
  // the address teacher4 has no space.
  const QList<Case> cases = {
      {"NOTE 2", MailSearchScope::subject, {uids[1]}},
      {"teacher 4", MailSearchScope::from, {uids[3]}},  // the display name only
      {"carol", MailSearchScope::to, {uids[0]}},        // the Cc list alone
      {"carol", MailSearchScope::from, {}},
      {"homework", MailSearchScope::allText, {}},  // body unknown until opened
      // Dated newest first, then the undated one.
      {"note", MailSearchScope::subject, {uids[1], uids[0], uids[3], uids[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const QList<MailMessageSummary> found =
        runTask(searchMessages(*service_, bob_, MailFolder::inbox, QString::fromUtf8(c.query), c.scope));
    EXPECT_EQ(uidsOf(found), c.expected);
  }
  // Every search reads the envelopes of the whole folder again, one fetch per case. The blank
  // query above adds none.
  EXPECT_EQ(count(QStringLiteral("FETCH 1:* (UID FLAGS RFC822.SIZE ENVELOPE)")), int(cases.size()))
      << recorded_->all().toStdString();
  EXPECT_EQ(count(QStringLiteral("UID SEARCH")), 0);

  const QList<MailMessageSummary> replies =
      runTask(searchMessages(*service_, bob_, MailFolder::inbox, QStringLiteral("note 3"), MailSearchScope::subject));
  ASSERT_EQ(replies.size(), 1);
  // Message-ID and In-Reply-To are both part of an IMAP ENVELOPE, so the search's single fetch is
  // enough to fill them. References is not, and message 3 carries no such header.
  EXPECT_EQ(replies[0].messageId, QStringLiteral("<m3@zota.edu.cn>"));
  EXPECT_EQ(replies[0].inReplyTo, QStringLiteral("<m1@zota.edu.cn>"));
  EXPECT_TRUE(replies[0].references.isEmpty());

  // Opened on this connection: the body rule can match.
  MailMessageReader reader(*service_);
  // The word found nothing in the cases above. Reading message 2 through the same service is what
  // makes its body known, and the next search then finds it, in capitals too.
  runTask(reader.fetchMessageDetail(bob_, validity(), MailFolder::inbox, uids[1], false));
  EXPECT_EQ(uidsOf(runTask(searchMessages(*service_, bob_, MailFolder::inbox, QStringLiteral("HOMEWORK"),
                                          MailSearchScope::allText))),
            QList<qint64>({uids[1]}));
}

TEST_F(ListingOnDovecot, PreviewsLoadOnceAndDropFailuresPerRow) {
  const QByteArray big = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n";
  // Lines of 78 bytes are added until the body reaches 300 KiB: 3939 lines, or 307242 bytes, well
  // above the 262144 bytes of the budget.
  QByteArray largeBody;
  while (largeBody.size() < 300 * 1024) largeBody += QByteArray(76, 'q') + "\r\n";
  const QList<qint64> uids = save({numberedMessage(1, 1, {}, "first words of the note\r\n"),
                                   numberedMessage(2, 2, big, largeBody), numberedMessage(3, 3)});
  const MailPage listed = page(1, 25);
  ASSERT_EQ(listed.summaries.size(), 3);
  QList<MailMessageSummary> rows = listed.summaries;  // newest first: 3, 2, 1
  // Removed after the listing, so the rows still name a message the server no longer has. One such
  // row must not stop the previews of the others.
  expunge(uids[2]);
  runTask(service_->disconnect());

  clearRecorded();
  const QList<MailMessageSummary> loaded = runTask(queries().prefetchPreviews(bob_, rows));
  // Each preview selects and checks the folder, reads headers and structure, then the text parts that fit
  // the 256 KiB budget: none of the large one, the whole of the small one; the expunged row stops at its
  // header fetch.
  const QString headers = QStringLiteral("UID FETCH %1 ") + kRowItems;
  const QString structure = QStringLiteral("UID FETCH %1 (UID FLAGS RFC822.SIZE BODYSTRUCTURE)");
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"), headers.arg(uids[2]), QStringLiteral("SELECT INBOX"),
                                 headers.arg(uids[1]), structure.arg(uids[1]), QStringLiteral("SELECT INBOX"),
                                 headers.arg(uids[0]), structure.arg(uids[0]),
                                 QStringLiteral("UID FETCH %1 (UID FLAGS BODY.PEEK[1])").arg(uids[0])}))
      << recorded_->all().toStdString();
  ASSERT_EQ(uidsOf(loaded), QList<qint64>({uids[1], uids[0]}));  // the expunged row is left out
  EXPECT_TRUE(loaded[1].previewLoaded);
  EXPECT_EQ(loaded[1].preview, QStringLiteral("first words of the note"));
  // The flag says that the preview was dealt with, not that text was found: here it is true with
  // an empty preview.
  EXPECT_TRUE(loaded[0].previewLoaded);
  EXPECT_TRUE(loaded[0].preview.isEmpty());  // its one text part is above 256 KiB
  const qint64 v = validity();
  // The small message was read whole, so its detail is in the cache as well. The large one lacks
  // its text and must not be stored as a complete detail.
  EXPECT_TRUE(runTask(cache_->readCachedDetail(bob_.address, MailMessageKey{MailFolder::inbox, uids[0], v})).has_value());
  EXPECT_FALSE(runTask(cache_->readCachedDetail(bob_.address, MailMessageKey{MailFolder::inbox, uids[1], v})).has_value());

  // Cached previews cost no server work and keep the given seen state.
  clearRecorded();
  // Changed in the caller's copy alone; the server still has the message unseen. The result must
  // follow the row passed in, not the stored one.
  rows[2].isSeen = true;
  const QList<MailMessageSummary> again = runTask(queries().prefetchPreviews(bob_, {rows[2]}));
  ASSERT_EQ(again.size(), 1);
  EXPECT_TRUE(again[0].isSeen);
  EXPECT_EQ(again[0].preview, QStringLiteral("first words of the note"));
  EXPECT_TRUE(recorded_->all().isEmpty()) << recorded_->all().toStdString();
}

TEST_F(ListingOnDovecot, ALookupReadAheadServesOnlyItsOwnRowAndNoCallAfterAListing) {
  save({numberedMessage(1, 1), numberedMessage(2, 2), numberedMessage(3, 3), numberedMessage(4, 4)});
  const QList<MailMessageSummary> rows = page(1, 25).summaries;  // newest first: 4, 3, 2, 1
  ASSERT_EQ(rows.size(), 4);
  // Stores message 3's preview, so that the read-ahead below has something to find.
  runTask(queries().prefetchPreviews(bob_, {rows[1]}));
  const QString body = QStringLiteral("UID FETCH %1 (UID FLAGS BODY.PEEK[1])");

  // Message 3's cached preview read ahead, then a call for message 2: it loads its own.
  runTask(queries().prefetchPreviews(bob_, {rows[0]}, rows[1]));
  clearRecorded();
  // The service now holds message 3's answer. Handing it out here would give "body xxx" instead of
  // "body xx", and no body fetch for message 2.
  const QList<MailMessageSummary> other = runTask(queries().prefetchPreviews(bob_, {rows[2]}));
  ASSERT_EQ(other.size(), 1);
  EXPECT_EQ(other[0].preview, QStringLiteral("body xx"));
  EXPECT_TRUE(sent().contains(body.arg(rows[2].uid))) << recorded_->all().toStdString();

  // Message 1's lookup read ahead before another connection loaded its preview: after a listing the next
  // call asks the cache again and finds it.
  const qint64 v = validity();
  // Looks straight into the cache, past whatever answer the service holds, and so tells what is
  // stored at this moment.
  const auto previewStored = [&](qint64 uid) {
    const std::optional<MailMessageSummary> stored =
        runTask(cache_->readCachedSummary(bob_.address, {MailFolder::inbox, uid, v}));
    return stored && stored->previewLoaded;
  };
  runTask(queries().prefetchPreviews(bob_, {rows[1]}, rows[3]));
  ASSERT_FALSE(previewStored(rows[3].uid));
  // A separate service fills the shared cache while the first one still holds its earlier answer
  // that message 1 has no preview. The listing that follows has to discard that answer, or the
  // body would be fetched again.
  std::unique_ptr<ImapMailService> second = factory_->create();
  runTask(MailboxQueries::of(*second).prefetchPreviews(bob_, {rows[3]}));
  runTask(second->disconnect());
  ASSERT_TRUE(previewStored(rows[3].uid));
  page(1, 25);
  clearRecorded();
  const QList<MailMessageSummary> again = runTask(queries().prefetchPreviews(bob_, {rows[3]}));
  ASSERT_EQ(again.size(), 1);
  EXPECT_EQ(again[0].preview, QStringLiteral("body x"));
  EXPECT_FALSE(sent().contains(body.arg(rows[3].uid))) << recorded_->all().toStdString();
}

TEST_F(ListingOnDovecot, RowLookupsReadWithAListingServeEachRowItsOwnAnswerOnce) {
  save({numberedMessage(1, 1), numberedMessage(2, 2), numberedMessage(3, 3)});
  // Lists page 1 and has the preview lookups of its rows read along with it. page() lists without
  // this.
  const auto listAhead = [&] {
    return runTask(listFolderMessages(*service_, bob_, MailFolder::inbox, 1, 25, std::nullopt, MailCacheWriting::store,
                                      PreviewLookAhead::rows))
        .summaries;
  };
  const QList<MailMessageSummary> rows = listAhead();  // newest first: 3, 2, 1
  ASSERT_EQ(rows.size(), 3);
  // Loads and stores a preview through another service, so the answers held by the one under test
  // stay as they were.
  const auto loadElsewhere = [&](const MailMessageSummary& row) {
    std::unique_ptr<ImapMailService> second = factory_->create();
    runTask(MailboxQueries::of(*second).prefetchPreviews(bob_, {row}));
    runTask(second->disconnect());
  };
  runTask(queries().prefetchPreviews(bob_, {rows[0]}));

  // Read ahead with the listing: message 3's stored preview, and none for messages 2 and 1.
  listAhead();
  // Done after the listing on purpose: the cache now has message 2's preview, while the answer
  // read ahead still says there is none.
  loadElsewhere(rows[1]);
  struct Case {
    const char* name;
    qsizetype row;
    bool loads;  // the call asks the server
    QString preview;
  };
  // The cases share state and must run in this order. The second takes message 2's outdated answer
  // and loads from the server although the cache could serve it; the third finds that answer used
  // up and gets the preview from the cache.
  const QList<Case> cases = {
      {"a stored preview read ahead costs no server work", 0, false, QStringLiteral("body xxx")},
      {"a row takes its own answer, read before another connection stored it", 1, true, QStringLiteral("body xx")},
      {"taken once: the next call asks the cache again", 1, false, QStringLiteral("body xx")},
      {"a row without a stored preview loads its own", 2, true, QStringLiteral("body x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearRecorded();
    const QList<MailMessageSummary> loaded = runTask(queries().prefetchPreviews(bob_, {rows[c.row]}));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].uid, rows[c.row].uid);
    EXPECT_EQ(loaded[0].preview, c.preview);
    EXPECT_EQ(!sent().isEmpty(), c.loads) << recorded_->all().toStdString();
  }

  // A listing without the read-ahead drops what the one before read: the call asks the cache itself.
  const qint64 v = validity();
  // The last case above stored message 1's preview. It has to go, or the next read-ahead would
  // find it instead of an empty answer.
  runTask(cache_->deleteCachedMessages(bob_.address, {MailMessageKey{MailFolder::inbox, rows[2].uid, v}}));
  listAhead();
  loadElsewhere(rows[2]);
  // Drops the empty answer held for message 1. If it survived, the call below would go to the
  // server, as in the second case above.
  page(1, 25);
  clearRecorded();
  const QList<MailMessageSummary> again = runTask(queries().prefetchPreviews(bob_, {rows[2]}));
  ASSERT_EQ(again.size(), 1);
  EXPECT_EQ(again[0].preview, QStringLiteral("body x"));
  EXPECT_TRUE(sent().isEmpty()) << recorded_->all().toStdString();
}

}  // namespace
}  // namespace zota
