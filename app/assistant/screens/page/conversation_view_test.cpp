/*
 * Checks the conversation view through a real AssistantPage whose controller runs on offline
 * services, along with helpers such as action offers, duration texts, the edit sheet and
 * attachment lists. The fixture's show method loads a history, selects a conversation and opens a
 * page; a test then changes the controller through ScriptedController and looks at the widgets by
 * object name. Formula drawing goes through a shared renderer that outlives a single test, so
 * teardown clears it. Work that finishes on the event loop has to be waited for before it is
 * checked. The demo history in the source tree is read and checked as well.
 */
#include "app/assistant/screens/page/conversation_view.h"

#include "app/assistant/screens/action_agent_test_support.h"
#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/markdown/formula_renderer.h"
#include "app/assistant/screens/markdown/markdown_view.h"
#include "app/assistant/screens/page/assistant_message_bubble.h"
#include "app/assistant/screens/page/edit_message_sheet.h"
#include "app/assistant/screens/page/tool_step_list.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/text/app_text.h"
#include "testing/school_session_test_support.h"
#include "testing/wait_until.h"

#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

AssistantMessagePtr userMessage(const QString& text) {
  AssistantMessage message;
  message.role = QStringLiteral("user");
  message.content = text;
  return makeMessage(std::move(message));
}

// Builds an assistant message. error and retry are separate, so a failure can be made with a retry
// text, with a blank one or with none.
AssistantMessagePtr reply(const QString& text, bool error = false, std::optional<QString> retry = std::nullopt) {
  AssistantMessage message;
  message.role = QStringLiteral("assistant");
  message.content = text;
  message.isError = error;
  message.retryMessage = std::move(retry);
  return makeMessage(std::move(message));
}

// Walks through the inputs that decide a bubble's buttons. Edit and regenerate disappear while
// sending, whereas feedback and retry stay. Retry needs an error in the last row with a retry text
// that is not blank, so the same failure at index 1 offers nothing.
TEST(MessageActionOffersTest, ByRoleErrorPositionAndSending) {
  struct Row {
    AssistantMessagePtr message;
    qsizetype index;
    bool sending;
    int branches;
    bool edit, regenerate, feedback, retry, navigator;
  };
  const AssistantMessagePtr user = userMessage(QStringLiteral("问题"));
  const AssistantMessagePtr answer = reply(QStringLiteral("回答"));
  const AssistantMessagePtr failed = reply(QStringLiteral("失败"), true, QStringLiteral("再问一次"));
  const AssistantMessagePtr blankRetry = reply(QStringLiteral("失败"), true, QStringLiteral("   "));
  // Four messages; the navigator row is index 3.
  const Row rows[] = {
      {user, 0, false, 1, true, false, false, false, false},
      {user, 0, true, 1, false, false, false, false, false},
      {answer, 3, false, 1, false, true, true, false, false},
      {answer, 3, true, 1, false, false, true, false, false},
      {answer, 3, false, 2, false, true, true, false, true},
      {answer, 1, false, 2, false, true, true, false, false},
      {failed, 3, false, 1, false, false, false, true, false},
      {failed, 1, false, 1, false, false, false, false, false},
      {failed, 3, true, 1, false, false, false, true, false},
      {blankRetry, 3, false, 1, false, false, false, false, false},
  };
  for (const Row& row : rows) {
    // The fixed arguments are four messages, navigator row 3 and branch index 0. The navigator
    // therefore appears for the reply at index 3 with two branches, but not at index 1 or with one
    // branch.
    const MessageActionOffers offers = messageActionOffers(*row.message, row.index, 4, 3, row.sending, 0, row.branches);
    const std::string label = row.message->content.toStdString() + " " + std::to_string(row.index) + (row.sending ? " sending" : "");
    EXPECT_EQ(offers.edit, row.edit) << label;
    EXPECT_EQ(offers.regenerate, row.regenerate) << label;
    EXPECT_EQ(offers.feedback, row.feedback) << label;
    EXPECT_EQ(offers.retry, row.retry) << label;
    EXPECT_EQ(offers.branch.has_value(), row.navigator) << label;
  }
}

