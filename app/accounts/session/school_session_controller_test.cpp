/*
 * Drives a school session controller against a scripted login platform and scripted secure
 * storage, and checks what it holds, stores and announces as sessions start, change and end. Much
 * of it turns on the generation number: sign-out, a rejected re-login and disposal move it, and
 * work begun under an older number must leave the newer session alone. Coroutines are run to their
 * end with runTask. Where operations must overlap, a test starts the tasks, parks storage behind a
 * latch, waits for a known state, and then opens the latch. Results are read from the stored
 * entries, the storage log, the token request count and the changed signal.
 */
#include "app/accounts/session/school_session_controller.h"

#include "app/accounts/session/school_login_fixture.h"
#include "testing/school_session_fixture.h"
#include "testing/school_session_test_support.h"

#include <QSignalSpy>

namespace zota {
namespace {

using testing::campus::CoursePlatformFault;
using testing::kDemoPassword;
using testing::kDemoUser;
using testing::runTask;
using testing::waitUntil;
using Operation = testing::ScriptedSecureStorage::Operation;

const QString kPrimaryEntry = SchoolCredentialStore::primaryKey;
const QString kTombstoneEntry = SchoolCredentialStore::logoutTombstoneKey;
const QString kTokenRequest = QStringLiteral("token");
// Appended to the platform's own message when the local clearing fails. It starts with a
// full-width semicolon, so the two parts read as one sentence.
const QString kClearingFailed = QStringLiteral("；本地登录信息清理失败，请再次退出登录。");

using testing::storedRecord;

// GoogleTest builds a new fixture object for each test, so expected request counts can be written
// as plain numbers, such as 1 after a single sign-in.
class SchoolSessionControllerTest : public testing::SchoolSessionFixture {};

TEST_F(SchoolSessionControllerTest, TicketsFollowTheGenerationTheRecordAndTheSignOut) {
  EXPECT_FALSE(controller->currentSchoolSession());
  const MoodleLoginRecord record = signIn();
  const std::optional<SchoolSessionTicket> ticket = controller->currentSchoolSession();
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->userId, kDemoUser);
  EXPECT_EQ(ticket->loginResult, record);
  EXPECT_TRUE(controller->isSchoolSessionCurrent(*ticket));

  // A re-login keeps the generation but replaces the record: the old ticket is no longer current.
  const MoodleLoginRecord fresh = runTask(controller->reloginWithStoredCredentials());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(controller->generation(), ticket->generation);
  EXPECT_FALSE(controller->isSchoolSessionCurrent(*ticket));
  const SchoolSessionTicket afterRelogin = *controller->currentSchoolSession();
  EXPECT_TRUE(controller->isSchoolSessionCurrent(afterRelogin));

  // The same fields under another record are another session.
  SchoolSessionTicket copy = afterRelogin;
  // Copies the result into a new allocation. Its contents are equal but the pointer differs, so
  // this shows that records are compared by identity and not by value.
  copy.loginResult = std::make_shared<const MoodleLoginResult>(*afterRelogin.loginResult);
  EXPECT_FALSE(controller->isSchoolSessionCurrent(copy));
  copy = afterRelogin;
  // One trailing space is enough to make the ticket stale: the user id is compared exactly,
  // without trimming.
  copy.userId = kDemoUser + u' ';
  EXPECT_FALSE(controller->isSchoolSessionCurrent(copy));
  auto other = makeController();
  copy = afterRelogin;
  copy.controller = other.get();
  EXPECT_FALSE(controller->isSchoolSessionCurrent(copy));

  // The ticket must fail as soon as sign-out begins, not when it ends, so work still running
  // cannot go on under it.
  controller->beginSignOut();
  EXPECT_FALSE(controller->currentSchoolSession());
  EXPECT_FALSE(controller->isSchoolSessionCurrent(afterRelogin));
  controller->endSignOut();
  // Signing in with the same user again rules out that the old ticket fails merely because nobody
  // is signed in.
  signIn();
  EXPECT_FALSE(controller->isSchoolSessionCurrent(afterRelogin));  // the generation moved with the sign-out

