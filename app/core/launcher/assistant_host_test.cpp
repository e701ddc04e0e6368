#include "app/core/launcher/assistant_host.h"

#include "testing/school_session_test_support.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/route.h"
#include "testing/coroutine_runner.h"

#include "app/ui/notices/toast.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace zota {
namespace {

class TestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// A message whose text is its name; the host counts messages by role.
AssistantMessagePtr message(const QString& text, const QString& role) {
  AssistantMessage message;
  message.role = role;
  message.content = text;
  return makeMessage(std::move(message));
}

AssistantConversation conversationWith(const QString& id, QList<AssistantMessagePtr> messages) {
  AssistantConversation conversation;
  conversation.id = id;
  conversation.messages = std::move(messages);
  return conversation;
}

// The turns the host watches are recorded and ended here as sending a turn does it.
class TurnScriptedController : public AssistantController {
 public:
  using AssistantController::AssistantController;

  void beginTurn(const QString& requestId, const QString& conversationId) {
    pendingTurns_.insert(conversationId, AssistantPendingTurn{requestId, QStringLiteral("s1"), conversationId});
    notifyIfAlive();
  }
  void endTurn(const QString& conversationId) {
    pendingTurns_.remove(conversationId);
    notifyIfAlive();
  }
  void replaceAndNotify(const AssistantConversation& conversation) {
    replaceConversation(conversation);
    notifyIfAlive();
  }
};

class AssistantHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 400);
    navigator = new Navigator(&window);
    navigator->resize(window.size());
    navigator->pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
    window.show();
    session.setSession(true, QStringLiteral(" S1 "));
    controller.applyRemoteHistory({conversationWith(QStringLiteral("c1"), {message(QStringLiteral("u1"), QStringLiteral("user"))})});
    controller.selectConversation(QStringLiteral("c1"));
    host = std::make_unique<AssistantHost>(
        [this] { return navigator; }, &session, &controller, &launcher,
        [this](const AssistantAttachments& attachments, const QList<AssistantOutgoingAttachment>& composer) {
          lastAttachments = attachments;
          lastComposer = composer;
          return new QLabel(QStringLiteral("assistant"));
        });
  }

  // A send on c1 that ends with one more assistant message.
  void replyOnce(const QString& requestId) {
    controller.beginTurn(requestId, QStringLiteral("c1"));
    AssistantConversation c1 = *controller.conversationById(QStringLiteral("c1"));
    c1.messages.append(message(requestId + QStringLiteral("-reply"), QStringLiteral("assistant")));
    controller.replaceAndNotify(c1);
    controller.endTurn(QStringLiteral("c1"));
  }

  QWidget window;
  Navigator* navigator = nullptr;
  TestSession session;
  testing::OfflineAssistant offline;
  TurnScriptedController controller{offline.services(&session)};
  AssistantLauncherState launcher{nullptr};
  std::unique_ptr<AssistantHost> host;
  AssistantAttachments lastAttachments;
  QList<AssistantOutgoingAttachment> lastComposer;
};

TEST_F(AssistantHostTest, FollowsTheSessionAccount) {
  EXPECT_EQ(host->currentAssistantAccount(), QStringLiteral("s1"));
  EXPECT_EQ(launcher.account(), QStringLiteral("s1"));
  session.setSession(true, QStringLiteral("  "));
  EXPECT_FALSE(host->currentAssistantAccount().has_value());
}

