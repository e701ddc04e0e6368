#include "app/assistant/screens/floating_assistant_button.h"

#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text_scope.h"
#include "testing/wait_until.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(FloatingAssistantButtonTest, LabelFollowsThePanelAndTheReplyState) {
  FloatingAssistantButton button;
  EXPECT_EQ(button.size(), QSize(56, 56));
  EXPECT_EQ(button.accessibleName(), QStringLiteral("打开Kiwo AI 助手"));
  EXPECT_EQ(button.accessibleDescription(), QStringLiteral("可拖动调整位置"));
  button.setHasNewReply(true);
  EXPECT_EQ(button.accessibleName(), QStringLiteral("打开Kiwo AI 助手，有新回复"));
  button.setReplying(true);
  EXPECT_EQ(button.accessibleName(), QStringLiteral("打开Kiwo AI 助手，正在回复"));
  button.setPanelOpen(true);
  button.setReplying(false);
  button.setHasNewReply(false);
  EXPECT_EQ(button.accessibleName(), QStringLiteral("收起Kiwo AI 助手"));
  button.setEdgeHidden(true);
  EXPECT_EQ(button.accessibleName(), QStringLiteral("展开Kiwo AI 助手"));

  button.setEdgeHidden(false);
  button.setReplying(true);
  setLocalAppText(&button, AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  EXPECT_EQ(button.accessibleName(), QStringLiteral("Collapse Kiwo AI Assistant, responding"));
}

TEST(FloatingAssistantButtonTest, TheBadgeFollowsTheReplyState) {
  struct Row {
    bool replying;
    bool newReply;
    const char* badge;
  };
  const Row rows[] = {
      {false, false, "assistant-overlay-idle-indicator"},
      {false, true, "assistant-overlay-completion-indicator"},
      {true, false, "assistant-overlay-loading-indicator"},
      // Replying wins over a waiting reply.
      {true, true, "assistant-overlay-loading-indicator"},
  };
  for (const Row& row : rows) {
    FloatingAssistantButton button;
    button.setReplying(row.replying);
    button.setHasNewReply(row.newReply);
    EXPECT_EQ(button.badgeKey(), QString::fromLatin1(row.badge));
  }
  // Shown, a change of badge switches over 180 ms.
  FloatingAssistantButton button;
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  button.setHasNewReply(true);
  EXPECT_LT(button.badgeSwitchProgress(), 1.0);
  EXPECT_TRUE(testing::waitUntil([&] { return button.badgeSwitchProgress() == 1.0; }, std::chrono::seconds(20)));
}

TEST(FloatingAssistantButtonTest, TellsATapFromADrag) {
  QWidget window;
  window.resize(300, 300);
  auto* button = new FloatingAssistantButton(&window);
  button->move(100, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy clicked(button, &QAbstractButton::clicked);
  QSignalSpy started(button, &FloatingAssistantButton::dragStarted);
  QSignalSpy moved(button, &FloatingAssistantButton::dragMoved);
  QSignalSpy ended(button, &FloatingAssistantButton::dragEnded);

  // A press with a pixel of tremor is still a tap.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(28, 28));
  QTest::mouseMove(button, QPoint(29, 28));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(29, 28));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(started.count(), 0);

  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(28, 28));
  QTest::mouseMove(button, QPoint(38, 33));
  QTest::mouseMove(button, QPoint(40, 33));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 33));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(started.count(), 1);
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved.at(0).at(0).toPointF(), QPointF(10, 5));  // counted from the press
  EXPECT_EQ(moved.at(1).at(0).toPointF(), QPointF(2, 0));
  EXPECT_EQ(ended.count(), 1);
}

}  // namespace
}  // namespace zota
