// The demo student's mailbox by pointer and keys. The folders: on a wide window the folder pane counts every
// message of a folder and the list header says the same; on a narrow one the folder menu's inbox badge counts
// the unread mails; each figure says on hover which count it is, and both layouts show the same figures for
// the same folder. Compose: one click into To keeps every key typed after it.
#include "sandbox/sandbox_ui_app.h"

#include "app/mail/screens/mailbox/mailbox_menus.h"

#include <QPainter>

namespace zota::sandbox {
namespace {

// Keys typed through the window: they reach whatever holds the focus, as a keyboard's do.
void typeThroughWindow(QWidget* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
}

// The top-level popup drawn into the picture of the window at the place it stands on the screen.
void drawPopupInto(QImage& image, QWidget* window, QWidget* popup) {
  QPainter painter(&image);
  painter.drawImage(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab().toImage());
}

// The demo student signed in with the mail tab open at 1280 px.
class CampusSandboxMailUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
    run_ = std::make_unique<SandboxRun>();
    ASSERT_TRUE(run_->trusted());
    app_ = std::make_unique<SandboxApp>(run_->sandbox, run_->keyring, run_->appFolder.path());
    app_->root->resize(1280, 800);
    mailbox_ = openTheMailTabSignedIn(*app_, run_->sandbox);
    ASSERT_NE(mailbox_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    run_.reset();
    applyApplicationTheme(lightThemeData());
  }

