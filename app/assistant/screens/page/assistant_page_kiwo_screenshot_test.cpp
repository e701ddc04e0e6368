// The assistant page over the fake back end as a student meets it when something is missing: the back end
// down at the page's load, the QX account not bound, multi-device sync off. Driven by pointer and keys;
// light and dark, 1280 and 600 px into ZOTA_BUILD_DIR/screenshots.

#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/assistant_screenshot_support.h"
#include "app/assistant/screens/page/memories_panel.h"
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/theme/app_theme.h"
#include "testing/input_method_typing.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Tests create the controller first, then call open(), which hands the page plain pointers to the
// controller and the account service and waits for the load to end.
class AssistantPageKiwoScreenshotTest : public AssistantControllerFixture {
 protected:
  void TearDown() override {
    // The page lives inside the navigator and points at the base fixture's controller and service,
    // so it has to go before the base tears them down.
    navigator_.reset();
    // The theme is application-wide and the last test ends in dark; without this the next test
    // would start in it.
    applyApplicationTheme(lightThemeData());
    AssistantControllerFixture::TearDown();
  }

  // Checks here are EXPECT, as an ASSERT needs a void function; after a failed wait the test still
  // goes on with the page.
  AssistantPage& open(int width, int height = 800) {
    navigator_ = std::make_unique<Navigator>();
    navigator_->resize(width, height);
    AssistantPage::Links links;
    links.controller = controller_.get();
    links.qxAccount = service_.get();
    links.openBinding = [this](const QString& account) { bindingOpenedFor_.append(account); };
    page_ = new AssistantPage(std::move(links));
    navigator_->pushPage(page_, QStringLiteral("assistant"));
    navigator_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
    EXPECT_TRUE(waitUntil([&] {
      settle();
      return !controller_->isLoading() && !controller_->isLoadInFlight();
    }, 20s));
    return *page_;
  }
  // One round is not enough: an event can schedule a post-frame callback, which can post further
  // events. The fixed six rounds end even if something keeps posting.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  // Skips widgets of the same name that are hidden inside the navigator; null when none is shown.
  template <typename T = QWidget>
  T* shown(const QString& name) const {
    for (T* widget : navigator_->findChildren<T*>(name))
      if (widget->isVisibleTo(navigator_.get())) return widget;
    return nullptr;
  }
  // Pressed and released where a student's pointer would be.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    settle();
  }
  // Saves four images, such as name-1280-light and name-600-dark, and returns to light at 1280 px
  // so the caller can go on clicking in the layout it opened.
  void shootBoth(const QString& name) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        navigator_->resize(width, 800);
        settle();
        QTest::qWait(250);
        settle();
        testing::saveAssistantShot(navigator_->grab().toImage(),
                                   name + QStringLiteral("-%1-%2").arg(width).arg(dark ? "dark" : "light"));
      }
    }
    applyApplicationTheme(lightThemeData());
    navigator_->resize(1280, 800);
    settle();
  }
  // Leaves the panel open for the caller to shoot or close. A panel that has not come up within 5
  // seconds gives null.
  MemorySyncBadge* openedMemoryBadge() {
    click(shown(QStringLiteral("assistant-memory-heading")));
    waitUntil([&] {
      settle();
      return shown<MemoriesPanel>(QStringLiteral("assistant-memory-panel")) != nullptr;
    }, 5s);
    auto* panel = shown<MemoriesPanel>(QStringLiteral("assistant-memory-panel"));
    return panel ? panel->syncBadge() : nullptr;
  }

  std::unique_ptr<Navigator> navigator_;
  AssistantPage* page_ = nullptr;
  QStringList bindingOpenedFor_;
};

