/*
 * Drives the gate with a session whose restore can be held open, a fake clock and a hand-set
 * lifecycle, then checks the page shown, the navigation and the number of heartbeats. GateFixture
 * joins these parts and uses plain labels for the shell and login pages, counting the shells it
 * builds. Page deletion and the end of a restore are awaited through the event loop, while
 * heartbeats are counted directly after each step of the clock.
 */
#include "app/core/root/home_gate.h"

#include "testing/school_session_test_support.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "testing/coroutine_runner.h"

#include <QCoroSignal>
#include <QLabel>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// A session whose restore waits until the test releases it, and which counts heartbeats.
class GatedSession : public testing::StandInSchoolSession {
  Q_OBJECT

 public:
  // held is read once per call: if false the restore ends without waiting, otherwise it stays
  // suspended until released is emitted.
  QCoro::Task<void> restoreLoginFromStoredCredentials() override {
    ++restoreCalls;
    if (!held) co_return;
    co_await qCoro(this, &GatedSession::released);
  }
  QCoro::Task<void> sendDeviceHeartbeat() override {
    ++heartbeats;
    co_return;
  }
  // The account is set before released is emitted, so the gate finds it when its restore
  // continues. With nullopt the session keeps the state it had, signed in or not.
  void release(std::optional<QString> signedInAs) {
    held = false;
    if (signedInAs) setSession(true, *signedInAs);
    emit released();
  }
  void signIn(const QString& userId) { setSession(true, userId); }
  void signOut() { setSession(false, {}); }

  bool held = true;
  int restoreCalls = 0;
  int heartbeats = 0;

 signals:
  void released();
};

struct GateFixture {
  explicit GateFixture(GatedSession& session)
      : gate({&session, &navigation, &lifecycle},
             [this](QWidget* parent) {
               ++shellsBuilt;
               auto* shell = new QLabel(QStringLiteral("shell"), parent);
               shell->setObjectName(QStringLiteral("test-shell"));
               return shell;
             },
             [](QWidget* parent) {
               auto* login = new QLabel(QStringLiteral("login"), parent);
               login->setObjectName(QStringLiteral("login-page"));
               return login;
             },
             clock) {}

  FakeClock clock;
  ShellNavigationState navigation;
  ManualLifecycleSource lifecycle;
  int shellsBuilt = 0;
  // Declared last because its constructor takes the addresses of the members above; it is also
  // destroyed before them.
  HomeGate gate;
};

TEST(HomeGateTest, ThePlaceholderStaysUntilTheRestoreEndsThenTheBranchFollowsTheSession) {
  GatedSession session;
  GateFixture fixture(session);
  HomeGate& gate = fixture.gate;
  EXPECT_EQ(gate.branch(), HomeGate::Branch::placeholder);
  session.signIn("Alice");  // signed in while the restore still runs: the placeholder stays
  EXPECT_EQ(gate.branch(), HomeGate::Branch::placeholder);

  session.release(std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return gate.isRestored(); }));
  EXPECT_EQ(gate.branch(), HomeGate::Branch::shell);
  QPointer<QWidget> shell = gate.currentPage();
  session.signIn("alice ");  // the same account again: the shell is kept
  EXPECT_EQ(gate.currentPage(), shell.data());
  EXPECT_EQ(fixture.shellsBuilt, 1);

  session.signOut();
  EXPECT_EQ(gate.branch(), HomeGate::Branch::login);
  EXPECT_EQ(gate.currentPage()->objectName(), "login-page");
  // The gate drops the old page with deleteLater, so the pointer clears only once events have run.
  ASSERT_TRUE(testing::waitUntil([&] { return shell.isNull(); }));
}

TEST(HomeGateTest, AnotherAccountReturnsTheShellHomeWithoutPendingRequests) {
  GatedSession session;
  // Set before the fixture exists: the gate then starts with "alice" as its account and its
  // restore does not wait.
  session.held = false;
  session.signIn("alice");
  GateFixture fixture(session);
  ASSERT_TRUE(testing::waitUntil([&] { return fixture.gate.isRestored(); }));
  // Leaves the home tab and files a request, so that a reset has something to undo.
  fixture.navigation.openScheduleTab(QDate(2026, 3, 2), "");
  ASSERT_EQ(fixture.navigation.selectedTab(), AppTab::schedule);

  session.signIn("ALICE");  // same account after trimming and lower-casing
  EXPECT_EQ(fixture.navigation.selectedTab(), AppTab::schedule);
  session.signIn("bob");
  EXPECT_EQ(fixture.navigation.selectedTab(), AppTab::home);
  EXPECT_FALSE(fixture.navigation.scheduleOpenRequest());
  EXPECT_EQ(fixture.gate.gateAccount(), QString("bob"));
}

TEST(HomeGateTest, TheHeartbeatRunsInTheForegroundOnly) {
  GatedSession session;
  session.held = false;
  GateFixture fixture(session);
  EXPECT_EQ(session.heartbeats, 1);  // one at once
  // 119 s and then 1 s meet the 120 s interval exactly: nothing a second early, one beat on the
  // mark.
  fixture.clock.advance(119s);
  EXPECT_EQ(session.heartbeats, 1);
  fixture.clock.advance(1s);
  EXPECT_EQ(session.heartbeats, 2);

  fixture.lifecycle.setState(AppLifecycleState::paused);
  EXPECT_FALSE(fixture.gate.isHeartbeatRunning());
  // Five intervals pass while paused and add no beat.
  fixture.clock.advance(600s);
  EXPECT_EQ(session.heartbeats, 2);

  const int restoresBefore = session.restoreCalls;
  fixture.lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(session.heartbeats, 3);  // coming back sends one at once
  EXPECT_EQ(session.restoreCalls, restoresBefore + 1);
  // Timing starts afresh at the resume, 720 s on the clock, so the next beat falls at 840 s.
  fixture.clock.advance(120s);
  EXPECT_EQ(session.heartbeats, 4);
}

TEST(HomeGateTest, ARestoreOfTheFormerSessionDoesNotMarkTheNewOneRestored) {
  GatedSession first;
  GateFixture fixture(first);
  GatedSession second;
  // Raises the generation from 0 to 1 while the first session's restore is still held at 0.
  fixture.gate.setSessionController(&second);
  first.release(QString("alice"));
  // Gives the first session's restore the chance to continue; without it the next check could pass
  // merely because nothing had run.
  QCoreApplication::processEvents();
  EXPECT_FALSE(fixture.gate.isRestored());
  second.release(std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return fixture.gate.isRestored(); }));
  EXPECT_EQ(fixture.gate.branch(), HomeGate::Branch::login);
}

}  // namespace
}  // namespace zota

#include "home_gate_test.moc"
