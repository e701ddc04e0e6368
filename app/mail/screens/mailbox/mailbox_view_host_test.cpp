// The mailbox's dialogs on a real navigator (offscreen window): the answer is the button pressed, a
// dismissal is a no, and a context without a navigator answers no at once; the page width is 0 while a page covers it.
#include "app/mail/screens/mailbox/mailbox_view_host.h"

#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "testing/coroutine_runner.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;

struct HostWindow {
  HostWindow() {
    window.resize(1000, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator;
    layout->addWidget(navigator);
    page = new QLabel(QStringLiteral("page"));
    navigator->pushPage(page);
    window.show();
  }
  QWidget* findShown(const char* name) const { return window.findChild<QWidget*>(QString::fromLatin1(name)); }
  QWidget window;
  Navigator* navigator;
  QWidget* page;
};

TEST(MailboxViewHostTest, TheDialogAnswersWithTheButtonPressed) {
  HostWindow shown;
  bool selecting = false;
  MailboxViewHost host(shown.page, [&](bool value) { selecting = value; });
  EXPECT_EQ(host.windowWidth(), 1000);
  host.notifySelectionMode(true);
  EXPECT_TRUE(selecting);
  for (const auto& [button, expected] : {std::pair{"mail-confirm-accept", true}, std::pair{"mail-confirm-cancel", false}}) {
    QCoro::Task<bool> asking = host.ask({QStringLiteral("删除邮件"), QStringLiteral("将选中的 1 封邮件移到已删除？"),
                                         QStringLiteral("删除")});
    ASSERT_TRUE(waitUntil([&] { return shown.findShown(button) != nullptr; }));
    QTest::mouseClick(shown.findShown(button), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(asking)), expected) << button;
  }
  QWidget alone;
  MailboxViewHost lost(&alone, nullptr);
  EXPECT_FALSE(runTask(lost.ask({QStringLiteral("删除邮件"), QString(), QStringLiteral("删除")})));
}

TEST(MailboxViewHostTest, ThePageWidthIsZeroWhileAnotherPageCoversIt) {
  HostWindow shown;
  MailboxViewHost host(shown.page, nullptr);
  EXPECT_EQ(host.pageWidth(), shown.page->width());
  EXPECT_GT(host.pageWidth(), 0);
  // A pop-up over the page leaves it visible.
  Route* dialog = shown.navigator->push(new Route(RouteKind::dialog, {}, new QLabel(QStringLiteral("ask"))));
  EXPECT_EQ(host.pageWidth(), shown.page->width());
  shown.navigator->removeRoute(dialog);
  // A reader page over it: a compose opened now belongs above that page.
  shown.navigator->pushPage(new QLabel(QStringLiteral("reader")));
  EXPECT_EQ(host.pageWidth(), 0);
  shown.navigator->pop();
  EXPECT_EQ(host.pageWidth(), shown.page->width());
}

}  // namespace
}  // namespace zota
