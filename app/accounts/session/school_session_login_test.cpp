// The flows that change who is signed in, on the fake course platform, SSO and portal over HTTPS on
// loopback, with the scripted secure store: login, restore, sign-out, mail access start and the portal
// profile load, and their interleavings.
#include "app/accounts/session/school_login_fixture.h"
#include "app/base/async_latch.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::campus::CoursePlatformFault;
using testing::kDemoPassword;
using testing::kDemoUser;
using testing::runTask;
using testing::waitUntil;
using Operation = testing::ScriptedSecureStorage::Operation;

// The storage keys come from the credential store itself, so the checks on the scripted store's
// entries and log follow the store if a key is renamed.
const QString kLoginPrimary = SchoolCredentialStore::primaryKey;
const QString kLoginTombstone = SchoolCredentialStore::logoutTombstoneKey;
const QString kLoginToken = QStringLiteral("token");
using testing::kOtherPassword;
using testing::kOtherUser;
const QString kLoginTimelineFunction = QStringLiteral("core_calendar_get_action_events_by_timesort");
const QString kRecentFunction = QStringLiteral("core_course_get_recent_courses");
const QString kAccountList = QStringLiteral("/api/hrm/login/getAccountList");
// Compared in full with sessionMessage(), so a change to the wording in the session has to be made
// here as well.
const QString kSignOutRunning = QStringLiteral("退出登录处理中，请稍后再登录。");
const QString kSignOutPartial =
    QStringLiteral("已退出登录，但部分本地登录数据清理失败；请在错误消失前保持应用打开并再次退出。");

using testing::storedRecord;

class SchoolSessionLoginTest : public testing::SchoolLoginFixture {
 protected:
  // The third argument asks for the credentials to be stored. The helper passes true; the mail
  // password test passes false directly to get a login that leaves the store alone.
  LoginOutcome login(const QString& user = kDemoUser, const QString& password = kDemoPassword) {
    return runTask(controller->loginWithCredentials(false, password, true, user));
  }
  // Uses runWithClock instead of runTask because a restore can sleep 250 ms on the scripted clock
  // between two reads of the store, and that clock has to be moved for the sleep to end.
  void restore() {
    std::exception_ptr failure;
    runWithClock(restoreTask(controller.get()), failure);
  }
  // Gives the restore a value to return: runWithClock's result is read as an optional elsewhere in
  // these tests, and an optional of void cannot exist. The session comes in as a plain pointer, so
  // the controller has to outlive the task.
  static QCoro::Task<int> restoreTask(SchoolSessionController* session) {
    co_await session->restoreLoginFromStoredCredentials();
    co_return 0;
  }
};

// Follows one login to its end. The state at the moment login() returns is checked first, then the
// loads it left running: timeline, courses, recent courses and portal profile. Nothing may run the
// event loop for long before the loading flags are read, or the loads could already be over.
TEST_F(SchoolSessionLoginTest, ALoginStoresTheCredentialsBindsMailAndStartsTheFollowUpLoads) {
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  EXPECT_EQ(login(), LoginOutcome::succeeded);
  EXPECT_TRUE(controller->isSignedIn());
  EXPECT_FALSE(controller->isLoginBusy());
  EXPECT_EQ(controller->userId(), kDemoUser);
  EXPECT_TRUE(controller->restoreAttempted());
  EXPECT_EQ(storage.entries[kLoginPrimary], storedRecord(kDemoUser, kDemoPassword));
  EXPECT_EQ(controller->mailAccess().accountId(), kDemoUser);
  // The loads were started before the login returned and run on after it.
  EXPECT_TRUE(controller->isTimelineLoading());
  // These flags are read right after login() without waiting, which is what shows that the login
  // does not wait for its loads.
  EXPECT_TRUE(controller->isCoursesLoading());
  EXPECT_TRUE(controller->isRecentCoursesLoading());
  EXPECT_TRUE(controller->isPortalProfileLoading());
  EXPECT_FALSE(controller->isControllerIdle());
  // The request counts below are read after the controller is idle; read earlier, they could miss
  // a request still on its way. Exactly one request each means that no load was started twice.
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle(); }));
  EXPECT_EQ(platform.requestCount(kLoginTimelineFunction), 1);
  EXPECT_EQ(platform.requestCount(testing::kCoursesFunction), 1);
  EXPECT_EQ(platform.requestCount(kRecentFunction), 1);
  // The photo and the portal are waited for separately, after the idle check, because the photo
  // arrives through a further request once the profile is known.
  ASSERT_TRUE(waitUntil([&] { return controller->studentPhoto() && portalSettled(); }));
  ASSERT_TRUE(controller->portalProfile());
  EXPECT_EQ(controller->portalProfile()->icon, QStringLiteral("/messager/usericon/2023010001.jpg"));
  // A lower bound, unlike the exact counts above: one portal load may ask for the account list
  // more than once.
  EXPECT_GE(campus.portalFake.requestCount(kAccountList), 1);
  // The photo was kept for the next start.
  EXPECT_TRUE(QFile::exists(portraits.fileFor(kDemoUser)));
}

