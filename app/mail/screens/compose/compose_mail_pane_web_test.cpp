// The compose page embedded in a wide mailbox on a real Dovecot, with the real editor: in the reading
// area at 1400 and 880 px, over the whole page at 600 px and back, the selection-mode notification, and
// back asking the page's exit question; the recipient row typed into through the window; light and dark
// screenshots in ZOTA_BUILD_DIR/screenshots/mailbox.
#include "app/mail/screens/compose/compose_action_request.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/mail/screens/compose/mail_editor_controller.h"
#include "app/mail/screens/compose/recipient_field.h"
#include "app/mail/screens/compose/recipient_test_support.h"
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"
#include "app/mail/screens/mailbox/mailbox_dovecot_test_fixture.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"
#include "testing/web_page_load.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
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
    // As the shell builds them: a page of its own on a narrow window, a pane in the reading area on a wide one.
    ImapMailService* service = service_.get();
    MailAccessController* access = access_.get();
    RecipientSuggester* suggester = &suggester_;
    const auto requestFor = [service, access, suggester](MailComposeOpening opening) {
      ComposeRequest request;
      request.suggester = suggester;
      request.mailService = service;
      request.account = *access->currentCredentials();
      request.autosaveDrafts = true;
      request.access = access;
      request.senderName = QStringLiteral("李同学");
      applyComposeOpening(request, std::move(opening));
      return request;
    };
    options.openCompose = [this, requestFor](MailComposeOpening opening) -> QCoro::Task<void> {
      pushed_ << opening;
      openComposeMailPage(navigator_.get(), requestFor(opening));
      co_return;
    };
    options.buildComposePane = [requestFor](MailComposeOpening opening, MailComposeEmbedding embedding) {
      ComposeRequest request = requestFor(std::move(opening));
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
  // The compose page on screen, a pane or a page of its own.
  ComposeMailPage* shownCompose() const {
    for (ComposeMailPage* compose : navigator_->findChildren<ComposeMailPage*>())
      if (compose->isVisible()) return compose;
    return nullptr;
  }
  QWidget* shownNamed(const QString& name) const {
    QWidget* found = nullptr;
    waitUntil([&] {
      for (QWidget* candidate : navigator_->findChildren<QWidget*>(name))
        if (candidate->isVisible()) found = candidate;
      return found != nullptr;
    });
    return found;
  }
  // Where the widget stands in the window.
  QPoint placeOf(const QWidget* widget) const { return widget->mapTo(navigator_.get(), QPoint(0, 0)); }
  // Pressed and released through the window at the widget's centre, as a student clicks.
  void clickThroughWindow(QWidget* target, QPoint at = {}) {
    ASSERT_TRUE(target && target->isVisible());
    if (at.isNull()) at = target->rect().center();
    QTest::mouseClick(navigator_->windowHandle(), Qt::LeftButton, {}, target->mapTo(navigator_.get(), at));
  }
  // Keys typed through the window: they reach whatever holds the focus.
  void typeThroughWindow(const QString& text) {
    for (const QChar c : text) QTest::keyClick(navigator_->windowHandle(), c.toLatin1());
  }

  std::unique_ptr<Navigator> navigator_;
  MailboxPage* page_ = nullptr;
  bool navigationHidden_ = false;
  QList<MailComposeOpening> pushed_;
  testing::ScriptedSuggester suggester_;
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

// A new mail as a student writes it, wide in the reading area and narrow over the page: one click into To
// and the keys typed at once all land there, before the editor is ready and after; the first chip takes
// its place beside the input, so nothing below the To row moves; a text that matches nobody shows no empty
// suggestion box over Subject.
TEST_F(ComposePaneTest, OneClickIntoToKeepsEveryKeyAndTheFirstChipMovesNothing) {
  saveNumbered(1);
  connectAccount();
  suggester_.localResult = {testing::suggestion(QStringLiteral("zhang.san@campus.test"), QStringLiteral("张三"))};
  for (const int width : {1280, 600}) {
    SCOPED_TRACE(width);
    suggester_.remoteResult.clear();
    openPage(width);
    navigator_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator_.get()));
    clickThroughWindow(shownNamed(width >= 880 ? QStringLiteral("mail-desktop-compose") : QStringLiteral("mail-compose-action")));
    ComposeMailPage* compose = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (compose = shownCompose()) != nullptr; }));
    EXPECT_EQ(compose == pane(), width >= 880);
    auto* to = qobject_cast<QLineEdit*>(shownNamed(QStringLiteral("compose-recipient-field")));
    QWidget* subject = shownNamed(QStringLiteral("compose-subject-field"));
    ASSERT_TRUE(to && subject);
    // The focus starts elsewhere, so that the one click has to bring it.
    clickThroughWindow(subject);
    ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }));
    const bool readyBefore = compose->state().editor().isReady();
    clickThroughWindow(to);
    typeThroughWindow(QStringLiteral("li.si@"));
    ASSERT_TRUE(waitUntil([&] { return compose->state().editor().isReady(); }, 20s));
    // A round trip through the editor page: the commands of its start (its focus among them) have run.
    testing::runTask(readEditorSnapshot(&compose->state().editor()));
    typeThroughWindow(QStringLiteral("campus.test"));
    EXPECT_TRUE(to->hasFocus()) << "editor ready before the click: " << readyBefore;
    EXPECT_EQ(to->text(), QStringLiteral("li.si@campus.test"));

    // The separator makes the first chip: To's input and everything under it stay where they were.
    const QPoint toAt = placeOf(to);
    const QPoint subjectAt = placeOf(subject);
    typeThroughWindow(QStringLiteral(","));
    QWidget* chip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chip = compose->findChild<QWidget*>(QStringLiteral("compose-recipient-chip"))) && chip->isVisible(); }));
    EXPECT_EQ(compose->state().toText().text(), QStringLiteral("li.si@campus.test"));
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // the chip laid out
    EXPECT_EQ(placeOf(subject), subjectAt);
    EXPECT_EQ(placeOf(to).y(), toAt.y());
    EXPECT_GE(placeOf(chip).y(), toAt.y() - 20);  // in the To row, not above it
    EXPECT_TRUE(to->hasFocus());

    // A match shows the box; a text that matches nobody, local or remote, shows none.
    auto* field = compose->findChild<RecipientField*>();
    ASSERT_TRUE(field);
    typeThroughWindow(QStringLiteral("zh"));
    EXPECT_TRUE(waitUntil([&] { return field->panel()->isVisible(); }));
    suggester_.releaseRemote();
    QTest::keyClick(navigator_->windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(navigator_->windowHandle(), Qt::Key_Backspace);
    const QList<PublicDirectoryEntry> someone = suggester_.localResult;
    suggester_.localResult.clear();
    typeThroughWindow(QStringLiteral("qq"));
    ASSERT_TRUE(waitUntil([&] { return suggester_.localQueries.contains(QStringLiteral("qq")); }));
    QApplication::processEvents();
    EXPECT_FALSE(field->panel()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return suggester_.remoteQueries.contains(QStringLiteral("qq")); }, 5s));
    suggester_.releaseRemote();
    EXPECT_FALSE(field->panel()->isVisible());
    suggester_.localResult = someone;
    QTest::keyClick(navigator_->windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(navigator_->windowHandle(), Qt::Key_Backspace);
    typeThroughWindow(QStringLiteral("wang.wu@campus.test,"));
    ASSERT_TRUE(waitUntil([&] { return compose->findChildren<QWidget*>(QStringLiteral("compose-recipient-chip")).size() == 2; }));
    shootBoth(QStringLiteral("chips-") + QString::number(width));
    navigator_.reset();
  }
}

}  // namespace
}  // namespace zota
