// The painted mail list: swipes through the mouse and their rules (one open row, selection mode and
// scrolling close them, a tap on an open row only closes it, a cell runs its action after closing), the
// rows' texts, and hostile rows that must stay inside their boxes.
#include "app/mail/screens/mailbox/mail_message_list.h"

#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/screens/mailbox/mail_row_painting.h"
#include "app/mail/screens/mailbox/mailbox_menus.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace zota {
namespace {

MailMessageSummary listSummary(qint64 uid, MailFolder folder = MailFolder::inbox) {
  MailMessageSummary summary;
  summary.uid = uid;
  summary.folder = folder;
  summary.uidValidity = 7;
  summary.subject = QStringLiteral("subject %1").arg(uid);
  summary.sender = QStringLiteral("Teacher %1 <t%1@zota.edu.cn>").arg(uid);
  return summary;
}

// A narrow list of 30 rows with three swipe actions each, the page's open-row key kept as the page does.
struct SwipeList {
  SwipeList() {
    MailMessageListCallbacks callbacks;
    callbacks.swipeCells = [](const MailMessageSummary&) {
      return QList<MailSwipeCell>{{QStringLiteral("标为已读"), 0xE363, Qt::blue},
                                  {QStringLiteral("加入雷达"), 0xE497, Qt::gray},
                                  {QStringLiteral("删除"), 0xE18E, Qt::red}};
    };
    callbacks.tapped = [this](const MailMessageSummary& s) { taps << s.uid; };
    callbacks.swipeCellChosen = [this](const MailMessageSummary& s, int cell) {
      chosen << qMakePair(s.uid, cell);
      offsetWhenChosen = list->swipeOffset(mailMessageKey(s));
    };
    callbacks.openKeyClaimed = [this](std::optional<QString> key) {
      openKey = key;
      list->followOpenKey(key);
    };
    list = new MailMessageList(MailMessageList::Kind::narrow, nullptr, callbacks);
    list->resize(400, 600);
    for (qint64 uid = 1; uid <= 30; ++uid) rows << listSummary(uid);
    list->setRows(rows, false, {});
    list->show();
    QApplication::processEvents();
  }
  ~SwipeList() { delete list; }
  QString key(int row) const { return mailMessageKey(rows[row]); }
  QPoint centre(int row) const { return list->visualRect(list->rowsModel()->index(row)).center(); }
  // Until every swipe animation has ended (a loaded machine runs them late, never shorter).
  void settle() {
    QTest::qWait(230);
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      bool running = false;
      for (QVariantAnimation* animation : list->findChildren<QVariantAnimation*>())
        running = running || animation->state() == QAbstractAnimation::Running;
      if (!running) break;
      QTest::qWait(20);
    }
  }
  // A drag of dx px on the row, `pause` ms still before letting go (a slow release).
  void drag(int row, int dx, int pause) {
    const QPoint start = centre(row);
    QWidget* port = list->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(port, start + QPoint(dx * step / 4, 0), 5);
    if (pause) QTest::qWait(pause);
    QTest::mouseRelease(port, Qt::LeftButton, {}, start + QPoint(dx, 0), pause ? 0 : 5);
    settle();
  }

  MailMessageList* list = nullptr;
  QList<MailMessageSummary> rows;
  std::optional<QString> openKey;
  QList<qint64> taps;
  QList<QPair<qint64, int>> chosen;
  qreal offsetWhenChosen = 1;
};

TEST(MailMessageListTest, SlowReleasesOpenPastAThirdAndClosedBefore) {
  SwipeList view;
  // The first move is eaten by the drag slop (8 px), so the row trails the pointer by that much.
  struct Case {
    int dx;
    qreal settled;
  };
  for (const Case& c : {Case{-90, -216}, Case{-60, 0}}) {
    SCOPED_TRACE(c.dx);
    view.drag(2, c.dx, 150);
    EXPECT_EQ(view.list->swipeOffset(view.key(2)), c.settled);
    view.list->closeSwipe(view.key(2), false);
  }
  // The exact edges, on the row itself.
  for (const Case& c : {Case{-73, -216}, Case{-72, 0}}) {
    SCOPED_TRACE(c.dx);
    view.list->beginSwipe(view.key(3));
    view.list->dragSwipe(view.key(3), c.dx);
    view.list->endSwipe(view.key(3), 0);
    view.settle();
    EXPECT_EQ(view.list->swipeOffset(view.key(3)), c.settled);
    view.list->closeSwipe(view.key(3), false);
  }
  EXPECT_TRUE(view.taps.isEmpty());
}