TEST_F(AssistantPageKiwoScreenshotTest, AQuestionAskedWhileTheBackEndIsDownStaysWithItsFailureAndRetry) {
  // Down at the load and at the send.
  for (int i = 0; i < 2; ++i)
    assistant_.queueAnswer(FakeAssistantService::capabilitiesPath, testing::FakeResponse::html("<html>503</html>", 503));
  // The two failures are queued before the controller exists, so none of its requests can take
  // that path ahead of them.
  makeController();
  AssistantPage& page = open(1280);
  ASSERT_FALSE(controller_->capabilities().has_value());
  EXPECT_TRUE(shown(QStringLiteral("assistant-send-button"))->isEnabled()) << "a send asks the back end again";

  const QString question = QStringLiteral("明天第一节是什么课？");
  click(page.composerInput());
  // Chinese text has no keys to click, so it arrives as an input method would commit it.
  testing::typeThroughInputMethod(page.composerInput(), question);
  QTest::keyClick(page.composerInput(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return shown(QStringLiteral("assistant-message-retry")) != nullptr;
  }, 20s)) << "the failure offers its retry";
  const AssistantConversation* current = controller_->currentConversation();
  // ASSERT, as both indexes are read next: the question stays first and the failure follows as a
  // message of its own.
  ASSERT_EQ(current->messages.size(), 2);
  EXPECT_EQ(current->messages[0]->content, question);
  EXPECT_TRUE(current->messages[1]->isError);
  EXPECT_TRUE(current->messages[1]->content.contains(QStringLiteral("Kiwo暂未配置完成，请稍后再试。")))
      << current->messages[1]->content.toStdString();
  QLabel* asked = shown<QLabel>(QStringLiteral("assistant-user-text-bubble"));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->text(), question);
  EXPECT_TRUE(page.composerInput()->toPlainText().isEmpty());
  // The memories were never synced in this load: the badge does not say they were.
  MemorySyncBadge* badge = openedMemoryBadge();
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->state(), MemorySyncState::pending);
  testing::saveAssistantShot(navigator_->grab().toImage(), QStringLiteral("assistant-memories-back-end-down-1280-light"));
  // Closes the memories panel, which would otherwise cover the conversation in the shots and the
  // retry button.
  navigator_->maybePop();
  settle();
  shootBoth(QStringLiteral("assistant-back-end-down-question-kept"));

  // Back again: the retry goes out and reads what the back end serves.
  click(shown(QStringLiteral("assistant-message-retry")));
  // Both queued failures are used up by now. Waiting for the capabilities and for no pending turn
  // covers the whole retry.
  EXPECT_TRUE(waitUntil([&] { return controller_->capabilities().has_value() && controller_->pendingTurns().isEmpty(); }, 20s));
  EXPECT_EQ(controller_->currentConversation()->messages.first()->content, question);
}

TEST_F(AssistantPageKiwoScreenshotTest, BeforeTheQxAccountIsBoundTheBannerOpensTheBindingAndTheComposerSaysWhy) {
  // Carol is signed in on a device whose QX binding is Bob's.
  session_.setSession(true, QStringLiteral("Carol"));
  makeController();
  AssistantPage& page = open(1280);
  QWidget* banner = shown(QStringLiteral("assistant-bind-qx"));
  ASSERT_TRUE(banner);
  AssistantComposerInput* input = page.composerInput();
  EXPECT_FALSE(input->isEnabled());
  EXPECT_EQ(input->hint(), QStringLiteral("绑定 QX 账户后可继续提问"));
  QTest::keyClicks(input, QStringLiteral("hello"));
  EXPECT_TRUE(input->toPlainText().isEmpty());
  shootBoth(QStringLiteral("assistant-unbound-composer"));
  click(shown(QStringLiteral("assistant-bind-qx")));
  // Signed in as Carol, asked for as carol: the account is passed in lower case. The single entry
  // also shows that nothing before the click opened the binding.
  EXPECT_EQ(bindingOpenedFor_, QStringList{QStringLiteral("carol")});
}

TEST_F(AssistantPageKiwoScreenshotTest, WithMultiDeviceSyncOffTheMemoryBadgeSaysTheyStayOnThisDevice) {
  // Switched off before the controller loads, so the badge has no earlier synced state to leave.
  runTask(service_->setQxSyncEnabled(bob(), false));
  loaded();
  open(1280);
  MemorySyncBadge* badge = openedMemoryBadge();
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->state(), MemorySyncState::localOnly);
  EXPECT_EQ(badge->accessibleName(), QStringLiteral("记忆仅本机"));
  testing::saveAssistantShot(navigator_->grab().toImage(), QStringLiteral("assistant-memories-sync-off-1280-light"));
  applyApplicationTheme(darkThemeData());
  settle();
  testing::saveAssistantShot(navigator_->grab().toImage(), QStringLiteral("assistant-memories-sync-off-1280-dark"));
}

}  // namespace
}  // namespace zota
