// The mailbox page on a real Dovecot: the demo-like rows on the desktop and narrow layouts, select-all over
// unloaded pages, the bulk bar's mark, move, delete and restore with where each message ended, and the
// screenshots of every state in both themes (ZOTA_BUILD_DIR/screenshots/mailbox).
#include "app/mail/screens/mailbox/mailbox_page.h"

#include "app/documents/file_preview_page.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/mail/screens/mailbox/mail_message_list.h"
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"
#include "app/mail/screens/mailbox/mailbox_dovecot_test_fixture.h"
#include "app/mail/screens/mailbox/mailbox_menus.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/reader/mail_attachment_files.h"
#include "app/mail/screens/reader/mail_reading_pane.h"
#include "app/ui/navigation/route.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/theme/app_theme.h"
#include "testing/image_bytes.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Runs four rounds because each half can feed the other: an event may queue a post-frame callback,
// and a callback may change widgets and post new events. The count is fixed, so the function
// returns even if the page keeps posting, and work that depends on the server needs waitUntil
// instead.
void settlePage() {
  for (int i = 0; i < 4; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
}

// The pictures go below ZOTA_BUILD_DIR, or below the current directory when that variable is
// unset. mkpath also succeeds for an existing folder, so each shot may call this again.
QString shotFolder() {
  const QString folder =
      QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath(QStringLiteral("screenshots/mailbox"));
  QDir().mkpath(folder);
  return folder;
}

QByteArray rawMail(const QByteArray& from, const QByteArray& subject, const QByteArray& id, const QByteArray& date,
                   const QByteArray& body, bool attachment = false, const QByteArray& to = "bob@zota.edu.cn") {
  QByteArray head = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
                    "@zota.edu.cn>\r\nMIME-Version: 1.0\r\n";
  // An empty date leaves the header out altogether, which is how a mail without a Date is seeded.
  if (!date.isEmpty()) head += "Date: " + date + "\r\n";
  if (!attachment) return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
  // The attachment variant wraps the same text as the first part of a multipart and adds one small
  // base64 part named a.pdf. The boundary b1 must not occur in a line of the body as --b1, or the
  // part would end early.
  return head + "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
         body + "\r\n--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
}

// Encoded words of at most 30 characters each, folded, as mail programs write long subjects.
QByteArray encoded(const QString& text) {
  // Cuts the text every 12 UTF-16 units. Twelve Chinese characters are 36 UTF-8 bytes, so 48
  // base64 characters, and with the 12 characters of wrapping 60, below the 75 that an encoded
  // word may have. An empty text returns an empty array, giving a mail with a blank subject.
  QByteArray out;
  for (qsizetype at = 0; at < text.size(); at += 12) {
    // The line break with a space continues the header on a new line. Readers drop that white
    // space between two neighbouring encoded words, so the pieces join again without gaps.
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?utf-8?b?" + text.mid(at, 12).toUtf8().toBase64() + "?=";
  }
  return out;
}

// Adds a navigator with one mailbox page to the mail server fixture. The page works on raw
// pointers to the fixture's service_, access_ and pending_, so it has to go before they do.
class MailboxPageOnDovecot : public MailboxOnDovecot {
 protected:
  // The order matters: the wait reads page_, so it runs while the navigator still exists, and the
  // navigator is deleted before the base class takes its own objects down. After a fatal failure
  // the wait is skipped, since the page may not have reached a usable state.
  void TearDown() override {
    // The engine's disconnect must not meet a preview fetch still waiting for its connection.
    if (page_ && mail_ && !HasFatalFailure()) waitForPreviews();
    delete navigator_;
    navigator_ = nullptr;
    MailboxOnDovecot::TearDown();
  }

  // Rows a student's mailbox holds, with the hostile ones among them.
  void seedRows() {
    const QByteArray day = "Tue, 15 Dec 2026 ";
    struct Row {
      QByteArray from;
      QString subject;
      QStringList flags;
      bool attachment;
      QByteArray body;
    };
    // Later checks depend on this table. Three of the eight rows carry \Seen, which leaves the
    // five unread that the inbox badge must show. Rows two and three have the attachment. Row five
    // has no subject, row six has one of 2000 characters, row seven mixes writing directions and
    // zero-width characters, and row eight has no sender address.
    const QList<Row> rows = {
        {encoded(u"教务处"_qs) + " <jwc@zota.edu.cn>", u"关于期末考试安排的通知"_qs, {QStringLiteral("\\Flagged")}, false, "请查看考试安排。"},
        {encoded(u"计算机科学与技术学院办公室"_qs) + " <cs@zota.edu.cn>", u"评优材料提交提醒"_qs, {}, true, "请于周五前提交。"},
        {encoded(u"刘洋"_qs) + " <2023010042@zota.edu.cn>", u"小组作业分工"_qs, {QStringLiteral("\\Seen")}, true, "明天讨论。"},
        {"GitHub <noreply@github.com>", u"[GitHub] A new sign-in to your account"_qs, {QStringLiteral("\\Seen")}, false,
         "Hey, we noticed a new sign-in."},
        {encoded(u"图书馆"_qs) + " <library@zota.edu.cn>", QString(), {}, false, "您借阅的图书即将到期。"},
        {"student@zota.edu.cn", QString(2000, QChar(u'长')), {}, false, "&amp;amp;amp;nbsp;a&nbsp;&nbsp;&nbsp; b     c"},
        {encoded(u"\u202Eمرحبا\u200B\u200Bعالم"_qs) + " <rtl@zota.edu.cn>", u"\u05E9\u05DC\u05D5\u05DD\u200D\u200B mixed 混合"_qs,
         {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged")}, false, "\u200B\u200B\u200Bzero width"},
        {"undisclosed-recipients:;", u"发件人没有地址"_qs, {}, false, "no address"},
    };
    int minute = 0;
    for (const Row& row : rows) {
      ++minute;
      const QByteArray id = "row-" + QByteArray::number(minute);
      // Odd rows get nine o'clock and even rows eight, with the minute ten above the row number:
      // row 1 is 09:11, row 2 is 08:12. The dates therefore do not follow the order of saving. Row
      // 3 gets no Date header at all.
      const QByteArray date = minute == 3 ? QByteArray() : day + "0" + QByteArray::number(8 + minute % 2) + ":" +
                                                               QByteArray::number(10 + minute) + ":00 +0800";
      mail_->saveMessage(bob_.address, kInbox, rawMail(row.from, encoded(row.subject), id, date, row.body, row.attachment),
                         row.flags);
    }
  }

  // `registry`: the assistant's screen-context registry provided above the page.
  MailboxPage& openPage(int width, AssistantScreenContextRegistry* registry = nullptr,
                        TeacherAvatarCache* photoCache = nullptr) {
    // Call this once per test, since navigator_ is overwritten without deleting an earlier one.
    // The registry is attached before the page is pushed, so it is already in place when the page
    // enters the widget tree.
    navigator_ = new Navigator;
    if (registry) provideServiceScope(navigator_, registry);
    navigator_->resize(width, 800);
    MailboxPageOptions options;
    options.mailService = service_.get();
    options.access = access_.get();
    // The page shares the fixture's pending mutation by pointer, so pending_ must outlive the
    // page.
    options.pendingMutation = &pending_;
    options.photoCache = photoCache;
    page_ = new MailboxPage(options);
    navigator_->pushPage(page_);
    navigator_->show();
    settlePage();
    // Both conditions are needed: a failed load also ends loading but leaves no page. This is an
    // EXPECT because the function returns a reference, and an ASSERT, which returns nothing, would
    // not compile here.
    EXPECT_TRUE(waitUntil([&] { return !page_->state().loading() && page_->state().page(); }));
    waitForPreviews();
    settlePage();
    return *page_;
  }
  // The previews of the rows on screen follow the list.
  void waitForPreviews() {
    // Looks at no more than the first eight rows, as previews further down are not awaited. With
    // no rows, all_of is true at once. The result of the wait is not checked, so a preview that
    // never arrives costs five seconds but does not fail the test here.
    waitUntil([&] {
      const QList<MailMessageSummary> rows = page_->state().filteredMailItems();
      return std::all_of(rows.begin(), rows.begin() + std::min<qsizetype>(rows.size(), 8),
                         [](const MailMessageSummary& row) { return row.previewLoaded; });
    }, 5s);
    QTest::qWait(200);
  }
  void resizeTo(int width) {
    navigator_->resize(width, 800);
    settlePage();
  }
  // The window with the open popup (a window of its own) drawn where it stands.
  QImage shoot(const QString& name, QWidget* popup = nullptr) {
    settlePage();
    // grab() paints the window's own widgets only, so an open menu, being a separate window, has
    // to be painted on top. Its place is the difference of the two global origins: a popup at
    // (500, 300) over a window at (400, 200) is drawn at (100, 100).
    QImage image = navigator_->window()->grab().toImage();
    if (popup && popup->isVisible()) {
      QPainter painter(&image);
      painter.drawImage(popup->mapToGlobal(QPoint()) - navigator_->window()->mapToGlobal(QPoint()),
                        popup->grab().toImage());
    }
    image.save(QDir(shotFolder()).filePath(name + QStringLiteral(".png")));
    return image;
  }
  // The confirmation dialog's accept button, once shown.
  QPushButton* confirmButton() {
    // The dialog appears some time after the click that asks for it, so the button is polled by
    // its object name. Null means that no such button turned up within five seconds. One that was
    // found but stayed hidden is still returned, so a check against null proves existence, not
    // visibility.
    QPushButton* button = nullptr;
    waitUntil([&] {
      button = navigator_->findChild<QPushButton*>(QStringLiteral("mail-confirm-accept"));
      return button && button->isVisible();
    }, 5s);
    return button;
  }
  // Finds an entry of the move sheet by its value, for example "drafts" for the object
  // mail-move-drafts. The rules of confirmButton() hold here too. Asking for an entry that should
  // be absent uses up the whole five seconds before null comes back.
  QWidget* moveEntry(const QString& value) {
    QWidget* entry = nullptr;
    waitUntil([&] {
      entry = navigator_->findChild<QWidget*>(QStringLiteral("mail-move-") + value);
      return entry && entry->isVisible();
    }, 5s);
    return entry;
  }

  Navigator* navigator_ = nullptr;
  MailboxPage* page_ = nullptr;
};

// One page object serves both layouts: the width alone switches it, and the eight rows must be
// there after the switch without opening the page again.
TEST_F(MailboxPageOnDovecot, ListsTheMailboxOnWideAndNarrowWindows) {
  seedRows();
  connectAccount();
  MailboxPage& page = openPage(1400);
  ASSERT_TRUE(page.currentLayout().desktop);
  MailMessageList* desktop = page.desktopView()->list();
  EXPECT_EQ(desktop->rowsModel()->rows().size(), 8);
  EXPECT_TRUE(page.desktopView()->folderPane()->isVisible());
  EXPECT_EQ(page.desktopView()->listColumn()->width(), 330);
  auto* title = page.desktopView()->findChild<QLabel*>(QStringLiteral("mail-desktop-status-title"));
  // The number is the count of messages in the folder, all eight seeded rows, not the unread ones.
  EXPECT_EQ(title->text(), u"收件箱 (8)"_qs);

  resizeTo(600);
  ASSERT_FALSE(page.currentLayout().desktop);
  MailMessageList* narrow = page.narrowView()->list();
  EXPECT_TRUE(narrow->isVisible());
  EXPECT_EQ(narrow->rowsModel()->rows().size(), 8);
  EXPECT_TRUE(page.narrowView()->unreadTile()->isEnabled());
  EXPECT_TRUE(page.narrowView()->multiSelectTile()->isEnabled());
  // The folder menu: the inbox selected, with the inbox's own unread badge.
  const MailFolderMenuModel menu = page.narrowView()->folderMenuModel();
  ASSERT_EQ(menu.entries.size(), 6);
  EXPECT_TRUE(menu.entries[0].selected);
  // Eight seeded rows minus the three with \Seen. The flagged row that is not seen counts as
  // unread, the one that is both flagged and seen does not.
  EXPECT_EQ(menu.entries[0].badge, 5);
  EXPECT_EQ(menu.account, bob_.address);
}

// Checks the two ways the assistant gets at the mail: the items on screen are only those of the
// open folder, while the later collection also brings in the draft, though the drafts folder was
// never opened. Within the inbox the newer message comes first.
TEST_F(MailboxPageOnDovecot, TellsTheAssistantTheShownMessagesAndLaterTheDraftsWhileShown) {
  save(kInbox, "inbox-a", 1);
  save(kInbox, "inbox-b", 2);
  save(kDrafts, "draft-a", 3, {QStringLiteral("\\Draft")});
  connectAccount();
  AssistantScreenContextRegistry registry;
  openPage(600, &registry);
  ASSERT_EQ(registry.providerCount(), 1);
  const auto subjects = [](const QList<AssistantSnapshotMailSummary>& items) {
    QStringList shown;
    for (const AssistantSnapshotMailSummary& item : items) shown << item.subject;
    return shown;
  };
  EXPECT_EQ(subjects(collectOnScreenItems(registry).items), (QStringList{"inbox-b", "inbox-a"}));
  // This collection is a task that may have to ask the server, so it is run to its end before the
  // comparison. The draft is expected ahead of the inbox messages.
  const QList<AssistantSnapshotMailSummary> later = runTask(collectMailItemsForAssistant(&registry));
  EXPECT_EQ(subjects(later), (QStringList{"draft-a", "inbox-b", "inbox-a"}));

  // Gone with the page.
  delete page_;
  // Cleared so that TearDown does not wait for previews on the deleted page. The page also has to
  // be gone before the test body ends, because the registry is a local variable and dies there.
  page_ = nullptr;
  EXPECT_TRUE(registry.isEmpty());
}

// Sixty messages in pages of 25 load as 25, 25 and 10. Opening the page brings the first 25, and
// select-all has to fetch the two other pages before it can select everything, hence page 3 and 60
// keys at the end.
TEST_F(MailboxPageOnDovecot, SelectAllLoadsTheRemainingPagesThenClears) {
  saveNumbered(60);
  connectAccount();
  MailboxPage& page = openPage(600);
  MailboxPageState& state = page.state();
  ASSERT_EQ(state.page()->summaries.size(), 25);
  state.setSelectionMode(true);
  settlePage();
  QToolButton* selectAll = page.narrowView()->selectAllButton();
  // Every loaded message selected, pages still to load: the header still offers "全选".
  for (const MailMessageSummary& summary : state.filteredMailItems()) state.toggleMessageSelection(mailMessageKey(summary));
  settlePage();
  // All 25 loaded rows are selected here, yet the answer must be no, because 35 messages are still
  // on the server. Going by the loaded rows alone would turn the button into its opposite too
  // early.
  EXPECT_FALSE(state.allMessagesSelected());
  EXPECT_EQ(selectAll->text(), u"全选"_qs);

  selectAll->click();
  // Checked straight after the click, with no events processed in between: the job must raise its
  // flags at once, so that the rows are busy from the start.
  EXPECT_TRUE(state.selectAllRunning());
  EXPECT_TRUE(state.rowsBusy());
  ASSERT_TRUE(waitUntil([&] { return !state.selectAllRunning(); }, 20s));
  settlePage();
  EXPECT_EQ(state.page()->page, 3);
  EXPECT_EQ(state.page()->summaries.size(), 60);
  EXPECT_EQ(state.selectedKeys().size(), 60);
  EXPECT_TRUE(state.allMessagesSelected());
  EXPECT_EQ(selectAll->text(), u"取消全选"_qs);
  EXPECT_TRUE(page.narrowView()->deleteButton()->isEnabled());

  // The same button now clears, since its text and action follow allMessagesSelected().
  selectAll->click();
  settlePage();
  EXPECT_TRUE(state.selectedKeys().isEmpty());
  EXPECT_EQ(selectAll->text(), u"全选"_qs);
  // Selected keys of messages the list does not show leave the bulk bar off.
  state.toggleMessageSelection(QStringLiteral("inbox:1:999999"));
  settlePage();
  EXPECT_FALSE(page.narrowView()->deleteButton()->isEnabled());
  EXPECT_FALSE(page.narrowView()->moveButton()->isEnabled());
  EXPECT_FALSE(page.narrowView()->markButton()->isEnabled());
}

// Covers a select-all that outlives its selection mode. Switching the mode off and on again leaves
// the flag true, so a job that only looked at the flag would carry on and select rows in a mode
// the user has just started.
TEST_F(MailboxPageOnDovecot, SelectAllStopsWhenSelectionModeEnds) {
  saveNumbered(60);
  connectAccount();
  MailboxPage& page = openPage(600);
  MailboxPageState& state = page.state();
  state.setSelectionMode(true);
  // The task is started directly and kept in a variable, not awaited, so the next two lines run
  // while its first page request is still under way. No events are processed between them.
  QCoro::Task<void> running = state.selectAllMessages();
  Q_UNUSED(running);
  state.setSelectionMode(false);
  state.setSelectionMode(true);
  // Waits for the page request already sent, which is not called back. After it the list may have
  // grown by one page, to page 2, but must not reach page 3.
  ASSERT_TRUE(waitUntil([&] { return !state.loadingMore(); }, 20s));
  settlePage();
  // The newer selection mode owns the flag; the stale job selected nothing and stopped after one page.
  EXPECT_TRUE(state.selectedKeys().isEmpty());
  EXPECT_LT(state.page()->page, 3);
}

// Walks three messages through the bulk actions, one per action, so that the steps do not disturb
// each other. Moves are checked on the server through placesOf(), not only in the list. note-3
// goes to the trash and later back to the inbox.
TEST_F(MailboxPageOnDovecot, TheBulkBarMarksMovesDeletesAndRestores) {
  saveNumbered(3);
  connectAccount();
  MailboxPage& page = openPage(600);
  MailboxPageState& state = page.state();
  MailboxNarrowView* narrow = page.narrowView();
  // Toggles, so picking the same subject twice would clear it again. An unknown subject selects
  // nothing, and the bulk button that follows would then stay off.
  const auto pick = [&](const QString& subject) {
    for (const MailMessageSummary& summary : state.filteredMailItems())
      if (summary.subject == subject) state.toggleMessageSelection(mailMessageKey(summary));
    settlePage();
  };
  // Returns false for a message that is not in the list as well as for an unread one.
  const auto seen = [&](const QString& subject) {
    for (const MailMessageSummary& summary : state.filteredMailItems())
      if (summary.subject == subject) return summary.isSeen;
    return false;
  };

  // Mark read through the mark menu's choice.
  state.setSelectionMode(true);
  pick(QStringLiteral("note-1"));
  ASSERT_TRUE(narrow->markButton()->isEnabled());
  // Sends the menu's choice as a signal, without opening the popup, so no menu has to be driven by
  // mouse here.
  emit narrow->markButton()->selected(QStringLiteral("seen"));
  ASSERT_TRUE(waitUntil([&] { return !state.bulkBusy() && !state.loading(); }, 10s));
  EXPECT_TRUE(seen(QStringLiteral("note-1")));
  // A finished action ends selection mode by itself. That is why every later step switches it on
  // again before picking.
  EXPECT_FALSE(state.selectionMode());

  // Move to the drafts through the move sheet.
  state.setSelectionMode(true);
  pick(QStringLiteral("note-2"));
  narrow->moveButton()->click();
  QWidget* drafts = moveEntry(QStringLiteral("drafts"));
  ASSERT_NE(drafts, nullptr);
  // The message is in the inbox, where there is nothing to restore, so the sheet must not offer
  // that entry. Waiting for it to stay away takes the full five seconds.
  EXPECT_EQ(moveEntry(QStringLiteral("restore")), nullptr);
  shoot(QStringLiteral("move-sheet-600-light"));
  QTest::mouseClick(drafts, Qt::LeftButton, {}, drafts->rect().center());
  // Comparing with the whole list of places proves a move and not a copy: a message left behind in
  // the inbox would add a second place and fail.
  ASSERT_TRUE(waitUntil([&] { return placesOf("note-2") == QStringList{kDrafts}; }, 10s));

  // Delete after the confirmation: into the trash.
  ASSERT_TRUE(waitUntil([&] { return !state.bulkBusy() && !state.loading(); }, 10s));
  // The wait above is needed because the server can show the message in its new folder before the
  // page has finished its own work. Picking earlier would meet a list that is about to be
  // replaced.
  state.setSelectionMode(true);
  pick(QStringLiteral("note-3"));
  narrow->deleteButton()->click();
  QPushButton* accept = confirmButton();
  ASSERT_NE(accept, nullptr);
  accept->click();
  ASSERT_TRUE(waitUntil([&] { return placesOf("note-3") == QStringList{kTrash}; }, 10s));

  // Restore from the trash through the move sheet's first entry.
  ASSERT_TRUE(waitUntil([&] { return !state.bulkBusy() && !state.loading(); }, 10s));
  runTask(state.selectFolderOrCollection(QStringLiteral("trash")));
  // Also compares the folder of the loaded page, so that the inbox page still held from before
  // cannot pass for the trash.
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && state.page()->folder == MailFolder::trash; }));
  settlePage();
  state.setSelectionMode(true);
  pick(QStringLiteral("note-3"));
  narrow->moveButton()->click();
  QWidget* restore = moveEntry(QStringLiteral("restore"));
  ASSERT_NE(restore, nullptr);
  QTest::mouseClick(restore, Qt::LeftButton, {}, restore->rect().center());
  accept = confirmButton();
  ASSERT_NE(accept, nullptr);
  accept->click();
  ASSERT_TRUE(waitUntil([&] { return placesOf("note-3") == QStringList{kInbox}; }, 10s));
}

