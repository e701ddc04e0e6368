// The mailbox connection screen and its gate in real (offscreen) windows over a real access controller
// whose verifier the test finishes: the screen's states, the gate's page coming and going, and
// screenshots in both themes at 1280 and 600 px (the build folder's "screenshots").
#include "app/mail/screens/connect/mail_access_gate.h"
#include "app/mail/screens/connect/mailbox_connection_screen.h"

#include "app/base/async_latch.h"
#include "app/mail/access/mail_exception.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

// How a held check ends: pass returns normally, the other two throw. In these tests refuse leads
// to the needsPassword status and fail to unavailable.
enum class Outcome { pass, refuse, fail };

// Checks end when the test finishes them.
class HeldVerifier {
 public:
  struct Check {
    MailCredentials credentials;
    detail::AsyncLatch done;
    Outcome outcome = Outcome::pass;
  };
  MailAccessController::Verifier verifier() {
    return [this](MailCredentials credentials) { return run(this, std::move(credentials)); };
  }
  // Ends the newest check, so at least one must have been started. The outcome is written before
  // the latch opens, because the waiting coroutine reads it as soon as it resumes.
  void finish(Outcome outcome) {
    checks.back()->outcome = outcome;
    checks.back()->done.open();
  }
  std::vector<std::shared_ptr<Check>> checks;

 private:
  // A static function with parameters, because a coroutine copies its parameters into its frame,
  // while the captures of a coroutine lambda would go away with the lambda.
  static QCoro::Task<void> run(HeldVerifier* self, MailCredentials credentials) {
    // Shared by the list and the waiting coroutine, so the check lives as long as either needs it.
    auto check = std::make_shared<Check>();
    check->credentials = std::move(credentials);
    // Listed before the first await, which lets a test count the checks right after a click
    // without waiting.
    self->checks.push_back(check);
    co_await check->done.wait();
    if (check->outcome == Outcome::refuse) throw MailAuthenticationException(QStringLiteral("refused"));
    if (check->outcome == Outcome::fail) throw MailException(QStringLiteral("connection failed"), true);
  }
};

class ConnectionScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The theme belongs to the whole application, so each test starts from the light one whatever
    // ran before it.
    applyApplicationTheme(lightThemeData());
    access.startMailAccount(QStringLiteral("bob"), [](MailPasswordState) -> QCoro::Task<void> { co_return; },
                            QStringLiteral("school-pw"), MailPasswordState::passwordNeeded());
    // The tests rely on a pending prompt; without it the gate would show the shell and there would
    // be no form to find.
    ASSERT_TRUE(access.promptPending());
  }

  template <typename T>
  static T* find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
  }
  // isVisibleTo() asks whether the widget would show if root did, so it also works before root is
  // shown. False covers both a hidden widget and one that was never built, as with the skip
  // button.
  static bool shown(QWidget* root, const char* name) {
    QWidget* widget = find<QWidget>(root, name);
    return widget && widget->isVisibleTo(root);
  }
  // Adds to the text already there: "w" followed by "rong" gives "wrong".
  static void type(QWidget* root, const QString& text) {
    QLineEdit* field = find<QLineEdit>(root, "mail-connection-password");
    field->setFocus();
    QTest::keyClicks(field, text);
  }
  static QString shotsFolder() {
    // Falls back to the current directory when the variable is not set.
    const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(folder);
    return folder;
  }

  // Declared before the controller, whose verifier function holds a plain pointer to this object.
  // Members are destroyed in reverse order, so the controller goes first.
  HeldVerifier verifier;
  MailAccessController access{verifier.verifier()};
};