// Units start at the largest one that is not zero and keep the zeros below it: 65 is 1 minute 5
// seconds, 3600 is 1 hour 0 minutes 0 seconds, and 0 itself still shows seconds.
TEST(FormatTurnDurationTest, Languages) {
  const AppText simplified(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
  const AppText traditional(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("TW")});
  const AppText english(AppLocale{QStringLiteral("en"), {}, {}});
  struct Row {
    qint64 seconds;
    const char* zh;
    const char* en;
  };
  const Row rows[] = {
      {0, "用时 0 秒", "Took 0s"},
      {5, "用时 5 秒", "Took 5s"},
      {65, "用时 1 分 5 秒", "Took 1m 5s"},
      {3600, "用时 1 小时 0 分 0 秒", "Took 1h 0m 0s"},
      {3605, "用时 1 小时 0 分 5 秒", "Took 1h 0m 5s"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(formatTurnDuration(row.seconds, simplified), QString::fromUtf8(row.zh));
    EXPECT_EQ(formatTurnDuration(row.seconds, english), QString::fromUtf8(row.en));
  }
  EXPECT_EQ(formatTurnDuration(65, traditional), QStringLiteral("用時 1 分 5 秒"));
  // elapsedSecondsOf reads the step text and accepts the plain seconds form. The long row of nines
  // does not fit in a 64-bit integer and the minutes form does not match, so both give no value.
  EXPECT_EQ(elapsedSecondsOf({AssistantProgressStep{QStringLiteral("用时 65 秒")}}), 65);
  EXPECT_FALSE(elapsedSecondsOf({AssistantProgressStep{QStringLiteral("用时 99999999999999999999 秒")}}));
  EXPECT_FALSE(elapsedSecondsOf({AssistantProgressStep{QStringLiteral("用时 1 分")}}));
}

TEST(EditMessageSheetTest, RefusesBlankAndKeepsToTheLimit) {
  EditMessageSheet sheet(QStringLiteral("原来的问题"), true);
  // The outer optional tells whether onFinished was called, the inner one whether it brought a
  // text, so a refused submit and a close without text can be told apart.
  std::optional<std::optional<QString>> result;
  sheet.onFinished = [&](std::optional<QString> text) { result = text; };
  sheet.field()->setPlainText(QStringLiteral("   \n  "));
  sheet.submit();
  EXPECT_FALSE(result);
  sheet.field()->setPlainText(QString(5000, u'字'));
  EXPECT_EQ(sheet.field()->toPlainText().size(), kEditMessageLimit);
  sheet.field()->setPlainText(QStringLiteral("  新的问题 \n"));
  sheet.submit();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, QStringLiteral("新的问题"));
  // Cleared so that the next check can only pass through a fresh call from the close button.
  result.reset();
  sheet.findChild<KitIconButton*>(QStringLiteral("assistant-edit-message-close"))->click();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

// A message restored from storage has its references but not the sent attachments. The mail
// reference carries a uid, whereas the file reference here holds just a kind and a name, so one of
// the two comes back as an attachment.
TEST(MessageAttachmentsTest, AfterARestartOnlyMailReferencesRemain) {
  AssistantMailReference mail;
  mail.subject = QStringLiteral("期末考试安排");
  mail.uid = 42;
  AssistantMessage message;
  message.role = QStringLiteral("user");
  message.attachmentReferences = {AssistantAttachmentReference{AssistantAttachmentReferenceKind::file, QStringLiteral("讲义.pdf")}};
  message.mailReferences = {mail};
  // From storage: no attachments in memory.
  const QList<AssistantOutgoingAttachment> restored = AssistantController::messageAttachmentsForDisplay(message);
  ASSERT_EQ(restored.size(), 1);
  ASSERT_TRUE(restored[0].mailReference);
  EXPECT_EQ(restored[0].mailReference->uid, 42);
  // Sent in this run: what was sent.
  AssistantOutgoingAttachment file;
  file.name = QStringLiteral("讲义.pdf");
  message.sentAttachments = {file};
  // Once sentAttachments is filled it is returned as it stands, without adding the mail reference.
  EXPECT_EQ(AssistantController::messageAttachmentsForDisplay(message), QList<AssistantOutgoingAttachment>{file});
  // The cards show both references either way, in their order.
  MessageAttachmentList list(message);
  EXPECT_NE(list.findChild<QWidget*>(QStringLiteral("assistant-user-attachment-0")), nullptr);
  auto* card = list.findChild<QWidget*>(QStringLiteral("assistant-user-mail-attachment-0"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->accessibleName(), QStringLiteral("邮件 期末考试安排"));
}

// Turns are recorded and ended here as sending a turn does it.
class ScriptedController : public AssistantController {
 public:
  using AssistantController::AssistantController;
  // Records a turn under its conversation and notifies. Calling it again for the same conversation
  // replaces the entry, which is how a test moves a running turn on to new steps.
  void beginTurn(const QString& conversationId, const QString& requestId, QList<AssistantProgressStep> steps = {}) {
    AssistantPendingTurn turn{requestId, QStringLiteral("bob"), conversationId};
    turn.progressSteps = std::move(steps);
    pendingTurns_.insert(conversationId, turn);
    notifyIfAlive();
  }
  // Removes the turn and puts the finished conversation in place before this notification, so the
  // view finds the reply already there when it sees the turn end. Notifying in between would let
  // autoRunComposeAction look at the question as the last message.
  void endTurn(const QString& conversationId, std::optional<AssistantConversation> replacement = std::nullopt) {
    pendingTurns_.remove(conversationId);
    if (replacement) replaceConversation(*replacement);
    notifyIfAlive();
  }
  void put(const AssistantConversation& conversation) {
    replaceConversation(conversation);
    notifyIfAlive();
  }
  void notify() { notifyIfAlive(); }
};

class ViewSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// An engine that draws every formula as a box at once, or never answers.
class BoxFormulaEngine : public FormulaEngine {
 public:
  explicit BoxFormulaEngine(bool hang) : hang_(hang) {}
  void render(quint64 id, const QString&, bool) override {
    // Sent in both modes; a hanging engine reports the start and then nothing more.
    emit renderStarted(id);
    if (hang_) return;
    // Answers from the event loop, not inside render, so the caller returns before the result
    // arrives. The engine is the timer's context, so the answer is dropped if the engine is
    // destroyed first.
    QTimer::singleShot(0, this, [this, id] {
      emit rendered(id, RenderedFormula{true,
                                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\">"
                                        "<rect width=\"300\" height=\"100\" fill=\"currentColor\"/></svg>",
                                        300, 100, 20});
    });
  }

 private:
  bool hang_;
};

// Owns what a page needs. The session and the agent are declared before the controller, which is
// given pointers to them, and the page after the controller, so members are destroyed with the
// users before the things they use.
class ConversationViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // hangingFormulas is read when the factory is called, not now, so a test can still set it
    // before its page asks for an engine.
    FormulaRenderer::setEngineFactory([this](QObject*) { return std::make_unique<BoxFormulaEngine>(hangingFormulas); });
    session.setSession(true, QStringLiteral("Bob"));
    AssistantController::Services services = offline.services(&session);
    services.agent = &agent;
    controller = std::make_unique<ScriptedController>(std::move(services));
    now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  }

  void TearDown() override {
    // The page goes first because it works on the controller through a raw pointer.
    page.reset();
    controller->disposeAssistantController();
    // The renderer is shared by the tests, and results kept from one of them could be found by the
    // next.
    FormulaRenderer::shared().clear();
  }

  // Uses the id as the title too, and one time for creation and update. A conversation without a
  // group can still be the root of one: others name its id as their group.
  AssistantConversation conversation(const QString& id, QList<AssistantMessagePtr> messages, Instant created,
                                     std::optional<QString> group = std::nullopt) {
    AssistantConversation value;
    value.id = id;
    value.title = id;
    value.createdAt = created;
    value.updatedAt = created;
    value.branchGroupId = std::move(group);
    value.messages = std::move(messages);
    return value;
  }

  // The history and the selection are in place before the page is built, so the view's first build
  // already sees the messages. A second call replaces the page, and with it the view's memory of
  // handled compose actions.
  void show(const QList<AssistantConversation>& conversations, const QString& current, int width = 1200) {
    controller->applyRemoteHistory(conversations);
    controller->selectConversation(current);
    AssistantPage::Links links;
    links.controller = controller.get();
    links.seams.setClipboardText = [this](const QString& text) { clipboard = text; };
    links.seams.showToast = [this](const QString& text, std::chrono::milliseconds) { toasts.append(text); };
    page = std::make_unique<AssistantPage>(std::move(links));
    page->resize(width, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QCoreApplication::processEvents();
  }

  ConversationView& view() { return *page->conversationView(); }
  template <typename T = QWidget>
  T* child(const QString& name) const {
    // Searches the whole page and gives null if nothing has the name, which tests also use to
    // check that a widget is gone.
    return page->findChild<T*>(name);
  }

  ViewSession session;
  testing::OfflineAssistant offline;
  testing::ActionAgent agent;
  std::unique_ptr<ScriptedController> controller;
  std::unique_ptr<AssistantPage> page;
  Instant now;
  QString clipboard;
  QStringList toasts;
  bool hangingFormulas = false;
};

// Starts with one message so that the starter appears through a change and not from the first
// build, then starts a turn on the emptied conversation.
TEST_F(ConversationViewTest, TheStarterFillsTheComposerAndASendingEmptyConversationShowsProgress) {
  show({conversation(QStringLiteral("c"), {userMessage(QStringLiteral("旧"))}, now)}, QStringLiteral("c"));
  EXPECT_FALSE(view().isShowingStarter());
  controller->put(conversation(QStringLiteral("c"), {}, now));
  ASSERT_EQ(controller->currentConversationId(), QStringLiteral("c"));
  EXPECT_TRUE(view().isShowingStarter());
  auto* chip = child<QPushButton>(QStringLiteral("assistant-starter-chip-1"));
  ASSERT_NE(chip, nullptr);
  chip->click();
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("帮我写一封课程邮件"));
  EXPECT_EQ(page->composerInput()->textCursor().position(), page->composerInput()->toPlainText().size());
  EXPECT_FALSE(controller->isCurrentConversationSending());

  controller->beginTurn(QStringLiteral("c"), QStringLiteral("r1"));
  EXPECT_FALSE(view().isShowingStarter());
  EXPECT_TRUE(view().bubbles().isEmpty());
  ASSERT_TRUE(view().progressRow()->isVisibleTo(page.get()));
  // Without steps the row falls back to a general label.
  EXPECT_EQ(view().progressRow()->shownLabels(), QStringList{QStringLiteral("Kiwo正在处理")});
}