// Runs the same page against a server with another folder layout. The override is virtual so that
// the base fixture can read it when it sets the server up.
class MailboxPageBelowInboxPrefix : public MailboxPageOnDovecot {
 protected:
  bool inboxPrefixNamespace() const override { return true; }
};

// A server whose folders sit below "INBOX." without special-use attributes: every folder of the pane is
// counted and opens, and a sent mail in its trash goes back to its INBOX.Sent.
TEST_F(MailboxPageBelowInboxPrefix, TheFolderPaneCountsAndOpensEveryFolderAndRestoresFromItsTrash) {
  const QByteArray day = "Tue, 15 Dec 2026 ";
  // Mail saved with this sender counts as Bob's own. It decides where the trashed mail returns to:
  // INBOX.Sent, not the inbox.
  const QByteArray own = "Bob <" + bob_.address.toUtf8() + ">";
  mail_->saveMessage(bob_.address, kInbox, rawMail("jwc@zota.edu.cn", encoded(u"期末考试安排"_qs), "in-1", day + "08:00:00 +0800", "a"));
  mail_->saveMessage(bob_.address, kInbox, rawMail("cs@zota.edu.cn", encoded(u"评优材料"_qs), "in-2", day + "08:10:00 +0800", "b"));
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX.Sent"), rawMail(own, encoded(u"小组作业"_qs), "sent-1", day + "09:00:00 +0800", "c"),
                     {QStringLiteral("\\Seen")});
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX.Drafts"), rawMail(own, encoded(u"请假条"_qs), "draft-1", day + "09:10:00 +0800", "d"),
                     {QStringLiteral("\\Draft"), QStringLiteral("\\Seen")});
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX.Trash"), rawMail(own, encoded(u"寄出的作业"_qs), "trash-1", day + "09:20:00 +0800", "e"),
                     {QStringLiteral("\\Seen")});
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX.Trash"), rawMail("old@zota.edu.cn", encoded(u"旧通知"_qs), "trash-2", day + "07:00:00 +0800", "f"));
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX.Junk"), rawMail("promo@shop.example", encoded(u"限时特惠"_qs), "junk-1", day + "07:30:00 +0800", "g"));
  connectAccount();
  MailboxPage& page = openPage(1280);
  MailboxPageState& state = page.state();
  const QMap<MailFolder, qint64> counts = {{MailFolder::inbox, 2}, {MailFolder::sent, 1}, {MailFolder::drafts, 1},
                                           {MailFolder::trash, 2}, {MailFolder::junk, 1}};
  // The folder counts arrive separately from the message list, so openPage() returning does not
  // mean they are there. The wait is for the number of folders, the loop then checks each count.
  ASSERT_TRUE(waitUntil([&] { return state.folderStatus().size() == counts.size(); }, 10s));
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    EXPECT_EQ(state.folderStatus().value(it.key()).messageCount, it.value()) << enumValueName(it.key()).toStdString();
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    shoot(QStringLiteral("inbox-prefix-folders-1280-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
  }
  applyApplicationTheme(lightThemeData());

  // Clicks a folder in the pane and waits until the loaded page belongs to it and holds the given
  // subject. Checking the folder alone would accept a page whose rows are not yet the expected
  // ones. It returns void because ASSERT needs that, and a failed ASSERT leaves only the lambda.
  const auto openFolder = [&](MailFolder folder, const QString& subject) {
    QWidget* entry = page.desktopView()->findChild<QWidget*>(QStringLiteral("mail-desktop-folder-") + enumValueName(folder));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    ASSERT_TRUE(waitUntil([&] {
      return !state.loading() && state.page() && state.page()->folder == folder &&
             subjectsOf(state.filteredMailItems()).contains(subject);
    }, 10s)) << enumValueName(folder).toStdString();
    settlePage();
  };
  openFolder(MailFolder::sent, u"小组作业"_qs);
  openFolder(MailFolder::drafts, u"请假条"_qs);
  openFolder(MailFolder::junk, u"限时特惠"_qs);
  QTest::mouseMove(page.desktopView()->list()->viewport(), QPoint(150, 400));  // off the pane, as a hand would
  // The entries' fills have ended their transitions.
  waitUntil([&] {
    for (QVariantAnimation* animation : page.desktopView()->folderPane()->findChildren<QVariantAnimation*>())
      if (animation->state() == QAbstractAnimation::Running) return false;
    return true;
  }, 5s);
  shoot(QStringLiteral("inbox-prefix-junk-1280-light"));
  openFolder(MailFolder::trash, u"寄出的作业"_qs);

  // The sent mail opened in the reading pane and restored from the toolbar, after the confirmation.
  MailMessageList* list = page.desktopView()->list();
  // Stays -1 when no row has the subject, which the ASSERT below catches before an invalid index
  // is asked for its rectangle.
  int row = -1;
  for (int i = 0; i < list->rowsModel()->rows().size(); ++i)
    if (list->rowsModel()->rows()[i].subject == u"寄出的作业"_qs) row = i;
  ASSERT_GE(row, 0);
  const QRect rect = list->visualRect(list->rowsModel()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  auto* restore = page.desktopView()->findChild<QToolButton*>(QStringLiteral("mail-desktop-delete-or-restore"));
  ASSERT_NE(restore, nullptr);
  // One button serves both deleting and restoring, so being enabled is not enough: its text must
  // have changed to restore, or the click below would start the other action.
  ASSERT_TRUE(waitUntil([&] { settlePage(); return restore->isEnabled() && restore->text() == u"恢复"_qs; }, 10s));
  QTest::mouseClick(restore, Qt::LeftButton, {}, restore->rect().center());
  QPushButton* accept = confirmButton();
  ASSERT_NE(accept, nullptr);
  QTest::mouseClick(accept, Qt::LeftButton, {}, accept->rect().center());
  ASSERT_TRUE(waitUntil([&] { return uidIn(QStringLiteral("INBOX.Sent"), "trash-1").has_value(); }, 10s));
  // The move must also have emptied the old place. Together with the line above this rules out a
  // copy.
  EXPECT_FALSE(uidIn(QStringLiteral("INBOX.Trash"), "trash-1"));

  // The narrow page's folder menu carries the same folders, the inbox with its unread badge.
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && !state.bulkBusy(); }, 10s));
  resizeTo(600);
  ASSERT_FALSE(page.currentLayout().desktop);
  MailFolderMenu* menu = page.narrowView()->openFolderMenu();
  settlePage();
  shoot(QStringLiteral("inbox-prefix-folder-menu-600-light"), menu);
  const MailFolderMenuModel model = page.narrowView()->folderMenuModel();
  ASSERT_EQ(model.entries.size(), 6);
  // Both inbox mails were saved without \Seen and none was opened. The restored mail went to the
  // sent folder and so does not change this number.
  EXPECT_EQ(model.entries[0].badge, 2);
  menu->close();
}

