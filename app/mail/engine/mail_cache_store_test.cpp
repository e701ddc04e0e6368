/*
 * Drives a cache store through its coroutine operations, waiting for each with runTask or leaving
 * several queued, and then checks what reads give, what lies on disk, or what a second store on
 * the same folder sees. A second store matters because the first remembers validities and its last
 * page, while a new one has only the files. The fixture owns one temporary folder, one key and a
 * lock switch that the key provider consults whenever it is asked, so a test can change or lock
 * the key midway. Summaries and details are kept only under a folder index of their own validity,
 * so a page store or a validity reset has to come before them. Damage, age and foreign files are
 * made by writing to the folder directly, behind the store's back.
 */
#include "app/mail/engine/mail_cache_store.h"

#include "app/base/account_id.h"
#include "app/base/atomic_file.h"
#include "testing/coroutine_runner.h"
#include "testing/wait_until.h"
#include "testing/test_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zota {
namespace {

using testing::fileContents;
using testing::runTask;
using testing::writeTestFile;

const QString kAccount = QStringLiteral("alice@mail.example.edu");

// Fills a whole 32-byte key with one character; keys of different characters do not open each
// other's records.
DataKey fixedKey(char fill) { return DataKey(QByteArray(32, fill)); }

// The subject carries the UID, so a test can tell which record it got back. No preview is set,
// which makes this a listing's summary: stored over a record with a loaded preview, it must not
// erase that.
MailMessageSummary summaryOf(qint64 uid, qint64 validity, MailFolder folder = MailFolder::inbox) {
  MailMessageSummary summary;
  summary.uid = uid;
  summary.subject = QStringLiteral("subject %1").arg(uid);
  summary.sender = QStringLiteral("sender");
  summary.folder = folder;
  summary.uidValidity = validity;
  return summary;
}

// The total is an argument of its own and not the number of UIDs, so a test can change the list
// and the total separately; both decide whether a first page counts as changed. Size 25 is what
// readCachedFirstPage looks for.
MailPage pageOf(QList<qint64> uids, qint64 validity, qint64 pageNumber = 1, qint64 total = 100,
                MailFolder folder = MailFolder::inbox) {
  MailPage page;
  page.accountAddress = kAccount;
  for (qint64 uid : uids) page.summaries.append(summaryOf(uid, validity, folder));
  // The instant has 123456 microseconds past the second, so rounding to seconds or milliseconds on
  // the way to disk and back would change it.
  page.fetchedAt = Instant(std::chrono::microseconds(1'790'000'000'123'456));
  page.folder = folder;
  page.totalCount = total;
  page.page = pageNumber;
  page.pageSize = 25;
  page.uidValidity = validity;
  page.unseenCount = 4;
  return page;
}

// Sets no folder; the tests read the detail back under the inbox. The seen flag is an argument
// because a read takes it from the message record beside the body, so it may come back different
// from what was stored.
MailMessageDetail detailOf(qint64 uid, qint64 validity, bool seen) {
  MailMessageDetail detail;
  detail.uid = uid;
  detail.subject = QStringLiteral("subject");
  detail.sender = QStringLiteral("sender");
  detail.recipients = QStringLiteral("alice");
  detail.body = QStringLiteral("body");
  detail.isSeen = seen;
  detail.uidValidity = validity;
  return detail;
}

// Setting a file's time needs an open handle, and opening for reading and writing changes no
// content. A failing ASSERT ends only this helper; the calling test goes on.
void setModified(const QString& path, qint64 secondsSinceEpoch) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
  ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch), QFileDevice::FileModificationTime));
}

// Counts hidden files as well, so a leftover temporary file would show up, and neither counts nor
// enters symbolic links.
int filesUnder(const QString& folder) {
  int count = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++count;
  }
  return count;
}

class MailCacheStoreTest : public ::testing::Test {
 protected:
  // Each call gives an independent store on the same folder with the fixture's current key, which
  // is how the tests play a restart or a second process. The provider captures the fixture, so a
  // store must not outlive it.
  std::unique_ptr<MailCacheStore> makeStore(MailCacheLimits limits = {}) {
    return std::make_unique<MailCacheStore>(
        folder.path(),
        [this]() -> QCoro::Task<DataKey> {
          // Raised inside the coroutine, so it reaches the store as a failed key load. Clearing
          // keyLocked is enough for the next operation to succeed, with no new store.
          if (keyLocked) throw StateError(QStringLiteral("keyring locked"));
          const DataKey current = key;  // co_return of a member would move it out
          co_return current;
        },
        []() { return std::pair{QStringLiteral("imap.example.edu"), QStringLiteral("smtp.example.edu")}; }, limits);
  }
  // Asks the current store for its root, so it cannot be used between store.reset() and the next
  // makeStore().
  QString path(const QString& relative) const { return store->rootFolder() + u'/' + relative; }
  // A missing page and a page with no messages both give an empty list; tests that need the
  // difference look at the optional itself.
  std::vector<qint64> uidsOf(const std::optional<MailPage>& page) const {
    std::vector<qint64> uids;
    if (page) {
      for (const auto& summary : page->summaries) uids.push_back(summary.uid);
    }
    return uids;
  }
  // Reads through the store and not the raw file, so it needs the current key and marks the index
  // as recently used. A missing or unreadable index comes back as a null value, not as an empty
  // object.
  Json index(MailFolder folder = MailFolder::inbox) {
    return runTask(store->readCacheRecord(MailCacheStore::indexPath(kAccount, folder))).value_or(Json());
  }
  // Gives the keys in the order the stored object holds them. The test of the entry limit relies
  // on that being the order in which they were first put.
  std::vector<std::string> pageKeys(MailFolder folder = MailFolder::inbox) {
    std::vector<std::string> keys;
    const Json stored = index(folder);
    if (stored.contains("pages")) {
      for (const auto& item : stored["pages"].items()) keys.push_back(item.key());
    }
    return keys;
  }

  QTemporaryDir folder;
  DataKey key = fixedKey('k');
  bool keyLocked = false;
  // Declared last because its initializer already uses the folder, and the provider refers to the
  // members above. Members are destroyed in reverse, so the store goes before the folder is
  // deleted.
  std::unique_ptr<MailCacheStore> store = makeStore();
};

TEST_F(MailCacheStoreTest, AStoredPageReadsBackAsTheFirstPage) {
  const MailPage page = pageOf({30, 20, 10}, 7);
  runTask(store->storeLoadedPage(kAccount, page, false, false));
  const std::optional<MailPage> read = runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false));
  ASSERT_TRUE(read);
  // The page is stored without host names; the store fills them in from its HostNames function
  // when it reads a page back, so they are the one expected difference.
  MailPage expected = page;
  expected.imapHost = "imap.example.edu";
  expected.smtpHost = "smtp.example.edu";
  EXPECT_EQ(*read, expected);
  // Index 1 of the page is UID 20, so a single record must read the same as it does within the
  // page.
  EXPECT_EQ(runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 20, 7})), page.summaries[1]);

  // Other listings of the folder, other folders and other accounts have nothing.
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, true)));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false, MailSortOrder::oldestFirst)));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::sent, false)));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(QStringLiteral("bob@mail.example.edu"), MailFolder::inbox, false)));
  // The account digest keys the folder, whatever the address's case.
  EXPECT_TRUE(runTask(store->readCachedFirstPage(QStringLiteral(" ALICE@mail.example.edu"), MailFolder::inbox, false)));
  // Shows the layout on disk: account digest, folder, validity 7, then the UID as the file name.
  EXPECT_TRUE(QFile::exists(path(accountDigest(kAccount) + "/inbox/7/20.bin")));
  EXPECT_EQ(index()["pages"]["25:false:false:newestFirst:1"]["uids"], Json::array({30, 20, 10}));
  EXPECT_EQ(index()["pages"]["25:false:false:newestFirst:1"]["unread"], 4);
}

