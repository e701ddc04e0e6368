// The mailbox's two-pane workspace at 1280 px as a student uses it against the campus sandbox: a mail with
// an attachment read in the reading pane, its chip previewing the file, the mail forwarded from the pane.
// Screenshots go to ZOTA_BUILD_DIR/screenshots/sandbox. Needs root (port 443 and Dovecot).

#include "sandbox/sandbox_ui_app.h"

#include "app/documents/file_preview_page.h"
#include "app/mail/screens/reader/mail_attachment_files.h"
#include "app/mail/screens/reader/mail_reader_values.h"

namespace zota::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The pointer on the desktop list's row of the message, through the window.
::testing::AssertionResult clickRow(MailMessageList* list, const MailMessageSummary& summary) {
  if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no list on screen";
  const int row = list->rowsModel()->rowOfKey(mailMessageKey(summary));
  if (row < 0) return ::testing::AssertionFailure() << "no row for " << summary.subject.toStdString();
  const QModelIndex index = list->rowsModel()->index(row);
  list->scrollTo(index);
  settle();
  QWidget* window = list->window();
  const QPoint at = list->viewport()->mapTo(window, list->visualRect(index).center());
  QTest::mouseMove(window->windowHandle(), at);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
  return ::testing::AssertionSuccess();
}

// The demo student signed in, the shell on its mail tab at the width; none when a step failed.
MailboxPage* signedInMailTab(SandboxApp& app, CampusSandbox& sandbox, int width) {
  if (!waitUntil([&] { return loginPageReady(app); }, 30s) || !signInAndOpenTheShell(app, sandbox)) return nullptr;
  HomeShell* shell = app.shell();
  if (!shell) return nullptr;
  shell->selectShellTab(AppTab::mail);
  app.root->resize(width, 800);
  settle();
  return qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
}

