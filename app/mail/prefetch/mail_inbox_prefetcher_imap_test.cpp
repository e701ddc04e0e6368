// The prefetcher on Dovecot: a school session signed in on the fake course platform, its mail access bound
// to the fixture user, the prefetcher's own IMAP connection writing the shared mail cache.
#include "testing/school_session_fixture.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/prefetch/mail_inbox_prefetcher.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "testing/mail_server_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::kDemoPassword;
using testing::kDemoUser;
using testing::MailServerFixture;
using testing::runTask;
using testing::waitUntil;

// n is pasted behind "09:0" in the Date header, so it must stay a single digit: 4 gives 09:04:00,
// while 10 would give 09:010:00.
QByteArray message(int n, bool html = false) {
  QByteArray text = "From: Teacher " + QByteArray::number(n) + " <t" + QByteArray::number(n) +
                    "@outside.test>\r\nTo: student\r\nSubject: note " + QByteArray::number(n) +
                    "\r\nDate: Tue, 15 Dec 2026 09:0" + QByteArray::number(n) + ":00 +0800\r\n";
  if (html) text += "Content-Type: text/html; charset=utf-8\r\n";
  text += "\r\n";
  text += html ? "<p>第 " + QByteArray::number(n) + " 封通知</p>\r\n" : "plain body " + QByteArray::number(n) + "\r\n";
  return text;
}

class PrefetcherOnDovecot : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    // A skip leaves SetUp here with cache and prefetcher still null, and GoogleTest calls TearDown
    // all the same, which is why TearDown tests both pointers.
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    SchoolSessionFixture::SetUp();
    address = mailCredentialsFor(kDemoUser, kDemoPassword).address;
    mail.addUser(address, kDemoPassword);
    mail.start();
    settings = testing::loopbackMailSettings(mail.imapsPort());
    // The verifier logs in at the same Dovecot as the prefetcher's own connection, so a password
    // changed there holds for both.
    mailVerifier = [settings = settings](MailCredentials credentials) {
      return verifyMailCredentials(std::move(credentials), settings);
    };
    controller = makeController();
    cache = std::make_unique<MailCacheStore>(
        folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); },
        []() { return std::pair{QStringLiteral("imap.zota.edu.cn"), QStringLiteral("smtp.zota.edu.cn")}; });
    TeacherAvatarCache::Options portraitOptions;
    portraitOptions.folder = folder.path() + QStringLiteral("/portraits");
    portraits = std::make_unique<TeacherAvatarCache>(std::move(portraitOptions));
  }
  // The order matters: the stop comes first so that no new run begins, then the connection is
  // closed, then the cache finishes its queued writes while its folder still exists. QTemporaryDir
  // removes the folder when the fixture is destroyed.
  void TearDown() override {
    if (prefetcher) {
      prefetcher->stopInboxPrefetcher();
      runTask(prefetcher->mail().disconnect());
    }
    if (cache) runTask(cache->waitUntilIdle());
  }
  void startPrefetcher() {
    MailInboxPrefetcher::Services services;
    services.session = std::make_unique<SchoolSessionPrefetchSession>(*controller);
    services.mail = std::make_unique<ImapInboxPrefetchMail>(std::make_unique<ImapMailService>(settings, cache.get()));
    services.portraits = portraits.get();
    prefetcher = std::make_unique<MailInboxPrefetcher>(std::move(services));
    prefetcher->startInboxPrefetcher();
  }

  MailServerFixture mail;
  QString address;
  MailServerSettings settings;
  // Members are destroyed from the last to the first: the prefetcher goes before the portraits and
  // the cache it points to, and those before their folder.
  QTemporaryDir folder;
  std::unique_ptr<MailCacheStore> cache;
  std::unique_ptr<TeacherAvatarCache> portraits;
  std::unique_ptr<MailInboxPrefetcher> prefetcher;
};

TEST_F(PrefetcherOnDovecot, TheFirstPageAndItsPreviewsAreCachedTheWatchBringsNewMailAndARefusalReachesTheAccess) {
  for (int n = 1; n <= 4; ++n) mail.saveMessage(address, QStringLiteral("INBOX"), message(n, n % 2 == 0), n == 1 ? QStringList{"\\Seen"} : QStringList{});
  signIn();
  startPrefetcher();
  ASSERT_TRUE(waitUntil([&] { return !prefetcher->isRunInFlight(); }));
  EXPECT_EQ(prefetcher->runsCompleted(), 0);  // no mail account bound yet: the run found no credentials
  controller->mailAccess().startMailAccount(kDemoUser, {}, kDemoPassword, {});
  ASSERT_TRUE(waitUntil([&] { return prefetcher->runsCompleted() >= 1 && !prefetcher->isRunInFlight(); }, 30s));
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::connected);

  const std::optional<MailPage> page = runTask(cache->readCachedFirstPage(address, MailFolder::inbox, false));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->summaries.size(), 4);
  QList<qint64> uids;
  for (const MailMessageSummary& row : page->summaries) uids << row.uid;
  // A UID names a message only together with its UIDVALIDITY, so the lookup takes both. An empty
  // optional in the answer means that no record was found.
  const QList<std::optional<MailMessageSummary>> stored =
      runTask(cache->readCachedSummaries(address, MailFolder::inbox, *page->uidValidity, uids));
  for (const std::optional<MailMessageSummary>& row : stored) {
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->previewLoaded) << row->uid;
    EXPECT_FALSE(row->preview.isEmpty()) << row->uid;
  }

  // New mail: the watch announces it and a run follows within seconds, caching it too.
  const int runs = prefetcher->runsStarted();
  // The run count is taken before the message is saved, so a run that starts at once is not
  // missed. The 20 s limit below is well under the 120 s period, so the test does not wait for the
  // timer.
  mail.saveMessage(address, QStringLiteral("INBOX"), message(5));
  ASSERT_TRUE(waitUntil([&] { return prefetcher->runsStarted() > runs && !prefetcher->isRunInFlight(); }, 20s));
  const std::optional<MailPage> after = runTask(cache->readCachedFirstPage(address, MailFolder::inbox, false));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->summaries.size(), 5);

  // The password changed on the server and the connection dropped: the next run's login is refused and the
  // access controller asks for the password.
  mail.setPassword(address, QStringLiteral("changed-elsewhere"));
  // An open IMAP session is not asked for its password again, so the connection has to be dropped.
  // The password is changed first; the other way round, a quick reconnect could still log in with
  // the old one.
  mail.doveadm({QStringLiteral("kick"), address});
  ASSERT_TRUE(waitUntil(
      [&] {
        // The condition also acts: whenever no run is in flight it asks for another, as a return
        // to the foreground does, so the refusal is not left to the 120 s timer.
        if (!prefetcher->isRunInFlight()) prefetcher->setPhotoSyncForeground(true);
        return controller->mailAccess().status() == MailAccessStatus::needsPassword;
      },
      30s));
}

}  // namespace
}  // namespace zota