// The sign-on answering later than one step: the profile load ends at the first request's head wait
// (no second attempt), and the user tab has no profile to wait for.
class SchoolSessionSlowSignOnTest : public SchoolSessionLoginTest {
 protected:
  // Set in the constructor, which googletest runs before SetUp, so the shorter step is in place by
  // the time SetUp runs.
  SchoolSessionSlowSignOnTest() { schoolWebStep = 400ms; }
};

// With a step of 400 ms and an answer after 600 ms, the first wait runs out 200 ms too early. A
// load that waited for two steps, 800 ms, would get the answer and go on to the portal, so the
// numbers must keep the order step < delay < two steps.
TEST_F(SchoolSessionSlowSignOnTest, ASlowSignOnEndsTheProfileLoadAtItsFirstStep) {
  campus.sso.setAnswerDelay(600ms);  // past one step, within the two the head used to get
  EXPECT_EQ(login(), LoginOutcome::succeeded);
  // The login itself has succeeded already: it does not depend on the sign-on, only the profile
  // load does.
  EXPECT_TRUE(controller->isPortalProfileLoading());
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle() && portalSettled(); }));
  EXPECT_FALSE(controller->portalProfile());
  // One request shows that there was no second attempt, and the zero below shows that the load
  // stopped before it reached the portal's account list.
  EXPECT_EQ(campus.sso.requestCount(), 1);
  EXPECT_EQ(campus.portalFake.requestCount(kAccountList), 0);
}