// Activities may include a step that gives the duration. It leads the list and stands alone while
// collapsed, whereas a list of one ordinary step has nothing to open.
TEST_F(ConversationViewTest, ToolStepsCollapseExpandAndTheNewestShimmers) {
  AssistantMessage timed;
  timed.role = QStringLiteral("assistant");
  timed.content = QStringLiteral("好的");
  timed.activities = {AssistantProgressStep{QStringLiteral("读取课表")}, AssistantProgressStep{QStringLiteral("查询作业")},
                      AssistantProgressStep{QStringLiteral("用时 65 秒")}};
  AssistantMessage single = timed;
  single.activities = {AssistantProgressStep{QStringLiteral("读取课表")}};
  show({conversation(QStringLiteral("c"), {userMessage(QStringLiteral("a")), makeMessage(single), userMessage(QStringLiteral("b")),
                                           makeMessage(timed)},
                     now)},
       QStringLiteral("c"));
  const QList<ToolStepList*> lists = page->findChildren<ToolStepList*>(QStringLiteral("assistant-activity-disclosure"));
  // One list in each reply. The progress row is also a ToolStepList but has a different object
  // name, so it is not counted.
  ASSERT_EQ(lists.size(), 2);
  ToolStepList* timedList = view().bubbles()[3]->findChild<ToolStepList*>();
  ToolStepList* singleList = view().bubbles()[1]->findChild<ToolStepList*>();
  EXPECT_EQ(timedList->shownLabels(), QStringList{QStringLiteral("用时 1 分 5 秒")});
  EXPECT_EQ(timedList->rows()[0]->chevron(), ToolStepRow::Chevron::down);
  QTest::mouseClick(timedList, Qt::LeftButton);
  // The duration comes last in activities yet is shown first; 65 seconds reads as 1 minute 5
  // seconds.
  EXPECT_EQ(timedList->shownLabels(), (QStringList{QStringLiteral("用时 1 分 5 秒"), QStringLiteral("读取课表"), QStringLiteral("查询作业")}));
  EXPECT_EQ(timedList->rows()[0]->chevron(), ToolStepRow::Chevron::up);
  EXPECT_EQ(singleList->rows()[0]->chevron(), ToolStepRow::Chevron::none);
  // A click on the single step must not expand it, in line with its missing chevron.
  QTest::mouseClick(singleList, Qt::LeftButton);
  EXPECT_FALSE(singleList->isExpanded());

  // The turn in flight: only its newest step, shimmering while it runs; a failed one is still and warns.
  controller->beginTurn(QStringLiteral("c"), QStringLiteral("r1"),
                        {AssistantProgressStep{QStringLiteral("读取课表"), true, false},
                         AssistantProgressStep{QStringLiteral("查询作业"), false, false}});
  ToolStepList* progress = view().progressRow();
  EXPECT_EQ(progress->shownLabels(), QStringList{QStringLiteral("查询作业")});
  EXPECT_TRUE(progress->rows()[0]->label()->isAnimating());
  // Same request id, new steps: the entry is replaced and the second step now carries the failed
  // flag.
  controller->beginTurn(QStringLiteral("c"), QStringLiteral("r1"),
                        {AssistantProgressStep{QStringLiteral("读取课表"), true, false},
                         AssistantProgressStep{QStringLiteral("查询作业"), false, true}});
  ToolStepLabel* failed = view().progressRow()->rows()[0]->label();
  EXPECT_FALSE(failed->isAnimating());
  EXPECT_EQ(failed->baseColor(), appThemeTokensOf(failed).warningForeground);
  // The reply was rebuilt for the sending flag; its steps kept their place and their expanded flag.
  EXPECT_TRUE(view().bubbles()[3]->findChild<ToolStepList*>()->isExpanded());
}