// The key puts unread before flagged, while storeLoadedPage takes flaggedOnly before unreadOnly.
// The second and third rows each set one of the two, so swapping them would show here.
TEST_F(MailCacheStoreTest, PageKeysNameSizeFiltersOrderAndPage) {
  EXPECT_EQ(mailCachePageKey(25, false, false, MailSortOrder::newestFirst, 1), "25:false:false:newestFirst:1");
  EXPECT_EQ(mailCachePageKey(200, true, false, MailSortOrder::oldestFirst, 3), "200:true:false:oldestFirst:3");
  EXPECT_EQ(mailCachePageKey(50, false, true, MailSortOrder::newestFirst, 2), "50:false:true:newestFirst:2");
}

TEST_F(MailCacheStoreTest, TheOlderPageKeyIsReadForNewestFirstOnly) {
  // The last two arguments are flaggedOnly and then unreadOnly, so this stores the unread listing,
  // under 25:true:false:newestFirst:1.
  runTask(store->storeLoadedPage(kAccount, pageOf({5}, 7), false, true));
  Json stored = index();
  Json pages = Json::object();
  // Moves the entry under the key without a sort order and leaves out the current one, so a page
  // can only be found through the older form. That form stands for newest first, hence the miss
  // for oldestFirst below.
  pages["25:true:false:1"] = stored["pages"]["25:true:false:newestFirst:1"];
  stored["pages"] = pages;
  runTask(store->writeCacheRecord(MailCacheStore::indexPath(kAccount, MailFolder::inbox), stored));
  EXPECT_EQ(uidsOf(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, true))), std::vector<qint64>{5});
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, true, MailSortOrder::oldestFirst)));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
}

TEST_F(MailCacheStoreTest, AChangedFirstPageDropsTheOtherPagesAndLaterPagesDoNot) {
  // Builds three entries: pages 1 and 2 of the plain listing and page 1 of the unread one. A later
  // page may change, as page 2 does from UID 1 to UID 0, without touching the others, and a
  // listing's very first entry drops nothing either.
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2}, 7, 1), false, false));
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7, 2), false, false));
  runTask(store->storeLoadedPage(kAccount, pageOf({3}, 7, 1), false, true));
  runTask(store->storeLoadedPage(kAccount, pageOf({0}, 7, 2), false, false));  // page 2 changed
  EXPECT_EQ(pageKeys().size(), 3u);
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2}, 7, 1), false, false));  // same list, same total
  EXPECT_EQ(pageKeys().size(), 3u);
  // Same UIDs, but the total goes from 100 to 101: messages may have shifted between pages, so the
  // other entries go, the unread listing's among them.
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2}, 7, 1, 101), false, false));  // new total
  EXPECT_EQ(pageKeys(), std::vector<std::string>{"25:false:false:newestFirst:1"});
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7, 2), false, false));
  // The reverse case: the total stays at 101 and the list changes from 3,2 to 4,3, which is enough
  // on its own to drop page 2 again.
  runTask(store->storeLoadedPage(kAccount, pageOf({4, 3}, 7, 1, 101), false, false));  // new list
  EXPECT_EQ(pageKeys(), std::vector<std::string>{"25:false:false:newestFirst:1"});
}

// Uses pages 2 to 151, exactly the limit of 150 entries. Page 1 is left out on purpose, since a
// changed first page would drop the others and hide the limit at work.
TEST_F(MailCacheStoreTest, The151stPageKeyDropsTheFirstPut) {
  for (int page = 2; page <= 151; ++page) {
    // Empty pages: only the index is written.
    runTask(store->storeLoadedPage(kAccount, pageOf({}, 7, page), false, false));
  }
  ASSERT_EQ(pageKeys().size(), 150u);
  // Storing again under an existing key keeps its place.
  runTask(store->storeLoadedPage(kAccount, pageOf({}, 7, 2, 99), false, false));
  EXPECT_EQ(pageKeys().front(), "25:false:false:newestFirst:2");
  EXPECT_EQ(index()["pages"]["25:false:false:newestFirst:2"]["total"], 99);
  // Page 152 makes 151 entries, so one must go. It is page 2, although that was rewritten just
  // before: age counts from the first put, not from the last update.
  runTask(store->storeLoadedPage(kAccount, pageOf({}, 7, 152), false, false));
  const auto keys = pageKeys();
  EXPECT_EQ(keys.size(), 150u);
  EXPECT_EQ(keys.front(), "25:false:false:newestFirst:3");
  EXPECT_EQ(keys.back(), "25:false:false:newestFirst:152");
}

// Validity 7 gives way to 8. The index is the gate: once it says 8, records under 7 are out of
// reach even though their files are still there.
TEST_F(MailCacheStoreTest, AValidityChangeHidesTheOldPagesAndSummaries) {
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, std::nullopt));  // no validity: nothing
  EXPECT_TRUE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 8));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
  EXPECT_FALSE(runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 2, 7})));
  EXPECT_TRUE(QFile::exists(path(accountDigest(kAccount) + "/inbox/7/2.bin")));  // left for pruning
  EXPECT_EQ(index(), (Json{{"validity", 8}, {"pages", Json::object()}}));
  // Summaries of the old validity are not stored any more.
  runTask(store->storeSummaries(kAccount, {summaryOf(3, 7)}));
  EXPECT_FALSE(QFile::exists(path(accountDigest(kAccount) + "/inbox/7/3.bin")));
  runTask(store->storeLoadedPage(kAccount, pageOf({9}, 8), false, false));
  EXPECT_EQ(uidsOf(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false))), std::vector<qint64>{9});
}