  controller->setLoginRecord(QStringLiteral("  "), controller->loginResult(), kDemoPassword);
  EXPECT_TRUE(controller->currentSchoolSession());  // held as given: not empty
  controller->setLoginRecord(QString(), controller->loginResult(), kDemoPassword);
  EXPECT_FALSE(controller->currentSchoolSession());
}

// What clients see through the seam: the check asks again each time, and a destroyed controller is not current.
TEST_F(SchoolSessionControllerTest, TheSeamsCurrencyCheckFollowsTheSessionItWasTakenIn) {
  // A plain reference into the controller, so it must not be used once the controller is reset at
  // the end of the test. The check functions handed out earlier may still be called then.
  SessionAccess& seam = *controller;
  EXPECT_FALSE(seam.currencyCheck());
  EXPECT_FALSE(seam.currentAccount());
  signIn();
  // The seam gives the account trimmed and in lower case, unlike the ticket, which holds the user
  // id as it was entered.
  EXPECT_EQ(seam.currentAccount(), kDemoUser.trimmed().toLower());
  const std::function<bool()> first = seam.currencyCheck();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first());

  const MoodleLoginRecord fresh = runTask(controller->reloginWithStoredCredentials());
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(first());
  const std::function<bool()> second = seam.currencyCheck();
  EXPECT_TRUE(second());
  controller->beginSignOut();
  EXPECT_FALSE(second());
  EXPECT_FALSE(seam.currencyCheck());
  controller->endSignOut();

  signIn();
  const std::function<bool()> third = seam.currencyCheck();
  EXPECT_TRUE(third());
  // Destroys the controller while the check taken from it is still held. The call that follows
  // must return false without reaching into the dead object.
  controller.reset();
  EXPECT_FALSE(third());
}

TEST_F(SchoolSessionControllerTest, TwoReloginCallersShareOneTokenLogin) {
  signIn();
  const int logins = platform.requestCount(kTokenRequest);
  const int revision = controller->dataRevision();
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  // QCoro tasks start when called, so the second call finds the first still under way and joins
  // it. Awaiting the first before making the second call would give two logins, as the last step
  // of this test shows.
  QCoro::Task<MoodleLoginRecord> first = controller->reloginWithStoredCredentials();
  QCoro::Task<MoodleLoginRecord> second = controller->reloginWithStoredCredentials();
  const MoodleLoginRecord a = runTask(std::move(first));
  const MoodleLoginRecord b = runTask(std::move(second));
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(platform.requestCount(kTokenRequest), logins + 1);
  EXPECT_EQ(controller->loginResult(), a);
  // Two callers, but one record was replaced: the revision moves by one and changed fires once,
  // not once per caller.
  EXPECT_EQ(controller->dataRevision(), revision + 1);
  EXPECT_EQ(changed.count(), 1);
  // The re-login stores the credentials it used.
  EXPECT_EQ(storage.entries.at(kPrimaryEntry), storedRecord(kDemoUser, kDemoPassword));
  // A later re-login is a new one.
  EXPECT_NE(runTask(controller->reloginWithStoredCredentials()), a);
  EXPECT_EQ(platform.requestCount(kTokenRequest), logins + 2);
}

// A rejection from the platform is treated as a sign-out. Memory, client token and store are all
// cleared, both generations move by exactly one, and listeners hear of it in a single signal.
TEST_F(SchoolSessionControllerTest, ARejectedReloginSignsTheStoredCredentialsOutAndResetsTheSession) {
  // Seeded by hand so that the clearing has an entry to remove.
  storage.entries[kPrimaryEntry] = storedRecord(kDemoUser, kDemoPassword);
  signIn();
  platform.setPassword(kDemoUser, "changed on the site");
  const int generation = controller->generation();
  const quint64 schoolWebGeneration = controller->schoolWebSession().generation();
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  EXPECT_FALSE(runTask(controller->reloginWithStoredCredentials()));
  EXPECT_EQ(controller->generation(), generation + 1);
  EXPECT_EQ(controller->schoolWebSession().generation(), schoolWebGeneration + 1);
  EXPECT_EQ(controller->sessionMessage(), "Invalid login, please try again");
  EXPECT_FALSE(controller->isSignedIn());
  EXPECT_EQ(controller->userId(), "");
  EXPECT_FALSE(controller->moodleClient().token());
  // Compares the whole map, so a leftover entry of any kind fails the test. The tombstone is all
  // that may remain.
  EXPECT_EQ(storage.entries, (std::map<QString, QString>{{kTombstoneEntry, "true"}}));
  EXPECT_EQ(changed.count(), 1);
}