TEST_F(ConversationViewTest, BubblesAreRebuiltOnlyWhenTheirInputsChange) {
  show({conversation(QStringLiteral("c"), {userMessage(QStringLiteral("问")), reply(QStringLiteral("**答** $x^2$"))}, now)},
       QStringLiteral("c"));
  ASSERT_EQ(view().bubbles().size(), 2);
  AssistantMessageBubble* answer = view().bubbles()[1];
  auto* markdown = answer->findChild<MarkdownView*>(QStringLiteral("assistant-response-content"));
  ASSERT_NE(markdown, nullptr);
  const int builds = answer->buildCount();
  controller->notify();
  controller->notify();
  EXPECT_EQ(answer->buildCount(), builds);
  // The conversation read again: equal messages in new objects.
  controller->put(conversation(QStringLiteral("c"), {userMessage(QStringLiteral("问")), reply(QStringLiteral("**答** $x^2$"))}, now));
  // Messages are compared by content, so new pointers alone do not cause a rebuild, and the
  // Markdown has been parsed just once since the page opened.
  EXPECT_EQ(answer->buildCount(), builds);
  EXPECT_EQ(markdown->parseCount(), 1);
  EXPECT_NE(answer->findChild<QWidget*>(QStringLiteral("assistant-response-regenerate")), nullptr);
  // Sending changes the offers: regenerate and edit go, like stays.
  controller->beginTurn(QStringLiteral("c"), QStringLiteral("r1"));
  EXPECT_EQ(view().bubbles()[1], answer);
  EXPECT_EQ(answer->findChild<QWidget*>(QStringLiteral("assistant-response-regenerate")), nullptr);
  EXPECT_NE(answer->findChild<QWidget*>(QStringLiteral("assistant-response-like")), nullptr);
  EXPECT_EQ(view().bubbles()[0]->findChild<QWidget*>(QStringLiteral("assistant-user-edit")), nullptr);
  // The formula came back from the engine and is drawn in the text.
  QTRY_COMPARE(answer->findChild<MarkdownTextBlock*>()->drawnFormulaCount(), 1);
}

