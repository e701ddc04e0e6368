#include "app/ui/notices/toast.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/translated_text.h"
#include "testing/coroutine_runner.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

ToastView* shownToast(QWidget& window) {
  for (auto* view : window.findChildren<ToastView*>(QStringLiteral("zota-notice"))) {
    if (!view->isHidden()) return view;
  }
  return nullptr;
}

class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setApplicationAccessibilityFeatures({});
    window.resize(800, 600);
    window.show();
  }
  void TearDown() override {
    setApplicationAccessibilityFeatures({});
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }
  QWidget window;
};

TEST(ToastKindTest, WordsChooseTheKindInRuleOrder) {
  struct Case {
    const char* text;
    ZotaToastKind kind;
  };
  const Case cases[] = {
      {"恢复失败：连接已断开", ZotaToastKind::danger},
      {"请先登录后再读取邮箱。", ZotaToastKind::warning},
      {"邮件已删除。", ZotaToastKind::success},
      {"暂时无法加载全部邮件，请刷新后重试。", ZotaToastKind::danger},  // rule 1 before rule 2
      {"链接已过期", ZotaToastKind::danger},                              // rule 1 before rule 3
      {"需要重新授权", ZotaToastKind::warning},
      {"保存成功", ZotaToastKind::success},
      {"设置完成", ZotaToastKind::success},
      {"服务不可用", ZotaToastKind::danger},
      {"令牌失效", ZotaToastKind::danger},
      {"参数错误", ZotaToastKind::danger},
      {"格式无效", ZotaToastKind::danger},
      {"没有新邮件", ZotaToastKind::warning},
      {"不能为空", ZotaToastKind::warning},
      {"正在同步", ZotaToastKind::info},
      {"", ZotaToastKind::info},
      // The generic text of a non-text snack bar contains "已", so the rule gives success.
      {"操作状态已更新", ZotaToastKind::success},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toastKindForText(QString::fromUtf8(c.text)), c.kind) << c.text;
  }
}

TEST_F(ToastTest, ANewToastReplacesTheShownOneAtOnceAndALateCallbackLeavesItAlone) {
  showToast(&window, QStringLiteral("第一条"), ZotaToastKind::success);
  Overlay* overlay = Overlay::rootOf(&window);
  std::shared_ptr<ToastHandle> first = activeToastOf(overlay);
  ASSERT_TRUE(first);
  QPointer<ToastView> firstView = first->entry;
  EXPECT_EQ(firstView->kind(), ZotaToastKind::success);

  showToast(&window, QStringLiteral("第二条"));
  std::shared_ptr<ToastHandle> second = activeToastOf(overlay);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->removed);
  EXPECT_TRUE(!firstView || firstView->isHidden());  // gone at once, no exit animation
  EXPECT_EQ(shownToast(window)->message(), QStringLiteral("第二条"));

  // The replaced toast's dismissed callback arrives late: it removes nothing of the second.
  first->dismissedCallback();
  EXPECT_EQ(activeToastOf(overlay), second);
  EXPECT_FALSE(second->removed);
  EXPECT_FALSE(second->entry->isHidden());
}

TEST_F(ToastTest, BlankMessagesShowNothingAndHideToastRemovesAtOnceOrAfterTheExit) {
  showToast(&window, QStringLiteral("   "));
  EXPECT_FALSE(activeToastOf(Overlay::rootOf(&window)));
  showToast(nullptr, QStringLiteral("无窗口"));

  showToast(&window, QStringLiteral("已保存"));
  hideToast(&window, true);
  EXPECT_FALSE(activeToastOf(Overlay::rootOf(&window)));
  EXPECT_EQ(shownToast(window), nullptr);
  hideToast(&window, true);  // nothing the second time

  showToast(&window, QStringLiteral("已保存"));
  ToastView* view = shownToast(window);
  ASSERT_NE(view, nullptr);
  hideToast(&window);
  EXPECT_TRUE(view->isDismissing());
  EXPECT_FALSE(view->isHidden());  // the exit animation runs first
  EXPECT_TRUE(testing::waitUntil([&] { return !activeToastOf(Overlay::rootOf(&window)); }));
}

