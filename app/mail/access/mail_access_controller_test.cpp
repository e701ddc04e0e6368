#include "app/mail/access/mail_access_controller.h"

#include "app/base/async_latch.h"
#include "app/mail/access/mail_exception.h"
#include "app/settings/school_domains.h"
#include "testing/coroutine_runner.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using namespace std::chrono_literals;

enum class Verdict { pass, refuse, fail };

// A verifier whose checks end when the test says so, or at once with a set verdict.
class FakeVerifier {
 public:
  struct Call {
    MailCredentials credentials;
    detail::AsyncLatch done;
    Verdict verdict = Verdict::pass;
  };

  MailAccessController::Verifier verifier() {
    return [this](MailCredentials credentials) { return check(this, std::move(credentials)); };
  }
  void finish(std::size_t index, Verdict verdict) {
    calls.at(index)->verdict = verdict;
    calls.at(index)->done.open();
  }

  std::optional<Verdict> immediate;
  std::vector<std::shared_ptr<Call>> calls;

 private:
  static QCoro::Task<void> check(FakeVerifier* fake, MailCredentials credentials) {
    auto call = std::make_shared<Call>();
    call->credentials = std::move(credentials);
    fake->calls.push_back(call);
    if (fake->immediate) {
      call->verdict = *fake->immediate;
    } else {
      co_await call->done.wait();
    }
    if (call->verdict == Verdict::refuse) throw MailAuthenticationException(QStringLiteral("refused"));
    if (call->verdict == Verdict::fail) throw MailException(QStringLiteral("邮箱服务器连接失败，请检查网络后重试。"), true);
  }
};

// Records what it is asked to save; fails while failing is set.
struct FakeSaver {
  std::vector<MailPasswordState> saved;
  bool failing = false;
  MailAccessController::PasswordSaver saver() {
    return [this](MailPasswordState state) { return save(this, std::move(state)); };
  }
  static QCoro::Task<void> save(FakeSaver* fake, MailPasswordState state) {
    fake->saved.push_back(state);
    if (fake->failing) throw StateError(QStringLiteral("secure storage unavailable"));
    co_return;
  }
};

class MailAccessControllerTest : public ::testing::Test {
 protected:
  void start(MailPasswordState state = {}, std::optional<QString> schoolPassword = QStringLiteral("school-pw")) {
    controller.startMailAccount(QStringLiteral(" Alice@uni "), saver.saver(), std::move(schoolPassword), state);
  }
  MailCredentials credentials(const QString& password) const { return mailCredentialsFor(u" Alice@uni ", password); }

  FakeClock clock;
  FakeVerifier verifier;
  FakeSaver saver;
  MailAccessController controller{verifier.verifier(), clock};
};

TEST_F(MailAccessControllerTest, TheStoredStateDecidesTheFirstStatus) {
  const struct {
    MailPasswordState state;
    MailAccessStatus status;
    bool prompt;
  } cases[] = {
      {{}, MailAccessStatus::pending, false},
      {{QStringLiteral("mail-pw"), false, false}, MailAccessStatus::pending, false},
      {{std::nullopt, false, true}, MailAccessStatus::needsPassword, true},
      {{std::nullopt, true, false}, MailAccessStatus::skipped, false},
      {{std::nullopt, true, true}, MailAccessStatus::skipped, false},
  };
  for (const auto& c : cases) {
    start(c.state);
    EXPECT_EQ(controller.status(), c.status) << enumTextForm(c.status).toStdString();
    EXPECT_EQ(controller.promptPending(), c.prompt);
    EXPECT_EQ(controller.passwordState(), c.state);
    EXPECT_FALSE(controller.currentCredentials());
  }
  EXPECT_EQ(enumTextForm(MailAccessStatus::needsPassword), "MailAccessStatus.needsPassword");
  EXPECT_EQ(enumFromValueName<MailAccessStatus>(u"signedOut"), MailAccessStatus::signedOut);
  // needsPassword and skipped are not checked automatically.
  runTask(controller.ensureMailAccess());
  EXPECT_TRUE(verifier.calls.empty());
}

TEST_F(MailAccessControllerTest, APassedCheckConnectsWithTheSchoolPasswordAndSavesIt) {
  start();
  QSignalSpy changes(&controller, &MailAccessController::accessChanged);
  verifier.immediate = Verdict::pass;
  runTask(controller.ensureMailAccess());
  ASSERT_EQ(verifier.calls.size(), 1u);
  EXPECT_EQ(verifier.calls[0]->credentials, (MailCredentials{"Alice", "Alice@" + schoolMailDomain(), "school-pw"}));
  EXPECT_EQ(controller.status(), MailAccessStatus::connected);
  EXPECT_EQ(controller.currentCredentials(), verifier.calls[0]->credentials);
  EXPECT_EQ(controller.passwordState(), (MailPasswordState{QStringLiteral("school-pw"), false, false}));
  ASSERT_EQ(saver.saved.size(), 1u);
  EXPECT_EQ(saver.saved[0], controller.passwordState());
  EXPECT_FALSE(controller.statusMessage());
  EXPECT_EQ(changes.size(), 2);  // checking, connected
  EXPECT_FALSE(controller.isCheckRunning());
  // Connected: nothing more is due.
  runTask(controller.ensureMailAccess(true));
  EXPECT_EQ(verifier.calls.size(), 1u);
}