// A folder opened for the first time shows that it loads, never an empty list counted (0), until its mail
// is there.
// The reading pane shows a mail's attachments as the reader page does: a chip per attachment that
// downloads the file once into the attachment folder and opens the preview, no button while that runs.
TEST_F(MailboxPageOnDovecot, TheReadingPaneShowsTheAttachmentsAndOpensThemInThePreview) {
  seedRows();
  connectAccount();
  MailboxPage& page = openPage(1280);
  MailboxPageState& state = page.state();
  MailMessageList* list = page.desktopView()->list();
  // Returns a copy of the summary, so it stays usable after the list is reloaded. Empty when no
  // row has the subject.
  const auto rowOf = [&](const QString& subject) -> std::optional<MailMessageSummary> {
    for (const MailMessageSummary& row : state.filteredMailItems())
      if (row.subject == subject) return row;
    return std::nullopt;
  };
  // Clicks the row that holds the message's key and waits until the pane's detail has the same
  // uid. Without the uid check the pane of the message opened before would satisfy the wait.
  const auto open = [&](const MailMessageSummary& summary) {
    const QModelIndex index = list->rowsModel()->index(list->rowsModel()->rowOfKey(mailMessageKey(summary)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    return waitUntil([&] {
      settlePage();
      return state.paneDetail() && state.paneDetail()->uid == summary.uid && page.findChild<MailReadingPane*>() &&
             page.findChild<MailReadingPane*>()->isVisible();
    });
  };
  // More than one pane can exist below the page, so the visible one is taken. The cast gives both
  // returns the same type, which the lambda's deduced return type requires.
  const auto pane = [&] {
    for (MailReadingPane* shown : page.findChildren<MailReadingPane*>())
      if (shown->isVisible()) return shown;
    return static_cast<MailReadingPane*>(nullptr);
  };
  const std::optional<MailMessageSummary> plain = rowOf(u"关于期末考试安排的通知"_qs);
  const std::optional<MailMessageSummary> withFile = rowOf(u"评优材料提交提醒"_qs);
  ASSERT_TRUE(plain && withFile);

  ASSERT_TRUE(open(*plain));
  EXPECT_FALSE(pane()->attachmentStrip()->isVisible());
  EXPECT_TRUE(list->desktopRowLook(*plain).highlighted);
  ASSERT_TRUE(open(*withFile));
  // The row of the pane's message stands out, the one left behind no longer does.
  EXPECT_TRUE(list->desktopRowLook(*withFile).highlighted);
  // Checks that the highlight moved with the pane and was not just added to a second row.
  EXPECT_FALSE(list->desktopRowLook(*plain).highlighted);
  // The preview covers the mailbox: the pane is kept, not looked up among the shown widgets.
  QPointer<MailReadingPane> reading = pane();
  MailAttachmentStrip* strip = reading->attachmentStrip();
  ASSERT_TRUE(strip->isVisible());
  ASSERT_EQ(strip->chips().size(), 1);
  MailAttachmentChip* chip = strip->chips().first();
  EXPECT_EQ(chip->attachment().name, QStringLiteral("a.pdf"));
  const MailMessageDetail detail = *state.paneDetail();
  // Rebuilds the path with the same function and message data that name the stored file, so the
  // test looks exactly where the download should land.
  const QString path = deviceAttachmentFiles().attachmentFolder() + u'/' +
                       attachmentFileName(bob_.address, detail.folder, detail.uidValidity, detail.messageId, detail.uid,
                                          chip->attachment().name, chip->attachment().partId.value_or(QString()));
  // Removes a copy left by an earlier run. The file found later must then come from this download.
  QFile::remove(path);
  QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
  FilePreviewPage* preview = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (preview = navigator_->findChild<FilePreviewPage*>()) != nullptr; }));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  // The message carries the attachment as base64, so a readable PDF header on disk shows that the
  // content was decoded before it was written.
  EXPECT_TRUE(file.readAll().startsWith("%PDF-1.4"));
  settlePage();
  // The strip may build its chips anew when the download state changes, so the chip is fetched
  // again and not taken from the old pointer.
  chip = strip->chips().first();
  EXPECT_TRUE(chip->isDownloading());
  EXPECT_FALSE(chip->isTappable()) << "a second tap while the preview is open does nothing";
  // A closed preview lives on through its way out; the next one must not be taken for it.
  const QPointer<FilePreviewPage> first = preview;
  Route::of(preview)->close();
  ASSERT_TRUE(waitUntil([&] {
    settlePage();
    return !first && state.paneDownloadingPartIds().isEmpty() && strip->chips().first()->isTappable();
  }));
  // The file on disk opens again without a download, also after the server lost the message.
  mail_->doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), bob_.address, QStringLiteral("mailbox"), kInbox,
                  QStringLiteral("header"), QStringLiteral("message-id"), QStringLiteral("row-2")});
  chip = strip->chips().first();
  QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
  QPointer<FilePreviewPage> again;
  ASSERT_TRUE(waitUntil([&] { return (again = navigator_->findChild<FilePreviewPage*>()) != nullptr; }));
  Route::of(again)->close();
  EXPECT_TRUE(waitUntil([&] {
    settlePage();
    return !again && state.paneDownloadingPartIds().isEmpty();
  }));
  // The same pane object must still be shown after two previews and the loss of the message on the
  // server.
  EXPECT_EQ(reading, pane()) << "the pane stays on its message";
}