TEST(CampusSandboxWideMailUiTest, TheReadingPanePreviewsAnAttachmentAndForwardsTheMail) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  MailboxPage* mailbox = signedInMailTab(app, run.sandbox, 1280);
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& state = mailbox->state();
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && mailbox->canCompose(); }, 30s));
  ASSERT_NE(mailbox->desktopView(), nullptr);
  // The exam notice with its PDF.
  const QList<MailMessageSummary> rows = state.filteredMailItems();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [](const MailMessageSummary& row) { return row.messageId.contains(u"in011"); });
  ASSERT_NE(found, rows.end());
  const MailMessageSummary notice = *found;

  // The row opens the mail in the pane, its attachment chip under the header.
  ASSERT_TRUE(clickRow(mailbox->desktopView()->list(), notice));
  ASSERT_TRUE(waitUntil([&] { return state.paneDetail() && !state.paneLoading(); }, 30s))
      << state.paneError().value_or(QString()).toStdString();
  auto* pane = shownSoon<MailReadingPane>(mailbox, QStringLiteral("mail-desktop-reading-pane"));
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return pane->attachmentStrip()->isVisible() && pane->attachmentStrip()->chips().size() == 1;
  }, 10s));
  MailAttachmentChip* chip = pane->attachmentStrip()->chips().first();
  EXPECT_EQ(chip->attachment().name, QStringLiteral("通知附件.pdf"));
  EXPECT_TRUE(chip->isTappable());
  for (const int width : {1280, 1600}) {
    for (const bool dark : {false, true}) {
      app.shoot(width, dark,
                QStringLiteral("mail-reading-pane-attachments-%1-%2").arg(width).arg(dark ? "dark" : "light"));
    }
  }
  applyApplicationTheme(lightThemeData());
  app.root->resize(1280, 800);
  settle();

  // The chip downloads the file into the attachment folder and opens the preview, as the reader page does.
  const MailMessageDetail detail = *state.paneDetail();
  const QString path = deviceAttachmentFiles().attachmentFolder() + u'/' +
                       attachmentFileName(run.sandbox.mailAddress(), detail.folder, detail.uidValidity,
                                          detail.messageId, detail.uid, chip->attachment().name,
                                          chip->attachment().partId.value_or(QString()));
  QFile::remove(path);
  chip = pane->attachmentStrip()->chips().first();
  ASSERT_NE(chip, nullptr);
  ASSERT_TRUE(clickAsUser(chip));
  FilePreviewPage* preview = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    preview = app.root->findChild<FilePreviewPage*>();
    return preview && preview->isVisible();
  }, 30s));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  EXPECT_TRUE(file.readAll().startsWith("%PDF-1.4"));
  ASSERT_TRUE(waitUntil([&] { return state.paneDownloadingPartIds().size() == 1; }, 5s))
      << "the chip waits while its preview is open";
  app.shoot(1280, false, QStringLiteral("mail-reading-pane-attachment-preview-1280-light"));
  auto* back = shownSoon<QWidget>(preview, QStringLiteral("zota-app-bar-back"));
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(clickAsUser(back));
  ASSERT_TRUE(waitUntil([&] { return !app.root->findChild<FilePreviewPage*>(); }, 10s));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return state.paneDownloadingPartIds().isEmpty() && pane->attachmentStrip()->chips().first()->isTappable();
  }, 10s));

  // Forward from the toolbar: the compose page in the reading area, the forward's subject and body, and,
  // as the reader page's forward, no attachment of the forwarded mail.
  auto* forwardButton = shownSoon<QWidget>(mailbox, QStringLiteral("mail-desktop-forward"));
  ASSERT_NE(forwardButton, nullptr);
  ASSERT_TRUE(clickAsUser(forwardButton));
  const auto compose = [&] { return mailbox->findChild<ComposeMailPage*>(); };
  ASSERT_TRUE(waitUntil([&] {
    return compose() && compose()->isVisible() && compose()->state().editor().isReady();
  }, 30s));
  ComposeMailPageState& forward = compose()->state();
  EXPECT_TRUE(compose()->isWide());
  EXPECT_EQ(forward.subjectText().text(), QStringLiteral("Fwd: ") + notice.subject);
  EXPECT_TRUE(forward.attachments().isEmpty());
  testing::runTask(forward.flushEditorSnapshot());
  EXPECT_TRUE(forward.snapshot().html.contains(u"---------- 转发的邮件 ----------")) << forward.snapshot().html.toStdString();
  const QString self = run.sandbox.mailAddress();
  forward.toText().setText(self);
  auto* send = compose()->findChild<QPushButton*>(QStringLiteral("compose-send"));
  ASSERT_TRUE(send);
  ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }, 10s));
  ASSERT_TRUE(clickAsUser(send));
  ASSERT_TRUE(waitUntil([&] { return !compose(); }, 30s));

  // On the Dovecot side: the forward arrived in the inbox quoting the mail, without its PDF, and its copy
  // is in Sent.
  const auto doveadm = [&](QStringList arguments) {
    return QString::fromUtf8(run.sandbox.peers().mail->doveadm(arguments)).trimmed();
  };
  const auto forwardIn = [&](const QString& folder, const QString& bodyText) {
    return doveadm({QStringLiteral("search"), QStringLiteral("-u"), self, QStringLiteral("mailbox"), folder,
                    QStringLiteral("subject"), QStringLiteral("Fwd:"), QStringLiteral("body"), bodyText});
  };
  EXPECT_TRUE(waitUntil([&] { return !forwardIn(QStringLiteral("INBOX"), QStringLiteral("jwc@campus.test")).isEmpty(); },
                        30s));
  EXPECT_FALSE(forwardIn(QStringLiteral("INBOX"), QStringLiteral("转发的邮件")).isEmpty());
  EXPECT_FALSE(forwardIn(QStringLiteral("Sent Messages"), QStringLiteral("jwc@campus.test")).isEmpty());
  const QString structure = doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), self, QStringLiteral("imap.bodystructure"),
                                     QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("subject"),
                                     QStringLiteral("Fwd:")});
  EXPECT_FALSE(structure.isEmpty());
  EXPECT_FALSE(structure.contains(u"pdf", Qt::CaseInsensitive)) << structure.toStdString();

  // The previews of the shown rows end before the app goes: the engine's end must not meet them.
  waitUntil([&] {
    const QList<MailMessageSummary> rows = state.filteredMailItems();
    return std::all_of(rows.begin(), rows.begin() + std::min<qsizetype>(rows.size(), 8),
                       [](const MailMessageSummary& row) { return row.previewLoaded; });
  }, 10s);
}

}  // namespace
}  // namespace zota::sandbox