// A storage failure must not keep the user signed in: the session in memory ends anyway, and the
// message tells that the stored login may still be there.
TEST_F(SchoolSessionControllerTest, ARejectedReloginWhoseClearingFailsSaysSo) {
  storage.entries[kPrimaryEntry] = storedRecord(kDemoUser, kDemoPassword);
  signIn();
  platform.setLanguage("zh_cn");
  platform.setPassword(kDemoUser, "changed on the site");
  // Both steps are made to fail, so neither the tombstone nor the removal takes effect and the
  // clear has to report failure.
  storage.fail(Operation::write, kTombstoneEntry);
  storage.fail(Operation::remove, kPrimaryEntry);
  EXPECT_FALSE(runTask(controller->reloginWithStoredCredentials()));
  EXPECT_EQ(controller->sessionMessage(), QStringLiteral("登录无效，请重试") + kClearingFailed);
  EXPECT_FALSE(controller->isSignedIn());
}

TEST_F(SchoolSessionControllerTest, ARejectedReloginClearsOnlyForItsOwnGeneration) {
  storage.entries[kPrimaryEntry] = storedRecord(kDemoUser, kDemoPassword);
  signIn();
  platform.setPassword(kDemoUser, "changed on the site");
  // Hold the credential lock with a write queued first, so the clear waits for its turn.
  storage.hold = std::make_shared<detail::AsyncLatch>();
  // Started first so that it takes the credential lock and stops at the latch. The clear caused by
  // the rejection then has to queue behind it.
  QCoro::Task<bool> write = controller->writeStoredCredentials(controller->generation(), kDemoPassword, kDemoUser);
  bool done = false;
  MoodleLoginRecord result;
  // The captures live in the lambda object, not in the coroutine frame. The lambda is therefore
  // kept in a named variable that outlives the running task; calling a temporary would leave the
  // captures dangling after the first suspension.
  auto relogin = [&]() -> QCoro::Task<void> {
    result = co_await controller->reloginWithStoredCredentials();
    done = true;
  };
  QCoro::Task<void> running = relogin();
  // Two pending operations are the held write and the queued clear. Reaching that count proves
  // that the rejection has been handled up to the lock, so the generation can now be moved under
  // it.
  ASSERT_TRUE(waitUntil([&] { return controller->credentialOperationsPending() == 2; }));
  EXPECT_EQ(platform.requestCount(kTokenRequest), 2);
  // A new login started meanwhile: the rejected re-login is no longer this generation's.
  controller->moveGeneration();
  const int generation = controller->generation();
  storage.hold->open();
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_FALSE(result);
  EXPECT_TRUE(runTask(std::move(write)));
  EXPECT_EQ(controller->generation(), generation);  // not raised again
  EXPECT_FALSE(controller->sessionMessage());
  // The clear got its turn, found another generation and touched nothing: the login entry is still
  // there and no tombstone was written.
  EXPECT_EQ(storage.entries.count(kPrimaryEntry), 1u);
  EXPECT_EQ(storage.entries.count(kTombstoneEntry), 0u);
}

TEST_F(SchoolSessionControllerTest, NoReloginWhileSigningOutOrWithoutCredentials) {
  signIn();
  controller->beginSignOut();
  EXPECT_FALSE(runTask(controller->reloginWithStoredCredentials()));
  controller->endSignOut();
  EXPECT_FALSE(runTask(controller->reloginWithStoredCredentials()));  // nothing held, nothing stored
  // The one request is the sign-in. Both refused re-logins ended before reaching the platform.
  EXPECT_EQ(platform.requestCount(kTokenRequest), 1);
}

TEST_F(SchoolSessionControllerTest, CurrentCredentialsComeFromMemoryElseFromTheStore) {
  // The user id is trimmed but the password is not: " u1 " becomes "u1" while " pw " keeps its
  // spaces, since they may be part of it. The record may be null here, because credentials are
  // held independently of it.
  controller->setLoginRecord(QStringLiteral(" u1 "), nullptr, QStringLiteral(" pw "));
  EXPECT_EQ(runTask(controller->currentSchoolCredentials()), (SchoolAccountCredentials{"u1", " pw "}));
  EXPECT_TRUE(storage.log.isEmpty());

  auto fresh = makeController();
  storage.entries[kPrimaryEntry] = storedRecord(" u2 ", "pw2", R"({"skipped":true,"needs_password":false})");
  EXPECT_EQ(runTask(fresh->currentSchoolCredentials()), (SchoolAccountCredentials{"u2", "pw2"}));
  EXPECT_EQ(fresh->userId(), "u2");
  // The JSON has no password field, which gives nullopt, followed by skipped true and
  // needs_password false.
  EXPECT_EQ(fresh->storedMailState(), (MailPasswordState{std::nullopt, true, false}));
  // With the store emptied, the same answer can come from memory alone.
  storage.entries.clear();
  EXPECT_EQ(runTask(fresh->currentSchoolCredentials()), (SchoolAccountCredentials{"u2", "pw2"}));  // now held

  auto failing = makeController();
  storage.entries[kPrimaryEntry] = storedRecord("u3", "pw3");
  // The tombstone is read before the login entry, so this failure ends the read early. Here the
  // caller gets nullopt, whereas readStoredCredentials lets the storage error through.
  storage.fail(Operation::read, kTombstoneEntry);
  EXPECT_EQ(runTask(failing->currentSchoolCredentials()), std::nullopt);
  // Lifts the scripted failure, so that the next nullopt is due to the sign-out and not to
  // storage.
  storage.failing.clear();
  failing->beginSignOut();
  EXPECT_EQ(runTask(failing->currentSchoolCredentials()), std::nullopt);
  EXPECT_EQ(failing->userId(), "");
}