// Records what is on screen after each state change while a folder loads for the first time, then
// checks the whole record. A wrong picture that lasts only a moment would be missed by looking at
// the end result alone.
TEST_F(MailboxPageOnDovecot, AFolderOpenedTheFirstTimeShowsItLoadsNotAnEmptyFolder) {
  seedRows();
  const QByteArray own = "Bob <" + bob_.address.toUtf8() + ">";
  for (int i = 1; i <= 3; ++i)
    mail_->saveMessage(bob_.address, kDrafts,
                       rawMail(own, encoded(u"草稿 "_qs + QString::number(i)), "draft-" + QByteArray::number(i),
                               "Tue, 15 Dec 2026 10:0" + QByteArray::number(i) + ":00 +0800", "d"),
                       {QStringLiteral("\\Draft"), QStringLiteral("\\Seen")});
  mail_->saveMessage(bob_.address, kTrash, rawMail(own, encoded(u"旧通知"_qs), "trash-1", "Tue, 15 Dec 2026 07:00:00 +0800", "t"),
                     {QStringLiteral("\\Seen")});
  connectAccount();
  MailboxPage& page = openPage(1280);
  MailboxPageState& state = page.state();
  auto* title = page.desktopView()->findChild<QLabel*>(QStringLiteral("mail-desktop-status-title"));
  ASSERT_NE(title, nullptr);
  struct Case {
    MailFolder folder;
    bool dark;
    int rows;
    QString shownAfter;
  };
  // Each folder can be opened for the first time only once per page, so the two themes use two
  // different folders instead of repeating one.
  const QList<Case> cases = {{MailFolder::drafts, false, 3, u"草稿箱 (3)"_qs}, {MailFolder::trash, true, 1, u"已删除 (1)"_qs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(enumValueName(c.folder).toStdString());
    applyApplicationTheme(c.dark ? darkThemeData() : lightThemeData());
    settlePage();
    // What a student sees at each step of the load: the title, whether the list claims the folder is
    // empty, whether the loading state is on screen.
    QStringList seen;
    bool shotTaken = false;
    // Adds one line to the record: the title, plus a word for each condition that holds. A title
    // with (0) during the load would give a step such as "草稿箱 (0) loading", which the loop below
    // rejects. Changes that come before the page has switched to this case's folder are left out.
    const auto look = [&] {
      if (state.folder() != c.folder) return;
      const bool emptyShown = state.page() && state.page()->folder == c.folder && state.page()->summaries.isEmpty();
      bool spinner = false;
      for (LoadingStateView* view : page.desktopView()->findChildren<LoadingStateView*>()) spinner = spinner || view->isVisible();
      // Takes the picture once, at the first look without a page. The window is grabbed directly
      // because shoot() processes events, which would let the load move on in the middle of this
      // look.
      if (state.loading() && !state.page() && !shotTaken) {
        shotTaken = true;
        navigator_->window()->grab().toImage().save(QDir(shotFolder()).filePath(
            QStringLiteral("folder-first-load-1280-") + (c.dark ? QStringLiteral("dark") : QStringLiteral("light")) +
            QStringLiteral(".png")));
      }
      // The missing spinner is noted only while there is no page, since rows already shown may
      // stay during a reload.
      seen << title->text() + (emptyShown ? QStringLiteral(" empty") : QString()) +
                  (state.loading() ? QStringLiteral(" loading") : QString()) +
                  (state.loading() && !state.page() && !spinner ? QStringLiteral(" no spinner") : QString());
    };
    // Looked at once the views have followed the change; nothing after this case's end.
    const auto watching = std::make_shared<bool>(true);
    QMetaObject::Connection watch =
        QObject::connect(&state, &ScreenState::changed, page.desktopView(), [&look, &page, watching] {
          // The delay of zero lets the other receivers of the same signal update their widgets
          // first, so the look sees the finished view.
          QTimer::singleShot(0, page.desktopView(), [&look, watching] {
            if (*watching) look();
          });
        });
    // A guard, so that the watch also ends when one of the ASSERTs below leaves the test early.
    const auto stopWatching = qScopeGuard([watching, watch] {
      *watching = false;
      QObject::disconnect(watch);
    });
    QWidget* entry = page.desktopView()->findChild<QWidget*>(QStringLiteral("mail-desktop-folder-") + enumValueName(c.folder));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    ASSERT_TRUE(waitUntil([&] {
      return !state.loading() && state.page() && state.page()->folder == c.folder &&
             state.filteredMailItems().size() == c.rows;
    }, 10s));
    settlePage();
    // One more look at the settled page, so the record holds at least the final state.
    look();
    // Proves that the loading state was really seen. Without it the checks below could pass on a
    // record that holds only the finished folder.
    EXPECT_TRUE(shotTaken);
    for (const QString& step : seen) {
      EXPECT_FALSE(step.contains(u"(0)"_qs)) << step.toStdString();
      EXPECT_FALSE(step.contains(u" empty"_qs)) << step.toStdString();
      EXPECT_FALSE(step.contains(u"no spinner"_qs)) << step.toStdString();
    }
    EXPECT_EQ(title->text(), c.shownAfter);
  }
  applyApplicationTheme(lightThemeData());
}

// Every state of the page at the four widths in both themes; a few pixels are checked, the rest is for
// looking at.
// A staff portrait for the avatar pictures: a head and shoulders on a soft background.
QByteArray portraitBytes(QColor background) {
  // Draws the head as one ellipse and the shoulders as a second one that runs from y 62 to 122 and
  // is cut off by the 96 pixel edge. The background differs per person, so the pictures can be
  // told apart.
  QImage image(96, 96, QImage::Format_ARGB32);
  image.fill(background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xF1, 0xD3, 0xB8));
  painter.drawEllipse(QRectF(30, 18, 36, 40));
  painter.setBrush(QColor(0x3A, 0x4A, 0x66));
  painter.drawEllipse(QRectF(14, 62, 68, 60));
  // The painter must let go of the image before it is encoded, so that all drawing has reached it.
  painter.end();
  return testing::encodedImage(image);
}

