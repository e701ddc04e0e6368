// The session's mail access controller: created with the session, reset by the local reset, disposed with
// it, and the source of every mail owner's credentials.
#include "testing/school_session_fixture.h"
#include "app/base/async_latch.h"
#include "app/mail/access/mail_exception.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

using testing::kDemoPassword;
using testing::kDemoUser;
using testing::runTask;
using testing::waitUntil;

// Runs the session with a scripted mail check: each check is recorded, can be held at a latch and
// can be refused. Tests steer it through the three fields below.
class SchoolSessionMailAccessTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    // Set before makeController, so the session is created with it. The lambda only forwards to a
    // static coroutine whose parameters are copied into its frame, so nothing depends on the
    // lambda's captures after a suspension.
    mailVerifier = [this](MailCredentials credentials) { return verify(this, std::move(credentials)); };
    controller = makeController();
  }
  static QCoro::Task<void> verify(SchoolSessionMailAccessTest* test, MailCredentials credentials) {
    // Recorded before the wait, so the list counts checks that were started, including one still
    // held. Refusal is decided after the latch opens.
    test->checked.push_back(credentials);
    if (test->hold) co_await test->hold->wait();
    if (test->refuse) throw MailAuthenticationException(QStringLiteral("refused"));
  }
  // Binding again starts the mail account afresh, so a result from an earlier check is not reused.
  void bindMail(MailPasswordState state = {}) {
    controller->mailAccess().startMailAccount(kDemoUser, {}, kDemoPassword, state);
  }

  std::vector<MailCredentials> checked;
  std::shared_ptr<detail::AsyncLatch> hold;
  bool refuse = false;
};

TEST_F(SchoolSessionMailAccessTest, MailChangesAreSessionChangesAndTheLocalResetSignsMailOut) {
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  bindMail();
  const int afterBinding = int(changed.count());
  EXPECT_GE(afterBinding, 1);
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::pending);
  controller->clearSessionState();
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::signedOut);
  EXPECT_FALSE(controller->mailAccess().accountId());
  EXPECT_EQ(changed.count(), afterBinding);  // the reset itself stays quiet; its callers notify
  // Bound again so that the signed-out status below is the work of beginSignOut and not left over
  // from the reset.
  bindMail();
  controller->beginSignOut();
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::signedOut);
}

// The spies are created after the first binding, so its signals are not counted. After dispose, a
// new binding and a forced check must both do nothing: no signal and no call to the verifier.
TEST_F(SchoolSessionMailAccessTest, ADisposedSessionLeavesItsMailControllerDisposedAndSilent) {
  bindMail();
  QSignalSpy changed(controller.get(), &SchoolSessionController::changed);
  QSignalSpy mailChanged(&controller->mailAccess(), &MailAccessController::accessChanged);
  controller->dispose();
  EXPECT_TRUE(controller->mailAccess().isDisposed());
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::signedOut);
  bindMail();
  runTask(controller->mailAccess().ensureMailAccess(true));
  EXPECT_TRUE(checked.empty());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(mailChanged.count(), 0);
}

// The credentials are handed out after a check has passed, and a passed check is reused until mail
// is bound again. A refusal reaches the caller as no credentials plus the needsPassword status,
// not as an exception.
TEST_F(SchoolSessionMailAccessTest, CurrentMailCredentialsWaitForTheCheckAndFollowTheSession) {
  EXPECT_EQ(runTask(controller->currentMailCredentials()), std::nullopt);  // signed out: no check at all
  EXPECT_TRUE(checked.empty());

  signIn();
  bindMail();
  const std::optional<MailCredentials> credentials = runTask(controller->currentMailCredentials());
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(credentials, mailCredentialsFor(kDemoUser, kDemoPassword));
  EXPECT_EQ(runTask(controller->currentMailCredentials()), credentials);  // connected: no second check
  EXPECT_EQ(checked.size(), 1u);

  // Refused: nothing to hand out.
  bindMail();
  refuse = true;
  EXPECT_EQ(runTask(controller->currentMailCredentials()), std::nullopt);
  EXPECT_EQ(controller->mailAccess().status(), MailAccessStatus::needsPassword);
}

// The check itself passes in both rounds, so the empty result comes from the session having moved
// on, once by a new generation and once by a sign-out.
TEST_F(SchoolSessionMailAccessTest, CurrentMailCredentialsAreNoneWhenTheSessionMovedDuringTheCheck) {
  for (const bool signOut : {false, true}) {
    signIn();
    bindMail();
    hold = std::make_shared<detail::AsyncLatch>();
    QCoro::Task<std::optional<MailCredentials>> asking = controller->currentMailCredentials();
    // The session must move after the check has begun; moving earlier would test the signed-out or
    // newly bound case instead.
    ASSERT_TRUE(waitUntil([&] { return controller->mailAccess().isCheckRunning(); }));
    if (signOut) {
      controller->beginSignOut();
    } else {
      controller->moveGeneration();
    }
    hold->open();
    EXPECT_EQ(runTask(std::move(asking)), std::nullopt) << signOut;
    controller->endSignOut();
    hold.reset();
  }
}

}  // namespace
}  // namespace zota
