// Listings through the TCP fault proxy in front of a real Dovecot: a connection cut in the middle of a
// long SORT answer or of the block scan, and the lanes' order while previews are held back.
#include "app/mail/listing/mailbox_queries.h"

#include "app/base/clock.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/reading/mail_message_reader.h"
#include "testing/mail_server_fixture.h"
#include "testing/tcp_fault_proxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::TcpFaultProxy;
using testing::loopbackMailSettings;
using testing::runTask;
using testing::waitUntil;

// Every 7th message goes without a Date header, so listings by date meet undated mail as well. The
// day and minute repeat out of step: message 30 is dated 3 Dec 10:30, since 1 + 30 % 28 is 3.
QByteArray message(int n) {
  QByteArray text = "From: Teacher <teacher@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: note " +
                    QByteArray::number(n) + "\r\n";
  if (n % 7 != 0)
    text += "Date: Tue, " + QByteArray::number(1 + n % 28) + " Dec 2026 10:" +
            QByteArray::number(n % 60).rightJustified(2, '0') + ":00 +0800\r\n";
  return text + "\r\nwords of note " + QByteArray::number(n) + "\r\n";
}

// The retry's pause is where the network comes back.
class ForwardingSleeper final : public Sleeper {
 public:
  // Keeps only a reference, so the proxy has to outlive the sleeper.
  explicit ForwardingSleeper(TcpFaultProxy& proxy) : proxy_(proxy) {}
  // Finishes without waiting: the duration is only noted for the test to count, and the proxy is
  // opened before the caller resumes and tries again.
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    sleeps << duration;
    proxy_.forwardAll();
    co_return;
  }
  QList<std::chrono::microseconds> sleeps;

 private:
  TcpFaultProxy& proxy_;
};

// Each test calls start() itself because the server's capabilities and message count differ by
// case; until then every pointer except the recorder is null.
class ListingFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  }
  void start(const QString& capability, int messages) {
    MailServerFixture::Options options;
    options.imapCapability = capability;
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(bob_.address, bob_.password);
    mail_->start();
    for (int n = 1; n <= messages; ++n) mail_->saveMessage(bob_.address, QStringLiteral("INBOX"), message(n));
    // The messages above went straight to the server. Only the service's connection passes through
    // the proxy, because the factory is given the proxy's port and not Dovecot's.
    proxy_ = std::make_unique<TcpFaultProxy>(QHostAddress::LocalHost, mail_->imapsPort());
    folder_ = std::make_unique<QTemporaryDir>();
    cache_ = std::make_unique<MailCacheStore>(
        folder_->path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(proxy_->port(), recorded_), cache_.get());
    service_ = factory_->create();
  }
  // This also runs after a skipped SetUp or a failed assertion, hence the null checks. The proxy
  // is opened first so that the disconnect does not wait on bytes still held back.
  void TearDown() override {
    if (proxy_) proxy_->forwardAll();
    if (service_) runTask(service_->disconnect());
    drainCache();
  }
  void drainCache() {
    if (cache_) runTask(cache_->waitUntilIdle());
  }
  MailboxQueries& queries() { return MailboxQueries::of(*service_); }
  // Hands out a copy made under the recorder's lock and leaves the record in place, so a test can
  // poll it while commands are still going out.
  QStringList recordedLines() {
    std::lock_guard lock(recorded_->mutex);
    return recorded_->lines;
  }
  void clearRecorded() {
    std::lock_guard lock(recorded_->mutex);
    recorded_->lines.clear();
  }

  // Members are destroyed in reverse order: the service before its factory, the factory before the
  // cache it points to, the cache before its folder, and the proxy before the server behind it.
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServerFixture> mail_;
  std::unique_ptr<TcpFaultProxy> proxy_;
  std::unique_ptr<QTemporaryDir> folder_;
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
};