TEST_F(SchoolSessionControllerTest, CredentialsReadWhileTheSessionMovedAreNotKept) {
  storage.entries[kPrimaryEntry] = storedRecord("u1", "pw1");
  storage.hold = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<std::optional<SchoolAccountCredentials>> reading = controller->currentSchoolCredentials();
  // Waits until the read is inside storage. Moving the generation earlier would not test a read
  // that is overtaken on its way.
  ASSERT_TRUE(waitUntil([&] { return storage.inFlight == 1; }));
  controller->moveGeneration();
  storage.hold->open();
  EXPECT_EQ(runTask(std::move(reading)), std::nullopt);
  EXPECT_EQ(controller->userId(), "");
  EXPECT_FALSE(controller->storedMailState());
}

TEST_F(SchoolSessionControllerTest, WithCurrentCredentialsRunsOnlyForACurrentSession) {
  auto action = [](QString user, QString password) -> QCoro::Task<QString> { co_return user + u'/' + password; };
  auto kindOf = [](QCoro::Task<QString> task) {
    try {
      runTask(std::move(task));
    } catch (const QvsCheckinException& error) {
      return error.failure();
    }
    // Reached when nothing was thrown. It differs from the expected sessionChanged, so a call that
    // wrongly succeeds cannot pass.
    return QvsCheckinFailure::invalidData;
  };
  EXPECT_EQ(kindOf(controller->withCurrentCredentials(action)), QvsCheckinFailure::sessionChanged);
  signIn();
  EXPECT_EQ(runTask(controller->withCurrentCredentials(action)), kDemoUser + u'/' + kDemoPassword);

  testing::TestSessionController* session = controller.get();
  // Ends the session from inside the action. The action still returns a value, but the session is
  // checked again afterwards, so the caller gets sessionChanged instead of "too late".
  auto signsOut = [session](QString, QString) -> QCoro::Task<QString> {
    session->beginSignOut();
    co_return QStringLiteral("too late");
  };
  EXPECT_EQ(kindOf(controller->withCurrentCredentials(signsOut)), QvsCheckinFailure::sessionChanged);
  EXPECT_EQ(QvsCheckinException(QvsCheckinFailure::sessionChanged).text(),
            "QvsCheckinException(sessionChanged)");
}

TEST_F(SchoolSessionControllerTest, TheCredentialLockRunsOneOperationAtATimeAlsoAfterAFailure) {
  storage.entries[kPrimaryEntry] = storedRecord("u1", "pw1");
  // Makes the first operation in the queue throw. The lock must still be released, or the write
  // and the clear behind it would wait forever.
  storage.fail(Operation::read, kTombstoneEntry);
  storage.hold = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<std::optional<SchoolAccountCredentials>> read = controller->readStoredCredentials();
  QCoro::Task<bool> write = controller->writeStoredCredentials(controller->generation(), "pw2", "u2");
  QCoro::Task<bool> clear = controller->clearStoredCredentials();
  ASSERT_TRUE(waitUntil([&] { return storage.inFlight == 1; }));
  // Gives the queued write a chance to start. Without this turn of the event loop, the count below
  // would prove little.
  QCoreApplication::processEvents();
  EXPECT_EQ(storage.inFlight, 1);  // the write waits for the read
  storage.hold->open();
  EXPECT_THROW(runTask(std::move(read)), plugins::SecureStorageError);
  EXPECT_TRUE(runTask(std::move(write)));
  EXPECT_TRUE(runTask(std::move(clear)));
  EXPECT_EQ(storage.mostInFlight, 1);
  // The read stops at its failed first step. The write stores the login before lifting the
  // tombstone, while the clear sets the tombstone before removing the login, so a clear cut short
  // after its first step still leaves the sign-out on record.
  const QStringList expected{"read " + kTombstoneEntry,
                             "write " + kPrimaryEntry,
                             "remove " + kTombstoneEntry,
                             "remove zota.credentials.username",
                             "remove zota.credentials.password",
                             "write " + kTombstoneEntry,
                             "remove " + kPrimaryEntry,
                             "remove zota.credentials.username",
                             "remove zota.credentials.password"};
  EXPECT_EQ(storage.log, expected);
}