// The store knows the validity of the indexes it read or wrote, so an unchanged folder's reset reads no
// file. An index changed behind its back is seen by the next page store and mended by the reset after it.
TEST_F(MailCacheStoreTest, AnIndexChangedFromOutsideIsMendedByTheResetAfterTheNextStore) {
  // One way of changing the index without the store noticing, with a name for the failure
  // messages.
  struct Row {
    const char* change;
    std::function<void()> apply;
  };
  const QString indexFile = path(MailCacheStore::indexPath(kAccount, MailFolder::inbox));
  const std::vector<Row> rows = {
      {"index removed", [&] { ASSERT_TRUE(QFile::remove(indexFile)); }},
      {"another store reset it to another validity",
       [&] {
         // This store has its own idea of the validity. It writes 9 to the shared index while the
         // first store still takes the folder to be at 7.
         std::unique_ptr<MailCacheStore> other = makeStore();
         runTask(other->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 9));
       }},
  };
  for (const Row& row : rows) {
    runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
    row.apply();
    // This reset still trusts the remembered 7 and changes nothing. The page store after it meets
    // the missing or foreign index and corrects what the store knows, so the second reset writes a
    // fresh index under 7 and the last page store fills it.
    runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 7));
    runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
    runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 7));
    runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
    // Only the end state is checked; the steps between may lose a page, but must not leave the
    // folder stuck on the wrong validity.
    EXPECT_EQ(index()["validity"], 7) << row.change;
    EXPECT_EQ(uidsOf(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false))),
              (std::vector<qint64>{3, 2, 1}))
        << row.change;
  }
}

// Writes of the cache's own through the generic record path keep the validity it knows up to date.
TEST_F(MailCacheStoreTest, AnIndexWrittenAsARecordChangesTheValidityTheStoreKnows) {
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  // Writes 9 into the index through the generic path. If the store still believed 7 afterwards,
  // the reset to 7 below would find nothing to do and the index would keep 9.
  runTask(store->writeCacheRecord(MailCacheStore::indexPath(kAccount, MailFolder::inbox),
                                  Json{{"validity", 9}, {"pages", Json::object()}}));
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 7));
  EXPECT_EQ(index(), (Json{{"validity", 7}, {"pages", Json::object()}}));
}

// An operation takes its place on the chain when it is called, not when it is awaited: QCoro tasks
// start at once and run to their first suspension. The hold keeps both operations waiting there in
// call order.
TEST_F(MailCacheStoreTest, OperationsQueuedBehindAHoldStartWhenItIsDropped) {
  std::shared_ptr<void> hold = store->holdChain();
  bool stored = false;
  // Takes everything as parameters, because a coroutine's frame keeps its parameters while
  // captures live in the lambda object, which may be gone when the coroutine resumes.
  auto storing = [](MailCacheStore* store, MailPage page, bool* stored) -> QCoro::Task<void> {
    QCoro::Task<void> writing = store->storeLoadedPage(kAccount, std::move(page), false, false);
    co_await std::move(writing);
    *stored = true;
  };
  QCoro::Task<void> writing = storing(store.get(), pageOf({2, 1}, 7), &stored);
  QCoro::Task<std::optional<MailPage>> reading = store->readCachedFirstPage(kAccount, MailFolder::inbox, false);
  // Waits a tenth of a second for something that must not happen; the missing index file below
  // shows that the write has not even begun.
  EXPECT_FALSE(testing::waitUntil([&] { return stored; }, std::chrono::milliseconds(100)));
  EXPECT_FALSE(QFile::exists(path(MailCacheStore::indexPath(kAccount, MailFolder::inbox))));
  hold.reset();
  // The read queued after the store still comes after it.
  EXPECT_EQ(uidsOf(runTask(std::move(reading))), (std::vector<qint64>{2, 1}));
  EXPECT_TRUE(stored);
  runTask(std::move(writing));
}

// Stops a write midway on its worker and shows that two reads queued behind it, one of another
// message and one of the message being written, both wait until the write is through.
TEST_F(MailCacheStoreTest, AWriteHoldsBackEveryLaterOperationEvenOnOtherFiles) {
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  // The next write stops once its first file is flushed, before its rename.
  std::mutex mutex;
  // A gate for the worker thread: the flag open is guarded by the mutex, and flushed is atomic
  // because the test thread polls it without taking the lock.
  std::condition_variable opened;
  bool open = false;
  std::atomic<bool> flushed = false;
  // May be called more than once, and is: by the test when it lets the write go on, and again by
  // the guard at the end of the scope.
  auto release = [&] {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  };
  // The hook runs on the thread that writes the files, so blocking in it holds up the write and
  // not the test. Once the gate is open, later files pass without waiting.
  setAtomicWriteStepHookForTesting([&](AtomicWriteStep step) {
    if (step != AtomicWriteStep::temporarySynced) return;
    flushed = true;
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  });
  // Runs however the test ends, also after a failed ASSERT. The gate opens before the hook is
  // removed, or the worker could wait in it for good; being declared after the mutex and the
  // condition, the guard is destroyed before them.
  struct Unhook {
    std::function<void()> release;
    ~Unhook() {
      release();
      setAtomicWriteStepHookForTesting({});
    }
  } unhook{release};

  QCoro::Task<void> writing = store->storeCachedDetail(kAccount, detailOf(1, 7, true));
  ASSERT_TRUE(testing::waitUntil([&] { return flushed.load(); }));
  // Operations never overlap: neither another message's read nor the written message's own waits less.
  std::optional<std::optional<MailMessageSummary>> other;
  // Two layers of optional: the outer one says that the read has finished, the inner one what it
  // found. A finished read that found nothing is thus not mistaken for one still waiting.
  std::optional<std::optional<MailMessageDetail>> read;
  auto readingOther = [](MailCacheStore* store, std::optional<std::optional<MailMessageSummary>>* other) -> QCoro::Task<void> {
    QCoro::Task<std::optional<MailMessageSummary>> summary = store->readCachedSummary(kAccount, {MailFolder::inbox, 2, 7});
    *other = co_await std::move(summary);
  };
  auto reading = [](MailCacheStore* store, std::optional<std::optional<MailMessageDetail>>* read) -> QCoro::Task<void> {
    QCoro::Task<std::optional<MailMessageDetail>> detail = store->readCachedDetail(kAccount, {MailFolder::inbox, 1, 7});
    *read = co_await std::move(detail);
  };
  QCoro::Task<void> waitingOther = readingOther(store.get(), &other);
  QCoro::Task<void> waiting = reading(store.get(), &read);
  EXPECT_FALSE(testing::waitUntil([&] { return other.has_value() || read.has_value(); }, std::chrono::milliseconds(100)));
  release();
  runTask(std::move(waitingOther));
  runTask(std::move(waiting));
  ASSERT_TRUE(other && *other);
  EXPECT_EQ((*other)->subject, QStringLiteral("subject 2"));
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE((*read)->isSeen);
  runTask(std::move(writing));
}

TEST_F(MailCacheStoreTest, OperationsStillQueuedWhenTheStoreGoesAreDropped) {
  std::shared_ptr<void> hold = store->holdChain();
  // Saved now because the store, which path() would ask, is gone when the file is looked for.
  const QString root = store->rootFolder();
  QCoro::Task<void> writing = store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false);
  QCoro::Task<std::optional<MailMessageSummary>> reading = store->readCachedSummary(kAccount, {MailFolder::inbox, 1, 7});
  // The store goes first and the hold second, so both operations get their turn only when there is
  // no store left. Their tasks must still complete, the read with none, or the callers would wait
  // forever.
  store.reset();
  hold.reset();
  runTask(std::move(writing));
  EXPECT_FALSE(runTask(std::move(reading)));
  EXPECT_FALSE(QFile::exists(root + u'/' + MailCacheStore::indexPath(kAccount, MailFolder::inbox)));
  store = makeStore();
}