TEST_F(ListingFaults, ACutInTheSortAnswerOrTheBlockScanIsRetryableAndTouchesNeitherMemoNorCache) {
  constexpr int kMessages = 1000;
  const struct {
    const char* name;
    QString capability;
    QString interruptedCommand;  // sent, but its answer never arrived whole
    QString neverSent;
  } cases[] = {
      // 1,000 UIDs make a SORT answer of about 5 kB, after a few hundred bytes of SELECT and STATUS.
      {"SORT answer", QString(), QStringLiteral("UID SORT (DATE) UTF-8 ALL"), QStringLiteral("UID FETCH")},
      // Five scan blocks of about 7 kB each: the cut falls in the second.
      {"block scan", QStringLiteral("IMAP4rev1 UIDPLUS"), QStringLiteral("FETCH 801:1000 (UID FLAGS)"),
       QStringLiteral("FETCH 1:200 (UID FLAGS)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.capability, kMessages);
    // A first listing leaves the cache's index and a page, so the cut one has something to leave alone.
    runTask(queries().loadFolderPage(bob_, std::nullopt, MailFolder::inbox, 1, 25));
    // The first listing's page store has to be finished here, or its writes would be counted
    // against the cut load below.
    drainCache();
    const QHash<QString, QList<quint32>> memoBefore = queries().uidListMemo();
    const int writesBefore = cache_->writeCount();
    const std::optional<MailPage> storedBefore =
        runTask(cache_->readCachedFirstPage(bob_.address, MailFolder::inbox, false, MailSortOrder::newestFirst));
    // Drops the first listing's LOGIN too, so the count at the end of the case sees only the
    // retry's.
    clearRecorded();

    // The limit has to land inside the answer under test: 2,500 bytes is past SELECT and STATUS
    // but within the 5 kB SORT answer, and 10,000 is past one 7 kB block but short of two.
    // Changing kMessages or the message text moves these sizes.
    proxy_->cutAfter(c.capability.isEmpty() ? 2'500 : 10'000);
    bool retryable = false;
    try {
      runTask(queries().loadSortedFolderPage(bob_, std::nullopt, MailFolder::inbox, 1, MailSortOrder::newestFirst,
                                             false));
      ADD_FAILURE() << "the cut load succeeded";
    } catch (const MailException& failure) {
      retryable = failure.isRetryable();
    }
    EXPECT_TRUE(retryable);
    const QString sent = recordedLines().join('\n');
    EXPECT_TRUE(sent.contains(c.interruptedCommand)) << sent.toStdString();
    EXPECT_FALSE(sent.contains(c.neverSent)) << sent.toStdString();
    // A store queued by the cut load would run behind it, so the cache is drained before the
    // counts and the page are compared.
    drainCache();
    EXPECT_EQ(queries().uidListMemo(), memoBefore);
    EXPECT_EQ(cache_->writeCount(), writesBefore);
    EXPECT_EQ(runTask(cache_->readCachedFirstPage(bob_.address, MailFolder::inbox, false, MailSortOrder::newestFirst)),
              storedBefore);

    // The next attempt, after the reconnect pause, brings the page.
    ForwardingSleeper sleeper(*proxy_);
    MailMessageReader reader(*service_, sleeper);
    MailboxQueries* listing = &queries();
    const MailCredentials credentials = bob_;
    // A function rather than a task, since a task runs once and each attempt needs a fresh one.
    // The lambda is no coroutine itself; it only passes on the task it is given.
    const std::function<QCoro::Task<MailPage>()> load = [listing, credentials] {
      return listing->loadSortedFolderPage(credentials, std::nullopt, MailFolder::inbox, 1,
                                           MailSortOrder::newestFirst, false);
    };
    const MailPage page = runTask(reader.retryOnceOnReconnect(load));
    // Exactly one pause means the first attempt failed and the second, with the proxy open again,
    // succeeded.
    EXPECT_EQ(sleeper.sleeps.size(), 1);
    EXPECT_EQ(page.totalCount, kMessages);
    EXPECT_EQ(page.summaries.size(), 25);
    EXPECT_EQ(recorded_->count(QStringLiteral("LOGIN")), 1);  // the retry logged in again

    // The next case's start() replaces the folder before the cache, so the service must be gone
    // and the cache idle by then.
    runTask(service_->disconnect());
    service_.reset();
    drainCache();
  }
}

TEST_F(ListingFaults, APageLoadQueuedDuringAPreviewRunsRightAfterIt) {
  start({}, 30);
  const MailPage listed = runTask(queries().loadFolderPage(bob_, std::nullopt, MailFolder::inbox, 1, 25));
  ASSERT_GE(listed.summaries.size(), 3);
  const QList<MailMessageSummary> rows = listed.summaries.mid(0, 3);
  clearRecorded();

  // Every server byte from now on is held: the first preview waits on its first answer.
  proxy_->stallAfter(0);
  bool previewsDone = false, pageDone = false;
  QList<MailMessageSummary> previews;
  // The closure has a name because the coroutine reads its captures through it after each
  // suspension; a temporary would be gone by then.
  auto runPreviews = [&]() -> QCoro::Task<void> {
    QCoro::Task<QList<MailMessageSummary>> loading = queries().prefetchPreviews(bob_, rows);
    previews = co_await std::move(loading);
    previewsDone = true;
  };
  QCoro::Task<void> previewing = runPreviews();
  // The preview must have sent its command before the page load is queued, or the order checked
  // below would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return !recordedLines().isEmpty(); }));
  const QStringList beforePage = recordedLines();

  auto runPage = [&]() -> QCoro::Task<void> {
    QCoro::Task<MailPage> loading = queries().loadFolderPage(bob_, listed.uidValidity, MailFolder::inbox, 1, 25);
    co_await std::move(loading);
    pageDone = true;
  };
  QCoro::Task<void> paging = runPage();
  // This wait is expected to run out, so a passing test spends the full 300 ms here.
  EXPECT_FALSE(waitUntil([&] { return recordedLines().size() > beforePage.size(); }, std::chrono::milliseconds(300)))
      << "nothing else is sent while the preview waits";
  proxy_->forwardAll();
  ASSERT_TRUE(waitUntil([&] { return previewsDone && pageDone; }, std::chrono::seconds(20)));
  EXPECT_EQ(previews.size(), 3);

  // The preview in progress finishes, then the page load, then the other previews.
  const QStringList lines = recordedLines();
  auto firstLineWith = [&](const QString& text) {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].contains(text)) return i;
    // The cast gives both returns the same type, which the lambda's deduced return type requires.
    return qsizetype(-1);
  };
  auto lastLineWith = [&](const QString& text) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
      if (lines[i].contains(text)) return i;
    return qsizetype(-1);
  };
  // The trailing space keeps UID 3 from also matching a fetch of UID 30.
  const QString first = QStringLiteral("UID FETCH %1 ").arg(rows[0].uid);
  const QString second = QStringLiteral("UID FETCH %1 ").arg(rows[1].uid);
  const qsizetype pageStart = firstLineWith(QStringLiteral("STATUS \"INBOX\""));
  ASSERT_GE(pageStart, 0) << lines.join('\n').toStdString();
  EXPECT_LT(lastLineWith(first), pageStart) << lines.join('\n').toStdString();
  // Page 1 of 30 messages at 25 a page is sequence numbers 6 to 30 (30 - 25 + 1 = 6). A second
  // preview that was never sent gives -1 and fails here too.
  EXPECT_GT(firstLineWith(second), firstLineWith(QStringLiteral("FETCH 6:30 (UID FLAGS)")))
      << lines.join('\n').toStdString();
}

}  // namespace
}  // namespace zota
