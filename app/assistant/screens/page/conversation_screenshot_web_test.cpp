// Renders the conversation with real formulas (MathJax on the web engine): a long reply with a table,
// code, formulas, a task list and expanded tool steps, an error reply with retry, the branch navigator,
// the starter view and the edit sheet, light and dark, 1280 and 600 px wide, into
// ZOTA_BUILD_DIR/screenshots (and ZOTA_SCREENSHOT_COPY_DIR when set).
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/assistant_screenshot_support.h"
#include "app/assistant/screens/assistant_logo.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/markdown/markdown_view.h"
#include "app/assistant/screens/page/conversation_view.h"
#include "app/assistant/screens/page/assistant_message_bubble.h"
#include "app/assistant/screens/page/edit_message_sheet.h"
#include "app/assistant/screens/page/tool_step_list.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

AssistantMessagePtr message(const QString& role, const QString& content) {
  AssistantMessage value;
  value.role = role;
  value.content = content;
  return makeMessage(std::move(value));
}

const char kLongReply[] = R"md(## 特征值要点

对矩阵 $A$，若存在非零向量 $x$ 使 $Ax = \lambda x$，则 $\lambda$ 是 $A$ 的**特征值**。求法是解特征方程：

$$\det(A - \lambda I) = 0$$

| 天数 | 内容 | 练习 |
|---|:---:|---:|
| 周一 | 行列式与矩阵运算 | 20 题 |
| 周二 | 特征值与特征向量 | 15 题 |
| 周三 | 相似对角化与二次型 | 10 题 |

- [x] 复习第五章笔记
- [ ] 做完 2023 年真题

1. **先**算特征多项式
2. 再求每个特征值的 *基础解系*

> 提示：实对称矩阵一定可以正交对角化，且 $\sum_i \lambda_i = \operatorname{tr} A$。

```python
import numpy as np
w, v = np.linalg.eig(np.array([[2, 1], [1, 2]]))
print(w)  # [3. 1.]
```

需要的话可以[打开课程](assistant-action:c1)看第五章的讲义。)md";

class ConversationScreenshotTest : public ::testing::Test {
 protected:
  class Session : public testing::StandInSchoolSession {
   public:
    using StandInSchoolSession::setSession;
  };

  void SetUp() override {
    if (!QFileInfo::exists(QStringLiteral("/usr/share/javascript/mathjax/MathJax.js")))
      GTEST_SKIP() << "libjs-mathjax is not installed";
    session.setSession(true, QStringLiteral("Bob"));
    offline.bindOffline(QStringLiteral("bob"));
    controller = std::make_unique<AssistantController>(offline.services(&session));
    const Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    AssistantMessage answer;
    answer.role = QStringLiteral("assistant");
    answer.content = QString::fromUtf8(kLongReply);
    answer.activities = {AssistantProgressStep{QStringLiteral("读取课表")}, AssistantProgressStep{QStringLiteral("查询 Lernio 作业")},
                         AssistantProgressStep{QStringLiteral("用时 12 秒")}};
    AssistantAction open;
    open.type = AssistantActionType::openCourse;
    open.title = QStringLiteral("打开线性代数课程");
    open.actionId = QStringLiteral("c1");
    AssistantAction mail;
    mail.type = AssistantActionType::composeEmail;
    mail.title = QStringLiteral("给老师写邮件");
    mail.actionId = QStringLiteral("m1");
    answer.actions = {open, mail};
    AssistantMessage failed;
    failed.role = QStringLiteral("assistant");
    failed.content = QStringLiteral("Kiwo暂时无法回答：网络请求超时。");
    failed.isError = true;
    failed.retryMessage = QStringLiteral("二次型的标准形怎么求？");
    AssistantConversation linear;
    linear.id = QStringLiteral("linear");
    linear.title = QStringLiteral("线性代数复习");
    linear.createdAt = now - 2h;
    linear.updatedAt = now;
    linear.messages = {message(QStringLiteral("user"), QStringLiteral("下周三考线性代数，帮我整理一下特征值的要点，再列个复习表。")),
                       makeMessage(answer), message(QStringLiteral("user"), QStringLiteral("二次型的标准形怎么求？")),
                       makeMessage(failed)};
    AssistantConversation branch = linear;
    branch.id = QStringLiteral("linear-b");
    branch.branchGroupId = QStringLiteral("linear");
    branch.createdAt = now - 1h;
    branch.messages = linear.messages.mid(0, 2);
    controller->applyRemoteHistory({linear, branch});
    controller->selectConversation(QStringLiteral("linear"));
  }