// Six messages with replies in rows 1, 3 and 5: an earlier failure, a normal reply and a last
// failure marked compact.
TEST_F(ConversationViewTest, ErrorRepliesRetryCopyAndFeedback) {
  AssistantMessage compact;
  compact.role = QStringLiteral("assistant");
  compact.isError = true;
  compact.compactError = true;
  compact.retryMessage = QStringLiteral("再问");
  compact.activities = {AssistantProgressStep{QStringLiteral("网络连接暂未恢复，已保留这轮问题"), false, true}};
  show({conversation(QStringLiteral("c"),
                     {userMessage(QStringLiteral("一")), reply(QStringLiteral("出错了"), true, QStringLiteral("一")),
                      userMessage(QStringLiteral("二")), reply(QStringLiteral("回答\\n\\n第二行")), userMessage(QStringLiteral("三")),
                      makeMessage(compact)},
                     now)},
       QStringLiteral("c"));
  const QList<AssistantMessageBubble*>& bubbles = view().bubbles();
  // An earlier failure: framed, copy kept, no retry.
  EXPECT_NE(bubbles[1]->findChild<QWidget*>(QStringLiteral("assistant-error-reply")), nullptr);
  EXPECT_NE(bubbles[1]->findChild<QWidget*>(QStringLiteral("assistant-response-copy")), nullptr);
  EXPECT_EQ(bubbles[1]->findChild<QWidget*>(QStringLiteral("assistant-message-retry")), nullptr);
  EXPECT_EQ(bubbles[1]->findChild<QWidget*>(QStringLiteral("assistant-response-dislike")), nullptr);
  // The last, compact failure: its steps and the retry button only.
  EXPECT_EQ(bubbles[5]->findChild<QWidget*>(QStringLiteral("assistant-response-content")), nullptr);
  EXPECT_EQ(bubbles[5]->findChild<QWidget*>(QStringLiteral("assistant-response-actions")), nullptr);
  EXPECT_NE(bubbles[5]->findChild<QWidget*>(QStringLiteral("assistant-message-retry")), nullptr);
  EXPECT_NE(bubbles[5]->findChild<ToolStepList*>(), nullptr);

  // Copy puts the reply's Markdown source, its written-out breaks repaired, on the clipboard.
  bubbles[3]->findChild<KitIconButton*>(QStringLiteral("assistant-response-copy"))->click();
  // The source holds a backslash and the letter n twice; the copied text has two real line breaks
  // in their place.
  EXPECT_EQ(clipboard, QStringLiteral("回答\n\n第二行"));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("已复制")});

  // Like twice clears; dislike after like replaces.
  const auto feedback = [&] { return controller->currentConversation()->messages[3]->feedback; };
  // Looks the button up for each press, because a rebuild after the previous one may have replaced
  // it.
  const auto press = [&](const char* key) {
    view().bubbles()[3]->findChild<KitIconButton*>(QString::fromLatin1(key))->click();
    QCoreApplication::processEvents();
  };
  // The sequence gives up, none, up, down: pressing the chosen value clears it, and pressing the
  // other one replaces it without clearing first.
  press("assistant-response-like");
  EXPECT_EQ(feedback(), AssistantMessageFeedback::up);
  press("assistant-response-like");
  EXPECT_EQ(feedback(), std::nullopt);
  press("assistant-response-like");
  press("assistant-response-dislike");
  EXPECT_EQ(feedback(), AssistantMessageFeedback::down);
}

