// The prefetcher's states on a session and a mail connection of the test's own, with the fake clock
// driving its 120 s timer and the photo workers' pauses.
#include "app/mail/prefetch/mail_inbox_prefetcher.h"

#include "app/base/async_latch.h"
#include "app/mail/access/mail_exception.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

MailCredentials credentialsOf(const QString& user) {
  MailCredentials credentials;
  credentials.address = user + QStringLiteral("@mail.school.test");
  credentials.password = QStringLiteral("secret");
  return credentials;
}

// The test sets the state through signIn(), signOut() and setAccess(). Each changes the fields and
// raises the counter before it emits changed(), so a listener that reads the session from the
// signal sees the new values.
class TestSession final : public InboxPrefetchSession {
 public:
  bool isSignedIn() const override { return account.has_value(); }
  std::optional<QString> signedInUserId() const override { return account; }
  int mailAccessChangeCounter() const override { return counter; }
  MailAccessStatus mailAccessStatus() const override { return status; }
  QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() override {
    ++credentialAsks;
    // Credentials are held back when signed out or when a password is needed. In the checking and
    // skipped states they would be handed out, so a test that sees no run there sees the
    // prefetcher's own decision.
    if (!account || status == MailAccessStatus::needsPassword) co_return std::nullopt;
    co_return credentialsOf(*account);
  }
  // Notes the address and leaves status and counter alone, so a refusal does not by itself cause a
  // change event and another run.
  QCoro::Task<void> markPasswordRejected(MailCredentials credentials) override {
    rejected.append(credentials.address);
    co_return;
  }

  void signIn(const QString& user, MailAccessStatus access = MailAccessStatus::pending) {
    account = user;
    status = access;
    ++counter;
    emit changed();
  }
  void signOut() {
    account.reset();
    status = MailAccessStatus::signedOut;
    ++counter;
    emit changed();
  }
  void setAccess(MailAccessStatus access) {
    status = access;
    ++counter;
    emit changed();
  }

  std::optional<QString> account;
  MailAccessStatus status = MailAccessStatus::signedOut;
  int counter = 0;
  int credentialAsks = 0;
  QStringList rejected;
};

class TestMail final : public InboxPrefetchMail {
 public:
  // Counted before the refusal, so a refused listing is a page load too. The exception is kept in
  // the task and comes out where the caller awaits it.
  QCoro::Task<MailPage> listFirstInboxPage(MailCredentials) override {
    ++pageLoads;
    if (refuse) throw MailAuthenticationException(QStringLiteral("登录失败"));
    MailPage page;
    page.summaries = summaries;
    co_return page;
  }
  QCoro::Task<void> prefetchPreview(MailCredentials, MailMessageSummary summary,
                                    std::optional<MailMessageSummary> next) override {
    previews.append(summary.uid);
    nextOnes.append(next ? next->uid : 0);
    // The flag is read once, after the call was recorded: a held preview already stands in
    // previews, and clearing the flag later does not let it go. The local pointer keeps the latch
    // alive after releaseHeld() has dropped its own.
    if (holdPreviews) {
      auto gate = std::make_shared<detail::AsyncLatch>();
      held.push_back(gate);
      co_await gate->wait();
    }
  }
  QCoro::Task<void> startInboxWatch(MailCredentials) override {
    ++watchStarts;
    co_return;
  }
  QCoro::Task<void> disconnect() override {
    ++disconnects;
    co_return;
  }
  int listenForChanges(std::function<void()> listener) override {
    listeners.insert(++lastListener, std::move(listener));
    return lastListener;
  }
  void stopListening(int id) override { listeners.remove(id); }

  // Walks a copy, because a listener may add or remove listeners while it is called.
  void announceChange() {
    const auto current = listeners;
    for (const auto& listener : current) listener();
  }
  // Opening a latch can resume the run at once, and its next preview may add to held; the swap
  // keeps that away from the loop. Clear holdPreviews before the call, or the next preview is held
  // again.
  void releaseHeld() {
    std::vector<std::shared_ptr<detail::AsyncLatch>> gates;
    gates.swap(held);
    for (const auto& gate : gates) gate->open();
  }