TEST_F(AssistantHostTest, AReplyThatFinishesWhileClosedSetsNewReplyOnce) {
  controller.beginTurn(QStringLiteral("r1"), QStringLiteral("c1"));
  EXPECT_TRUE(launcher.isBusy());
  EXPECT_EQ(host->trackedRequest(), QStringLiteral("r1"));
  AssistantConversation c1 = *controller.conversationById(QStringLiteral("c1"));
  c1.messages.append(message(QStringLiteral("a1"), QStringLiteral("assistant")));
  controller.replaceAndNotify(c1);
  EXPECT_FALSE(launcher.hasNewReply());  // still running
  controller.endTurn(QStringLiteral("c1"));
  EXPECT_EQ(host->unreadReplies(), 1);
  EXPECT_TRUE(launcher.hasNewReply());
  EXPECT_FALSE(launcher.isBusy());
  // Later notifications do not count it again.
  controller.selectConversation(QStringLiteral("c1"));
  EXPECT_EQ(host->unreadReplies(), 1);

  host->openAssistant();
  EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("ai-assistant"));
  EXPECT_FALSE(launcher.hasNewReply());
  replyOnce(QStringLiteral("r2"));
  EXPECT_EQ(host->unreadReplies(), 2);
  EXPECT_FALSE(launcher.hasNewReply());  // the panel was open
}

TEST_F(AssistantHostTest, ASendThatEndsWithoutAReplyLeavesNoMark) {
  controller.beginTurn(QStringLiteral("r1"), QStringLiteral("c1"));
  controller.endTurn(QStringLiteral("c1"));
  EXPECT_EQ(host->unreadReplies(), 0);
  EXPECT_FALSE(launcher.hasNewReply());
}

TEST_F(AssistantHostTest, SigningOutClosesThePanelAndResetsTheAccountContext) {
  host->openAssistant();
  ASSERT_TRUE(launcher.isPanelOpen());
  const quint64 identity = launcher.identity();
  session.setSession(false, QString());
  EXPECT_FALSE(launcher.isPanelOpen());
  EXPECT_EQ(navigator->routes().size(), 1);
  EXPECT_FALSE(launcher.account().has_value());
  EXPECT_NE(launcher.identity(), identity);
}

TEST_F(AssistantHostTest, AnotherAccountOrASwitchedOffAssistantClosesThePanel) {
  host->openAssistant();
  session.setSession(true, QStringLiteral("s2"));
  EXPECT_FALSE(launcher.isPanelOpen());
  EXPECT_EQ(launcher.account(), QStringLiteral("s2"));

  host->openAssistant();
  testing::runTask(controller.disableAssistant());  // not bound to a QX account: stays
  EXPECT_FALSE(controller.isEnabled());
  EXPECT_TRUE(launcher.isPanelOpen());
  offline.bindOffline(QStringLiteral("s2"));  // switched off and bound: closes
  EXPECT_TRUE(controller.isAccountBoundToQx());
  EXPECT_FALSE(launcher.isPanelOpen());
}

TEST_F(AssistantHostTest, AskingAboutAnItemOpensANewConversationWithIt) {
  const AssistantItemReference item{AssistantItemReference::Kind::course, QStringLiteral("42"), QStringLiteral("高等数学")};
  testing::runTask(host->askAssistantAboutItem(item));
  EXPECT_NE(controller.currentConversationId(), QStringLiteral("c1"));
  EXPECT_EQ(lastAttachments, AssistantAttachments{item});
  EXPECT_TRUE(launcher.isPanelOpen());

  testing::runTask(launcher.closeAssistantPanel());
  session.setSession(false, QString());
  lastAttachments.clear();
  testing::runTask(host->askAssistantAboutItem(item));
  EXPECT_TRUE(lastAttachments.isEmpty());
  EXPECT_FALSE(launcher.isPanelOpen());
}

TEST_F(AssistantHostTest, EachAskOpensAConversationOfItsOwn) {
  const AssistantItemReference item{AssistantItemReference::Kind::course, QStringLiteral("42"), QStringLiteral("高等数学")};
  testing::runTask(host->askAssistantAboutItem(item));
  const QString first = controller.currentConversationId().value_or(QString());
  testing::runTask(launcher.closeAssistantPanel());
  testing::runTask(host->askAssistantAboutItem(item));
  const QString second = controller.currentConversationId().value_or(QString());
  EXPECT_NE(first, QStringLiteral("c1"));
  EXPECT_NE(second, first);
  // The older empty one stays in the list, after the newer one.
  ASSERT_GE(controller.conversations().size(), 3);
  EXPECT_EQ(controller.conversations()[0].id, second);
  EXPECT_EQ(controller.conversations()[1].id, first);
}