// Runs the same form login against different failures and checks outcome, message and signed-in
// state together. The last case shows that these are separate: a store that refuses the write
// leaves a message, but the login still counts as succeeded and the user stays signed in.
TEST_F(SchoolSessionLoginTest, LoginFailuresBecomeTheSessionMessage) {
  struct Case {
    const char* name;
    // Empty when the password alone causes the failure. It is tested before the call, since
    // calling an empty std::function throws.
    std::function<void()> script;
    QString password;
    LoginOutcome outcome;
    QString message;
    bool signedIn;
  };
  // The two token faults are added with a count of 3, which is enough to make the whole login end
  // as a transient failure, retries included.
  const std::vector<Case> cases{
      {"wrong password", {}, QStringLiteral("wrong"), LoginOutcome::permanentFailure,
       QStringLiteral("Invalid login, please try again"), false},
      {"the site failing", [this] { platform.faults().add(kLoginToken, CoursePlatformFault::httpStatus(503), 3); },
       kDemoPassword, LoginOutcome::transientFailure, QStringLiteral("登录接口失败（HTTP 503）。"), false},
      {"connection dropped",
       [this] { platform.faults().add(kLoginToken, CoursePlatformFault::of(CoursePlatformFault::Kind::dropConnection), 3); },
       kDemoPassword, LoginOutcome::transientFailure, QStringLiteral("登录网络连接失败，请稍后重试。"), false},
      {"keyring refuses writes", [this] { storage.fail(Operation::write, kLoginPrimary); }, kDemoPassword,
       LoginOutcome::succeeded, QStringLiteral("登录成功，但本地安全存储不可用；下次启动时可能需要重新登录。"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, so that no message or signed-in state from the case before
    // can satisfy the checks. The store's failures and the platform's faults are cleared before
    // the script adds its own.
    controller = makeLoginController();
    storage.failing.clear();
    platform.faults().clear();
    if (c.script) c.script();
    std::exception_ptr failure;
    // Held as an optional so that a login which ends without an outcome compares unequal to every
    // expected value and fails the check.
    const std::optional<LoginOutcome> outcome =
        runWithClock(controller->loginWithCredentials(false, c.password, true, kDemoUser), failure);
    EXPECT_EQ(outcome, c.outcome);
    // Having no message is read as an empty string here, so the table can use a plain QString.
    EXPECT_EQ(controller->sessionMessage().value_or(QString()), c.message);
    EXPECT_EQ(controller->isSignedIn(), c.signedIn);
    EXPECT_FALSE(controller->isLoginBusy());
    // A failed form login never touches what is stored.
    if (!c.signedIn) {
      EXPECT_EQ(storage.entries.count(kLoginTombstone), 0u);
    }
  }
}

// The closed latch parks the sign-out inside a storage operation, which keeps it running for as
// long as the test needs. The login must be turned away by the session before it touches the
// store; otherwise it would wait on the same latch.
TEST_F(SchoolSessionLoginTest, ALoginWhileASignOutRunsIsRefusedAndChangesNothingElse) {
  login();
  storage.hold = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<void> signingOut = controller->signOutSchoolSession();
  // A QCoro task runs on its own from the call up to its first suspension, so the sign-out is
  // under way here without having been awaited.
  ASSERT_TRUE(controller->isSigningOut());
  // Taken after the sign-out began, so a move made by the sign-out itself is not blamed on the
  // refused login.
  const int generation = controller->generation();
  EXPECT_EQ(runTask(controller->loginWithCredentials(false, kDemoPassword, true, kDemoUser)), LoginOutcome::cancelled);
  EXPECT_EQ(controller->sessionMessage(), kSignOutRunning);
  EXPECT_EQ(controller->generation(), generation);
  EXPECT_FALSE(controller->isLoginBusy());
  EXPECT_FALSE(controller->isSignedIn());
  // Has to come before the sign-out is awaited, which could not finish with the latch closed.
  storage.hold->open();
  runTask(std::move(signingOut));
  EXPECT_FALSE(controller->isSigningOut());
}

// The first login's token answer is held back for 800 ms so that the second login can start and
// finish in between. When the late answer arrives, the first login must report cancelled and leave
// the second one's record in place.
TEST_F(SchoolSessionLoginTest, ASecondLoginCancelsTheFirstAndOnlyTheSecondSetsTheRecord) {
  platform.faults().add(kLoginToken, CoursePlatformFault::delayed(800ms));
  QCoro::Task<LoginOutcome> first = controller->loginWithCredentials(false, kDemoPassword, true, kDemoUser);
  // Makes sure the delay is taken by the first login's request. If the second login started
  // earlier, its request could be the delayed one and the order would be lost.
  ASSERT_TRUE(waitUntil([&] { return platform.requestCount(kLoginToken) == 1; }));
  EXPECT_EQ(login(), LoginOutcome::succeeded);
  const MoodleLoginRecord second = controller->loginResult();
  EXPECT_EQ(runTask(std::move(first)), LoginOutcome::cancelled);
  EXPECT_EQ(controller->loginResult(), second);
  // Both requests were given a token, so the check that follows can tell them apart: the session
  // must hold the last one issued.
  ASSERT_EQ(platform.issuedTokens().size(), 2);
  EXPECT_EQ(second->token, platform.issuedTokens().back());
  EXPECT_FALSE(controller->isLoginBusy());
}

// The school web session's generation tells whether it was replaced. It must stay the same when
// the same user signs in again, and grow when another user does.
TEST_F(SchoolSessionLoginTest, TheSameUserKeepsTheSchoolWebSessionAnotherUserClearsTheOldSessionFirst) {
  login();
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle() && portalSettled(); }));
  // Needed for the later check: finding the course list empty during the other user's login proves
  // something only if it was filled before.
  ASSERT_FALSE(controller->courses().isEmpty());
  const quint64 webGeneration = controller->schoolWebSession().generation();
  login();
  EXPECT_EQ(controller->schoolWebSession().generation(), webGeneration);
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle() && portalSettled(); }));

  // While the other user's token login runs, nothing of the first account is left.
  bool sawClearedSession = false;
  // The cleared state exists only while the login is running, so it is caught in the change
  // signal; once login() has returned, the second user is signed in and the state is gone.
  QObject::connect(controller.get(), &SchoolSessionController::changed, [&] {
    if (controller->isLoginBusy() && !controller->isSignedIn() && controller->courses().isEmpty() &&
        !controller->portalProfile()) {
      sawClearedSession = true;
    }
  });
  EXPECT_EQ(login(kOtherUser, kOtherPassword), LoginOutcome::succeeded);
  EXPECT_TRUE(sawClearedSession);
  EXPECT_GT(controller->schoolWebSession().generation(), webGeneration);
  EXPECT_EQ(controller->userId(), kOtherUser);
}