// Rows whose senders have staff photos show them; the others keep their marks.
TEST_F(MailboxPageOnDovecot, ScreenshotsOfSenderPhotosAndMarksInTheList) {
  seedRows();
  connectAccount();
  QTemporaryDir photos;
  TeacherAvatarCache::Options cacheOptions;
  cacheOptions.folder = photos.path();
  cacheOptions.trust = StaffPhotoTrust{QString(), {}, QStringLiteral("zota.edu.cn"), QStringLiteral("mail.zota.edu.cn")};
  TeacherAvatarCache cache(cacheOptions);
  const std::pair<const char*, QColor> portraits[] = {{"jwc@zota.edu.cn", QColor(0xCF, 0xE3, 0xF7)},
                                                     {"cs@zota.edu.cn", QColor(0xDD, 0xEF, 0xD9)}};
  for (const auto& [address, background] : portraits) {
    // The portrait is written to the path where the cache itself looks for this address, so the
    // photos come from disk. This happens before the page opens, so the files are there when the
    // first rows ask for them.
    const QString file = cache.portraitFileFor(QString::fromLatin1(address));
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(portraitBytes(background));
  }
  // No registry is needed here, and the photo cache is passed as the third argument. Only the two
  // addresses above have a file, the other senders show their marks.
  openPage(1400, nullptr, &cache);
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1400, 600}) {
      resizeTo(width);
      QTest::qWait(400);  // the photos decode and the rows repaint
      shoot(QStringLiteral("avatars-%1-%2").arg(width).arg(dark ? "dark" : "light"));
    }
  }
  applyApplicationTheme(lightThemeData());
}

