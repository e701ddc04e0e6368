#include "app/core/launcher/assistant_host.h"

#include "app/accounts/school_session_test_support.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "testing/coroutine_runner.h"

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

class AssistantHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 400);
    navigator = new Navigator(&window);
    navigator->resize(window.size());
    navigator->pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
    window.show();
    session.setSession(true, QStringLiteral(" S1 "));
    controller.setConversations({conversationWith(QStringLiteral("c1"), {message(QStringLiteral("u1"), QStringLiteral("user"))})});
    controller.setCurrentConversationId(QStringLiteral("c1"));
    host = std::make_unique<AssistantHost>(
        [this] { return navigator; }, &session, &controller, &launcher,
        [this](const AssistantAttachments& attachments) {
          lastAttachments = attachments;
          return new QLabel(QStringLiteral("assistant"));
        });
  }

  // A send on c1 that ends with one more assistant message.
  void replyOnce(const QString& requestId) {
    controller.setInFlightSend(AssistantInFlightSend{requestId, QStringLiteral("c1")});
    AssistantConversation c1 = *controller.conversation(QStringLiteral("c1"));
    c1.messages.append(message(requestId + QStringLiteral("-reply"), QStringLiteral("assistant")));
    controller.upsertConversation(c1);
    controller.clearInFlightSend(QStringLiteral("c1"));
  }

  QWidget window;
  Navigator* navigator = nullptr;
  TestSession session;
  AssistantController controller;
  AssistantLauncherState launcher{nullptr};
  std::unique_ptr<AssistantHost> host;
  AssistantAttachments lastAttachments;
};

TEST_F(AssistantHostTest, FollowsTheSessionAccount) {
  EXPECT_EQ(host->currentAssistantAccount(), QStringLiteral("s1"));
  EXPECT_EQ(launcher.account(), QStringLiteral("s1"));
  session.setSession(true, QStringLiteral("  "));
  EXPECT_FALSE(host->currentAssistantAccount().has_value());
}

TEST_F(AssistantHostTest, AReplyThatFinishesWhileClosedSetsNewReplyOnce) {
  controller.setInFlightSend(AssistantInFlightSend{QStringLiteral("r1"), QStringLiteral("c1")});
  EXPECT_TRUE(launcher.isBusy());
  EXPECT_EQ(host->trackedRequest(), QStringLiteral("r1"));
  AssistantConversation c1 = *controller.conversation(QStringLiteral("c1"));
  c1.messages.append(message(QStringLiteral("a1"), QStringLiteral("assistant")));
  controller.upsertConversation(c1);
  EXPECT_FALSE(launcher.hasNewReply());  // still running
  controller.clearInFlightSend(QStringLiteral("c1"));
  EXPECT_EQ(host->unreadReplies(), 1);
  EXPECT_TRUE(launcher.hasNewReply());
  EXPECT_FALSE(launcher.isBusy());
  // Later notifications do not count it again.
  controller.setEnabled(true);
  controller.setBoundToQxAccount(true);
  EXPECT_EQ(host->unreadReplies(), 1);

  host->openAssistant();
  EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("ai-assistant"));
  EXPECT_FALSE(launcher.hasNewReply());
  replyOnce(QStringLiteral("r2"));
  EXPECT_EQ(host->unreadReplies(), 2);
  EXPECT_FALSE(launcher.hasNewReply());  // the panel was open
}

TEST_F(AssistantHostTest, ASendThatEndsWithoutAReplyLeavesNoMark) {
  controller.setInFlightSend(AssistantInFlightSend{QStringLiteral("r1"), QStringLiteral("c1")});
  controller.clearInFlightSend(QStringLiteral("c1"));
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
  controller.setEnabled(false);  // not bound to a QX account: stays
  EXPECT_TRUE(launcher.isPanelOpen());
  controller.setBoundToQxAccount(true);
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

TEST_F(AssistantHostTest, WithoutARootNavigatorNothingOpens) {
  navigator = nullptr;
  host->openAssistant();
  EXPECT_FALSE(launcher.isPanelOpen());
}

}  // namespace
}  // namespace zota