// Both entry points are called while the sign-out is in progress and both tasks are awaited, the
// later one first, so each caller must be released. The single tombstone write and the single
// reminder shutdown show that they shared one run.
TEST_F(SchoolSessionLoginTest, TwoSignOutsRunOnceAndLeaveTheTombstoneNoRecordAndNoPortrait) {
  login();
  ASSERT_TRUE(waitUntil([&] { return controller->studentPhoto() && portalSettled(); }));
  // The portrait has to be on disk before the sign-out, or its absence afterwards would not prove
  // that it was deleted.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(portraits.fileFor(kDemoUser)); }));
  // Drops the entries made by the login, so the count below covers the sign-outs alone.
  storage.log.clear();
  QCoro::Task<void> first = controller->signOutOnce();
  QCoro::Task<void> second = controller->signOutSchoolSession();
  runTask(std::move(second));
  runTask(std::move(first));
  EXPECT_EQ(storage.log.count(QStringLiteral("write ") + kLoginTombstone), 1);
  EXPECT_EQ(reminderShutdowns, 1);
  // Uses count() because reading the map with [] would create the missing entry.
  EXPECT_EQ(storage.entries.count(kLoginPrimary), 0u);
  EXPECT_EQ(storage.entries.count(kLoginTombstone), 1u);
  EXPECT_FALSE(QFile::exists(portraits.fileFor(kDemoUser)));
  EXPECT_FALSE(controller->isSignedIn());
  EXPECT_FALSE(controller->isSigningOut());
  EXPECT_FALSE(controller->sessionMessage());
  EXPECT_FALSE(controller->portalProfile());
  // A sign-out does not make the next start-up restore run again.
  EXPECT_TRUE(controller->restoreAttempted());
}

// Clean-up steps may fail, but the user must still end up signed out, with the sign-out finished
// and the message telling that local data is left. Each case breaks one part: the stored
// credentials or the reminders.
TEST_F(SchoolSessionLoginTest, ASignOutWhoseCleanUpFailsEndsSignedOutWithThePartialFailureMessage) {
  struct Case {
    const char* name;
    bool keyringFails;
    bool remindersFail;
  };
  for (const Case c : {Case{"credentials", true, false}, Case{"reminders", false, true}}) {
    SCOPED_TRACE(c.name);
    // Cleared before the login so that it can store its record normally; the failures are scripted
    // after it and hit the sign-out alone.
    storage.failing.clear();
    login();
    if (c.keyringFails) {
      // Both ways of invalidating the stored login are refused: marking it as logged out and
      // removing the record.
      storage.fail(Operation::write, kLoginTombstone);
      storage.fail(Operation::remove, kLoginPrimary);
    }
    reminderShutdownFails = c.remindersFail;
    runTask(controller->signOutSchoolSession());
    EXPECT_FALSE(controller->isSignedIn());
    EXPECT_FALSE(controller->isSigningOut());
    EXPECT_EQ(controller->sessionMessage(), kSignOutPartial);
    reminderShutdownFails = false;
  }
}