TEST_F(SchoolSessionControllerTest, WritesFollowTheGenerationAndKeepTheStoredMailState) {
  storage.entries[kPrimaryEntry] = storedRecord("u1", "pw1", R"({"password":"mail","skipped":false,"needs_password":false})");
  // Loads the mail state into the controller. The write takes only a password and a user, and does
  // not read the store, so the mail part it saves comes from here.
  runTask(controller->readStoredCredentials());
  EXPECT_TRUE(runTask(controller->writeStoredCredentials(controller->generation(), "pw2", "u1")));
  EXPECT_EQ(storage.entries.at(kPrimaryEntry),
            storedRecord("u1", "pw2", R"({"password":"mail","skipped":false,"needs_password":false})"));

  const int old = controller->generation();
  controller->moveGeneration();
  // True means that nothing failed, not that something was stored: a write for an old generation
  // is skipped and still counts as success.
  EXPECT_TRUE(runTask(controller->writeStoredCredentials(old, "pw3", "u1")));  // nothing written, still true
  EXPECT_EQ(storage.entries.at(kPrimaryEntry),
            storedRecord("u1", "pw2", R"({"password":"mail","skipped":false,"needs_password":false})"));

  storage.fail(Operation::write, kPrimaryEntry);
  EXPECT_FALSE(runTask(controller->writeStoredCredentials(controller->generation(), "pw4", "u1")));

  EXPECT_TRUE(runTask(controller->clearStoredCredentials(old)));  // another generation's clear does nothing
  EXPECT_EQ(storage.entries.count(kTombstoneEntry), 0u);
  storage.fail(Operation::write, kTombstoneEntry);
  storage.fail(Operation::remove, kPrimaryEntry);
  EXPECT_FALSE(runTask(controller->clearStoredCredentials(controller->generation())));
}

TEST_F(SchoolSessionControllerTest, WritesSaveTheStateOfABoundMailAccount) {
  storage.entries[kPrimaryEntry] = storedRecord("u1", "pw1", R"({"password":"old","skipped":false,"needs_password":false})");
  runTask(controller->readStoredCredentials());
  // Binds a mail account whose state is skipped with no password. It takes precedence over the
  // "old" mail password read from the store, and the saved JSON then leaves the password field
  // out.
  controller->mailAccess().startMailAccount("u1", {}, QStringLiteral("pw1"), {std::nullopt, true, false});
  EXPECT_TRUE(runTask(controller->writeStoredCredentials(controller->generation(), "pw1", "u1")));
  EXPECT_EQ(storage.entries.at(kPrimaryEntry), storedRecord("u1", "pw1", R"({"skipped":true,"needs_password":false})"));
}

TEST_F(SchoolSessionControllerTest, WithoutACredentialStoreNothingIsStored) {
  auto bare = makeController(false);
  EXPECT_EQ(runTask(bare->readStoredCredentials()), std::nullopt);
  EXPECT_FALSE(runTask(bare->writeStoredCredentials(bare->generation(), "p", "u")));
  // Clearing succeeds because there is nothing to remove, while the write above has to report that
  // it saved nothing.
  EXPECT_TRUE(runTask(bare->clearStoredCredentials()));
  EXPECT_TRUE(storage.log.isEmpty());
}