// Takes one screen through four checks: a refusal, a failure, a failed retry and a pass. Each step
// starts from the text and status the one before it left.
TEST_F(ConnectionScreenTest, FollowsTheControllerThroughChecks) {
  MailboxConnectionScreen screen(&access, false);
  screen.resize(600, 700);
  screen.show();
  auto* submit = find<ZotaButton>(&screen, "mail-connection-submit");
  auto* field = find<QLineEdit>(&screen, "mail-connection-password");
  // Empty: nothing to submit, no skip in the mail tab.
  EXPECT_FALSE(submit->isEnabled());
  EXPECT_FALSE(shown(&screen, "mail-connection-skip"));
  EXPECT_FALSE(shown(&screen, "mail-connection-retry"));
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  QTest::mouseClick(find<QWidget>(&screen, "mail-connection-password-visibility"), Qt::LeftButton);
  EXPECT_EQ(field->echoMode(), QLineEdit::Normal);

  type(&screen, QStringLiteral("w"));
  // One character is enough to enable the button.
  EXPECT_TRUE(submit->isEnabled());
  type(&screen, QStringLiteral("rong"));
  QTest::keyClick(field, Qt::Key_Return);
  // Checking: field and button off, the spinner in the button, no retry; a second submit does nothing.
  ASSERT_EQ(verifier.checks.size(), 1u);
  EXPECT_EQ(verifier.checks[0]->credentials.password, QStringLiteral("wrong"));
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(submit->isEnabled());
  EXPECT_TRUE(shown(&screen, "mail-connection-spinner"));
  EXPECT_FALSE(shown(&screen, "mail-connection-retry"));
  // Called directly, as the disabled button would swallow a click; this tests the guard inside the
  // state.
  screen.state()->submitMailboxPassword();
  EXPECT_EQ(verifier.checks.size(), 1u);

  // Refused: the controller's message, the typed text kept.
  verifier.finish(Outcome::refuse);
  ASSERT_TRUE(waitUntil([&] { return access.status() == MailAccessStatus::needsPassword; }));
  EXPECT_EQ(find<TranslatedText>(&screen, "mail-connection-message")->sourceText(), MailAccessController::refusedText);
  EXPECT_TRUE(shown(&screen, "mail-connection-message"));
  EXPECT_EQ(field->text(), QStringLiteral("wrong"));
  EXPECT_TRUE(field->isEnabled());

  // Unavailable: retry offered, and it forces a check of the stored password.
  QTest::mouseClick(submit, Qt::LeftButton);
  // Ends the second check, which was started with the text kept from the refusal, without typing
  // again.
  verifier.finish(Outcome::fail);
  ASSERT_TRUE(waitUntil([&] { return access.status() == MailAccessStatus::unavailable; }));
  EXPECT_TRUE(shown(&screen, "mail-connection-retry"));
  QTest::mouseClick(find<QWidget>(&screen, "mail-connection-retry"), Qt::LeftButton);
  EXPECT_EQ(verifier.checks.size(), 3u);
  verifier.finish(Outcome::fail);
  // Waits for the end of the check rather than for a status, since the expected status is the one
  // seen before the retry.
  ASSERT_TRUE(waitUntil([&] { return !access.isCheckRunning(); }));

  // Connected: the field is emptied.
  type(&screen, QStringLiteral("!"));
  QTest::mouseClick(submit, Qt::LeftButton);
  verifier.finish(Outcome::pass);
  ASSERT_TRUE(waitUntil([&] { return access.status() == MailAccessStatus::connected; }));
  // A wait of its own: the state clears the text only after its await on the controller has
  // returned, which may come later than the status change.
  ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }));
  EXPECT_FALSE(submit->isEnabled());
}

// A check started before the skip ends with a pass after it. The late result must neither replace
// the skipped status nor leave credentials behind.
TEST_F(ConnectionScreenTest, TheGateCoversTheShellUntilSkippedAndARunningCheckChangesNothing) {
  auto* shell = new QLabel(QStringLiteral("shell"));
  shell->setObjectName(QStringLiteral("test-shell"));
  MailAccessGate gate(&access, shell);
  gate.resize(1280, 800);
  gate.show();
  EXPECT_TRUE(gate.isPromptShown());
  EXPECT_TRUE(shown(&gate, "mail-connection-skip"));
  // Under the app lock the gate stands aside.
  gate.setEnabledGate(false);
  EXPECT_FALSE(gate.isPromptShown());
  gate.setEnabledGate(true);
  EXPECT_TRUE(gate.isPromptShown());

  type(&gate, QStringLiteral("pw"));
  QTest::mouseClick(find<QWidget>(&gate, "mail-connection-submit"), Qt::LeftButton);
  ASSERT_EQ(verifier.checks.size(), 1u);
  QTest::mouseClick(find<QWidget>(&gate, "mail-connection-skip"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !gate.isPromptShown(); }));
  EXPECT_EQ(access.status(), MailAccessStatus::skipped);
  verifier.finish(Outcome::pass);
  // No condition can be awaited when nothing is expected to change, so the released coroutine just
  // gets some time to run.
  QTest::qWait(20);
  EXPECT_EQ(access.status(), MailAccessStatus::skipped);
  EXPECT_FALSE(access.currentCredentials().has_value());
  EXPECT_FALSE(gate.isPromptShown());
}