// The record is put straight into the store's entries, not through a logged write, so a primary
// write found in the log afterwards would have come from the restore.
TEST_F(SchoolSessionLoginTest, ARestoreSignsInWithTheStoredRecordAndItsMailState) {
  storage.entries[kLoginPrimary] = storedRecord(kDemoUser, kDemoPassword, R"({"skipped":true,"needs_password":false})");
  // isRestoring() is false again when restore() returns, so the flag collects it from the change
  // signal while the restore runs.
  bool sawRestoring = false;
  QObject::connect(controller.get(), &SchoolSessionController::changed,
                   [&] { sawRestoring = sawRestoring || controller->isRestoring(); });
  restore();
  EXPECT_TRUE(sawRestoring);
  EXPECT_FALSE(controller->isRestoring());
  EXPECT_TRUE(controller->isSignedIn());
  EXPECT_FALSE(controller->sessionMessage());
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::skipped);
  // Restored credentials are not written again.
  EXPECT_EQ(storage.log.count(QStringLiteral("write ") + kLoginPrimary), 0);
  // Once per start.
  const int tokenLogins = platform.requestCount(kLoginToken);
  // The first restore has been attempted and succeeded, so this one must end without another token
  // request.
  restore();
  EXPECT_EQ(platform.requestCount(kLoginToken), tokenLogins);
}

// The window's activation at start asks for the restore again while the stored login is still being read:
// that caller must not see the restore ended (the home gate would leave the restore screen too early).
TEST_F(SchoolSessionLoginTest, ARestoreAskedForWhileOneRunsEndsWithIt) {
  controller = makeLoginController();
  storage.entries[kLoginPrimary] = storedRecord(kDemoUser, kDemoPassword);
  // Holds the read of the stored login open, so both callers arrive while the restore is still at
  // its first step.
  storage.hold = std::make_shared<detail::AsyncLatch>();
  int ended = 0;
  // Counts a caller as ended only after its own await returns. The captures live in the lambda
  // object and not in the coroutine's frame, so the lambda stays a named variable that outlives
  // both tasks.
  auto restoring = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> restore = controller->restoreLoginFromStoredCredentials();
    co_await std::move(restore);
    ++ended;
  };
  QCoro::Task<void> first = restoring();
  QCoro::Task<void> second = restoring();
  // Gives the event loop time to resume a caller that was released too early; without it, the zero
  // below would prove little.
  QTest::qWait(20);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(controller->isRestoring());
  // Opening the latch releases the waiting read; dropping it afterwards lets later storage calls
  // pass without a latch.
  storage.hold->open();
  storage.hold.reset();
  ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
  EXPECT_TRUE(controller->isSignedIn());
  EXPECT_FALSE(controller->isRestoring());
}

