// The compose page embedded in a wide mailbox on a real Dovecot, with the real editor: in the reading
// area at 1400 and 880 px, over the whole page at 600 px and back, the selection-mode notification, and
// back asking the page's exit question; light and dark screenshots in ZOTA_BUILD_DIR/screenshots/mailbox.
#include "app/mail/screens/compose/compose_action_request.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"
#include "app/mail/screens/mailbox/mailbox_dovecot_test_fixture.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"
#include "testing/web_page_load.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zota {
namespace {

using namespace std::chrono_literals;

QString paneShotPath(const QString& name) {
  const QString folder =
      QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath(QStringLiteral("screenshots/mailbox"));
  QDir().mkpath(folder);
  return QDir(folder).filePath(QStringLiteral("compose_pane_") + name + QStringLiteral(".png"));
}

class ComposePaneTest : public MailboxOnDovecot {
 protected:
  void TearDown() override {
    navigator_.reset();
    applyApplicationTheme(lightThemeData());
    MailboxOnDovecot::TearDown();
  }
  MailboxPage& openPage(int width) {
    MailboxPageOptions options;
    options.mailService = service_.get();
    options.access = access_.get();
    options.selectionModeChanged = [this](bool hidden) { navigationHidden_ = hidden; };
    options.openCompose = [this](MailComposeOpening opening) -> QCoro::Task<void> {
      pushed_ << opening;
      co_return;
    };
    // As the shell builds it.
    ImapMailService* service = service_.get();
    MailAccessController* access = access_.get();
    options.buildComposePane = [service, access](MailComposeOpening opening, MailComposeEmbedding embedding) {
      ComposeRequest request;
      request.mailService = service;
      request.account = *access->currentCredentials();
      request.autosaveDrafts = true;
      request.access = access;
      request.senderName = QStringLiteral("李同学");
      applyComposeOpening(request, std::move(opening));
      request.onClose = std::move(embedding.onClose);
      request.wideWindowHint = true;
      auto* page = new ComposeMailPage(std::move(request));
      QPointer<ComposeMailPage> guard(page);
      MailComposePane pane;
      pane.page = page;
      pane.confirmExit = [guard]() -> QCoro::Task<void> {
        if (!guard) return []() -> QCoro::Task<void> { co_return; }();
        return guard->state().confirmComposeExit();
      };
      return pane;
    };
    navigator_ = std::make_unique<Navigator>();
    navigator_->resize(width, 820);
    page_ = new MailboxPage(options);
    navigator_->pushPage(page_);
    navigator_->show();
    EXPECT_TRUE(waitUntil([&] { return !page_->state().loading() && page_->state().page(); }));
    return *page_;
  }
  void resizeTo(int width) {
    navigator_->resize(width, 820);
    testing::runEventsFor(300);
  }
  void shootBoth(const QString& name) {
    for (AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
      applyApplicationTheme(brightness == AppBrightness::dark ? darkThemeData() : lightThemeData());
      testing::runEventsFor(400);
      const QImage image = navigator_->grab().toImage();
      ASSERT_FALSE(image.isNull());
      EXPECT_TRUE(image.save(paneShotPath(name + (brightness == AppBrightness::dark ? "-dark" : "-light"))));
    }
    applyApplicationTheme(lightThemeData());
  }
  ComposeMailPage* pane() const { return qobject_cast<ComposeMailPage*>(page_->state().composePane()); }

  std::unique_ptr<Navigator> navigator_;
  MailboxPage* page_ = nullptr;
  bool navigationHidden_ = false;
  QList<MailComposeOpening> pushed_;
};

TEST_F(ComposePaneTest, AReplyOpensInTheReadingAreaFollowsTheWidthAndAsksBeforeItGoes) {
  saveNumbered(3);
  connectAccount();
  MailboxPage& page = openPage(1400);
  runTask(page.state().openMessage(shown(page.state(), "note-2")));
  ASSERT_TRUE(page.state().paneDetail());
  // The toolbar's "回复" answers the message in the pane.
  QToolButton* reply = page.desktopView()->toolbarButtons()[3];
  ASSERT_EQ(reply->objectName(), QStringLiteral("mail-desktop-reply"));
  ASSERT_TRUE(reply->isEnabled());
  reply->click();
  ASSERT_TRUE(waitUntil([&] { return pane() != nullptr; }));
  ComposeMailPage* compose = pane();
  ASSERT_TRUE(waitUntil([&] { return compose->state().editor().isReady(); }, 20s));
  EXPECT_TRUE(pushed_.isEmpty());
  EXPECT_TRUE(navigationHidden_);
  EXPECT_EQ(compose->parentWidget(), page.desktopView()->readingPane());
  EXPECT_TRUE(compose->isVisible());
  EXPECT_TRUE(compose->isWide());
  EXPECT_EQ(compose->state().subjectText().text(), QStringLiteral("Re: note-2"));
  EXPECT_FALSE(page.desktopView()->findChild<QWidget*>(QStringLiteral("mail-desktop-reading-pane"))->isVisible());
  shootBoth(QStringLiteral("1400"));

  resizeTo(880);
  EXPECT_EQ(compose->parentWidget(), page.desktopView()->readingPane());
  shootBoth(QStringLiteral("880"));

  // Narrower than 880: the same page, over the whole mailbox, with what was typed.
  compose->state().subjectText().setText(QStringLiteral("Re: note-2 补充"));
  resizeTo(600);
  EXPECT_FALSE(page.currentLayout().desktop);
  EXPECT_EQ(compose->parentWidget(), page.narrowComposeHolder());
  EXPECT_TRUE(compose->isVisible());
  EXPECT_FALSE(page.narrowView()->isVisible());
  shootBoth(QStringLiteral("600"));
  resizeTo(1400);
  EXPECT_EQ(compose->parentWidget(), page.desktopView()->readingPane());
  EXPECT_EQ(compose->state().subjectText().text(), QStringLiteral("Re: note-2 补充"));

  // Back asks the page; "继续编辑" keeps it, "不保存" closes it and the reading pane is back.
  EXPECT_TRUE(page.handleBackRequest());
  QPushButton* keep = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (keep = navigator_->findChild<QPushButton*>(QStringLiteral("compose-exit-continue"))); }));
  QTest::mouseClick(keep, Qt::LeftButton);
  testing::runEventsFor(300);
  EXPECT_EQ(pane(), compose);
  EXPECT_TRUE(page.handleBackRequest());
  QPushButton* discard = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    discard = navigator_->findChild<QPushButton*>(QStringLiteral("compose-exit-discard"));
    return discard && discard->isVisible();
  }));
  QTest::mouseClick(discard, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return pane() == nullptr; }));
  EXPECT_FALSE(navigationHidden_);
  ASSERT_TRUE(waitUntil([&] {
    auto* reading = page.desktopView()->findChild<QWidget*>(QStringLiteral("mail-desktop-reading-pane"));
    return reading && reading->isVisible();
  }));
  EXPECT_FALSE(page.handleBackRequest());
}

}  // namespace
}  // namespace zota
