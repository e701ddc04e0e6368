// Compose as the demo student writes a mail by pointer and keys: the new mail of the wide toolbar and of the
// narrow top bar, and a forward from the reading pane. One click into To and the keys typed at once all land
// there, also while the editor beside it gets ready; the first recipient chip keeps the form where it was.
#include "sandbox/sandbox_ui_app.h"

namespace zota::sandbox {
namespace {

// Keys typed through the window: they reach whatever holds the focus, as a keyboard's do.
void typeThroughWindow(QWidget* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
}

TEST(CampusSandboxMailComposeUiTest, OneClickIntoToKeepsEveryKey) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  app.root->resize(1280, 800);
  HomeShell* shell = app.shell();
  ASSERT_NE(shell, nullptr);
  shell->selectShellTab(AppTab::mail);
  settle();
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& state = mailbox->state();
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && mailbox->canCompose(); }, 30s));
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
    ASSERT_TRUE(clickAsUser(shownSoon(app.root.get(), QString::fromLatin1(row.opener))));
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
    ASSERT_TRUE(clickAsUser(shownSoon(compose, QStringLiteral("compose-close"))));
    ASSERT_TRUE(clickAsUser(shownSoon(app.root.get(), QStringLiteral("compose-exit-discard"))));
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return !shownChild<QLineEdit>(app.root.get(), QStringLiteral("compose-recipient-field"));
    }, 10s));
  }
}

}  // namespace
}  // namespace zota::sandbox