// Sorts the ways a restore can end without a sign-in. A password the site rejects removes the
// record and ends the attempts for this start. A network failure, a locked keyring or an
// unreadable record keeps what is stored and allows another try. Having no record is an ordinary
// end without a message.
TEST_F(SchoolSessionLoginTest, RestoreOutcomes) {
  struct Case {
    const char* name;
    std::optional<QString> record;
    // The number of token answers that fail with HTTP 503; zero adds no fault at all.
    int tokenFaults;
    bool locked;
    bool restoreAgain;  // restoreAttempted went back to false
    std::optional<QString> message;
    // Also false for the case that had no record to begin with.
    bool recordKept;
  };
  const std::vector<Case> cases{
      {"no record", std::nullopt, 0, false, false, std::nullopt, false},
      {"password changed at the site", storedRecord(kDemoUser, QStringLiteral("old-password")), 0, false, false,
       QStringLiteral("Invalid login, please try again"), false},
      {"network failure", storedRecord(kDemoUser, kDemoPassword), 3, false, true,
       QStringLiteral("登录接口失败（HTTP 503）。"), true},
      {"keyring unreadable twice", storedRecord(kDemoUser, kDemoPassword), 0, true, true,
       QStringLiteral("本地登录信息读取失败，请稍后重试。"), true},
      // Not taken for "no login": the page says so, and a sign-in writes a good record over it.
      {"stored login unreadable", QStringLiteral(R"({"username":"u","password")"), 0, false, true,
       QStringLiteral("本地登录信息读取失败，请稍后重试。"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller = makeLoginController();
    // Removes everything an earlier case stored, not just the primary record, so each restore sees
    // only its own row of the table.
    storage.entries.clear();
    storage.locked = c.locked;
    if (c.record) storage.entries[kLoginPrimary] = *c.record;
    platform.faults().clear();
    if (c.tokenFaults) platform.faults().add(kLoginToken, CoursePlatformFault::httpStatus(503), c.tokenFaults);
    // Emptied for each case, so the list checked below holds this restore's sleeps alone.
    sleeps.clear();
    restore();
    EXPECT_FALSE(controller->isRestoring());
    EXPECT_FALSE(controller->isSignedIn());
    // Opposite senses: restoreAgain true expects restoreAttempted() to be false, which is what
    // lets a later call run the restore again.
    EXPECT_EQ(controller->restoreAttempted(), !c.restoreAgain);
    EXPECT_EQ(controller->sessionMessage(), c.message);
    EXPECT_EQ(storage.entries.count(kLoginPrimary), c.recordKept ? 1u : 0u);
    if (c.locked) {
      // Exactly one pause of 250 ms means two reads: the first fails, the second fails after the
      // pause, and the restore gives up.
      EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{250ms});
    }
    storage.locked = false;
  }
  // After the network failure the next foreground return tries again, and succeeds.
  controller = makeLoginController();
  storage.entries.clear();
  storage.entries[kLoginPrimary] = storedRecord(kDemoUser, kDemoPassword);
  // The three faults are used up by the first restore, so the second, on the same controller, gets
  // a normal answer. Its success must also remove the failure message left by the first.
  platform.faults().add(kLoginToken, CoursePlatformFault::httpStatus(503), 3);
  restore();
  ASSERT_FALSE(controller->restoreAttempted());
  restore();
  EXPECT_TRUE(controller->isSignedIn());
  EXPECT_FALSE(controller->sessionMessage());
}

// Steps the clock by hand instead of using runWithClock, because the store has to be unlocked
// between the first read and the second.
TEST_F(SchoolSessionLoginTest, AStoredReadThatFailsOnceIsRetriedAfterAQuarterSecond) {
  storage.entries[kLoginPrimary] = storedRecord(kDemoUser, kDemoPassword);
  storage.locked = true;
  QCoro::Task<void> restoring = controller->restoreLoginFromStoredCredentials();
  // The sleep appears only after the first read has failed, so waiting for it fixes the point at
  // which the store may be unlocked.
  ASSERT_TRUE(waitUntil([&] { return clock.pendingSleepCount() == 1; }));
  EXPECT_EQ(clock.nextWakeIn(), std::chrono::microseconds(250ms));
  // Unlocked before the clock moves: advancing first would let the second read find the store
  // still locked, and the restore would give up.
  storage.locked = false;
  clock.advance(250ms);
  runTask(std::move(restoring));
  EXPECT_TRUE(controller->isSignedIn());
  EXPECT_FALSE(controller->sessionMessage());
}

// A form login looks at the stored record for mail state that belongs to the same user. The first
// case stores the user name with spaces around it and a different password, so the match must
// ignore the spaces and must not depend on the password.
TEST_F(SchoolSessionLoginTest, MailAccessStartsWithTheMatchingStoredStateElseTheDefault) {
  struct Case {
    const char* name;
    std::optional<QString> record;
    bool readFails;
    MailPasswordState expected;
  };
  // The other user's record says skipped, so taking it over by mistake would differ from the
  // default. A failed read is kept apart from a missing record: it asks for the mail password
  // instead of starting with the default state.
  const std::vector<Case> cases{
      {"the same user, other spelling", storedRecord(QStringLiteral(" 2023010001 "), QStringLiteral("x"),
                                                      R"({"password":"mail-secret","skipped":false,"needs_password":false})"),
       false, MailPasswordState{QStringLiteral("mail-secret"), false, false}},
      {"another user's record", storedRecord(kOtherUser, QStringLiteral("x"), R"({"skipped":true})"), false,
       MailPasswordState{}},
      {"no record", std::nullopt, false, MailPasswordState{}},
      {"unreadable", std::nullopt, true, MailPasswordState::passwordNeeded()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller = makeLoginController();
    storage.entries.clear();
    storage.failing.clear();
    if (c.record) storage.entries[kLoginPrimary] = *c.record;
    // Scripted after the entries are set up and before the login, since the login is what reads
    // the record.
    if (c.readFails) storage.fail(Operation::read, kLoginPrimary);
    storage.fail(Operation::write, kLoginPrimary);  // the form login's write must not hide what was read
    login();
    EXPECT_EQ(controller->mailAccess().passwordState(), c.expected);
  }
}

// Checks three logins: a current one whose mail state is saved, one the session has moved past,
// and one made without storing. Saving rewrites the primary record, so the expected value holds
// the user and password together with the mail state.
TEST_F(SchoolSessionLoginTest, TheMailPasswordStateIsSavedOnlyWhileTheLoginIsTheSessions) {
  login();
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle(); }));
  runTask(controller->mailAccess().skipMailPassword());
  EXPECT_EQ(storage.entries[kLoginPrimary],
            storedRecord(kDemoUser, kDemoPassword, R"({"skipped":true,"needs_password":false})"));

  // The binding of an older login saves nothing once the session moved on.
  storage.log.clear();
  // Moves the session on without a new login, so the mail controller is still bound to the old one
  // when the password is submitted.
  controller->moveGeneration();
  runTask(controller->mailAccess().submitMailPassword(QStringLiteral("another")));
  EXPECT_EQ(storage.log.count(QStringLiteral("write ") + kLoginPrimary), 0);

  // A login that neither persists nor restores saves nothing either.
  controller = makeLoginController();
  EXPECT_EQ(runTask(controller->loginWithCredentials(false, kDemoPassword, false, kDemoUser)), LoginOutcome::succeeded);
  // Cleared after the login, so the count covers what skipping the mail password writes.
  storage.log.clear();
  runTask(controller->mailAccess().skipMailPassword());
  EXPECT_EQ(storage.log.count(QStringLiteral("write ") + kLoginPrimary), 0);
}