// Three conversations share a group: root by its own id, b1 and b2 by naming it. They are handed
// over out of order to show that branches are sorted by creation time, here 3, 2 and 1 hours ago.
TEST_F(ConversationViewTest, TheBranchNavigatorSitsOnTheLastReplyAndMovesBetweenBranches) {
  const auto messages = [&](const QString& tag, bool endsWithUser) {
    QList<AssistantMessagePtr> list{userMessage(tag + QStringLiteral(" 问")), reply(tag + QStringLiteral(" 答"))};
    if (endsWithUser) list.append(userMessage(tag + QStringLiteral(" 追问")));
    return list;
  };
  show({conversation(QStringLiteral("root"), messages(QStringLiteral("root"), false), now - 3h),
        conversation(QStringLiteral("b2"), messages(QStringLiteral("b2"), false), now - 1h, QStringLiteral("root")),
        conversation(QStringLiteral("b1"), messages(QStringLiteral("b1"), true), now - 2h, QStringLiteral("root")),
        conversation(QStringLiteral("alone"), messages(QStringLiteral("alone"), false), now)},
       QStringLiteral("b1"));
  const QList<AssistantConversation> branches = controller->conversationBranches();
  ASSERT_EQ(branches.size(), 3);
  EXPECT_EQ(branches[0].id, QStringLiteral("root"));
  EXPECT_EQ(branches[1].id, QStringLiteral("b1"));
  EXPECT_EQ(branches[2].id, QStringLiteral("b2"));
  EXPECT_EQ(controller->currentBranchIndex(), 1);
  // On the last reply, not on the last user message.
  EXPECT_NE(view().bubbles()[1]->findChild<QWidget*>(QStringLiteral("assistant-branch-navigator")), nullptr);
  EXPECT_EQ(view().bubbles()[2]->findChild<QWidget*>(QStringLiteral("assistant-branch-navigator")), nullptr);
  // The position counts from one, so index 1 of three branches reads 2/3.
  EXPECT_EQ(child<QLabel>(QStringLiteral("assistant-branch-position"))->text(), QStringLiteral("2/3"));
  EXPECT_EQ(child(QStringLiteral("assistant-branch-navigator"))->accessibleName(), QStringLiteral("对话分支 2，共 3 个"));

  struct Step {
    const char* press;
    const char* current;
    bool previousEnabled;
    bool nextEnabled;
  };
  // From b1 the walk goes to b2, back to b1 and on to root. At b2 there is no next branch and at
  // root no previous one, so those buttons are disabled.
  const Step steps[] = {{"assistant-next-branch", "b2", true, false},
                        {"assistant-previous-branch", "b1", true, true},
                        {"assistant-previous-branch", "root", false, true}};
  for (const Step& step : steps) {
    child<KitIconButton>(QString::fromLatin1(step.press))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->currentConversationId(), QString::fromLatin1(step.current));
    EXPECT_EQ(child<KitIconButton>(QStringLiteral("assistant-previous-branch"))->isEnabled(), step.previousEnabled) << step.current;
    EXPECT_EQ(child<KitIconButton>(QStringLiteral("assistant-next-branch"))->isEnabled(), step.nextEnabled) << step.current;
  }
  // Out of range selects nothing; a group of one has no navigator.
  controller->selectBranch(7);
  EXPECT_EQ(controller->currentConversationId(), QStringLiteral("root"));
  controller->selectConversation(QStringLiteral("alone"));
  QCoreApplication::processEvents();
  EXPECT_EQ(child(QStringLiteral("assistant-branch-navigator")), nullptr);
}