// The UIDs are asked for in another order than the page has them, with UID 4 that was never
// stored. The answer follows the question: 3, a gap for 4, then 5 and 1.
TEST_F(MailCacheStoreTest, ManySummariesReadInOneStepInTheirOrder) {
  runTask(store->storeLoadedPage(kAccount, pageOf({5, 3, 1}, 7), false, false));
  const QList<std::optional<MailMessageSummary>> found =
      runTask(store->readCachedSummaries(kAccount, MailFolder::inbox, 7, {3, 4, 5, 1}));
  // The size is asserted first because the checks below index into the list.
  ASSERT_EQ(found.size(), 4);
  EXPECT_EQ(found[0], runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 3, 7})));
  EXPECT_TRUE(found[0]);
  EXPECT_FALSE(found[1]);
  EXPECT_EQ(found[2]->uid, 5);
  EXPECT_EQ(found[3]->uid, 1);
  // Another validity, or a folder never listed: every entry none.
  for (const auto& none : {runTask(store->readCachedSummaries(kAccount, MailFolder::inbox, 8, {3, 5})),
                           runTask(store->readCachedSummaries(kAccount, MailFolder::sent, 7, {3}))})
    for (const std::optional<MailMessageSummary>& entry : none) EXPECT_FALSE(entry);
}

// Neither a summary nor a detail creates an index by itself; only a page store or a validity reset
// does. Without one there is nothing to file a record under, and not a single file may appear.
TEST_F(MailCacheStoreTest, AFolderNeverListedCachesNothing) {
  runTask(store->storeSummaries(kAccount, {summaryOf(1, 7)}));
  MailMessageDetail detail = detailOf(1, 7, false);
  runTask(store->storeCachedDetail(kAccount, detail));
  detail.uidValidity.reset();
  runTask(store->storeCachedDetail(kAccount, detail));
  EXPECT_EQ(filesUnder(folder.path()), 0);
}

// A first page is shown as a whole, so 3 and 1 without 2 are worth nothing here. readCachedPage is
// the lenient counterpart that gives what is left.
TEST_F(MailCacheStoreTest, AFirstPageWithAMissingSummaryIsNoPageAtAll) {
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  ASSERT_TRUE(QFile::remove(path(MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 2, 7}))));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
  // A record without "summary" counts as missing too.
  runTask(store->writeCacheRecord(MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 2, 7}), Json{{"seen", true}}));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
}


// The entry names 3, 2 and 1 and the record of 2 is removed, so the read gives 3 and 1 by UID. The
// validity comes from the index alone, which is why it is there even when the entry is not.
TEST_F(MailCacheStoreTest, APageEntrysSummariesReadByUidWithTheFoldersValidity) {
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  ASSERT_TRUE(QFile::remove(path(MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 2, 7}))));
  const QString firstPage = mailCachePageKey(25, false, false, MailSortOrder::newestFirst, 1);
  const MailCachedPage found = runTask(store->readCachedPage(kAccount, MailFolder::inbox, firstPage));
  EXPECT_EQ(found.uidValidity, 7);
  // A record gone from under the entry is left out; the others are there by UID.
  EXPECT_EQ(QSet<qint64>(found.summaries.keyBegin(), found.summaries.keyEnd()), QSet<qint64>({3, 1}));
  EXPECT_EQ(found.summaries.value(3), runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 3, 7})));
  // Another page: the validity without summaries; another folder: neither.
  const MailCachedPage unread = runTask(
      store->readCachedPage(kAccount, MailFolder::inbox, mailCachePageKey(25, true, false, MailSortOrder::newestFirst, 1)));
  EXPECT_EQ(unread.uidValidity, 7);
  EXPECT_TRUE(unread.summaries.isEmpty());
  const MailCachedPage sent = runTask(store->readCachedPage(kAccount, MailFolder::sent, firstPage));
  // The sent folder was never listed, so it has no index: no validity is not the same as an empty
  // page under a known one.
  EXPECT_FALSE(sent.uidValidity);
  EXPECT_TRUE(sent.summaries.isEmpty());
  // After the folder's validity changed, the entry is gone and the new validity is what the index says.
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 8));
  const MailCachedPage reset = runTask(store->readCachedPage(kAccount, MailFolder::inbox, firstPage));
  EXPECT_EQ(reset.uidValidity, 8);
  EXPECT_TRUE(reset.summaries.isEmpty());
}

TEST_F(MailCacheStoreTest, APageReadMarksItsFilesRecentlyUsedOnlyWhenTheCallerSaysSo) {
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  const QStringList files = {MailCacheStore::indexPath(kAccount, MailFolder::inbox),
                             MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 2, 7}),
                             MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 1, 7})};
  // Sets all three files far into the past, so that any marking as recently used shows as a later
  // time.
  for (const QString& file : files) setModified(path(file), 1'000'000'000);
  const QString firstPage = mailCachePageKey(25, false, false, MailSortOrder::newestFirst, 1);
  const MailCachedPage found = runTask(store->readCachedPage(kAccount, MailFolder::inbox, firstPage));
  // Proves that the read really found both records; otherwise the unchanged times below would say
  // nothing.
  EXPECT_EQ(found.summaries.size(), 2);
  for (const QString& file : files)
    EXPECT_EQ(QFileInfo(path(file)).lastModified().toSecsSinceEpoch(), 1'000'000'000) << file.toStdString();
  // Works from the list of files the read opened: the index and the two records, so all three get
  // a new time and move away from the front of the pruning order.
  runTask(store->markCachedPageRead(found));
  for (const QString& file : files)
    EXPECT_GT(QFileInfo(path(file)).lastModified().toSecsSinceEpoch(), 1'000'000'000) << file.toStdString();
}

// The store keeps the page it stored last in memory; after every kind of change a read of it must still give
// what a store that has only the files reads.
TEST_F(MailCacheStoreTest, ThePageStoredLastReadsAsItsFilesAfterEveryChange) {
  const QString firstPage = mailCachePageKey(25, false, false, MailSortOrder::newestFirst, 1);
  // Compares the store under test with a fresh one that remembers nothing. The opened files count
  // as well, since they decide what is later marked as used; they are sorted because their order
  // carries no meaning.
  auto sameAsTheFiles = [&](const char* step) {
    std::unique_ptr<MailCacheStore> fresh = makeStore();
    const MailCachedPage fromFiles = runTask(fresh->readCachedPage(kAccount, MailFolder::inbox, firstPage));
    const MailCachedPage read = runTask(store->readCachedPage(kAccount, MailFolder::inbox, firstPage));
    EXPECT_EQ(read.uidValidity, fromFiles.uidValidity) << step;
    EXPECT_EQ(read.summaries, fromFiles.summaries) << step;
    QStringList files = read.openedFiles, expected = fromFiles.openedFiles;
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected) << step;
  };
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 7));
  // Puts a record with a loaded preview in place before the page is stored, so the page in memory
  // has to carry the merged summary and not the bare one it was given.
  MailMessageSummary loaded = summaryOf(2, 7);
  loaded.preview = QStringLiteral("loaded preview");
  loaded.hasHtmlBody = true;
  loaded.previewLoaded = true;
  runTask(store->storeSummaries(kAccount, {loaded}));
  // The page's summary of 2 comes without the preview the record keeps.
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  EXPECT_EQ(runTask(store->readCachedPage(kAccount, MailFolder::inbox, firstPage)).summaries.value(2).preview,
            QStringLiteral("loaded preview"));
  sameAsTheFiles("stored");
  runTask(store->updateCachedFlags(kAccount, {{MailFolder::inbox, 3, 7}}, true, true));
  sameAsTheFiles("flags changed");
  // Storing the page again before a further change puts it back into memory, so each step starts
  // from a remembered page and not from one that an earlier change has already discarded.
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  runTask(store->storeCachedDetail(kAccount, detailOf(1, 7, true)));
  sameAsTheFiles("detail stored");
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  // The store is not told of this removal, so it can only notice by looking at the files; a page
  // served from memory alone would still list UID 1.
  ASSERT_TRUE(QFile::remove(path(MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 1, 7}))));
  sameAsTheFiles("a record removed from outside");
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  runTask(store->deleteCachedMessages(kAccount, {{MailFolder::inbox, 2, 7}}));
  sameAsTheFiles("a message deleted");
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  // The entry under 7 disappears with the reset. The page is then stored under 8, so the last
  // step, with the index gone, starts from a remembered page too.
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 8));
  sameAsTheFiles("validity changed");
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 8), false, false));
  ASSERT_TRUE(QFile::remove(path(MailCacheStore::indexPath(kAccount, MailFolder::inbox))));
  sameAsTheFiles("the index removed from outside");
}

