// Kiwo's page against the campus sandbox as a student meets it: opened from the floating button, asked by
// typing and Enter, with the back end down and back again, and through several turns at both widths.
// Screenshots go to ZOTA_BUILD_DIR/screenshots/sandbox. Needs root (port 443 and Dovecot) and a display.

#include "sandbox/sandbox_ui_app.h"

#include "app/assistant/screens/page/conversation_view_test_support.h"
#include "testing/input_method_typing.h"

namespace zota::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The question typed into the composer and sent with Enter.
void askByKeys(AssistantPage& page, const QString& question) {
  AssistantComposerInput* input = page.composerInput();
  EXPECT_TRUE(clickAsUser(input));
  testing::typeThroughInputMethod(input, question);
  QTest::keyClick(input, Qt::Key_Return);
  settle();
}

// The last message of the current conversation, once no turn is in flight.
AssistantMessagePtr answerOf(AssistantController& kiwo) {
  if (!waitUntil([&] { return kiwo.pendingTurns().isEmpty(); }, 90s)) return nullptr;
  const AssistantConversation* current = kiwo.currentConversation();
  return current && !current->messages.isEmpty() ? current->messages.last() : nullptr;
}

testing::NewestInView newestBubbleInView(AssistantPage& page) {
  return testing::newestBubbleInView(*page.conversationView(), settle);
}

TEST(CampusSandboxKiwoUiTest, AQuestionAskedWhileTheBackEndIsDownStaysWithItsErrorAndItsRetryAnswers) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // The back end fails the first load's question for what it serves (the load that follows the QX binding),
  // then goes down as a whole: Kiwo is opened on a back end it never reached.
  run.sandbox.peers().assistant->queueAnswer(testing::campus::FakeAssistantService::capabilitiesPath,
                                             testing::FakeResponse::html("<html>503</html>", 503));
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  AssistantController& kiwo = app.root->state().assistantController();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return kiwo.isAccountBoundToQx() && !kiwo.isLoadInFlight() && !kiwo.isLoading() && kiwo.statusText().has_value();
  }, 30s));
  run.sandbox.applyFault(QStringLiteral("back-end-down"));
  AssistantPage* page = openKiwoPanel(app);
  ASSERT_TRUE(page);
  EXPECT_FALSE(kiwo.capabilities().has_value()) << "the load could not read what the back end serves";
  const QString question = QStringLiteral("今天有什么课？");
  askByKeys(*page, question);
  QWidget* retry = shownSoon(page, QStringLiteral("assistant-message-retry"));
  ASSERT_TRUE(retry) << "the failed turn offers its retry";
  const AssistantConversation* current = kiwo.currentConversation();
  ASSERT_TRUE(current);
  ASSERT_EQ(current->messages.size(), 2);
  EXPECT_EQ(current->messages[0]->content, question) << "the question stays in the conversation";
  EXPECT_TRUE(current->messages[1]->isError);
  EXPECT_EQ(current->messages[1]->retryMessage.value_or(QString()), question);
  QLabel* asked = shownSoon<QLabel>(page, QStringLiteral("assistant-user-text-bubble"));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->text(), question);
  EXPECT_TRUE(shownChild(page, QStringLiteral("assistant-error-reply")));
  app.shootBothThemesAndWidths(QStringLiteral("kiwo-back-end-down-question-kept"));

  // Back again: the retry answers in place of the failure, under the one question.
  run.sandbox.endFault(QStringLiteral("back-end-down"));
  app.root->resize(1280, 800);
  retry = shownSoon(page, QStringLiteral("assistant-message-retry"));
  const AssistantMessagePtr failure = kiwo.currentConversation()->messages.last();
  ASSERT_TRUE(clickAsUser(retry));
  ASSERT_TRUE(waitUntil([&] { return kiwo.currentConversation()->messages.last() != failure; }, 30s));
  const AssistantMessagePtr answer = answerOf(kiwo);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->isError) << answer->content.toStdString();
  EXPECT_TRUE(answer->isAssistant());
  current = kiwo.currentConversation();
  ASSERT_EQ(current->messages.size(), 2);
  EXPECT_EQ(current->messages[0]->content, question);
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return !shownChild(page, QStringLiteral("assistant-message-retry")) && !shownChild(page, QStringLiteral("assistant-error-reply"));
  }, 10s));
  app.shootBothThemesAndWidths(QStringLiteral("kiwo-back-end-back-retry-answered"));
}

TEST(CampusSandboxKiwoUiTest, AfterEachOfThreeTurnsTheNewestAnswerIsInViewAtBothWidths) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  AssistantController& kiwo = app.root->state().assistantController();
  AssistantPage* page = openKiwoPanel(app);
  ASSERT_TRUE(page);
  ASSERT_TRUE(kiwo.capabilities().has_value());

  const QStringList questions = {QStringLiteral("我这周有什么课？"), QStringLiteral("下周的截止日期有哪些？"),
                                 QStringLiteral("国庆假期是哪几天？")};
  for (qsizetype i = 0; i < questions.size(); ++i) {
    askByKeys(*page, questions[i]);
    const AssistantMessagePtr answer = answerOf(kiwo);
    ASSERT_TRUE(answer) << questions[i].toStdString();
    EXPECT_FALSE(answer->isError) << answer->content.toStdString();
    ASSERT_TRUE(waitUntil([&] { return page->conversationView()->bubbles().size() == 2 * (i + 1); }, 10s));
    const testing::NewestInView seen = newestBubbleInView(*page);
    EXPECT_TRUE(seen.shown) << "turn " << i + 1 << ": " << seen.describe.toStdString();
    EXPECT_LE(seen.blankBelow, 24) << "turn " << i + 1 << ": " << seen.describe.toStdString();
  }
  app.shoot(1280, false, QStringLiteral("kiwo-three-turns-1280-light"));
  app.shoot(1280, true, QStringLiteral("kiwo-three-turns-1280-dark"));

  // The narrow window: the newest answer still ends the view, after a fourth turn there too.
  app.shoot(600, false, QStringLiteral("kiwo-three-turns-600-light"));
  askByKeys(*page, QStringLiteral("最近有哪些来自教务的邮件？"));
  ASSERT_TRUE(answerOf(kiwo));
  ASSERT_TRUE(waitUntil([&] { return page->conversationView()->bubbles().size() == 8; }, 10s));
  const testing::NewestInView narrow = newestBubbleInView(*page);
  EXPECT_TRUE(narrow.shown) << narrow.describe.toStdString();
  EXPECT_LE(narrow.blankBelow, 24) << narrow.describe.toStdString();
  app.shoot(600, true, QStringLiteral("kiwo-four-turns-600-dark"));
  app.shoot(600, false, QStringLiteral("kiwo-four-turns-600-light"));
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota::sandbox