TEST(MailMessageListTest, FlingsOpenAndCloseFromAnyOffset) {
  SwipeList view;
  view.list->beginSwipe(view.key(1));
  view.list->dragSwipe(view.key(1), -20);
  view.list->endSwipe(view.key(1), -300);
  view.settle();
  EXPECT_EQ(view.list->swipeOffset(view.key(1)), -216);
  view.list->beginSwipe(view.key(1));
  view.list->dragSwipe(view.key(1), 10);
  view.list->endSwipe(view.key(1), 250);
  view.settle();
  EXPECT_EQ(view.list->swipeOffset(view.key(1)), 0);
  EXPECT_EQ(view.openKey, std::nullopt);
  // Dragging never passes the actions' width nor the closed position.
  view.list->beginSwipe(view.key(1));
  view.list->dragSwipe(view.key(1), -1000);
  EXPECT_EQ(view.list->swipeOffset(view.key(1)), -216);
  view.list->dragSwipe(view.key(1), 5000);
  EXPECT_EQ(view.list->swipeOffset(view.key(1)), 0);
}

TEST(MailMessageListTest, OneRowOpenAtATimeAndSelectionOrScrollingClosesThem) {
  SwipeList view;
  view.drag(0, -200, 150);
  ASSERT_EQ(view.list->swipeOffset(view.key(0)), -216);
  EXPECT_EQ(view.openKey, view.key(0));
  view.drag(1, -200, 150);
  EXPECT_EQ(view.list->swipeOffset(view.key(1)), -216);
  EXPECT_EQ(view.list->swipeOffset(view.key(0)), 0);
  EXPECT_EQ(view.openKey, view.key(1));

  view.list->setRows(view.rows, false, {.selectionMode = true});
  EXPECT_EQ(view.list->swipeOffset(view.key(1)), 0);
  // No swiping in selection mode nor while busy.
  view.drag(2, -200, 150);
  EXPECT_EQ(view.list->swipeOffset(view.key(2)), 0);
  view.list->setRows(view.rows, false, {.busy = true});
  view.drag(2, -200, 150);
  EXPECT_EQ(view.list->swipeOffset(view.key(2)), 0);

  view.list->setRows(view.rows, false, {});
  view.drag(2, -200, 150);
  ASSERT_EQ(view.list->swipeOffset(view.key(2)), -216);
  view.list->verticalScrollBar()->setValue(40);
  EXPECT_EQ(view.list->swipeOffset(view.key(2)), 0);
}

TEST(MailMessageListTest, TapsOnOpenRowsCloseThemAndCellsRunAfterClosing) {
  SwipeList view;
  view.drag(0, -200, 150);
  ASSERT_EQ(view.list->swipeOffset(view.key(0)), -216);
  // A tap on the row's content closes it without opening the message.
  QTest::mouseClick(view.list->viewport(), Qt::LeftButton, {}, QPoint(40, view.centre(0).y()));
  view.settle();
  EXPECT_EQ(view.list->swipeOffset(view.key(0)), 0);
  EXPECT_TRUE(view.taps.isEmpty());
  // A tap on the last cell ("删除") of an open row.
  view.drag(0, -200, 150);
  QTest::mouseClick(view.list->viewport(), Qt::LeftButton, {}, QPoint(400 - 36, view.centre(0).y()));
  view.settle();
  EXPECT_EQ(view.chosen, (QList<QPair<qint64, int>>{{1, 2}}));
  EXPECT_EQ(view.offsetWhenChosen, 0);
  // A tap on a closed row opens it.
  QTest::mouseClick(view.list->viewport(), Qt::LeftButton, {}, view.centre(3));
  EXPECT_EQ(view.taps, QList<qint64>{4});
}

TEST(MailMessageListTest, SentRowsNameTheirRecipients) {
  MailMessageSummary sent = listSummary(1, MailFolder::sent);
  sent.recipients = QStringLiteral("张伟 <a@zota.edu.cn>, 刘洋 <b@zota.edu.cn>");
  EXPECT_EQ(mailRowPartyText(sent), sent.recipients);
  sent.recipients = QStringLiteral("   ");
  EXPECT_EQ(mailRowPartyText(sent), sent.sender);
  MailMessageSummary inbox = listSummary(2);
  inbox.recipients = QStringLiteral("me <me@zota.edu.cn>");
  EXPECT_EQ(mailRowPartyText(inbox), inbox.sender);
  inbox.subject = QStringLiteral("  ");
  EXPECT_EQ(mailDesktopSubject(inbox), QStringLiteral("无主题邮件"));
}