// Goes through the states on one page object, so each block has to leave the page as it found it:
// menus closed, sheets popped and selection mode off. Otherwise the leftover would appear in the
// pictures that follow.
TEST_F(MailboxPageOnDovecot, ScreenshotsOfEveryState) {
  seedRows();
  mail_->saveMessage(bob_.address, QStringLiteral("Junk"),
                     rawMail("promo@shop.example", encoded(u"限时特惠"_qs), "junk-1", "Tue, 15 Dec 2026 07:00:00 +0800", "sale"));
  connectAccount();
  MailboxPage& page = openPage(1400);
  MailboxPageState& state = page.state();
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const int width : {1400, 1100, 880, 600}) {
      resizeTo(width);
      const QString suffix = QStringLiteral("-%1-%2").arg(width).arg(theme);
      const QImage list = shoot(QStringLiteral("list") + suffix);
      // The image is in device pixels: at a ratio of 2 the 600 wide window gives 1200.
      EXPECT_EQ(list.width(), width * list.devicePixelRatio());
      if (width >= 880) {
        // The filter menu open under its button.
        ZotaMenuButton* menu = page.desktopView()->resultMenu();
        // Set before the menu opens, so that it fires while the menu is up, takes the picture and
        // closes it. The lambda borrows menu and suffix by reference and therefore has to run
        // before this branch ends.
        QTimer::singleShot(150, [&] {
          shoot(QStringLiteral("filter-menu") + suffix, menu->shownMenu());
          if (menu->shownMenu()) menu->shownMenu()->close();
        });
        menu->openMenu();
      } else {
        MailboxNarrowView* narrow = page.narrowView();
        MailFolderMenu* folders = narrow->openFolderMenu();
        settlePage();
        shoot(QStringLiteral("folder-menu") + suffix, folders);
        folders->close();
        settlePage();
        // A swiped row.
        MailMessageList* rows = narrow->list();
        // Needs at least two rows. The later picks at 0 and 2 need three, which the seeded mailbox
        // provides.
        const QString key = rows->rowsModel()->keys().at(1);
        // Plays a whole gesture on the row: start, a drag of 300 to the left and the release. The
        // wait after it gives the row time to come to rest before the picture.
        rows->beginSwipe(key);
        rows->dragSwipe(key, -300);
        rows->endSwipe(key, 0);
        QTest::qWait(260);
        shoot(QStringLiteral("swiped-row") + suffix);
        rows->closeSwipe(key, false);
        // Selection mode with two rows chosen, then the mark menu.
        state.setSelectionMode(true);
        state.toggleMessageSelection(rows->rowsModel()->keys().at(0));
        state.toggleMessageSelection(rows->rowsModel()->keys().at(2));
        shoot(QStringLiteral("selection") + suffix);
        ZotaMenuButton* mark = narrow->markButton();
        QTimer::singleShot(150, [&] {
          shoot(QStringLiteral("mark-menu") + suffix, mark->shownMenu());
          if (mark->shownMenu()) mark->shownMenu()->close();
        });
        mark->openMenu();
        // Opened on the page directly with the two rows chosen above. The sheet is a route of the
        // navigator, so pop() removes it again without moving anything.
        page.chooseMoveTarget(state.selectedMessages());
        QTest::qWait(300);
        shoot(QStringLiteral("move-sheet") + suffix);
        navigator_->pop();
        settlePage();
        // Ends the mode, so that the next width starts with the plain list again.
        state.setSelectionMode(false);
      }
    }
    // The move sheet as a dialog on a wide window.
    resizeTo(1100);
    // One message is enough to open the dialog, and mid(0, 1) takes the first row.
    page.chooseMoveTarget(state.filteredMailItems().mid(0, 1));
    QTest::qWait(300);
    shoot(QStringLiteral("move-dialog-1100-") + theme);
    navigator_->pop();
    settlePage();
  }
  // An empty folder, then the server gone: the rows stay under the warning badge.
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    // The task is finished before the first resize, so the four widths show the settled empty
    // folder.
    runTask(state.selectFolderOrCollection(QStringLiteral("drafts")));
    for (const int width : {1400, 1100, 880, 600}) {
      resizeTo(width);
      shoot(QStringLiteral("empty-%1-%2").arg(width).arg(dark ? "dark" : "light"));
    }
    runTask(state.selectFolderOrCollection(QStringLiteral("inbox")));
  }
  // A folder that changed its identity under a further page: the rows stay under the warning badge.
  saveNumbered(25);
  runTask(state.reloadFolder());
  waitForPreviews();
  // Comes after the first page and its previews are loaded. The identity the page remembers then
  // no longer matches the server's, and the request for the next page has to fail.
  changeValidity(kInbox);
  runTask(state.loadNextPage());
  // Both must hold for the pictures to mean anything: the error is set, and the rows loaded before
  // are still kept.
  ASSERT_TRUE(state.listError().has_value());
  ASSERT_TRUE(state.page().has_value());
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1400, 1100, 880, 600}) {
      resizeTo(width);
      shoot(QStringLiteral("list-error-%1-%2").arg(width).arg(dark ? "dark" : "light"));
    }
  }
  applyApplicationTheme(lightThemeData());
}