// The login record is set directly instead of signing in, so the portal loads are the ones the
// test asks for and the account list count can be compared between them.
TEST_F(SchoolSessionLoginTest, ThePortalLoadIsSharedPerGenerationAndAnOlderOneIsDropped) {
  controller->setLoginRecord(kDemoUser, std::make_shared<const MoodleLoginResult>(), kDemoPassword);
  QCoro::Task<void> first = controller->ensurePortalSession();
  QCoro::Task<void> joined = controller->ensurePortalSession();
  runTask(std::move(joined));
  runTask(std::move(first));
  // Kept as a measured number, not a fixed one, since a load may ask for the list more than once.
  // The next load only has to push the count higher.
  const int perLoad = campus.portalFake.requestCount(kAccountList);
  ASSERT_GE(perLoad, 1);
  runTask(controller->ensurePortalSession());  // a finished load is not reused
  EXPECT_GT(campus.portalFake.requestCount(kAccountList), perLoad);
  ASSERT_TRUE(controller->portalProfile());
  EXPECT_TRUE(controller->studentPhoto());

  // A load of an older generation stores nothing; the new generation gets a load of its own.
  controller->clearSessionState();
  controller->setLoginRecord(kDemoUser, std::make_shared<const MoodleLoginResult>(), kDemoPassword);
  QCoro::Task<void> older = controller->ensurePortalSession();
  // Placed between the two calls, so the first load belongs to the generation before and the
  // second cannot join it.
  controller->moveGeneration();
  QCoro::Task<void> newer = controller->ensurePortalSession();
  // The older load is run to its end first, while the newer one is expected to be still under way,
  // so a profile found at this point would have come from the older load.
  runTask(std::move(older));
  EXPECT_FALSE(controller->portalProfile());
  runTask(std::move(newer));
  EXPECT_TRUE(controller->portalProfile());
}