TEST_F(ToastTest, PlacementSpansNarrowWindowsAndSitsTopRightInWideOnes) {
  window.resize(599, 400);
  showToast(&window, QStringLiteral("通知"));
  ToastView* narrow = shownToast(window);
  ASSERT_NE(narrow, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return narrow->geometry().y() == 12; }));
  EXPECT_EQ(narrow->geometry().x(), 12);
  EXPECT_EQ(narrow->geometry().width(), 599 - 24);
  EXPECT_GE(narrow->height(), 64);

  window.resize(600, 400);
  ToastView* wide = shownToast(window);
  ASSERT_TRUE(testing::waitUntil([&] { return wide->geometry().y() == 12; }));
  EXPECT_EQ(wide->geometry(), QRect(600 - 20 - 360, 12, 360, wide->height()));
  EXPECT_EQ(toastCardGeometry(QSize(1400, 900), 70, 30), QRect(1400 - 380, 42, 360, 70));
}

// The toast reports what the control just clicked did: it never lies over that control.
TEST_F(ToastTest, AToastStandsClearOfTheControlThatCausedIt) {
  struct Row {
    const char* name;
    int windowWidth;
    QRect control;
    bool tall;  // a control of the window's whole height: nowhere else to go
    bool focusMovesOn = false;
  };
  const Row rows[] = {
      {"send button under the wide card", 1280, QRect(1170, 50, 90, 36), false},
      {"field under the narrow card", 500, QRect(8, 20, 300, 40), false},
      {"button clear of the card", 1280, QRect(20, 20, 90, 36), false},
      {"control near the bottom", 800, QRect(600, 520, 120, 60), false},
      {"editor as tall as the window", 800, QRect(500, 0, 300, 600), true},
      // Within the offscreen screen's 800 × 600, where the pointer can be.
      {"send button that lost the focus", 700, QRect(590, 50, 90, 36), false, true},
  };
  setApplicationAccessibilityFeatures({.disableAnimations = true});  // the card at rest at once
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget host;
    host.resize(row.windowWidth, 600);
    auto* control = new QPushButton(QStringLiteral("发送"), &host);
    control->setGeometry(row.control);
    auto* other = new QLineEdit(&host);
    other->setGeometry(20, 300, 200, 40);
    QObject::connect(control, &QPushButton::clicked, &host, [&host] { showToast(&host, QStringLiteral("请先填写收件人")); });
    host.show();
    QApplication::processEvents();
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, row.control.center());
    if (row.focusMovesOn) {
      // The button went away while its work ran and the focus moved on; the pointer still rests on it.
      hideToast(&host, true);
      other->setFocus();
      QCursor::setPos(host.mapToGlobal(row.control.center()));
      showToast(&host, QStringLiteral("发送失败：连接已断开"));
    }
    ToastView* view = shownToast(host);
    ASSERT_NE(view, nullptr);
    const QRect part = toastCardGeometry(host.size(), view->height());
    if (row.tall) {
      EXPECT_EQ(view->geometry(), part);
    } else {
      EXPECT_FALSE(view->geometry().intersects(row.control)) << view->geometry().y();
      EXPECT_EQ(view->geometry().x(), part.x());
      EXPECT_TRUE(host.rect().contains(view->geometry()));
      if (!part.intersects(row.control)) {
        EXPECT_EQ(view->geometry(), part);
      }
    }
    hideToast(&host, true);
  }
}

TEST_F(ToastTest, WithAnimationsDisabledTheToastStillStaysForItsDuration) {
  setApplicationAccessibilityFeatures({.disableAnimations = true});
  showToast(&window, QStringLiteral("已复制"), ZotaToastKind::success, std::chrono::milliseconds(150));
  ToastView* view = shownToast(window);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->entryDurationMs(), 0);
  EXPECT_EQ(view->geometry().y(), 12);  // in place without an entry animation
  EXPECT_TRUE(view->dismissTimer()->isActive());
  EXPECT_TRUE(activeToastOf(Overlay::rootOf(&window)));
  EXPECT_TRUE(testing::waitUntil([&] { return !activeToastOf(Overlay::rootOf(&window)); }));
}