TEST_F(MailCacheStoreTest, APageStoreThatPrunesItsOwnFilesIsNotRemembered) {
  // Pruned after every write down to two files.
  store = makeStore(MailCacheLimits{128 * 1024 * 1024, 2, 1});
  // Three records and an index make four files and only two may stay, so the store's own pruning
  // removes part of the page it has just written.
  runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
  std::unique_ptr<MailCacheStore> fresh = makeStore();
  const QString firstPage = mailCachePageKey(25, false, false, MailSortOrder::newestFirst, 1);
  const MailCachedPage fromFiles = runTask(fresh->readCachedPage(kAccount, MailFolder::inbox, firstPage));
  const MailCachedPage read = runTask(store->readCachedPage(kAccount, MailFolder::inbox, firstPage));
  // At most two files are left, so three summaries are impossible whichever files were removed.
  // The writing store must admit the same loss and not answer from memory.
  EXPECT_LT(fromFiles.summaries.size(), 3);
  EXPECT_EQ(read.summaries, fromFiles.summaries);
  EXPECT_EQ(read.uidValidity, fromFiles.uidValidity);
}

TEST_F(MailCacheStoreTest, ALoadedPreviewSurvivesAListingWithoutOne) {
  // Creates the index that storeSummaries needs; without it both summaries would be dropped.
  runTask(store->resetFolderIfValidityChanged(kAccount, MailFolder::inbox, 7));
  MailMessageSummary loaded = summaryOf(1, 7);
  loaded.preview = QStringLiteral("loaded preview");
  loaded.hasHtmlBody = true;
  loaded.hasAttachments = true;
  loaded.previewLoaded = true;
  runTask(store->storeSummaries(kAccount, {loaded}));
  // As a server listing would deliver it: newer subject and flags, but no preview. The merge takes
  // the subject and the seen state from here, and the preview text with its body and attachment
  // marks from the record.
  MailMessageSummary listed = summaryOf(1, 7);
  listed.subject = QStringLiteral("new subject");
  listed.isSeen = true;
  runTask(store->storeSummaries(kAccount, {listed}));
  const auto read = runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 1, 7}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->subject, "new subject");
  EXPECT_TRUE(read->isSeen);
  EXPECT_EQ(read->preview, "loaded preview");
  EXPECT_TRUE(read->hasHtmlBody && read->hasAttachments && read->previewLoaded);
}

TEST_F(MailCacheStoreTest, DetailsFollowTheSeenStateKeptBesideThem) {
  // Three listings of the same message: plain, unread only and flagged only. The flag change below
  // drops the entries of the two filtered ones, since the message may have left or joined them.
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7), false, false));
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7), false, true));
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7), true, false));
  runTask(store->storeCachedDetail(kAccount, detailOf(1, 7, false)));
  const MailMessageKey key{MailFolder::inbox, 1, 7};
  EXPECT_EQ(runTask(store->readCachedDetail(kAccount, key)), detailOf(1, 7, false));
  EXPECT_FALSE(runTask(store->readCachedSummary(kAccount, key))->isSeen);

  // The detail read afterwards is seen although it was stored unseen: the state comes from the
  // message record beside the body, so one change reaches both the summary and the detail.
  runTask(store->updateCachedFlags(kAccount, {key}, true, true));
  EXPECT_TRUE(runTask(store->readCachedDetail(kAccount, key))->isSeen);
  const auto summary = runTask(store->readCachedSummary(kAccount, key));
  EXPECT_TRUE(summary->isSeen && summary->isFlagged);
  // The filtered listings went; the unfiltered one stays.
  EXPECT_EQ(pageKeys(), std::vector<std::string>{"25:false:false:newestFirst:1"});
  // Unknown keys of a record live on.
  Json record = *runTask(store->readCacheRecord(MailCacheStore::messagePath(kAccount, key)));
  // Adds a key the store does not know, as a record written with more fields would have. Updating
  // the flags has to change the record in place and not build it anew.
  record["later"] = "kept";
  runTask(store->writeCacheRecord(MailCacheStore::messagePath(kAccount, key), record));
  // No value for flagged means that only the seen state changes.
  runTask(store->updateCachedFlags(kAccount, {key}, false, std::nullopt));
  record = *runTask(store->readCacheRecord(MailCacheStore::messagePath(kAccount, key)));
  EXPECT_EQ(record["later"], "kept");
  EXPECT_EQ(record["seen"], false);
  EXPECT_FALSE(runTask(store->readCachedDetail(kAccount, key))->isSeen);
  // A detail of another validity is not there.
  EXPECT_FALSE(runTask(store->readCachedDetail(kAccount, {MailFolder::inbox, 1, 6})));
}