  QList<MailMessageSummary> summaries;
  QList<qint64> nextOnes;  // the next summary each preview named, 0 for none
  bool refuse = false;
  bool holdPreviews = false;
  std::vector<std::shared_ptr<detail::AsyncLatch>> held;
  QList<qint64> previews;
  int pageLoads = 0;
  int watchStarts = 0;
  int disconnects = 0;
  QMap<int, std::function<void()>> listeners;
  int lastListener = 0;
};

// Records every pause asked of the fake clock.
class CountingSleeper final : public Sleeper {
 public:
  explicit CountingSleeper(FakeClock& clock) : clock_(clock) {}
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    asked.append(duration);
    return clock_.sleepFor(duration);
  }
  int count(std::chrono::microseconds duration) const { return int(asked.count(duration)); }
  QList<std::chrono::microseconds> asked;

 private:
  FakeClock& clock_;
};

// People and organisations repeating photo links that are no staff links: each costs the cache's test and
// the pause, and loads nothing.
class TestDirectory final : public PublicContactsDirectory, public PublicDirectoryClient {
 public:
  QCoro::Task<void> loadContactsDirectoryOnce() override { co_return; }
  // The reload takes 1.5 s of the fake clock, so the first photo pass runs before it ends.
  QCoro::Task<void> loadPublicContacts(bool refresh) override {
    reloads += refresh ? 1 : 0;
    co_await sleeper->sleepFor(1500ms);
    // Appended after the wait, so a pass made during the reload sees the old list and a later one
    // the new people as well.
    people += added;
  }
  QList<DirectoryPerson> contacts() const override { return people; }
  QList<DirectoryOrganization> assetOrganizations() const override { return organizations; }
  QCoro::Task<QList<DirectoryOrganization>> loadOrganizations() override { co_return organizations; }
  QCoro::Task<QList<DirectoryOrganization>> loadPublicOrganizations() override {
    ++use->organizationLoads;
    throw PublicDirectoryException(QStringLiteral("网络错误"));
    // Never reached, but the co_return makes this function a coroutine: the exception is stored in
    // the task and thrown to the awaiting caller instead of out of the call.
    co_return {};
  }
  QCoro::Task<QList<DirectoryPerson>> searchTeachers(QString, int) override { co_return {}; }
  void dispose() override { ++use->disposals; }

  // Kept apart: the prefetcher deletes a client once its warm-up ends, and the test reads them after.
  struct Use {
    int organizationLoads = 0;
    int disposals = 0;
  };

  QList<DirectoryPerson> people;
  QList<DirectoryPerson> added;
  QList<DirectoryOrganization> organizations;
  int reloads = 0;
  std::shared_ptr<Use> use = std::make_shared<Use>();
  Sleeper* sleeper = nullptr;
};

DirectoryPerson person(const QString& photo) { return DirectoryPerson{.name = QStringLiteral("老师"), .photo_url = photo}; }

MailMessageSummary summary(qint64 uid, bool seen) {
  MailMessageSummary row;
  row.uid = uid;
  row.isSeen = seen;
  row.sender = QStringLiteral("someone@outside.test");
  row.uidValidity = 7;
  return row;
}

class MailInboxPrefetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bare clock, not the counting sleeper, so the reload's 1.5 s wait does not appear among
    // the counted pauses.
    directory.sleeper = &clock;
    TeacherAvatarCache::Options cacheOptions;
    cacheOptions.folder = folder.path();
    cacheOptions.trust = StaffPhotoTrust{QStringLiteral("faculty.school.test"), {}, QStringLiteral("school.test"),
                                         QStringLiteral("mail.school.test")};
    cacheOptions.contacts = &directory;
    cacheOptions.directoryClient = [] { return std::make_unique<EmptyPublicDirectory>(); };
    cacheOptions.sleeper = &sleeper;
    portraits = std::make_unique<TeacherAvatarCache>(std::move(cacheOptions));
    make();
  }
  // Takes the raw pointers before ownership moves into the prefetcher, so session and mail are
  // valid for as long as that prefetcher lives. A second call gives a fresh prefetcher, session
  // and mail over the same clock, directory and portraits.
  void make() {
    auto ownSession = std::make_unique<TestSession>();
    auto ownMail = std::make_unique<TestMail>();
    session = ownSession.get();
    mail = ownMail.get();
    mail->summaries = {summary(1, false), summary(2, true)};
    MailInboxPrefetcher::Services services;
    services.session = std::move(ownSession);
    services.mail = std::move(ownMail);
    services.portraits = portraits.get();
    services.contacts = &directory;
    services.directoryClient = [this] {
      auto client = std::make_unique<TestDirectory>();
      clients.append(client->use);
      return client;
    };
    services.sleeper = &sleeper;
    prefetcher = std::make_unique<MailInboxPrefetcher>(std::move(services));
  }
  // The condition never holds, so this runs the event loop for the full 5 ms and lets resumed
  // coroutines get on.
  static void pump() { waitUntil([] { return false; }, 5ms); }
  // Also true when no run was started, so the tests check the counts beside it.
  bool settled() { return waitUntil([&] { return !prefetcher->isRunInFlight(); }); }
  void tick() {
    clock.advance(MailInboxPrefetcher::kPeriod);
    settled();
  }

  QTemporaryDir folder;
  FakeClock clock;
  CountingSleeper sleeper{clock};
  TestDirectory directory;
  QList<std::shared_ptr<TestDirectory::Use>> clients;
  // Declared after the directory, clock and sleeper it depends on and before the prefetcher that
  // points to it, so each is destroyed before what it uses.
  std::unique_ptr<TeacherAvatarCache> portraits;
  TestSession* session = nullptr;
  TestMail* mail = nullptr;
  std::unique_ptr<MailInboxPrefetcher> prefetcher;
};