TEST_F(SchoolSessionControllerTest, TheLocalResetForgetsTheLoginButKeepsTheMessageAndStaysQuiet) {
  storage.entries[kPrimaryEntry] = storedRecord(kDemoUser, kDemoPassword, R"({"skipped":true,"needs_password":false})");
  runTask(controller->readStoredCredentials());
  signIn();
  controller->setLoginRecord(kDemoUser, controller->loginResult(), kDemoPassword);
  ASSERT_TRUE(controller->moodleClient().token());
  ASSERT_TRUE(controller->storedMailState());
  // A message set by a flow survives the reset.
  platform.setPassword(kDemoUser, "changed");
  // Produces a message the way a real flow does, through a rejected login. That also ends the
  // session, so the test signs in again with the new password to have something to reset.
  runTask(controller->reloginWithStoredCredentials());
  ASSERT_TRUE(controller->sessionMessage());
  const QString message = *controller->sessionMessage();
  signIn(kDemoUser, "changed");
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  // The reset sends no signal of its own, so a caller has to announce the change itself.
  controller->clearSessionState();
  EXPECT_FALSE(controller->isSignedIn());
  EXPECT_EQ(controller->userId(), "");
  EXPECT_EQ(runTask(controller->currentSchoolCredentials()), std::nullopt);  // the store was signed out
  EXPECT_FALSE(controller->storedMailState());
  EXPECT_FALSE(controller->moodleClient().token());
  EXPECT_FALSE(controller->moodleClient().siteInfo());
  EXPECT_EQ(controller->sessionMessage(), message);
  EXPECT_EQ(changed.count(), 0);
  controller->clearSessionMessage();
  // The second call finds no message left and must stay silent, which is why the count ends at 1
  // and not 2.
  controller->clearSessionMessage();
  EXPECT_FALSE(controller->sessionMessage());
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(SchoolSessionControllerTest, DisposeEndsTheSessionAndItsNotifications) {
  signIn();
  const int generation = controller->generation();
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  controller->dispose();
  // Disposing twice must be harmless: the generation moves by one in total.
  controller->dispose();
  EXPECT_TRUE(controller->isDisposed());
  EXPECT_EQ(controller->generation(), generation + 1);
  EXPECT_TRUE(controller->moodleClient().isClosed());
  // Even the controller's present generation no longer counts as current, so steps that resume
  // after disposal stop regardless of their number.
  EXPECT_FALSE(controller->isStepCurrent(controller->generation()));
  EXPECT_FALSE(runTask(controller->reloginWithStoredCredentials()));
  controller->clearSessionMessage();
  controller->beginSignOut();
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(SchoolSessionControllerTest, FixedEntriesAreKeptOnlyForTheSignedInAccount) {
  FixedScheduleEntry entry;
  entry.id = QStringLiteral("e1");
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  controller->adoptFixedEntries({entry}, QStringLiteral("nobody"));
  EXPECT_TRUE(controller->fixedEntries().isEmpty());  // signed out

  signIn();
  // Entries are matched against this normalised account, not the user id as typed. It is read here
  // because there is no account while signed out.
  const QString owner = *controller->currentAccount();
  controller->adoptFixedEntries({entry}, owner + u'x');
  EXPECT_FALSE(controller->fixedEntriesOwner());
  controller->beginSignOut();
  // The owner is right this time, so it is the sign-out in progress that blocks the adoption.
  controller->adoptFixedEntries({entry}, owner);
  EXPECT_FALSE(controller->fixedEntriesOwner());
  controller->endSignOut();
  signIn();
  // Drops the signals counted so far, so that the zero below speaks for the adoption alone.
  changed.clear();
  controller->adoptFixedEntries({entry}, owner);
  EXPECT_EQ(controller->fixedEntriesOwner(), owner);
  ASSERT_EQ(controller->fixedEntries().size(), 1);
  EXPECT_EQ(changed.count(), 0);

  controller->dispose();
  // An empty list for the right owner would wipe the entries if it were taken. The size stays 1,
  // so a disposed controller ignores it.
  controller->adoptFixedEntries({}, owner);
  EXPECT_EQ(controller->fixedEntries().size(), 1);
}

TEST(StandInSchoolSessionTest, SignsInAndOutAndNotifiesOnlyOnChange) {
  testing::StandInSchoolSession session;
  QSignalSpy changed(&session, &SchoolSessionController::changed);
  session.setSession(true, " Alice ");
  EXPECT_TRUE(session.isSignedIn());
  EXPECT_EQ(session.currentAccount(), "alice");
  // Repeats the same state, which must not notify: the count stays at 1 here and reaches 2 with
  // the sign-out.
  session.setSession(true, " Alice ");
  EXPECT_EQ(changed.count(), 1);
  session.setSession(false, {});
  EXPECT_FALSE(session.isSignedIn());
  EXPECT_EQ(session.currentAccount(), std::nullopt);
  EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace zota