// Hostile texts draw inside the row: the pixels around the row's box stay as they were.
TEST(MailMessageListTest, HostileRowsStayInsideTheirBox) {
  MailMessageSummary hostile = listSummary(9);
  hostile.subject = QString(2000, QChar(u'长')) + QStringLiteral("\u202E\u200B\nline");
  hostile.sender = QStringLiteral("\u202Eمرحبا\u200B\u200D") + QString(300, QChar(u'W'));
  hostile.preview = QStringLiteral("&amp;amp;amp;nbsp;") + QString(3000, QChar(u'x'));
  hostile.hasAttachments = hostile.isFlagged = true;
  MailRowPaintContext context;
  context.tokens = lightAppThemeTokens();
  context.translate = [](const QString& text) { return text; };
  const QRect box(20, 20, 300, kMailListRowHeight);
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop);
    QImage image(340, kMailListRowHeight + 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    MailListRowLook look;
    look.timeLabel = QStringLiteral("12:00");
    look.tags = {{QString(400, QChar(u'T')), Qt::red}, {QStringLiteral("tag"), Qt::green}, {QStringLiteral("third"), Qt::blue}};
    look.swipeOffset = -144;
    look.cells = {{QStringLiteral("标为已读"), 0xE363, Qt::blue}, {QString(200, QChar(u'删')), 0xE18E, Qt::red}};
    if (desktop)
      paintMailDesktopRow(painter, QRect(box.topLeft(), QSize(300, kMailDesktopRowHeight)), hostile, {}, context);
    else
      paintMailListRow(painter, box, hostile, look, context);
    painter.end();
    const int bottom = box.top() + (desktop ? kMailDesktopRowHeight : kMailListRowHeight);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (x >= box.left() && x <= box.right() && y >= box.top() && y < bottom) continue;
        ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
      }
  }
}

TEST(MailboxMenusTest, MoveSheetEntries) {
  MailMessageSummary inbox = listSummary(1);
  MailMessageSummary trash = listSummary(2, MailFolder::trash);
  const auto values = [](const QList<MailMoveEntry>& entries) {
    QStringList out;
    for (const MailMoveEntry& entry : entries) out << entry.value;
    return out;
  };
  QMap<MailFolder, MailFolderStatus> counts;
  counts.insert(MailFolder::inbox, MailFolderStatus{MailFolder::inbox, 3, 1});
  EXPECT_EQ(values(mailMoveEntries({inbox}, counts)), (QStringList{"inbox", "sent", "drafts", "trash"}));
  counts.insert(MailFolder::junk, MailFolderStatus{MailFolder::junk, 0, 0});
  EXPECT_EQ(values(mailMoveEntries({inbox, trash}, counts)),
            (QStringList{"restore", "inbox", "sent", "drafts", "trash", "junk"}));
  EXPECT_EQ(mailMoveEntries({trash}, counts).first().label, QStringLiteral("恢复到原文件夹"));
}

TEST(MailboxMenusTest, FilterAndMarkEntries) {
  const auto selected = [](const QList<ZotaMenuEntry>& entries) {
    QStringList out;
    for (const ZotaMenuEntry& entry : entries)
      if (const auto* spec = std::get_if<MenuActionItemSpec>(&entry); spec && spec->selected) out << spec->value.toString();
    return out;
  };
  EXPECT_EQ(selected(mailFilterMenuEntries(false, MailSortOrder::newestFirst)), (QStringList{"all", "newest"}));
  EXPECT_EQ(selected(mailFilterMenuEntries(true, MailSortOrder::oldestFirst)), (QStringList{"unread", "oldest"}));
  const QList<ZotaMenuEntry> filter = mailFilterMenuEntries(false, MailSortOrder::newestFirst);
  ASSERT_TRUE(std::holds_alternative<MenuDivider>(filter[2]));
  EXPECT_EQ(std::get<MenuDivider>(filter[2]).height, 16);
  EXPECT_EQ(mailMarkMenuEntries(false, false).size(), 4);
  const QList<ZotaMenuEntry> radar = mailMarkMenuEntries(true, true);
  ASSERT_EQ(radar.size(), 5);
  EXPECT_EQ(std::get<MenuActionItemSpec>(radar[4]).label, QStringLiteral("标记完成"));
  EXPECT_TRUE(selected(radar).isEmpty());
}

}  // namespace
}  // namespace zota
