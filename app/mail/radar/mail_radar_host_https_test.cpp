/*
 * Drives the host through a fake session, a poller and a clock set by the test, and checks which
 * events make, keep or drop its controller. The cases change the fake session or the time, run the
 * returned tasks to their end and then look at the host's flags. startRadarHost is called where a
 * session change has to be noticed, because only that call connects the host to the signal.
 */
#include "app/mail/radar/mail_radar_host.h"

#include "app/mail/radar/radar_controller_test_support.h"

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

class MailRadarHostTest : public RadarHostFixture {};

TEST_F(MailRadarHostTest, TwoCallersShareOneCreation) {
  storeSettings(true, false, 30);
  auto host = makeHost();
  QCoro::Task<std::shared_ptr<MailRadarController>> first = host->radarControllerForCurrentAccount();
  QCoro::Task<std::shared_ptr<MailRadarController>> second = host->radarControllerForCurrentAccount();
  const auto a = runTask(std::move(first));
  const auto b = runTask(std::move(second));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // One credentials request for two callers shows that the second joined the first creation
  // instead of running its own.
  EXPECT_EQ(session_->credentialCalls, 1);
  EXPECT_EQ(host->controller(), a);
  EXPECT_TRUE(host->hasRefreshTask());
}

// Either missing condition alone gives null, and the zero count shows that the lookup ends before
// credentials are asked for.
TEST_F(MailRadarHostTest, NoControllerWithoutBindingOrAccount) {
  auto host = makeHost();
  session_->bound = false;
  EXPECT_EQ(runTask(host->radarControllerForCurrentAccount()), nullptr);
  session_->bound = true;
  session_->account.reset();
  EXPECT_EQ(runTask(host->radarControllerForCurrentAccount()), nullptr);
  EXPECT_EQ(session_->credentialCalls, 0);
}

// The gate delays the session's answer, so the switch falls inside the creation. change() raises
// the generation at once, and the waiting creation then finds its number outdated and gives null.
// The new account is unbound, so the host ends with no controller at all.
TEST_F(MailRadarHostTest, AccountSwitchDuringCreationDisposesTheOldController) {
  storeSettings(true, false, 30);
  auto host = makeHost();
  host->startRadarHost();
  session_->gate = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<std::shared_ptr<MailRadarController>> pending = host->radarControllerForCurrentAccount();
  const int generation = host->accountGeneration();
  session_->account = QStringLiteral("alice@") + schoolMailDomain();
  session_->bound = false;
  session_->change();
  EXPECT_EQ(host->accountGeneration(), generation + 1);
  session_->gate->open();
  EXPECT_EQ(runTask(std::move(pending)), nullptr);
  EXPECT_EQ(host->controller(), nullptr);
}

// The table follows handleAccountChange: unbound mail access or an equal password keeps the
// controller, while a new password, another account or a sign-out raises the generation by one and
// disposes it.
TEST_F(MailRadarHostTest, AccountChangeRestartsOnlyForAnotherAccountOrPassword) {
  struct Case {
    const char* name;
    std::function<void(FakeRadarHostSession&)> change;
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"nothing changed, mail access unbound", [](FakeRadarHostSession&) {}, false},
      {"same password", [](FakeRadarHostSession& s) { s.accessAccount = QStringLiteral("bob"); }, false},
      {"password changed",
       [](FakeRadarHostSession& s) {
         s.accessAccount = QStringLiteral("bob");
         s.credentials->password = QStringLiteral("new secret");
       },
       true},
      {"other account",
       [](FakeRadarHostSession& s) {
         s.account = QStringLiteral("carol@") + schoolMailDomain();
         s.bound = false;
       },
       true},
      {"signed out", [](FakeRadarHostSession& s) { s.account.reset(); }, true},
  };
  storeSettings(true, false, 30);
  for (const Case& c : cases) {
    auto host = makeHost();
    host->startRadarHost();
    const auto controller = runTask(host->radarControllerForCurrentAccount());
    ASSERT_NE(controller, nullptr) << c.name;
    const int generation = host->accountGeneration();
    c.change(*session_);
    session_->change();
    runTask(host->ensureRadarStarted());
    EXPECT_EQ(host->accountGeneration(), generation + (c.restarts ? 1 : 0)) << c.name;
    EXPECT_EQ(controller->isDisposed(), c.restarts) << c.name;
    if (!c.restarts) EXPECT_EQ(host->controller(), controller) << c.name;
  }
}

TEST_F(MailRadarHostTest, PermissionFailureAfterASuccessKeepsTheRadarAllowed) {
  auto host = makeHost();
  EXPECT_TRUE(runTask(host->ensureRadarPermission()));
  EXPECT_TRUE(host->isPermissionChecked());
  // An account whose school mail address cannot be formed.
  session_->account = QStringLiteral("no such mailbox");
  // The check fails for this account and the earlier answer carries over: allowed stays true,
  // checked turns false and the text appears. That needs the successful call above, as only a
  // confirmed answer is kept.
  EXPECT_TRUE(runTask(host->ensureRadarPermission()));
  EXPECT_TRUE(host->isAllowed());
  EXPECT_FALSE(host->isPermissionChecked());
  EXPECT_EQ(host->unavailableText(), MailRadarHost::permissionUnavailableText);

  // A refusal from the back end marks it unavailable until a check answers true again.
  host->markRadarUnavailable();
  EXPECT_FALSE(host->isAllowed());
  EXPECT_FALSE(host->isMailRadarAvailable());
  session_->account = bob();
  EXPECT_TRUE(runTask(host->ensureRadarPermission()));
}

TEST_F(MailRadarHostTest, RefreshTaskAlsoRunsInTheBackground) {
  storeSettings(true, false, 30);
  auto host = makeHost();
  ASSERT_NE(runTask(host->radarControllerForCurrentAccount()), nullptr);
  ASSERT_TRUE(poller_.hasTask(host.get()));
  int foregroundRuns = 0;
  int marker = 0;
  poller_.registerPollerTask(std::chrono::seconds(120), &marker, [&]() -> QCoro::Task<void> {
    ++foregroundRuns;
    co_return;
  });
  // 121 s is just past the 120 s interval, so both tasks are due, but only the radar's was
  // registered for the background. The rise in notifications is enough as proof, since a
  // permission check announces its start.
  poller_.setPollerForeground(false);
  const int before = hostNotifications_;
  clock_.advance(std::chrono::seconds(121));
  poller_.runDuePollerTasks();
  runTask(host->ensureRadarStarted());
  EXPECT_GT(hostNotifications_, before) << "the radar's permission check ran";
  EXPECT_EQ(foregroundRuns, 0);
}

TEST_F(MailRadarHostTest, RadarRunsFromTheHostAndStopsOnDispose) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(2, 1), inboxMail(1, 2)};
  auto host = makeHost();
  host->startRadarHost();
  const auto controller = runTask(host->prepareRadarForSettings());
  ASSERT_NE(controller, nullptr);
  runTask(controller->refreshRadarIfDue());
  EXPECT_TRUE(host->isRunning());
  EXPECT_EQ(keysOf(snapshotItems()), (QStringList{"7_1", "7_2"}));
  EXPECT_TRUE(host->isMailRadarAvailable());
  // The controller and the poller task are gone before this call returns, so the checks need no
  // wait; only the mail connection closes later.
  host->disposeRadarHost();
  EXPECT_TRUE(controller->isDisposed());
  EXPECT_FALSE(poller_.hasTask(host.get()));
}

}  // namespace
}  // namespace zota::testing