TEST_F(AssistantHostTest, AskingAboutAMailOpensTheComposerWithItsReference) {
  AssistantMailReference mail;
  mail.folder = QStringLiteral("INBOX");
  mail.uid = 812;
  mail.mailboxUidValidity = 7;
  mail.subject = QStringLiteral("期末考试安排");
  testing::runTask(host->askAssistantAboutMail(mail));
  EXPECT_NE(controller.currentConversationId(), QStringLiteral("c1"));
  EXPECT_TRUE(lastAttachments.isEmpty());
  ASSERT_EQ(lastComposer.size(), 1);
  ASSERT_TRUE(lastComposer[0].mailReference.has_value());
  EXPECT_EQ(*lastComposer[0].mailReference, mail);
  EXPECT_TRUE(launcher.isPanelOpen());

  // Signed out: nothing opens.
  testing::runTask(launcher.closeAssistantPanel());
  session.setSession(false, QString());
  lastComposer.clear();
  testing::runTask(host->askAssistantAboutMail(mail));
  EXPECT_TRUE(lastComposer.isEmpty());
  EXPECT_FALSE(launcher.isPanelOpen());
}

TEST_F(AssistantHostTest, WithoutARootNavigatorNothingOpens) {
  navigator = nullptr;
  host->openAssistant();
  EXPECT_FALSE(launcher.isPanelOpen());
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

class AssistantHostOutcomeTest : public AssistantHostTest {
 protected:
  void SetUp() override {
    AssistantHostTest::SetUp();
    if (controller.boundAccount() != QStringLiteral("s1")) controller.bindAccount(QStringLiteral("s1"));
    held = heldAction(QStringLiteral("a1"));
    shared = heldAction(QStringLiteral("a2"));
    AssistantMessage reply;
    reply.role = QString::fromUtf16(kAssistantRole);
    reply.content = QStringLiteral("可以打开课表");
    reply.actions = {held, shared};
    AssistantMessage other = reply;
    other.actions = {shared};
    controller.applyRemoteHistory({conversationWith(QStringLiteral("c1"), {message(QStringLiteral("u1"), QStringLiteral("user")),
                                                                             makeMessage(reply)}),
                                   conversationWith(QStringLiteral("c2"), {makeMessage(other)})});
    controller.selectConversation(QStringLiteral("c1"));
  }

  static AssistantAction heldAction(const QString& id) {
    AssistantAction action;
    action.type = AssistantActionType::openCampusPage;
    action.actionId = id;
    action.targetId = QStringLiteral("schedule");
    action.sessionOwner = QStringLiteral("s1");
    action.expiresAt = Instant(std::chrono::seconds(1'900'000'000));
    return action;
  }

  // The outcome messages of a conversation: their texts, oldest first.
  QStringList outcomesIn(const QString& conversationId) const {
    QStringList texts;
    const AssistantConversation* conversation = controller.conversationById(conversationId);
    if (!conversation) return texts;
    for (const AssistantMessagePtr& m : conversation->messages)
      if (!m->receiptKey.isEmpty()) texts.append(m->content);
    return texts;
  }

  AssistantAction held;
  AssistantAction shared;
};

TEST_F(AssistantHostOutcomeTest, AnOutcomeIsAddedOncePerRunToTheOneConversationHoldingTheAction) {
  controller.rememberActionConversation(held);
  const std::optional<AssistantActionRun> first = controller.rememberedActionRun(held);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->conversationId, "c1");
  host->recordActionOutcome(held, QStringLiteral("opened"));
  host->recordActionOutcome(held, QStringLiteral("opened"));  // the same run: nothing more
  host->recordActionOutcome(held, QStringLiteral("no_such_code"));
  EXPECT_EQ(outcomesIn(QStringLiteral("c1")), QStringList{"已打开目标页面。"});
  const AssistantMessagePtr added = controller.conversationById(QStringLiteral("c1"))->messages.last();
  EXPECT_EQ(added->receiptKey, sha256Hex((QStringLiteral("c1:a1:") + formatIsoInstant(*held.expiresAt) + u':' +
                                          first->runId + QStringLiteral(":opened"))
                                             .toUtf8()));
  EXPECT_TRUE(added->isAssistant());
  EXPECT_TRUE(added->actions.isEmpty());

  // Pressed again: a run of its own adds its own outcome.
  controller.rememberActionConversation(held);
  EXPECT_NE(controller.rememberedActionRun(held)->runId, first->runId);
  host->recordActionOutcome(held, QStringLiteral("opened"));
  EXPECT_EQ(outcomesIn(QStringLiteral("c1")), (QStringList{"已打开目标页面。", "已打开目标页面。"}));

  // Another account's action, an action no conversation holds and one that two hold add nothing.
  AssistantAction foreign = held;
  foreign.sessionOwner = QStringLiteral("s2");
  host->recordActionOutcome(foreign, QStringLiteral("failed"));
  host->recordActionOutcome(heldAction(QStringLiteral("gone")), QStringLiteral("failed"));
  host->recordActionOutcome(shared, QStringLiteral("failed"));
  EXPECT_EQ(outcomesIn(QStringLiteral("c1")).size(), 2);
  EXPECT_TRUE(outcomesIn(QStringLiteral("c2")).isEmpty());

  // Once the run remembers its conversation, the one in it takes the outcome.
  controller.rememberActionConversation(shared);
  host->recordActionOutcome(shared, QStringLiteral("failed"));
  EXPECT_EQ(outcomesIn(QStringLiteral("c1")).last(), "此次操作未完成，请检查后重试。");
  EXPECT_TRUE(outcomesIn(QStringLiteral("c2")).isEmpty());
}

TEST_F(AssistantHostOutcomeTest, APressedActionRunsThroughTheHostsRunnerIntoItsConversation) {
  EXPECT_THROW(testing::runTask(host->executeConfirmedAction(held, false)), AssistantActionException);  // no runner yet
  ShellNavigationState shell;
  AssistantActionRunnerServices services;
  services.shellNavigation = &shell;
  host->initAssistantActionRunner(std::move(services));
  ASSERT_TRUE(host->actionRunner());
  host->openAssistant();
  ASSERT_TRUE(launcher.isPanelOpen());
  testing::runTask(host->executeConfirmedAction(held, false));
  EXPECT_FALSE(launcher.isPanelOpen());  // closed before the tab switches
  EXPECT_EQ(shell.selectedTab(), AppTab::schedule);
  EXPECT_EQ(controller.rememberedActionRun(held)->conversationId, "c1");
  EXPECT_EQ(outcomesIn(QStringLiteral("c1")), QStringList{"已打开目标页面。"});
}


TEST_F(AssistantHostOutcomeTest, AHandOffThatFailsAfterThePanelClosedRaisesAToastInTheMainWindow) {
  // Without the shell's tab switcher the schedule hand-off fails once the panel is closed.
  host->initAssistantActionRunner(AssistantActionRunnerServices{});
  // Pressed on the full assistant page (no panel), the page itself shows the error: no toast.
  EXPECT_THROW(testing::runTask(host->executeConfirmedAction(held, false)), AssistantActionException);
  EXPECT_EQ(window.findChild<ToastView*>(QStringLiteral("zota-notice")), nullptr);

  host->openAssistant();
  ASSERT_TRUE(launcher.isPanelOpen());
  EXPECT_THROW(testing::runTask(host->executeConfirmedAction(held, false)), AssistantActionException);
  EXPECT_FALSE(launcher.isPanelOpen());
  auto* toast = window.findChild<ToastView*>(QStringLiteral("zota-notice"));
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->message().contains(QStringLiteral("当前页面暂时无法执行该操作。")));
  EXPECT_EQ(outcomesIn(QStringLiteral("c1")),
            (QStringList{"此次操作未完成，请检查后重试。", "此次操作未完成，请检查后重试。"}));
}

}  // namespace
}  // namespace zota