// Runs each case in two folders with the same starting files, once with the two separate stores
// and once with the combined one, and compares the records and the number of writes.
TEST_F(MailCacheStoreTest, APreviewStoredInOneStepLeavesTheFilesTheDetailAndTheSummaryStoresWould) {
  MailMessageSummary loaded = summaryOf(1, 7);
  loaded.preview = QStringLiteral("loaded preview");
  loaded.hasHtmlBody = true;
  loaded.previewLoaded = true;
  MailMessageSummary listedOnly = summaryOf(1, 7);
  listedOnly.isSeen = true;
  MailMessageDetail noValidity = detailOf(1, 7, true);
  noValidity.uidValidity.reset();
  struct Case {
    const char* name;
    bool storedPreview;  // the record already holds a loaded preview and a key of its own
    MailMessageDetail detail;
    MailMessageSummary summary;
    int writesSaved;  // the message record written once instead of twice
  };
  // Apart, a fresh preview takes three writes: the body, the message record, and the record again
  // for the summary. Together it takes two, so one is saved. With a summary of UID 2 the records
  // are different files and nothing is saved; without a matching validity the detail writes
  // nothing, so there is nothing to merge.
  const std::vector<Case> cases = {
      {"a fresh preview, seen in the detail and not in the listing", false, detailOf(1, 7, true), loaded, 1},
      {"a listing's summary over a stored preview", true, detailOf(1, 7, false), listedOnly, 1},
      {"another message's summary", false, detailOf(1, 7, true), summaryOf(2, 7), 0},
      {"a detail without a validity", false, noValidity, loaded, 0},
      {"another validity than the folder's", false, detailOf(1, 8, true), summaryOf(1, 8), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir twoSteps;
    QTemporaryDir oneStep;
    // Prepares a folder, runs one of the two variants and gives back the opened records. A missing
    // record is kept as none, so a file that should not have been written counts as a difference
    // too.
    auto filesAfter = [&](const QString& at, bool together, int* writes) {
      MailCacheStore cache(at, []() -> QCoro::Task<DataKey> { co_return fixedKey('k'); });
      runTask(cache.storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
      const QString record = MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 1, 7});
      if (c.storedPreview) {
        // Gives the record a loaded preview and a foreign key, so the case also shows that both
        // survive the combined write.
        Json stored = *runTask(cache.readCacheRecord(record));
        stored["summary"] = summaryToJson(loaded);
        stored["later"] = "kept";
        runTask(cache.writeCacheRecord(record, stored));
      }
      // Taken after the preparation, so only the writes of the variant itself are counted.
      const int before = cache.writeCount();
      if (together) {
        runTask(cache.storeCachedPreview(kAccount, c.detail, c.summary));
      } else {
        runTask(cache.storeCachedDetail(kAccount, c.detail));
        runTask(cache.storeSummaries(kAccount, {c.summary}));
      }
      *writes = cache.writeCount() - before;
      std::vector<std::optional<Json>> files;
      // Includes the paths under validity 8, where a detail or summary of the wrong validity would
      // land if it were stored by mistake.
      for (const MailMessageKey& key : {MailMessageKey{MailFolder::inbox, 1, 7}, MailMessageKey{MailFolder::inbox, 2, 7},
                                        MailMessageKey{MailFolder::inbox, 1, 8}}) {
        files.push_back(runTask(cache.readCacheRecord(MailCacheStore::messagePath(kAccount, key))));
        files.push_back(runTask(cache.readCacheRecord(MailCacheStore::bodyPath(kAccount, key))));
      }
      return files;
    };
    int writesApart = 0;
    int writesTogether = 0;
    const auto apart = filesAfter(twoSteps.path(), false, &writesApart);
    const auto together = filesAfter(oneStep.path(), true, &writesTogether);
    EXPECT_EQ(together, apart);
    EXPECT_EQ(writesTogether, writesApart - c.writesSaved);
  }
  // What it wrote reads back as both stores would give it.
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7), false, false));
  runTask(store->storeCachedPreview(kAccount, detailOf(1, 7, true), loaded));
  const MailMessageKey key{MailFolder::inbox, 1, 7};
  // The detail was stored as seen but reads as unseen: the summary counts as stored after it, and
  // its unseen state is the one the record keeps.
  EXPECT_EQ(runTask(store->readCachedDetail(kAccount, key)), detailOf(1, 7, false));
  const auto summary = runTask(store->readCachedSummary(kAccount, key));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->preview, QStringLiteral("loaded preview"));
  EXPECT_TRUE(summary->previewLoaded);
}

// Both files of message 1 go, the record and the body. The pages are emptied because they still
// name it, but the validity stays, so the record of message 2 remains readable without a new
// listing.
TEST_F(MailCacheStoreTest, DeletingMessagesEmptiesThePagesAndKeepsTheValidity) {
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  runTask(store->storeCachedDetail(kAccount, detailOf(1, 7, true)));
  const MailMessageKey key{MailFolder::inbox, 1, 7};
  runTask(store->deleteCachedMessages(kAccount, {key}));
  EXPECT_FALSE(QFile::exists(path(MailCacheStore::messagePath(kAccount, key))));
  EXPECT_FALSE(QFile::exists(path(MailCacheStore::bodyPath(kAccount, key))));
  EXPECT_EQ(index(), (Json{{"validity", 7}, {"pages", Json::object()}}));
  EXPECT_TRUE(runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 2, 7})));
}

TEST_F(MailCacheStoreTest, RecordsAreWrittenUpTo8MiBAndFilesReadUpTo8MiBAnd1KiB) {
  const QString relative = QStringLiteral("probe.bin");
  // {"p":"…"} has 8 bytes around the padding.
  const auto recordOf = [](qsizetype jsonBytes) { return Json{{"p", std::string(jsonBytes - 8, 'x')}}; };
  ASSERT_EQ(toJsonBytes(recordOf(100)).size(), 100);
  // One byte over the limit: the record is not written, no file appears and the write is not
  // counted.
  runTask(store->writeCacheRecord(relative, recordOf(kMailCacheRecordLimit + 1)));
  EXPECT_FALSE(QFile::exists(path(relative)));
  EXPECT_EQ(store->writeCount(), 0);
  runTask(store->writeCacheRecord(relative, recordOf(kMailCacheRecordLimit)));
  // The write limit counts the JSON text and the read limit the sealed file. The extra KiB of the
  // read limit leaves room for the sealing, so the largest record that can be written can also be
  // read.
  EXPECT_EQ(QFileInfo(path(relative)).size(), kMailCacheRecordLimit + kSealedRecordOverhead);
  EXPECT_EQ(store->writeCount(), 1);
  EXPECT_TRUE(runTask(store->readCacheRecord(relative)));

  // A sealed file of exactly the read limit opens; one byte more and it is not read.
  const qsizetype largestPlain = kMailCacheFileLimit - kSealedRecordOverhead;
  // Sealed by hand, since the store itself would refuse to write a record this large.
  writeTestFile(path(relative), sealRecord(toJsonBytes(recordOf(largestPlain)), relative.toUtf8(), key));
  EXPECT_TRUE(runTask(store->readCacheRecord(relative)));
  const QByteArray tooLong = sealRecord(toJsonBytes(recordOf(largestPlain + 1)), relative.toUtf8(), key);
  writeTestFile(path(relative), tooLong);
  EXPECT_FALSE(runTask(store->readCacheRecord(relative)));
  EXPECT_EQ(fileContents(path(relative)), tooLong);
}