TEST_F(MailAccessControllerTest, AStoredMailPasswordIsCheckedBeforeTheSchoolPassword) {
  start({QStringLiteral("mail-pw"), false, false});
  verifier.immediate = Verdict::pass;
  runTask(controller.ensureMailAccess());
  ASSERT_EQ(verifier.calls.size(), 1u);
  EXPECT_EQ(verifier.calls[0]->credentials.password, "mail-pw");
}

TEST_F(MailAccessControllerTest, CallersDuringACheckShareItAndSeeNoErrorOnRefusal) {
  start({QStringLiteral("old-pw"), false, false});
  QCoro::Task<void> first = controller.ensureMailAccess();
  QCoro::Task<void> second = controller.ensureMailAccess();
  // A typed password joins the running check and is not checked itself.
  QCoro::Task<void> typed = controller.submitMailPassword(QStringLiteral("typed"));
  EXPECT_EQ(controller.status(), MailAccessStatus::checking);
  ASSERT_EQ(verifier.calls.size(), 1u);
  verifier.finish(0, Verdict::refuse);
  runTask(std::move(first));
  runTask(std::move(second));
  runTask(std::move(typed));
  EXPECT_EQ(verifier.calls.size(), 1u);
  EXPECT_EQ(controller.status(), MailAccessStatus::needsPassword);
  EXPECT_TRUE(controller.promptPending());  // an automatic check asks for a password
  EXPECT_EQ(controller.statusMessage(), MailAccessController::refusedText);
  EXPECT_EQ(controller.passwordState(), (MailPasswordState{QStringLiteral("old-pw"), false, true}));
  EXPECT_EQ(saver.saved.back(), controller.passwordState());
}

TEST_F(MailAccessControllerTest, ATypedPasswordThatIsRefusedKeepsThePromptAndTheStoredPassword) {
  start({QStringLiteral("stored"), false, true});
  ASSERT_TRUE(controller.promptPending());
  verifier.immediate = Verdict::refuse;
  runTask(controller.submitMailPassword(QStringLiteral("wrong")));
  EXPECT_EQ(verifier.calls.at(0)->credentials.password, "wrong");
  EXPECT_TRUE(controller.promptPending());
  EXPECT_EQ(controller.passwordState(), (MailPasswordState{QStringLiteral("stored"), false, true}));

  start({});
  runTask(controller.submitMailPassword(QStringLiteral("wrong")));
  EXPECT_EQ(controller.status(), MailAccessStatus::needsPassword);
  EXPECT_FALSE(controller.promptPending());
  EXPECT_EQ(controller.passwordState(), (MailPasswordState{std::nullopt, false, true}));

  // Used as typed, blanks included; an empty text does nothing.
  verifier.immediate = Verdict::pass;
  runTask(controller.submitMailPassword(QString()));
  EXPECT_EQ(verifier.calls.size(), 2u);
  runTask(controller.submitMailPassword(QStringLiteral(" right ")));
  EXPECT_EQ(controller.status(), MailAccessStatus::connected);
  EXPECT_EQ(controller.currentCredentials()->password, " right ");
}

TEST_F(MailAccessControllerTest, ANetworkFailurePausesAutomaticChecksFor120Seconds) {
  start();
  verifier.immediate = Verdict::fail;
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(controller.status(), MailAccessStatus::unavailable);
  EXPECT_EQ(controller.statusMessage(), MailAccessController::unavailableText);
  EXPECT_EQ(controller.retryAfter(), clock.now() + 120s);
  EXPECT_FALSE(controller.currentCredentials());
  EXPECT_TRUE(saver.saved.empty());  // nothing is persisted

  clock.advance(119s);
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(verifier.calls.size(), 1u);
  runTask(controller.ensureMailAccess(true));  // the screens' retry
  EXPECT_EQ(verifier.calls.size(), 2u);
  clock.advance(119s);
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(verifier.calls.size(), 2u);  // the forced check moved the pause
  clock.advance(1s);
  verifier.immediate = Verdict::pass;
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(verifier.calls.size(), 3u);
  EXPECT_EQ(controller.status(), MailAccessStatus::connected);
  EXPECT_FALSE(controller.retryAfter());
}

TEST_F(MailAccessControllerTest, ANetworkFailureKeepsTheLastGoodPasswordInUse) {
  start({QStringLiteral("good"), false, false});
  verifier.immediate = Verdict::fail;
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(controller.status(), MailAccessStatus::unavailable);
  EXPECT_EQ(controller.currentCredentials(), credentials("good"));
  // The handed-out credentials are later refused by the server.
  runTask(controller.markPasswordRejected(credentials("other")));
  EXPECT_EQ(controller.status(), MailAccessStatus::unavailable);
  runTask(controller.markPasswordRejected(credentials("good")));
  EXPECT_EQ(controller.status(), MailAccessStatus::needsPassword);
  EXPECT_FALSE(controller.currentCredentials());
  EXPECT_FALSE(controller.promptPending());
  EXPECT_EQ(saver.saved.back(), (MailPasswordState{QStringLiteral("good"), false, true}));
}