TEST_F(SchoolSessionLoginTest, APortalFailureKeepsWhatIsShownAndANewPhotoLinkDropsTheOldPhoto) {
  controller->setLoginRecord(kDemoUser, std::make_shared<const MoodleLoginResult>(), kDemoPassword);
  runTask(controller->ensurePortalSession());
  ASSERT_TRUE(controller->studentPhoto());
  // A copy, because the next load could replace the profile held by the session.
  const PortalProfile shown = *controller->portalProfile();

  // The portal now answers with its login page instead of the account, which makes the load fail.
  // A failed refresh must leave profile and photo as they were and still end the loading state.
  campus.portalFake.setAccountListAnswersLoginPage(true);
  runTask(controller->ensurePortalSession());
  EXPECT_EQ(controller->portalProfile(), shown);
  EXPECT_TRUE(controller->studentPhoto());
  EXPECT_FALSE(controller->isPortalProfileLoading());
  campus.portalFake.setAccountListAnswersLoginPage(false);

  // Another link: the old photo goes before the new one arrives; a photo that does not load leaves none.
  nlohmann::ordered_json account = {{"userid", "1024"}, {"username", "2023010001"}, {"englishName", "Li Ming"},
                                    {"icon", "/messager/usericon/missing.jpg"}};
  campus.portalFake.setAccount(kDemoUser, account);
  bool photoGoneWithNewProfile = false;
  // Catches the state between the new profile and the end of the photo request. The final state
  // alone would not show whether the old photo was dropped at once or only after the new one
  // failed to load.
  QObject::connect(controller.get(), &SchoolSessionController::changed, [&] {
    if (controller->portalProfile() && controller->portalProfile()->icon.endsWith(u"missing.jpg") &&
        !controller->studentPhoto()) {
      photoGoneWithNewProfile = true;
    }
  });
  runTask(controller->ensurePortalSession());
  EXPECT_TRUE(photoGoneWithNewProfile);
  EXPECT_FALSE(controller->studentPhoto());
  EXPECT_FALSE(controller->isStudentPhotoLoading());
}

TEST_F(SchoolSessionLoginTest, TheCachedPhotoShowsBeforeThePortalAnswers) {
  controller->setLoginRecord(kDemoUser, std::make_shared<const MoodleLoginResult>(), kDemoPassword);
  runTask(controller->ensurePortalSession());
  const QByteArray photo = *controller->studentPhoto();
  // The file may be written after the load has returned, and the next controller depends on
  // finding it.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(portraits.fileFor(kDemoUser)); }));

  // A new session of the same account: the photo comes from the cache while the portal is asked again.
  controller = makeLoginController();
  controller->setLoginRecord(kDemoUser, std::make_shared<const MoodleLoginResult>(), kDemoPassword);
  std::optional<QByteArray> photoWhileFetching;
  QObject::connect(controller.get(), &SchoolSessionController::changed, [&] {
    // Keeps the first photo seen while loading. As long as there is none, the assignment leaves
    // the optional empty and the next signal tries again. The portal delivers the same bytes, so
    // it is the loading flag, not the content, that shows the photo came from the cache.
    if (controller->isStudentPhotoLoading() && !photoWhileFetching) photoWhileFetching = controller->studentPhoto();
  });
  runTask(controller->ensurePortalSession());
  EXPECT_EQ(photoWhileFetching, photo);
}

// Goes through the sources from none to best: no login gives no name, a site name of spaces also
// gives none and not an empty string, a real site name is trimmed, and the portal's name replaces
// it.
TEST_F(SchoolSessionLoginTest, CurrentUserDisplayNameTakesTheFirstNameThatIsNotBlank) {
  EXPECT_EQ(controller->currentUserDisplayName(), std::nullopt);
  auto blankSite = std::make_shared<MoodleLoginResult>();
  blankSite->displayName = QStringLiteral("  ");
  controller->setLoginRecord(kDemoUser, blankSite, kDemoPassword);
  EXPECT_EQ(controller->currentUserDisplayName(), std::nullopt);

  auto site = std::make_shared<MoodleLoginResult>();
  site->displayName = QStringLiteral(" Li Ming (Lernio) ");
  controller->setLoginRecord(kDemoUser, site, kDemoPassword);
  EXPECT_EQ(controller->currentUserDisplayName(), QStringLiteral("Li Ming (Lernio)"));

  // The portal's profile comes first.
  campus.portalFake.setAccount(kDemoUser, {{"userid", "1024"}, {"username", " 小明 "}, {"chineseName", "李明"}});
  // The portal's username, trimmed from " 小明 " to "小明", wins over both its Chinese name and the
  // site's display name set above.
  runTask(controller->ensurePortalSession());
  ASSERT_TRUE(controller->portalProfile());
  EXPECT_EQ(controller->currentUserDisplayName(), QStringLiteral("小明"));
}

}  // namespace
}  // namespace zota