TEST_F(ToastTest, AnActionWithoutCallbackOnlyDismisses) {
  int actions = 0;
  showToast(&window, QStringLiteral("邮件已删除。"), ToastOptions{.kind = ZotaToastKind::success, .actionLabel = QStringLiteral("撤销")});
  ToastView* view = shownToast(window);
  auto* button = view->findChild<QPushButton*>(QStringLiteral("zota-notice-action"));
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_TRUE(view->isDismissing());

  showToast(&window, QStringLiteral("邮件已删除。"),
            ToastOptions{.actionLabel = QStringLiteral("撤销"), .onAction = [&] { ++actions; }});
  shownToast(window)->findChild<QPushButton*>(QStringLiteral("zota-notice-action"))->click();
  EXPECT_EQ(actions, 1);
}

// What assistive technology reads and the action's label are in the language shown, and follow a change.
TEST_F(ToastTest, TheAccessibleNameAndTheActionLabelFollowTheLanguage) {
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  showToast(&window, QStringLiteral("操作状态已更新"),
            ToastOptions{.actionLabel = QStringLiteral("重试"), .onAction = [] {}});
  ToastView* view = shownToast(window);
  ASSERT_NE(view, nullptr);
  auto* action = view->findChild<QPushButton*>(QStringLiteral("zota-notice-action"));
  ASSERT_NE(action, nullptr);
  const auto accessibleName = [&] {
    return QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name);
  };
  EXPECT_EQ(accessibleName(), QStringLiteral("Action status updated"));
  EXPECT_EQ(action->text(), QStringLiteral("Retry"));

  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  EXPECT_EQ(accessibleName(), QStringLiteral("操作状态已更新"));
  EXPECT_EQ(action->text(), QStringLiteral("重试"));
}

TEST_F(ToastTest, TheMessengerReadsTheTextOfItsContentAndChoosesTheKind) {
  QLabel plain(QStringLiteral("搜索失败：超时"));
  TranslatedText translated(QStringLiteral("已复制"));
  QLabel rich(QStringLiteral("<b>邮件</b>已删除。"));
  rich.setTextFormat(Qt::RichText);
  QTextEdit richView;
  richView.setHtml(QStringLiteral("<p>请先登录</p>"));
  QWidget column;
  auto* box = new QVBoxLayout(&column);
  box->addWidget(new QLabel(QStringLiteral("邮件已移动")));
  box->addWidget(new QLabel(QString()));
  QWidget row;
  auto* across = new QHBoxLayout(&row);
  across->addWidget(new QLabel(QStringLiteral("第一")));
  across->addWidget(new TranslatedText(QStringLiteral("第二")));
  QPushButton image;

  EXPECT_EQ(textOfWidget(&plain), QStringLiteral("搜索失败：超时"));
  EXPECT_EQ(textOfWidget(&translated), QStringLiteral("已复制"));
  EXPECT_EQ(textOfWidget(&rich), QStringLiteral("邮件已删除。"));
  EXPECT_EQ(textOfWidget(&richView), QStringLiteral("请先登录"));
  EXPECT_EQ(textOfWidget(&column), QStringLiteral("邮件已移动"));  // no trailing blank
  EXPECT_EQ(textOfWidget(&row), QStringLiteral("第一 第二"));
  EXPECT_EQ(textOfWidget(&image), QStringLiteral("操作状态已更新"));

  ToastMessenger messenger(&window);
  messenger.showSnackBarAsToast({&plain, std::chrono::milliseconds(4000)});
  EXPECT_EQ(shownToast(window)->kind(), ZotaToastKind::danger);
  EXPECT_EQ(shownToast(window)->dismissTimer()->interval(), 4000);
  messenger.showSnackBarAsToast({&image});
  EXPECT_EQ(shownToast(window)->message(), QStringLiteral("操作状态已更新"));
  EXPECT_EQ(shownToast(window)->kind(), ZotaToastKind::success);

  QLabel empty;
  messenger.showSnackBarAsToast({&empty});  // "" shows nothing; the shown toast stays
  EXPECT_EQ(shownToast(window)->message(), QStringLiteral("操作状态已更新"));
}

}  // namespace
}  // namespace zota