// Counts the hides the gate holds.
class CountingLauncherCover : public FloatingLauncherCover {
 public:
  // Obstacles play no part in these tests and are ignored.
  void registerLauncherObstacle(const void*, std::optional<QRectF>, double) override {}
  void releaseLauncherObstacle(const void*) override {}
  // Goes up for each hide raised and down for each one lowered. One therefore means a single hide
  // is held, and two would show that the gate had raised it twice.
  int hides = 0;

 protected:
  void raiseHideCount() override { ++hides; }
  void lowerHideCount() override { --hides; }
};

TEST_F(ConnectionScreenTest, TheGateHidesTheFloatingLauncherWhileItCoversTheShell) {
  // Declared before root so that it outlives the gate, a child of root, which may still hold a
  // hide when it is destroyed.
  CountingLauncherCover cover;
  QWidget root;
  // The gate is not handed the cover; it is provided on root, the gate's parent, before the gate
  // is built.
  provideServiceScope<FloatingLauncherCover>(&root, &cover);
  auto* gate = new MailAccessGate(&access, new QLabel(QStringLiteral("shell")), &root);
  root.resize(600, 800);
  root.show();
  ASSERT_TRUE(gate->isPromptShown());
  EXPECT_EQ(cover.hides, 1);
  gate->setEnabledGate(false);
  EXPECT_EQ(cover.hides, 0);
  // Taking the page away and bringing it back must raise exactly one new hide.
  gate->setEnabledGate(true);
  EXPECT_EQ(cover.hides, 1);
  QTest::mouseClick(find<QWidget>(gate, "mail-connection-skip"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !gate->isPromptShown(); }));
  EXPECT_EQ(cover.hides, 0);
}

TEST_F(ConnectionScreenTest, Screenshots) {
  struct Shot {
    const char* name;
    bool dark;
    QSize size;
  };
  const Shot shots[] = {
      {"mail-connection-gate-light-1280", false, {1280, 800}},
      {"mail-connection-gate-dark-1280", true, {1280, 800}},
      {"mail-connection-gate-light-600", false, {600, 900}},
      {"mail-connection-gate-dark-600", true, {600, 900}},
  };
  // After a refused password, with the text typed shown.
  MailAccessGate gate(&access, new QLabel(QStringLiteral("shell")));
  // Typing and refusal come before the loop, so the same form state appears in all four pictures.
  type(&gate, QStringLiteral("wrong-pw"));
  QTest::mouseClick(find<QWidget>(&gate, "mail-connection-submit"), Qt::LeftButton);
  verifier.finish(Outcome::refuse);
  ASSERT_TRUE(waitUntil([&] { return access.status() == MailAccessStatus::needsPassword; }));
  for (const Shot& shot : shots) {
    // The theme changes under the living gate, so the pictures also show whether its widgets
    // follow a switch.
    applyApplicationTheme(shot.dark ? darkThemeData() : lightThemeData());
    gate.resize(shot.size);
    gate.show();
    // Gives layout and painting time to settle before the grab.
    QTest::qWait(30);
    EXPECT_TRUE(gate.grab().save(QDir(shotsFolder()).filePath(QString::fromLatin1(shot.name) + ".png")));
  }
  // Checking, in the mail tab (no skip).
  MailboxConnectionScreen screen(&access, false);
  type(&screen, QStringLiteral("next-pw"));
  QTest::mouseClick(find<QWidget>(&screen, "mail-connection-submit"), Qt::LeftButton);
  // The loop above ended with the dark theme.
  applyApplicationTheme(lightThemeData());
  screen.resize(600, 700);
  screen.show();
  QTest::qWait(30);
  EXPECT_TRUE(screen.grab().save(QDir(shotsFolder()).filePath("mail-connection-tab-checking-light-600.png")));
  // The check was held open for the picture; it is ended here so that none is left waiting when
  // the fixture goes.
  verifier.finish(Outcome::pass);
  ASSERT_TRUE(waitUntil([&] { return !access.isCheckRunning(); }));
}

}  // namespace
}  // namespace zota