  std::unique_ptr<SandboxRun> run_;
  std::unique_ptr<SandboxApp> app_;
  MailboxPage* mailbox_ = nullptr;
};

TEST_F(CampusSandboxMailUiTest, TheFolderCountsAgreeInTheWideAndTheNarrowLayout) {
  SandboxApp& app = *app_;
  SandboxRun& run = *run_;
  MailboxPage* mailbox = mailbox_;
  MailboxPageState& state = mailbox->state();
  ASSERT_TRUE(waitUntil([&] {
    return state.folderStatus().contains(MailFolder::inbox) && state.folderStatus().contains(MailFolder::drafts);
  }, 30s));
  const MailFolderStatus inbox = state.folderStatus().value(MailFolder::inbox);
  const MailFolderStatus drafts = state.folderStatus().value(MailFolder::drafts);
  ASSERT_GT(inbox.messageCount, inbox.unseenCount);  // the two figures differ: each must say what it counts
  ASSERT_GT(inbox.unseenCount, 0);
  // The texts as the app shows them, in its language.
  const auto shownText = [&](const QString& source) { return translateAppText(app.root.get(), source); };
  const auto statusTitle = [&] {
    auto* title = shownChild<QLabel>(mailbox, QStringLiteral("mail-desktop-status-title"));
    return title ? title->text() : QString();
  };

  // Wide: the pane's inbox count is the message count, and so is the list header's.
  QWidget* inboxEntry = shownSoon(mailbox, QStringLiteral("mail-desktop-folder-inbox"));
  ASSERT_NE(inboxEntry, nullptr);
  EXPECT_TRUE(waitUntil([&] { return inboxEntry->toolTip() == shownText(QStringLiteral("%1 封").arg(inbox.messageCount)); }))
      << inboxEntry->toolTip().toStdString();
  EXPECT_EQ(statusTitle(), shownText(QStringLiteral("收件箱")) + QStringLiteral(" (%1)").arg(inbox.messageCount));
  auto* paneAccount = shownChild<QLabel>(mailbox, QStringLiteral("mail-desktop-account"));
  ASSERT_NE(paneAccount, nullptr);
  EXPECT_LE(paneAccount->fontMetrics().horizontalAdvance(paneAccount->text()), paneAccount->contentsRect().width());
  EXPECT_EQ(paneAccount->toolTip(), run.sandbox.mailAddress());
  app.shoot(1280, false, QStringLiteral("mail-folder-pane-sandbox-1280-light"));
  app.shoot(1280, true, QStringLiteral("mail-folder-pane-sandbox-1280-dark"));
  applyApplicationTheme(lightThemeData());

  // Drafts by pointer: its pane count and its header agree once its page is in.
  QWidget* draftsEntry = shownSoon(mailbox, QStringLiteral("mail-desktop-folder-drafts"));
  ASSERT_TRUE(clickAsUser(draftsEntry));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return state.folder() == MailFolder::drafts && !state.loading() && state.page() &&
           state.page()->folder == MailFolder::drafts;
  }, 30s));
  EXPECT_EQ(draftsEntry->toolTip(), shownText(QStringLiteral("%1 封").arg(drafts.messageCount)));
  EXPECT_TRUE(waitUntil([&] { return statusTitle() == shownText(QStringLiteral("草稿箱")) + QStringLiteral(" (%1)").arg(drafts.messageCount); }))
      << statusTitle().toStdString();
  EXPECT_EQ(state.page()->totalCount, drafts.messageCount);

  // Back to the inbox, then narrow: the folder menu's inbox badge is the unread count and says so.
  ASSERT_TRUE(clickAsUser(inboxEntry));
  ASSERT_TRUE(waitUntil([&] { return state.folder() == MailFolder::inbox && !state.loading(); }, 30s));
  app.root->resize(600, 800);
  settle();
  QWidget* selector = shownSoon(mailbox, QStringLiteral("mail-folder-selector"));
  ASSERT_TRUE(clickAsUser(selector));
  MailFolderMenu* menu = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    menu = app.root->findChild<MailFolderMenu*>();
    return menu && menu->isVisible();
  }));
  // The account header is cut with an ellipsis to the menu's width, never by its edge.
  auto* account = menu->findChild<QLabel*>(QStringLiteral("mail-folder-menu-account"));
  ASSERT_NE(account, nullptr);
  EXPECT_TRUE(account->text().endsWith(QChar(0x2026)) || account->text() == run.sandbox.mailAddress());
  EXPECT_LE(account->fontMetrics().horizontalAdvance(account->text()), account->contentsRect().width());
  QWidget* inboxRow = menu->findChild<QWidget*>(QStringLiteral("mail-folder-menu-inbox"));
  ASSERT_NE(inboxRow, nullptr);
  EXPECT_EQ(inboxRow->toolTip(), shownText(QStringLiteral("%1 封未读").arg(inbox.unseenCount)));
  EXPECT_EQ(state.folderStatus().value(MailFolder::inbox).unseenCount, inbox.unseenCount);
  for (const char* key : {"mail-folder-menu-drafts", "mail-folder-menu-sent", "mail-folder-menu-trash"}) {
    QWidget* row = menu->findChild<QWidget*>(QString::fromLatin1(key));
    ASSERT_NE(row, nullptr) << key;
    EXPECT_TRUE(row->toolTip().isEmpty()) << key;  // only the inbox carries a badge
  }
  // Each theme's picture with a menu opened in that theme, as a student opens it.
  for (const bool dark : {false, true}) {
    if (dark) {
      QTest::keyClick(menu, Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return !state.folderMenuOpen(); }));
      applyApplicationTheme(darkThemeData());
      settle();
      menu = nullptr;
      ASSERT_TRUE(clickAsUser(selector));
      ASSERT_TRUE(waitUntil([&] {
        settle();
        for (MailFolderMenu* open : app.root->findChildren<MailFolderMenu*>())
          if (open->isVisible()) menu = open;
        return menu && state.folderMenuOpen();
      }));
    }
    QImage image = app.shoot(600, dark, QStringLiteral("mail-folder-menu-sandbox-600-") + (dark ? "dark" : "light"));
    drawPopupInto(image, app.root.get(), menu);
    image.save(QDir(screenshotFolder()).filePath(QStringLiteral("mail-folder-menu-sandbox-600-") +
                                                 (dark ? "dark" : "light") + QStringLiteral(".png")));
  }

  // Drafts from the menu by pointer, then wide again: the same drafts count in the pane and the header.
  ASSERT_TRUE(clickAsUser(menu->findChild<QWidget*>(QStringLiteral("mail-folder-menu-drafts"))));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return state.folder() == MailFolder::drafts && !state.loading() && state.page() &&
           state.page()->folder == MailFolder::drafts;
  }, 30s));
  EXPECT_EQ(state.page()->totalCount, drafts.messageCount);
  app.root->resize(1280, 800);
  settle();
  EXPECT_TRUE(waitUntil([&] { return statusTitle() == shownText(QStringLiteral("草稿箱")) + QStringLiteral(" (%1)").arg(drafts.messageCount); }));
  EXPECT_EQ(inboxEntry->toolTip(), shownText(QStringLiteral("%1 封").arg(inbox.messageCount)));
  applyApplicationTheme(lightThemeData());
}