TEST_F(MailAccessControllerTest, AVerificationOvertakenByAResetOrANewAccountChangesNothing) {
  for (const bool restart : {false, true}) {
    start();
    QCoro::Task<void> check = controller.ensureMailAccess();
    const std::size_t call = verifier.calls.size() - 1;
    if (restart) {
      start({std::nullopt, true, false});
    } else {
      controller.resetMailAccount();
    }
    const MailAccessStatus before = controller.status();
    const int changes = controller.changeCounter();
    verifier.finish(call, Verdict::pass);
    runTask(std::move(check));
    EXPECT_EQ(controller.status(), before) << restart;
    EXPECT_EQ(controller.changeCounter(), changes);
    EXPECT_FALSE(controller.currentCredentials());
    EXPECT_TRUE(saver.saved.empty());
  }
  // A check started after the reset is not cleared by the stale one ending.
  start();
  QCoro::Task<void> stale = controller.ensureMailAccess();
  start();
  QCoro::Task<void> fresh = controller.ensureMailAccess();
  ASSERT_EQ(verifier.calls.size(), 4u);
  verifier.finish(2, Verdict::fail);
  runTask(std::move(stale));
  EXPECT_TRUE(controller.isCheckRunning());
  EXPECT_EQ(controller.status(), MailAccessStatus::checking);
  verifier.finish(3, Verdict::pass);
  runTask(std::move(fresh));
  EXPECT_EQ(controller.status(), MailAccessStatus::connected);
}

TEST_F(MailAccessControllerTest, SkippingIsForAccountsWithoutWorkingCredentials) {
  runTask(controller.skipMailPassword());  // nothing bound
  EXPECT_EQ(controller.status(), MailAccessStatus::signedOut);

  start({QStringLiteral("pw"), false, true});
  runTask(controller.skipMailPassword());
  EXPECT_EQ(controller.status(), MailAccessStatus::skipped);
  EXPECT_FALSE(controller.promptPending());
  EXPECT_EQ(saver.saved.back(), (MailPasswordState{QStringLiteral("pw"), true, true}));

  start();
  verifier.immediate = Verdict::pass;
  runTask(controller.ensureMailAccess());
  const std::size_t saves = saver.saved.size();
  runTask(controller.skipMailPassword());
  EXPECT_EQ(controller.status(), MailAccessStatus::connected);
  EXPECT_EQ(saver.saved.size(), saves);

  // A skip during a check wins over the check's outcome.
  start();
  verifier.immediate.reset();
  QCoro::Task<void> check = controller.ensureMailAccess();
  runTask(controller.skipMailPassword());
  verifier.finish(verifier.calls.size() - 1, Verdict::pass);
  runTask(std::move(check));
  EXPECT_EQ(controller.status(), MailAccessStatus::skipped);
  EXPECT_FALSE(controller.currentCredentials());
}

TEST_F(MailAccessControllerTest, AFailingSaverKeepsTheStateForTheSession) {
  saver.failing = true;
  start();
  verifier.immediate = Verdict::pass;
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(controller.status(), MailAccessStatus::connected);
  EXPECT_EQ(controller.passwordState().password, "school-pw");
  EXPECT_EQ(controller.statusMessage(), MailAccessController::notSavedText);

  start();
  verifier.immediate = Verdict::refuse;
  runTask(controller.ensureMailAccess());
  EXPECT_EQ(controller.status(), MailAccessStatus::needsPassword);
  EXPECT_EQ(controller.statusMessage(), MailAccessController::notSavedText);
  runTask(controller.skipMailPassword());
  EXPECT_EQ(controller.status(), MailAccessStatus::skipped);
  EXPECT_TRUE(controller.passwordState().skipped);
}

TEST_F(MailAccessControllerTest, ADisposedControllerIsSignedOutAndSilent) {
  start();
  QCoro::Task<void> check = controller.ensureMailAccess();
  QSignalSpy changes(&controller, &MailAccessController::accessChanged);
  controller.disposeMailAccessController();
  EXPECT_EQ(controller.status(), MailAccessStatus::signedOut);
  EXPECT_TRUE(changes.isEmpty());
  verifier.finish(0, Verdict::pass);
  runTask(std::move(check));
  EXPECT_FALSE(controller.currentCredentials());
  start();
  runTask(controller.ensureMailAccess(true));
  runTask(controller.submitMailPassword(QStringLiteral("pw")));
  EXPECT_EQ(verifier.calls.size(), 1u);
  EXPECT_TRUE(changes.isEmpty());
}

}  // namespace
}  // namespace zota