TEST_F(MailCacheStoreTest, DamagedMovedOrForeignFilesReadAsNoneAndStay) {
  const QString relative = MailCacheStore::messagePath(kAccount, {MailFolder::inbox, 1, 7});
  // Gives a valid file to damage. Its path is also the associated data with which the hand-made
  // files below are sealed, except for the one that plays a moved file.
  runTask(store->writeCacheRecord(relative, Json{{"seen", true}}));
  const QByteArray good = fileContents(path(relative));
  QByteArray flipped = good;
  flipped[20] = char(flipped[20] ^ 1);
  // This one and the next are sealed correctly with the right key and path, so they open; they
  // fail only afterwards, as JSON that is no object and as text with a byte that UTF-8 never uses.
  const QByteArray plainNotObject = sealRecord("[1,2]", relative.toUtf8(), key);
  const QByteArray badUtf8 = sealRecord("{\"a\":\"\xff\"}", relative.toUtf8(), key);
  const QByteArray foreign = sealRecord("{\"seen\":true}", relative.toUtf8(), fixedKey('f'));
  // Sealed for another path, just as a file looks that was moved here from elsewhere: the key
  // fits, but the associated data does not.
  const QByteArray elsewhere = sealRecord("{\"seen\":true}", "other/path.bin", key);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"tampered", flipped},     {"truncated", good.left(good.size() - 1)},
               {"short", good.left(10)},  {"empty", QByteArray()},
               {"not an object", plainNotObject}, {"malformed UTF-8", badUtf8},
               {"foreign key", foreign},  {"moved", elsewhere}};
  for (const auto& c : cases) {
    writeTestFile(path(relative), c.bytes);
    // Set after each write, so the last check can show that a file that did not open is not marked
    // as used. Otherwise damaged files would be kept from pruning by the very reads that fail on
    // them.
    setModified(path(relative), 1'000'000'000);
    EXPECT_FALSE(runTask(store->readCacheRecord(relative))) << c.name;
    EXPECT_EQ(fileContents(path(relative)), c.bytes) << c.name;
    EXPECT_EQ(QFileInfo(path(relative)).lastModified().toSecsSinceEpoch(), 1'000'000'000) << c.name;
  }
  // A write replaces the damaged file.
  runTask(store->writeCacheRecord(relative, Json{{"seen", false}}));
  EXPECT_EQ(runTask(store->readCacheRecord(relative)), (Json{{"seen", false}}));
}

// Records are renamed into place without a flush to disk. What a power cut can leave of that: a record
// empty, cut short or back at its older version, an index back at its older version, a temporary file
// beside a record. Each reads as the older state or as a miss, never as a wrong or partial answer, and the
// next store mends it.
TEST_F(MailCacheStoreTest, WhatAPowerCutLeavesReadsAsTheOldStateOrAMissAndTheNextStoreMends) {
  const MailMessageKey one{MailFolder::inbox, 1, 7};
  MailMessageSummary previewed = summaryOf(1, 7);
  previewed.preview = QStringLiteral("新的预览");
  previewed.previewLoaded = true;
  // Makes all three files newer than the first store left them: the index lists 3 as well, the
  // record of message 1 gains a preview, and a body file appears. Called again at the end of each
  // case as the store that mends.
  auto storeNewer = [&] {
    runTask(store->storeLoadedPage(kAccount, pageOf({3, 2, 1}, 7), false, false));
    runTask(store->storeSummaries(kAccount, {previewed}));
    runTask(store->storeCachedDetail(kAccount, detailOf(1, 7, true)));
  };
  const QString index = path(MailCacheStore::indexPath(kAccount, MailFolder::inbox));
  const QString record = path(MailCacheStore::messagePath(kAccount, one));
  const QString body = path(MailCacheStore::bodyPath(kAccount, one));

  // Which version of the first page reads back: nothing, 2,1 from the first store, or 3,2,1 from
  // the newer one.
  enum class Page { none, older, newer };
  // The files fail separately. A broken record costs its summary and with it the whole first page,
  // but not the detail; a broken body costs only the detail. An empty index costs everything,
  // because no record can be reached without the validity, while an older one merely lists 2,1
  // over newer records.
  const struct {
    const char* name;
    const QString* file;
    bool olderVersion;     // the file as the older store left it, else `damage` of the newer one
    qsizetype keptBytes;   // with olderVersion false: how much of the newer file survives (-1 a temporary beside)
    Page page;
    bool summary;          // message 1's summary reads
    bool preview;          // ... with its loaded preview
    bool detail;           // message 1's detail reads
  } cases[] = {
      {"record empty", &record, false, 0, Page::none, false, false, true},
      {"record cut short", &record, false, 40, Page::none, false, false, true},
      {"record at its older version", &record, true, 0, Page::newer, true, false, true},
      {"body empty", &body, false, 0, Page::newer, true, true, false},
      {"body cut short", &body, false, 40, Page::newer, true, true, false},
      {"index at its older version", &index, true, 0, Page::older, true, true, true},
      {"index empty", &index, false, 0, Page::none, false, false, false},
      {"a temporary file beside the record", &record, false, -1, Page::newer, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder and a new store, so neither files nor remembered state
    // leak from the case before.
    QDir(store->rootFolder()).removeRecursively();
    store = makeStore();
    runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
    // Read between the two stores, while the first version is still on disk. There is no body file
    // at this point, and the body's rows do not use the older bytes.
    const QByteArray older = fileContents(*c.file);
    storeNewer();
    const QByteArray newer = fileContents(*c.file);
    if (c.olderVersion)
      writeTestFile(*c.file, older);
    else if (c.keptBytes < 0)
      writeTestFile(*c.file + QStringLiteral(".1790000000000000.tmp"), newer.left(newer.size() / 2));
    else
      writeTestFile(*c.file, newer.left(c.keptBytes));
    // The old store still remembers the page and the validity and could answer without the damaged
    // file; a new one has only what is on disk.
    store = makeStore();  // after the restart

    const std::vector<qint64> page = uidsOf(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
    const std::vector<qint64> expected = c.page == Page::none    ? std::vector<qint64>{}
                                         : c.page == Page::older ? std::vector<qint64>{2, 1}
                                                                 : std::vector<qint64>{3, 2, 1};
    EXPECT_EQ(page, expected);
    const std::optional<MailMessageSummary> summary = runTask(store->readCachedSummary(kAccount, one));
    // Asserted, since the checks inside the block need the value and the outcome must match the
    // table either way.
    ASSERT_EQ(summary.has_value(), c.summary);
    if (summary) {
      EXPECT_EQ(summary->subject, QStringLiteral("subject 1"));
      EXPECT_EQ(summary->previewLoaded, c.preview);
      EXPECT_EQ(summary->preview, c.preview ? QStringLiteral("新的预览") : QString());
    }
    const std::optional<MailMessageDetail> detail = runTask(store->readCachedDetail(kAccount, one));
    ASSERT_EQ(detail.has_value(), c.detail);
    if (detail) {
      EXPECT_EQ(detail->body, QStringLiteral("body"));
    }

    // Stores over the damaged file without cleaning up first: the page, the preview and the detail
    // must all be back afterwards.
    storeNewer();
    EXPECT_EQ(uidsOf(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false))),
              (std::vector<qint64>{3, 2, 1}));
    EXPECT_EQ(runTask(store->readCachedSummary(kAccount, one)).value_or(MailMessageSummary()).preview,
              QStringLiteral("新的预览"));
    EXPECT_TRUE(runTask(store->readCachedDetail(kAccount, one)));
  }
}

TEST_F(MailCacheStoreTest, RecordPathsStayInsideTheCacheFolder) {
  // The shapes are a step upwards, a step upwards hidden behind a folder, an absolute path, an
  // empty piece and an empty path. The cache root lies directly in the temporary folder, so the
  // first two would end up at escaped.bin there.
  for (const char* relative : {"../escaped.bin", "a/../../escaped.bin", "/tmp/escaped.bin", "a//b.bin", ""}) {
    runTask(store->writeCacheRecord(QString::fromLatin1(relative), Json{{"seen", true}}));
    EXPECT_FALSE(runTask(store->readCacheRecord(QString::fromLatin1(relative)))) << relative;
  }
  EXPECT_FALSE(QFile::exists(folder.filePath("escaped.bin")));
  // Also covers the absolute path, whose target is not looked at: nothing was written anywhere.
  EXPECT_EQ(store->writeCount(), 0);
}

// The same store is used throughout. A failed key load must not be remembered, so the first
// operation after the lock is lifted asks again and works.
TEST_F(MailCacheStoreTest, AnUnloadableKeyMakesOperationsSilentUntilItLoads) {
  keyLocked = true;
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7), false, false));
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
  EXPECT_EQ(filesUnder(folder.path()), 0);
  keyLocked = false;
  runTask(store->storeLoadedPage(kAccount, pageOf({1}, 7), false, false));
  EXPECT_TRUE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
}