// Compose by pointer and keys: the new mail of the wide toolbar and of the narrow top bar, and a forward
// from the reading pane. One click into To and the keys typed at once all land there, also while the editor
// beside it gets ready; the first recipient chip keeps the form where it was.
TEST_F(CampusSandboxMailUiTest, OneClickIntoToKeepsEveryKey) {
  SandboxApp& app = *app_;
  MailboxPage* mailbox = mailbox_;
  MailboxPageState& state = mailbox->state();
  ASSERT_TRUE(waitUntil([&] { return mailbox->canCompose(); }, 30s));
  app.root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.root.get()));

  struct Row {
    const char* name;
    int width;
    const char* opener;
    bool openAMailFirst;
  };
  for (const Row& row : {Row{"new mail, wide", 1280, "mail-desktop-compose", false},
                         Row{"forward, wide", 1280, "mail-desktop-forward", true},
                         Row{"new mail, narrow", 600, "mail-compose-action", false}}) {
    SCOPED_TRACE(row.name);
    app.root->resize(row.width, 800);
    settle();
    if (row.openAMailFirst) {
      auto* list = shownSoon<MailMessageList>(mailbox, QStringLiteral("mail-desktop-message-list"));
      ASSERT_NE(list, nullptr);
      const QPoint firstRow = list->viewport()->mapTo(app.root.get(), list->visualRect(list->rowsModel()->index(0, 0)).center());
      QTest::mouseClick(app.root->windowHandle(), Qt::LeftButton, {}, firstRow);
      ASSERT_TRUE(waitUntil([&] { return state.paneDetail().has_value(); }, 30s));
    }
    ASSERT_TRUE(clickSoonAsUser(app.root.get(), QString::fromLatin1(row.opener)));
    auto* to = shownSoon<QLineEdit>(app.root.get(), QStringLiteral("compose-recipient-field"));
    ASSERT_NE(to, nullptr);
    ComposeMailPage* compose = nullptr;
    for (QWidget* up = to; up && !compose; up = up->parentWidget()) compose = qobject_cast<ComposeMailPage*>(up);
    ASSERT_NE(compose, nullptr);
    QWidget* subject = shownSoon(compose, QStringLiteral("compose-subject-field"));
    ASSERT_TRUE(clickAsUser(subject));  // the focus elsewhere first: the one click into To must bring it
    ASSERT_TRUE(clickAsUser(to));
    typeThroughWindow(app.root.get(), QStringLiteral("li.si@"));
    ASSERT_TRUE(waitUntil([&] { return compose->state().editor().isReady(); }, 20s));
    // A round trip through the editor page: the commands of its start (its focus among them) have run.
    testing::runTask(readEditorSnapshot(&compose->state().editor()));
    typeThroughWindow(app.root.get(), QStringLiteral("campus.test"));
    EXPECT_EQ(to->text(), QStringLiteral("li.si@campus.test"));
    EXPECT_TRUE(to->hasFocus());
    const QPoint subjectAt = subject->mapTo(app.root.get(), QPoint(0, 0));
    typeThroughWindow(app.root.get(), QStringLiteral(","));
    EXPECT_TRUE(shownSoon(compose, QStringLiteral("compose-recipient-chip")));
    settle();
    EXPECT_EQ(subject->mapTo(app.root.get(), QPoint(0, 0)), subjectAt);

    // Closed without keeping it, by pointer.
    ASSERT_TRUE(clickSoonAsUser(compose, QStringLiteral("compose-close")));
    ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("compose-exit-discard")));
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return !shownChild<QLineEdit>(app.root.get(), QStringLiteral("compose-recipient-field"));
    }, 10s));
  }
}

}  // namespace
}  // namespace zota::sandbox