  void TearDown() override {
    page.reset();
    if (controller) controller->disposeAssistantController();
    applyApplicationTheme(lightThemeData());
  }

  void open(int width, int height) {
    AssistantPage::Links links;
    links.controller = controller.get();
    page = std::make_unique<AssistantPage>(std::move(links));
    page->resize(width, height);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }

  // Waits until every formula of the page is drawn.
  void waitForFormulas() {
    for (int i = 0; i < 200; ++i) {
      QCoreApplication::processEvents();
      const bool inline_ = !page->findChildren<MarkdownTextBlock*>().isEmpty();
      int drawn = 0;
      for (MarkdownTextBlock* block : page->findChildren<MarkdownTextBlock*>()) drawn += block->drawnFormulaCount();
      const int display = static_cast<int>(page->findChildren<QLabel*>(QStringLiteral("assistant-markdown-formula-image")).size());
      if (inline_ && drawn >= 6 && display >= 1) return;
      QTest::qWait(50);
    }
    ADD_FAILURE() << "the formulas were not drawn";
  }

  QImage shoot(const QString& name) {
    QCoreApplication::processEvents();
    QTest::qWait(60);
    const QImage image = page->grab().toImage();
    testing::saveAssistantShot(image, name);
    return image;
  }

  Session session;
  testing::OfflineAssistant offline;
  std::unique_ptr<AssistantController> controller;
  std::unique_ptr<AssistantPage> page;
};

TEST_F(ConversationScreenshotTest, ALongConversationTheStarterAndTheEditSheet) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString suffix = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {1280, 600}) {
      const QString size = QString::number(width);
      open(width, width == 1280 ? 1500 : 2000);
      waitForFormulas();
      ConversationView* view = page->conversationView();
      ASSERT_EQ(view->bubbles().size(), 4);
      auto* steps = view->bubbles()[1]->findChild<ToolStepList*>();
      QTest::mouseClick(steps, Qt::LeftButton);
      ASSERT_TRUE(steps->isExpanded());
      view->messageScrollArea()->verticalScrollBar()->setValue(0);
      controller->clearStatusText();
      shoot(QStringLiteral("assistant-conversation-") + size + u'-' + suffix);
      // The error reply and the navigator at the end.
      view->messageScrollArea()->verticalScrollBar()->setValue(view->messageScrollArea()->verticalScrollBar()->maximum());
      EXPECT_NE(view->bubbles()[3]->findChild<QWidget*>(QStringLiteral("assistant-message-retry")), nullptr);
      EXPECT_NE(view->bubbles()[3]->findChild<QWidget*>(QStringLiteral("assistant-branch-navigator")), nullptr);
      // The table keeps equal columns inside the width.
      page.reset();

      AssistantConversation empty = *controller->conversationById(QStringLiteral("linear"));
      const AssistantConversation kept = empty;
      empty.messages.clear();
      controller->replaceConversation(empty);
      controller->selectConversation(QStringLiteral("linear"));
      open(width, 800);
      ASSERT_TRUE(page->conversationView()->isShowingStarter());
      controller->clearStatusText();
      if (auto* logo = page->conversationView()->findChild<AssistantLogo*>())
        logo->setAssetsFolder(QStringLiteral(ZOTA_SOURCE_DIR "/assets"));
      shoot(QStringLiteral("assistant-starter-") + size + u'-' + suffix);
      page.reset();
      controller->replaceConversation(kept);
      controller->selectConversation(QStringLiteral("linear"));
    }
    QWidget frame;
    applyAppTheme(&frame, buildAssistantPageTheme(brightness));
    frame.setAutoFillBackground(true);
    frame.resize(620, 420);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new EditMessageSheet(QStringLiteral("下周三考线性代数，帮我整理一下特征值的要点，再列个复习表。"), true, &frame));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::qWait(30);
    testing::saveAssistantShot(frame.grab().toImage(), QStringLiteral("assistant-edit-sheet-") + suffix);
  }
}

}  // namespace
}  // namespace zota