// Starts a turn, ends it with a reply that holds 1, 2 or 0 compose actions, and counts what the
// agent executed. Two actions are ambiguous and none leaves nothing to do, so only the first row
// runs one.
TEST_F(ConversationViewTest, ASingleComposeActionRunsOnceAfterItsTurn) {
  agent.spec.executionMode = AssistantToolExecutionMode::handoff;
  const auto composeReply = [&](int actions) {
    AssistantMessage message;
    message.role = QStringLiteral("assistant");
    message.content = QStringLiteral("邮件已写好");
    // The creation time is part of the key of handled actions; a fixed value keeps the reply's key
    // the same throughout the row.
    message.createdAt = now;
    for (int i = 0; i < actions; ++i) {
      AssistantAction action;
      action.type = AssistantActionType::composeEmail;
      action.title = QStringLiteral("写邮件");
      action.actionId = QStringLiteral("a") + QString::number(i);
      action.recipient = QStringLiteral("teacher@example.edu");
      action.subject = QStringLiteral("请假");
      message.actions.append(action);
    }
    return makeMessage(std::move(message));
  };
  struct Row {
    const char* name;
    int actions;
    int runs;
  };
  const Row rows[] = {{"one", 1, 1}, {"two", 2, 0}, {"none", 0, 0}};
  for (const Row& row : rows) {
    agent.executed.clear();
    const QString id = QString::fromLatin1(row.name);
    show({conversation(id, {userMessage(QStringLiteral("写封邮件"))}, now)}, id);
    controller->beginTurn(id, QStringLiteral("r-") + id);
    controller->endTurn(id, conversation(id, {userMessage(QStringLiteral("写封邮件")), composeReply(row.actions)}, now));
    // True at once when no run is expected, so the short wait after it gives an unwanted run time
    // to show up before the exact count is checked.
    EXPECT_TRUE(testing::waitUntil([&] { return int(agent.executed.size()) >= row.runs; }, 20s)) << row.name;
    QTest::qWait(20);
    EXPECT_EQ(agent.executed.size(), row.runs) << row.name;
    // Later notifications and another turn over the same reply open nothing again.
    controller->notify();
    // This turn ends without a new reply. The view sees an end again, but the key is already
    // stored, so nothing runs.
    controller->beginTurn(id, QStringLiteral("r2-") + id);
    controller->endTurn(id);
    QTest::qWait(20);
    EXPECT_EQ(agent.executed.size(), row.runs) << row.name;
  }
}

// The reply holds two links and one action. A link works if it names an action of this reply by
// id; the javascript link does not become pressable or leave its target in the text.
TEST_F(ConversationViewTest, ActionLinksRunOnlyTheReplysOwnActions) {
  agent.spec.executionMode = AssistantToolExecutionMode::handoff;
  AssistantMessage message;
  message.role = QStringLiteral("assistant");
  message.content = QStringLiteral("[打开课程](assistant-action:open1) [脚本](javascript:alert(1))");
  AssistantAction open;
  open.type = AssistantActionType::openCourse;
  open.title = QStringLiteral("打开课程");
  open.actionId = QStringLiteral("open1");
  message.actions = {open};
  show({conversation(QStringLiteral("c"), {userMessage(QStringLiteral("课程")), makeMessage(std::move(message))}, now)},
       QStringLiteral("c"));
  auto* text = view().bubbles()[1]->findChild<MarkdownTextBlock*>();
  ASSERT_NE(text, nullptr);
  // Find the action link's place and press it; the script link is plain text.
  std::optional<QPoint> link;
  // Tries points at half the height, two pixels apart, and stops at the first that gives an action
  // key, which suits a text of one line.
  for (int x = 0; x < text->width() && !link; x += 2)
    if (!text->actionKeyAt(QPoint(x, text->height() / 2)).isEmpty()) link = QPoint(x, text->height() / 2);
  ASSERT_TRUE(link);
  QTest::mouseClick(text, Qt::LeftButton, {}, *link);
  QCoreApplication::processEvents();
  ASSERT_EQ(agent.executed.size(), 1);
  EXPECT_EQ(agent.executed[0].actionId, QStringLiteral("open1"));
  EXPECT_FALSE(text->plainText().contains(QStringLiteral("javascript")));
  // The chip runs it too.
  view().bubbles()[1]->findChild<QAbstractButton*>(QStringLiteral("assistant-action-chip-0"))->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(agent.executed.size(), 2);
}