TEST_F(MailCacheStoreTest, ANewKeyMakesOldFilesUnreadableAndWritesReplaceThem) {
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  // Changed under a running store. Its reads must give none even though this very store wrote the
  // files, so nothing from the time of the old key may be answered either.
  key = fixedKey('n');
  EXPECT_FALSE(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false)));
  EXPECT_FALSE(runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 1, 7})));
  runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}, 7), false, false));
  EXPECT_EQ(uidsOf(runTask(store->readCachedFirstPage(kAccount, MailFolder::inbox, false))),
            (std::vector<qint64>{2, 1}));
}

// A file limit of 3 makes every pruning visible in the number of files, and the size limit of 1
// GiB is far too large to play a part.
TEST_F(MailCacheStoreTest, EveryTwentyFifthWriteAndEveryLargeRecordPrune) {
  store = makeStore({.totalBytes = 1 << 30, .fileCount = 3, .writesBetweenPrunes = 25});
  // Written past the store, so these files do not count towards the 25 writes.
  for (int i = 0; i < 5; ++i) writeTestFile(path(QStringLiteral("old/%1").arg(i)), "x");
  // The 24 writes alternate between two files, so there are 5 old and 2 new ones, 7 in all and
  // well over the limit, and still nothing is pruned.
  for (int i = 0; i < 24; ++i) runTask(store->writeCacheRecord(QStringLiteral("r/%1.bin").arg(i % 2), Json{{"i", i}}));
  EXPECT_EQ(filesUnder(store->rootFolder()), 7);
  // The 25th write replaces r/0.bin, so it adds no file; the drop from 7 to 3 comes from the
  // pruning alone.
  runTask(store->writeCacheRecord("r/0.bin", Json{{"i", 24}}));
  EXPECT_EQ(filesUnder(store->rootFolder()), 3);

  for (int i = 0; i < 5; ++i) writeTestFile(path(QStringLiteral("old/%1").arg(i)), "x");
  // Only the first write since the last pruning, so the count is not due. The 70,000 characters
  // are over 64 KiB, which is 65,536 bytes, and that alone sets it off. The new file is the
  // youngest and stays.
  runTask(store->writeCacheRecord("r/big.bin", Json{{"p", std::string(70'000, 'x')}}));
  EXPECT_EQ(filesUnder(store->rootFolder()), 3);
  EXPECT_TRUE(QFile::exists(path("r/big.bin")));
}

TEST_F(MailCacheStoreTest, PruningRemovesTheLeastRecentlyUsedFilesAndFollowsNoLinks) {
  // 2999 files of other accounts, ever newer; one record older than all of them that is read just before
  // the pruning write: 3001 files then, and only the oldest of the others goes.
  for (int i = 0; i < 2999; ++i) {
    // A hundred files to a folder, numbered 0 to 2998 over the folders 0 to 29; each is one second
    // newer than the one before, so the order of removal is known exactly.
    const QString file = path(QStringLiteral("other/%1/%2.bin").arg(i / 100).arg(i));
    writeTestFile(file, "x");
    setModified(file, 1'600'000'000 + i);
  }
  const QString relative = QStringLiteral("mine/1.bin");
  runTask(store->writeCacheRecord(relative, Json{{"seen", true}}));
  // Makes the record the oldest file in the cache. Only the read below can save it, by marking it
  // as used just now.
  setModified(path(relative), 1'500'000'000);
  QTemporaryDir outside;
  writeTestFile(outside.filePath("keep.bin"), "outside");
  // Older than everything in the cache, so it would be the first to go if the pruning followed the
  // link.
  setModified(outside.filePath("keep.bin"), 1'000'000'000);
  ASSERT_TRUE(QFile::link(outside.path(), path("linked")));

  ASSERT_TRUE(runTask(store->readCacheRecord(relative)));
  // Large enough to prune at once. With it there are 2999 + 1 + 1 = 3001 files, so exactly one has
  // to go, and that is 0.bin, since the record has just been read.
  runTask(store->writeCacheRecord("mine/big.bin", Json{{"p", std::string(70'000, 'x')}}));
  EXPECT_FALSE(QFile::exists(path("other/0/0.bin")));
  EXPECT_TRUE(QFile::exists(path("other/0/1.bin")));
  EXPECT_TRUE(QFile::exists(path(relative)));
  EXPECT_TRUE(QFile::exists(outside.filePath("keep.bin")));
  EXPECT_EQ(filesUnder(store->rootFolder()), 3000);

  // The size bound: oldest first until the rest fits.
  store = makeStore({.totalBytes = 70'000 + 28 + 1000, .fileCount = 3000, .writesBetweenPrunes = 25});
  // Called directly, since a store that has just been made has no writes behind it that would set
  // it off.
  runTask(store->pruneMailCache());
  EXPECT_TRUE(QFile::exists(path("mine/big.bin")));
  EXPECT_FALSE(QFile::exists(path("other/0/1.bin")));
  EXPECT_TRUE(QFile::exists(path("other/29/2998.bin")));
  // Adds up what is really left on disk, without links, and so checks the limit itself and not
  // only which files were chosen.
  qint64 total = 0;
  QDirIterator it(store->rootFolder(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  EXPECT_LE(total, 70'000 + 28 + 1000);
  EXPECT_TRUE(QFile::exists(outside.filePath("keep.bin")));
}

}  // namespace
}  // namespace zota