// Without a page: the loading state while the first load runs, then the failure.
TEST_F(MailboxPageOnDovecot, ScreenshotsOfTheFullPageStates) {
  connectAccount();
  // Stopped only after the account is connected, so the page opens with an account but its first
  // load cannot succeed.
  mail_->stop();
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1400, 1100, 880, 600}) {
      // A new page for each picture size, as the state without any page belongs to a first load.
      // The first round deletes a null pointer, which does nothing. openPage() does not fit here
      // because it expects the load to bring a page.
      delete navigator_;
      navigator_ = new Navigator;
      navigator_->resize(width, 800);
      MailboxPageOptions options;
      options.mailService = service_.get();
      options.access = access_.get();
      page_ = new MailboxPage(options);
      navigator_->pushPage(page_);
      navigator_->show();
      settlePage();
      const QString suffix = QStringLiteral("-%1-%2").arg(width).arg(dark ? "dark" : "light");
      // The load may already have failed by the time the page has settled, so this picture is
      // taken only if loading is still going on.
      if (page_->state().loading()) shoot(QStringLiteral("loading") + suffix);
      ASSERT_TRUE(waitUntil([&] { return !page_->state().loading(); }, 30s));
      // The end of loading is not enough: the failure must also be stored, as that is what the
      // next picture shows.
      EXPECT_TRUE(page_->state().listError().has_value());
      shoot(QStringLiteral("failure") + suffix);
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