// One formula never gets an answer from the engine and the other is 4097 characters long. Both
// must end with a stored failure and appear as selectable text.
TEST_F(ConversationViewTest, FormulasThatCannotBeDrawnStayText) {
  hangingFormulas = true;
  FormulaRenderer::shared().setTimeLimit(50ms);
  const QString long4097 = QString(4097, u'x');
  show({conversation(QStringLiteral("c"), {userMessage(QStringLiteral("公式")), reply(QStringLiteral("$$\\loop$$\n\n$$") + long4097 + QStringLiteral("$$"))}, now)},
       QStringLiteral("c"));
  FormulaRenderer& renderer = FormulaRenderer::shared();
  // No entry means still undecided, so this waits until the time limit has produced one; a stored
  // entry whose ok is false is the final failure.
  QTRY_VERIFY(renderer.lookup(QStringLiteral("\\loop"), true).has_value());
  EXPECT_FALSE(renderer.lookup(QStringLiteral("\\loop"), true)->ok);
  ASSERT_TRUE(renderer.lookup(long4097, true).has_value());
  EXPECT_FALSE(renderer.lookup(long4097, true)->ok);
  const QList<QLabel*> fallbacks = page->findChildren<QLabel*>(QStringLiteral("assistant-markdown-formula-fallback"));
  ASSERT_EQ(fallbacks.size(), 2);
  EXPECT_TRUE(fallbacks[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The renderer is shared, so a 50 ms limit left in place would also apply to the tests that
  // follow.
  renderer.setTimeLimit(4000ms);
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// Fails if an edit of the demo data drops the branched conversation, the duration step of 9
// seconds, the table or the formula block from it.
TEST(SandboxAssistantHistoryTest, TheDemoHistoryHoldsABranchedConversation) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/sandbox/data/assistant/history.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json document = parseJson(file.readAll());
  QList<AssistantConversation> group;
  for (const Json& entry : document.at("conversations")) {
    const AssistantConversation conversation = conversationFromJson(entry);
    // A conversation without a group counts under its own id, so the root and the branch that
    // names it both match.
    if (conversation.branchGroupId.value_or(conversation.id) == QStringLiteral("demo-conversation-4")) group.append(conversation);
  }
  ASSERT_EQ(group.size(), 2);
  const AssistantMessagePtr& last = group[0].messages.back();
  EXPECT_EQ(elapsedSecondsOf(last->activities), 9);
  const QList<MarkdownBlock> blocks = MarkdownBlockParser(last->content);
  EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock& b) { return b.type == MarkdownBlockType::table; }));
  EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock& b) { return b.type == MarkdownBlockType::math; }));
}

TEST_F(ConversationViewTest, PendingMemorySuggestionsAreSavedOrDismissedFromTheReply) {
  const auto suggestion = [](const QString& content, AssistantMemorySuggestionStatus status, const QString& source) {
    return std::make_shared<const AssistantMemorySuggestion>(
        AssistantMemorySuggestion{content, status, QStringLiteral("persona"), source});
  };
  AssistantMessage reply;
  reply.role = QStringLiteral("assistant");
  reply.content = QStringLiteral("记下了。");
  // The middle suggestion is already saved, so the panel shows the first and the third.
  reply.memorySuggestions = {suggestion(QStringLiteral("用户在修线性代数"), AssistantMemorySuggestionStatus::pending, QStringLiteral("s1")),
                             suggestion(QStringLiteral("用户周三有实验"), AssistantMemorySuggestionStatus::saved, QStringLiteral("s2")),
                             suggestion(QStringLiteral("用户喜欢简短回答"), AssistantMemorySuggestionStatus::pending, QStringLiteral("s3"))};
  show({conversation(QStringLiteral("c"), {userMessage(QStringLiteral("我在修线性代数")), makeMessage(reply)}, now)},
       QStringLiteral("c"));
  auto* panel = child<MemorySuggestionPanel>(QStringLiteral("assistant-memory-suggestion-panel"));
  ASSERT_NE(panel, nullptr);
  // Only the pending ones.
  QStringList shown;
  for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("memory-suggestion-content"))) shown.append(label->text());
  EXPECT_EQ(shown, (QStringList{QStringLiteral("用户在修线性代数"), QStringLiteral("用户喜欢简短回答")}));

  panel->findChildren<QAbstractButton*>(QStringLiteral("assistant-memory-suggestion-save"))[0]->click();
  // Saving finishes later on the event loop, so the test waits up to three seconds for the memory
  // to appear.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->visibleMemories().size() == 1; }, 3000));
  EXPECT_EQ(controller->visibleMemories()[0].content, QStringLiteral("用户在修线性代数"));
  // The saved one leaves the panel once the reply is stored with its new status.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The old panel may be deleted when the bubble is rebuilt, so the pointer is fetched again
        // on each try and may be null for a moment.
        panel = child<MemorySuggestionPanel>(QStringLiteral("assistant-memory-suggestion-panel"));
        return panel && panel->findChildren<QLabel*>(QStringLiteral("memory-suggestion-content")).size() == 1;
      },
      3000));
  panel->findChild<QAbstractButton*>(QStringLiteral("assistant-memory-suggestion-dismiss"))->click();
  // With one suggestion saved and the other dismissed nothing is pending, so the whole panel goes
  // away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !child(QStringLiteral("assistant-memory-suggestion-panel")); }, 3000));
  // Dismissed, not saved: still one memory to show.
  EXPECT_EQ(controller->visibleMemories().size(), 1);
}

}  // namespace
}  // namespace zota