TEST_F(MailInboxPrefetcherTest, RunsFollowTheAccountItsAccessTheTimerAndTheStop) {
  prefetcher->startInboxPrefetcher();
  tick();
  EXPECT_EQ(mail->pageLoads, 0);  // signed out: nothing, also on the timer

  session->signIn(QStringLiteral("2023010001"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(mail->pageLoads, 1);
  EXPECT_EQ(mail->watchStarts, 1);
  EXPECT_EQ(prefetcher->runsCompleted(), 1);

  struct Step {
    const char* what;
    std::function<void()> act;
    // Totals run on from step to step, so a step that should do nothing repeats the pair before
    // it: checking stays at 3 and 0.
    int pageLoads;    // in all, after the step
    int disconnects;  // in all, after the step
  };
  // A session change starts a run if the counter is new and the status allows it: connected gives
  // load 4, the bare changed() after it none. Losing access closes the connection: at needs
  // password the disconnects go from 0 to 1, and the next tick loads nothing. Another account
  // gives load 6 with no further disconnect, the connection being closed since skipped.
  const std::vector<Step> steps{
      {"timer", [&] { tick(); }, 2, 0},
      {"change event", [&] { mail->announceChange(); }, 3, 0},
      {"checking: nothing", [&] { session->setAccess(MailAccessStatus::checking); }, 3, 0},
      {"connected", [&] { session->setAccess(MailAccessStatus::connected); }, 4, 0},
      {"a change without a new counter", [&] { emit session->changed(); }, 4, 0},
      {"needs password", [&] { session->setAccess(MailAccessStatus::needsPassword); }, 4, 1},
      {"the timer finds no credentials", [&] { tick(); }, 4, 1},
      {"pending again", [&] { session->setAccess(MailAccessStatus::pending); }, 5, 1},
      {"skipped", [&] { session->setAccess(MailAccessStatus::skipped); }, 5, 2},
      {"another account", [&] { session->signIn(QStringLiteral("2023010002")); }, 6, 2},
      {"background: no runs", [&] { prefetcher->setPhotoSyncForeground(false); tick(); mail->announceChange(); }, 6, 2},
      {"foreground again", [&] { prefetcher->setPhotoSyncForeground(true); }, 7, 2},
      {"sign-out", [&] { session->signOut(); }, 7, 3},
      {"signed out: the timer does nothing", [&] { tick(); }, 7, 3},
      {"sign-in", [&] { session->signIn(QStringLiteral("2023010001")); }, 8, 3},
      {"stop", [&] { prefetcher->stopInboxPrefetcher(); }, 8, 4},
      {"stopped: nothing more", [&] { tick(); mail->announceChange(); session->setAccess(MailAccessStatus::connected);
                                      // A stop is final: the timer, a mail change, new access, the
                                      // foreground and even another start leave both totals as
                                      // they were.
                                      prefetcher->setPhotoSyncForeground(true); prefetcher->startInboxPrefetcher(); },
       8, 4},
  };
  for (const Step& step : steps) {
    step.act();
    ASSERT_TRUE(settled()) << step.what;
    EXPECT_EQ(mail->pageLoads, step.pageLoads) << step.what;
    EXPECT_EQ(mail->disconnects, step.disconnects) << step.what;
  }
  EXPECT_TRUE(mail->listeners.isEmpty());
}

TEST_F(MailInboxPrefetcherTest, UnseenFirstHighestUidDownAndRequestsDuringARunCollapse) {
  mail->summaries.clear();
  // 3 and 26 share no factor, so uid * 3 % 26 gives each of 1 to 25 once, out of order. The unseen
  // ones are 12, 1, 7, 25 and 14 (4 gives 12, 9 gives 27 - 26 = 1), so the expected order begins
  // 25, 14, 12, 7, 1 and goes on with the seen from 24 down to 2.
  for (qint64 uid = 1; uid <= 25; ++uid) mail->summaries.append(summary(uid * 3 % 26, !QList<qint64>{4, 9, 11, 17, 22}.contains(uid)));
  QList<qint64> expected;
  QList<qint64> unseen, seen;
  for (const MailMessageSummary& row : mail->summaries) (row.isSeen ? seen : unseen).append(row.uid);
  std::sort(unseen.rbegin(), unseen.rend());
  std::sort(seen.rbegin(), seen.rend());
  expected = unseen + seen;

  mail->holdPreviews = true;
  prefetcher->startInboxPrefetcher();
  session->signIn(QStringLiteral("2023010001"));
  ASSERT_TRUE(waitUntil([&] { return mail->held.size() == 1; }));
  // Three change events and a tick during the run: one more run after it, not four.
  for (int i = 0; i < 3; ++i) mail->announceChange();
  // Not tick(): that waits for the run to end, and this one is held.
  clock.advance(MailInboxPrefetcher::kPeriod);
  mail->holdPreviews = false;
  mail->releaseHeld();
  ASSERT_TRUE(settled());
  EXPECT_EQ(mail->pageLoads, 2);
  EXPECT_EQ(prefetcher->runsStarted(), 2);
  EXPECT_EQ(mail->previews.mid(0, 25), expected);
  // Each preview names the one after it, the last none.
  EXPECT_EQ(mail->nextOnes.mid(0, 25), expected.mid(1) + QList<qint64>{0});
  EXPECT_EQ(mail->watchStarts, 2);
}

TEST_F(MailInboxPrefetcherTest, TheBackgroundEndsARunBetweenTwoMessagesWithoutTheWatch) {
  mail->summaries = {summary(5, false), summary(4, false), summary(3, true)};
  mail->holdPreviews = true;
  prefetcher->startInboxPrefetcher();
  session->signIn(QStringLiteral("2023010001"));
  ASSERT_TRUE(waitUntil([&] { return mail->held.size() == 1; }));
  // Message 5 is being fetched and is let finish; the run then ends before 4 and does not reach
  // its watch.
  prefetcher->setPhotoSyncForeground(false);
  mail->holdPreviews = false;
  mail->releaseHeld();
  ASSERT_TRUE(settled());
  EXPECT_EQ(mail->previews, QList<qint64>{5});
  EXPECT_EQ(mail->watchStarts, 0);
  prefetcher->setPhotoSyncForeground(true);
  ASSERT_TRUE(settled());
  EXPECT_EQ(mail->previews, (QList<qint64>{5, 5, 4, 3}));
  EXPECT_EQ(mail->watchStarts, 1);
}

TEST_F(MailInboxPrefetcherTest, ARefusedPasswordGoesToTheAccessController) {
  mail->refuse = true;
  prefetcher->startInboxPrefetcher();
  session->signIn(QStringLiteral("2023010001"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(session->rejected, QStringList{QStringLiteral("2023010001@mail.school.test")});
  EXPECT_EQ(mail->watchStarts, 0);
  // Another failure kind, or a refusal once the account moved on, is dropped.
  session->rejected.clear();
  mail->refuse = false;
  mail->summaries = {summary(1, false)};
  mail->holdPreviews = true;
  mail->announceChange();
  ASSERT_TRUE(waitUntil([&] { return mail->held.size() == 1; }));
  // Read when a listing starts, so the held run is not touched by it; the next listing, made for
  // 2023010002, is refused and reported under that address.
  mail->refuse = true;
  session->signIn(QStringLiteral("2023010002"));
  mail->holdPreviews = false;
  mail->releaseHeld();
  ASSERT_TRUE(settled());
  EXPECT_EQ(session->rejected, QStringList{QStringLiteral("2023010002@mail.school.test")});
}

TEST_F(MailInboxPrefetcherTest, TheWarmUpVisitsEachPhotoLinkOncePerPassAndEndsOnTheStop) {
  // Three distinct links in the first pass: a appears twice, b again in the organisation's staff,
  // and the empty photo is passed over.
  directory.people = {person(QStringLiteral("https://x.test/a.jpg")), person(QString()),
                      person(QStringLiteral("https://x.test/b.jpg")), person(QStringLiteral("https://x.test/a.jpg"))};
  directory.organizations = {DirectoryOrganization{.id = QStringLiteral("college-cs"), .name_cn = QStringLiteral("计算机学院"),
                                                   .staff = {person(QStringLiteral("https://x.test/b.jpg")),
                                                             person(QStringLiteral("https://x.test/c.jpg"))}}};
  directory.added = {person(QStringLiteral("https://x.test/d.jpg"))};
  prefetcher->startInboxPrefetcher();
  // First pass: a, b, c; second pass after the reload: a, b, c, d. Each costs one 200 ms pause.
  for (int i = 0; i < 40 && prefetcher->isWarmUpRunning(); ++i) {
    // The worker has to ask for its pause before the clock moves, or the step passes with nobody
    // waiting. Forty steps of 200 ms are 8 s, enough for seven pauses and the 1.5 s reload.
    pump();
    clock.advance(MailInboxPrefetcher::kPhotoPause);
  }
  ASSERT_FALSE(prefetcher->isWarmUpRunning());
  EXPECT_EQ(sleeper.count(MailInboxPrefetcher::kPhotoPause), 7);
  EXPECT_EQ(directory.reloads, 1);
  ASSERT_EQ(clients.size(), 1);
  // The failed load is not tried again for the second pass, and the passes go on without it: c
  // still comes from the contacts directory's own organisations.
  EXPECT_EQ(clients.first()->organizationLoads, 1);
  EXPECT_EQ(clients.first()->disposals, 1);

  // A new prefetcher in the background: its workers wait in 1 s steps; the stop ends both at their next link.
  prefetcher.reset();
  sleeper.asked.clear();
  directory.added.clear();
  make();
  prefetcher->setPhotoSyncForeground(false);
  prefetcher->startInboxPrefetcher();
  // Each of the two workers asks for one step, so the count rises by two a second: 2, then 4.
  ASSERT_TRUE(waitUntil([&] { return sleeper.count(MailInboxPrefetcher::kBackgroundStep) == 2; }));
  clock.advance(MailInboxPrefetcher::kBackgroundStep);
  ASSERT_TRUE(waitUntil([&] { return sleeper.count(MailInboxPrefetcher::kBackgroundStep) == 4; }));
  prefetcher->stopInboxPrefetcher();
  clock.advance(MailInboxPrefetcher::kBackgroundStep);
  pump();
  clock.advance(MailInboxPrefetcher::kBackgroundStep);  // the reload ends too
  ASSERT_TRUE(waitUntil([&] { return !prefetcher->isWarmUpRunning(); }));
  // In the background no link was visited, and after the stop neither worker asked for another
  // step.
  EXPECT_EQ(sleeper.count(MailInboxPrefetcher::kPhotoPause), 0);
  EXPECT_EQ(sleeper.count(MailInboxPrefetcher::kBackgroundStep), 4);
}

}  // namespace
}  // namespace zota
