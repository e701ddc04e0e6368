/*
 * Checks the assistant page from its plain rules up to the running widget: layout widths, drawer
 * swipes, size and quota texts, colours, the composer field, the attachment sheet, and then whole
 * page windows. The page fixture signs a session in, seeds a controller with three conversations
 * and passes links whose draft callbacks read and write its own fields, so a draft can outlive one
 * page and reach the next. Tests build a page, act on it by mouse, keys or controller calls, and
 * find its widgets by object name. Resizes and theme switches take effect through the event loop,
 * so events are processed before the result is read.
 */
#include "app/assistant/screens/assistant_page.h"

#include "app/assistant/screens/assistant_attachment_sheet.h"
#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page_controls.h"
#include "app/assistant/screens/assistant_page_layout.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/page/conversation_view_test_support.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollArea>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// The widths sit on both sides of three borders: 699/700 changes the window class, 879/880 brings
// the second pane, and 999/1000 widens the sidebar from 280 to 316. In each row the history button
// is there exactly when the second pane is not.
TEST(AssistantPageLayoutTest, WidthsChooseTheLayout) {
  struct Row {
    int width;
    AssistantWindowClass windowClass;
    bool twoPane;
    int sidebar;
    bool historyButton;
  };
  const Row rows[] = {
      {699, AssistantWindowClass::compact, false, 280, true},
      {700, AssistantWindowClass::medium, false, 280, true},
      {879, AssistantWindowClass::medium, false, 280, true},
      {880, AssistantWindowClass::medium, true, 280, false},
      {999, AssistantWindowClass::medium, true, 280, false},
      {1000, AssistantWindowClass::medium, true, 316, false},
      {1100, AssistantWindowClass::expanded, true, 316, false},
  };
  for (const Row& row : rows) {
    const AssistantPageLayout layout = assistantPageLayoutFor(row.width, 700);
    EXPECT_EQ(layout.windowClass, row.windowClass) << row.width;
    EXPECT_EQ(layout.twoPane, row.twoPane) << row.width;
    EXPECT_EQ(layout.sidebarWidth, row.sidebar) << row.width;
    EXPECT_EQ(layout.showsHistoryButton(), row.historyButton) << row.width;
  }
  // Portrait only in the narrow layout.
  EXPECT_TRUE(assistantPageLayoutFor(600, 900).portrait);
  // Wider than tall is not portrait, and 900 by 1200 is not either although it is taller than
  // wide, because that width already shows two panes.
  EXPECT_FALSE(assistantPageLayoutFor(600, 500).portrait);
  EXPECT_FALSE(assistantPageLayoutFor(900, 1200).portrait);
}

// A long drag opens the drawer at any speed, a short one only when it is fast. The borders are
// exclusive: 61 opens at velocity 0 and 60 does not; 21 opens at 600 but not at 500; 20 does not
// open even at 5000. A drag the other way, -80, has no effect however fast.
TEST(AssistantPageLayoutTest, SwipesThatOpenTheDrawer) {
  struct Row {
    double distance;
    double velocity;
    bool opens;
  };
  const Row rows[] = {
      {21, 600, true},  {21, 500, false}, {20, 5000, false}, {61, 0, true},
      {60, 0, false},   {-80, 900, false}, {0, 0, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(swipeOpensHistoryDrawer(row.distance, row.velocity), row.opens) << row.distance << " " << row.velocity;
}

// The unit is chosen from the whole number before rounding. 999'999 is below a million and stays
// in K, where 999.999 rounds to "1000.0K". Values below 1000, negative ones too, are written as
// they are.
TEST(AssistantPageLayoutTest, QuotaTexts) {
  const std::pair<qint64, const char*> rows[] = {
      {0, "0"},          {999, "999"},        {-5, "-5"},          {1000, "1.0K"},
      {1500, "1.5K"},    {999'999, "1000.0K"}, {1'000'000, "1.0M"}, {1'500'000, "1.5M"},
  };
  for (const auto& [tokens, text] : rows) EXPECT_EQ(formatQuotaTokens(tokens), QString::fromUtf8(text)) << tokens;
  // The unlimited flag wins over a count, so 12'345 is not shown. Without the flag, a missing
  // count reads as 0.
  EXPECT_EQ(quotaBadgeText(AssistantQuota{std::nullopt, true}), QStringLiteral("∞"));
  EXPECT_EQ(quotaBadgeText(AssistantQuota{12'345, true}), QStringLiteral("∞"));
  EXPECT_EQ(quotaBadgeText(AssistantQuota{std::nullopt, false}), QStringLiteral("0"));
  EXPECT_EQ(quotaBadgeText(AssistantQuota{2'400'000, false}), QStringLiteral("2.4M"));
}

// Units step by 1024, again chosen before rounding: 1'048'575 bytes are 1023.999 KB and read
// "1024.0 KB". MB is the largest unit, so 5'368'709'120 bytes become "5120.0 MB".
TEST(AssistantPageLayoutTest, ByteSizesAndAttachmentKindLines) {
  const std::pair<qint64, const char*> sizes[] = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},   {1536, "1.5 KB"},
      {1'048'575, "1024.0 KB"}, {1'048'576, "1.0 MB"}, {52'428'800, "50.0 MB"}, {5'368'709'120, "5120.0 MB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatAssistantByteSize(bytes), QString::fromUtf8(text)) << bytes;

  // A mail reference takes precedence over the content: its 5000 bytes do not appear in the line.
  AssistantOutgoingAttachment mail;
  mail.mailReference = AssistantMailReference{};
  mail.bytes = QByteArray(5000, 'x');
  AssistantOutgoingAttachment draft = mail;
  // The copy differs from the mail in its kind only, so the kind alone selects the draft wording.
  // A new reference has the mail kind.
  draft.mailReference->kind = AssistantMailReferenceKind::draft;
  AssistantOutgoingAttachment library;
  library.resourceId = QStringLiteral("r1");
  // A library reference shows the size of the resource, 1536 / 1024 = 1.5 KB, although the
  // attachment holds no bytes itself.
  library.resourceByteCount = 1536;
  AssistantOutgoingAttachment blankLibrary;
  // A blank id does not make a library reference; the line falls back to an ordinary file and
  // counts the 10 bytes held in memory.
  blankLibrary.resourceId = QStringLiteral("  ");
  blankLibrary.bytes = QByteArray(10, 'x');
  AssistantOutgoingAttachment image;
  image.mimeType = QStringLiteral("image/jpeg");
  image.bytes = QByteArray(2048, 'x');
  AssistantOutgoingAttachment local;
  local.mimeType = QStringLiteral("application/pdf");
  local.localFilePath = QStringLiteral("/tmp/a.pdf");
  // With empty bytes, the size of the file on disk is used: 52'428'800 / 1'048'576 = 50.0 MB.
  local.localFileSize = 52'428'800;
  const std::pair<AssistantOutgoingAttachment, const char*> rows[] = {
      {mail, "已附加邮件"},
      {draft, "已附加邮件草稿"},
      {library, "资源库引用 · 1.5 KB"},
      {blankLibrary, "文件 · 10 B"},
      {image, "图片 · 2.0 KB"},
      {local, "文件 · 50.0 MB"},
  };
  for (const auto& [attachment, line] : rows) EXPECT_EQ(attachmentKindLine(attachment), QString::fromUtf8(line));
}

// The assistant replaces some colour roles and leaves the others as in the app's base set, so a
// few replaced values are checked here along with two that must still equal the base.
TEST(AssistantPageThemeTest, TheTenRolesInBlackWhiteAndGrey) {
  const AppThemeTokens light = assistantThemeTokens(AppBrightness::light);
  const AppThemeTokens dark = assistantThemeTokens(AppBrightness::dark);
  EXPECT_EQ(light.primary, QColor(QRgb(0x000000)));
  EXPECT_EQ(dark.primary, QColor(QRgb(0xFFFFFF)));
  EXPECT_EQ(light.surfaceMuted, QColor(QRgb(0xF2F2F2)));
  EXPECT_EQ(dark.border, QColor(QRgb(0x383838)));
  EXPECT_EQ(dark.textTertiary, QColor(QRgb(0x9B9B9B)));
  EXPECT_EQ(light.infoBackground, QColor(QRgb(0xEAEAEA)));
  // Everything else is the base set's.
  EXPECT_EQ(light.dangerForeground, lightAppThemeTokens().dangerForeground);
  EXPECT_EQ(dark.radiusM, darkAppThemeTokens().radiusM);
  // The token colours must reach the widget theme as well. In the dark theme, text on the primary
  // colour is black because the primary colour is white.
  const AppTheme theme = buildAssistantPageTheme(AppBrightness::dark);
  EXPECT_EQ(theme.colorScheme.primary, QColor(QRgb(0xFFFFFF)));
  EXPECT_EQ(theme.colorScheme.onPrimary, QColor(QRgb(0x000000)));
}

// Return and the keypad's Enter ask for sending and leave the text alone; Shift+Return inserts a
// break. The field holds at most 4000 characters, whichever way the text gets in: by key, by paste
// or from code.
TEST(AssistantComposerInputTest, KeysAndTheLengthLimit) {
  AssistantComposerInput input;
  int sends = 0;
  QObject::connect(&input, &AssistantComposerInput::sendRequested, [&] { ++sends; });
  input.show();
  input.setPlainText(QStringLiteral("ab"));
  // setPlainText leaves the cursor at the start, so it is moved to the end before keys are sent.
  input.moveCursor(QTextCursor::End);
  QTest::keyClick(&input, Qt::Key_Return);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(input.toPlainText(), QStringLiteral("ab"));
  QTest::keyClick(&input, Qt::Key_Enter);
  EXPECT_EQ(sends, 2);
  QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(input.toPlainText(), QStringLiteral("ab\n"));

  // 3999 characters take one break; at 4000 a break is refused.
  input.setPlainText(QString(3999, QLatin1Char('x')));
  input.moveCursor(QTextCursor::End);
  QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(input.toPlainText().size(), 4000);
  QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(input.toPlainText().size(), 4000);
  // A selection frees its room.
  QTextCursor cursor = input.textCursor();
  // Replaces two selected characters by one break in a full field: 4000 - 2 + 1 = 3999. The room
  // has to be worked out with the selection taken off, or the key would be refused.
  cursor.setPosition(0);
  cursor.setPosition(2, QTextCursor::KeepAnchor);
  input.setTextCursor(cursor);
  QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(input.toPlainText().size(), 3999);
  EXPECT_TRUE(input.toPlainText().startsWith(QLatin1Char('\n')));

  // A 4001-character paste is cut at the limit.
  input.clear();
  QMimeData paste;
  paste.setText(QString(4001, QLatin1Char('y')));
  // Calls the paste path directly, so the test neither reads nor changes the system clipboard.
  input.insertFromMimeData(&paste);
  EXPECT_EQ(input.toPlainText().size(), 4000);
  // Text set from outside is cut too.
  input.setPlainText(QString(4005, QLatin1Char('z')));
  EXPECT_EQ(input.toPlainText().size(), 4000);
  // The field grows from one to five lines, no further.
  input.setPlainText(QStringLiteral("a"));
  EXPECT_EQ(input.visibleLines(), 1);
  input.setPlainText(QStringLiteral("1\n2\n3"));
  EXPECT_EQ(input.visibleLines(), 3);
  input.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
  // Seven lines of text still give a height of five; beyond that the field's height stays the
  // same.
  EXPECT_EQ(input.visibleLines(), 5);
}

// Clicks each tile of a newly built sheet and expects the callback to receive the source that
// belongs to the tile's object name.
TEST(AssistantAttachmentSheetTest, EachTileGivesItsSource) {
  const std::pair<const char*, AssistantAttachmentSource> rows[] = {
      {"assistant-attachment-source-resource", AssistantAttachmentSource::resourceLibrary},
      {"assistant-attachment-source-camera", AssistantAttachmentSource::camera},
      {"assistant-attachment-source-photos", AssistantAttachmentSource::photos},
      {"assistant-attachment-source-files", AssistantAttachmentSource::files},
  };
  for (const auto& [key, source] : rows) {
    // Starts empty, so a click that reaches no callback fails the comparison instead of passing on
    // a value left from another tile.
    std::optional<AssistantAttachmentSource> chosen;
    // Built without a parent, so the unique_ptr is the sheet's owner. The second argument selects
    // the dialog form over the bottom sheet.
    std::unique_ptr<QWidget> sheet(buildAttachmentSourceSheet(nullptr, true, [&](AssistantAttachmentSource value) { chosen = value; }, [] {}));
    sheet->resize(520, 200);
    sheet->show();
    auto* tile = sheet->findChild<AttachmentSourceTile*>(QString::fromLatin1(key));
    // The pointer is passed to mouseClick next, so a missing tile has to end the test here.
    ASSERT_NE(tile, nullptr) << key;
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(chosen, source) << key;
  }
  // The bottom sheet has no close button; the dialog has one.
  std::unique_ptr<QWidget> bottom(buildAttachmentSourceSheet(nullptr, false, [](AssistantAttachmentSource) {}, [] {}));
  EXPECT_EQ(bottom->findChild<QWidget*>(QStringLiteral("assistant-attachment-source-close")), nullptr);
  int closes = 0;
  std::unique_ptr<QWidget> dialog(buildAttachmentSourceSheet(nullptr, true, [](AssistantAttachmentSource) {}, [&] { ++closes; }));
  dialog->show();
  QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("assistant-attachment-source-close")), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
}

// Images larger than 2048 on a side are scaled into a 2048 by 2048 box with their proportions
// kept, and encoded as JPEG. For 3000x1000 the height is 1000 * 2048 / 3000 = 682.67, cut to 682;
// for 1000x4096 the width is 500. Exactly 2048x2048 still fits and stays unscaled.
TEST(AssistantAttachmentSheetTest, LargeImagesAreScaledIntoTheBoxAsJpeg) {
  QTemporaryDir folder;
  struct Row {
    QSize size;
    QSize expected;
    bool reencoded;
  };
  const Row rows[] = {
      {{3000, 1000}, {2048, 682}, true},
      {{1000, 4096}, {500, 2048}, true},
      {{2048, 2048}, {2048, 2048}, false},
      {{640, 480}, {640, 480}, false},
  };
  for (const Row& row : rows) {
    QImage source(row.size, QImage::Format_RGB32);
    source.fill(QColor(QRgb(0x3366AA)));
    const QString path = folder.filePath(QStringLiteral("%1x%2.png").arg(row.size.width()).arg(row.size.height()));
    ASSERT_TRUE(source.save(path));
    const std::optional<PickedImage> image = preparedAssistantImage(path);
    ASSERT_TRUE(image) << path.toStdString();
    QImage decoded;
    // The size is read from the prepared bytes and not from the file on disk, because those bytes
    // are what the attachment is made from.
    ASSERT_TRUE(decoded.loadFromData(image->bytes));
    EXPECT_EQ(decoded.size(), row.expected);
    EXPECT_EQ(image->length, image->bytes.size());
    // A type is given only when the image was encoded anew, since its file name then no longer
    // tells the format. An untouched image leaves the type empty.
    EXPECT_EQ(image->mimeType.has_value(), row.reencoded);
    if (row.reencoded) {
      EXPECT_EQ(*image->mimeType, QStringLiteral("image/jpeg"));
    }
  }
  // What is not an image gives nothing.
  QFile text(folder.filePath(QStringLiteral("notes.png")));
  // The name ends in .png, so only a look at the content can reject this file.
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image");
  // Writes out Qt's buffer, so the text is really in the file when it is opened again by name.
  text.close();
  EXPECT_FALSE(preparedAssistantImage(text.fileName()));
}

// Gives setSession public access, which the fixture's SetUp needs to sign the session in.
class PageSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// Builds a conversation whose messages read "c1 0", "c1 1" and so on. With a count of 0 it has no
// messages, the kind the sidebar leaves out.
AssistantConversation pageConversation(const QString& id, const QString& title, int messages, Instant at) {
  QStringList contents;
  for (int i = 0; i < messages; ++i) contents.append(id + QStringLiteral(" ") + QString::number(i));
  return testing::generalConversation(id, title, contents, at);
}

// The page over a controller without a back end, with the launcher's draft and obstacle in plain fields.
class AssistantPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.setSession(true, QStringLiteral("Bob"));
    AssistantController::Services services = offline.services(&session);
    controller = std::make_unique<AssistantController>(std::move(services));
    // The system clock may tick finer than a microsecond, and such a time point does not convert
    // to a coarser one by itself, so the cast is written out.
    const Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    controller->applyRemoteHistory({pageConversation(QStringLiteral("c1"), QStringLiteral("线性代数期末复习"), 2, now - 1h),
                                    pageConversation(QStringLiteral("c2"), QStringLiteral("实验报告格式"), 4, now - 2h),
                                    pageConversation(QStringLiteral("empty"), QStringLiteral("空"), 0, now - 3h)});
  }

  // The page uses the controller through its links, so it has to be gone before the controller is
  // disposed.
  void TearDown() override {
    page.reset();
    controller->disposeAssistantController();
  }

  // The callbacks capture the fixture and look at its fields on each call. Changing draftKey or
  // canGoBack therefore takes effect without new links, and the draft fields stay when a page is
  // destroyed.
  AssistantPage::Links links() {
    AssistantPage::Links links;
    links.controller = controller.get();
    links.draftKey = [this]() -> std::optional<quint64> { return draftKey; };
    links.draftText = [this] { return draftText; };
    links.draftAttachments = [this] { return draftAttachments; };
    links.storeDraft = [this](const QList<AssistantOutgoingAttachment>& attachments, quint64 key, const QString& text) {
      // A page that still writes under an older key is ignored, so it cannot overwrite the draft
      // of the context that is current now.
      if (key != draftKey) return;
      draftText = text;
      draftAttachments = attachments;
    };
    links.clearDraft = [this](quint64 key) {
      if (key != draftKey) return;
      draftText.clear();
      draftAttachments.clear();
    };
    links.canGoBack = [this] { return canGoBack; };
    links.goBack = [this] { ++backs; };
    return links;
  }

  // Builds, sizes and shows a page, then lets waiting events run so that layout and first load can
  // take place. An assignment over a living page would build the new one before destroying the
  // old; tests reset `page` first, so that the old page's last draft write comes before the new
  // page reads it.
  AssistantPage& open(int width, int height = 800) {
    page = std::make_unique<AssistantPage>(links());
    page->resize(width, height);
    page->show();
    // An expectation and not an assertion, because gtest's ASSERT macros return without a value
    // and this function returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QCoreApplication::processEvents();
    return *page;
  }

  // Gives null when no child has that name and type. It needs an open page.
  template <typename T = QWidget>
  T* child(const QString& name) const {
    return page->findChild<T*>(name);
  }

  // Asks whether the widget would be seen if the page were, so the window's own state does not
  // matter. A widget that does not exist counts as not shown.
  bool shown(const QString& name) const {
    QWidget* widget = child(name);
    return widget && widget->isVisibleTo(page.get());
  }

  PageSession session;
  testing::OfflineAssistant offline;
  std::unique_ptr<AssistantController> controller;
  std::unique_ptr<AssistantPage> page;
  quint64 draftKey = 7;
  QString draftText;
  QList<AssistantOutgoingAttachment> draftAttachments;
  bool canGoBack = true;
  int backs = 0;
};

// Resizes one page through the layout borders and checks at each width which pane, bar and buttons
// are there and what Escape does.
TEST_F(AssistantPageTest, TwoPanesFrom880AndTheDrawerBelow) {
  open(880);
  EXPECT_TRUE(page->currentLayout().twoPane);
  EXPECT_TRUE(shown(QStringLiteral("assistant-desktop-history-pane")));
  EXPECT_EQ(child(QStringLiteral("assistant-desktop-history-pane"))->width(), 280);
  EXPECT_TRUE(shown(QStringLiteral("assistant-workspace-header")));
  EXPECT_FALSE(shown(QStringLiteral("assistant-desktop-history")));
  // The header names the current conversation (the fresh empty one the download made).
  EXPECT_EQ(child<ElidedLineLabel>(QStringLiteral("assistant-header-title"))->fullText(),
            controller->currentConversation()->title);

  page->resize(1000, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(child(QStringLiteral("assistant-desktop-history-pane"))->width(), 316);

  page->resize(879, 800);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->currentLayout().twoPane);
  EXPECT_FALSE(shown(QStringLiteral("assistant-desktop-history-pane")));
  EXPECT_TRUE(shown(QStringLiteral("assistant-app-bar")));
  EXPECT_TRUE(shown(QStringLiteral("assistant-desktop-history")));
  EXPECT_FALSE(page->isDrawerOpen());
  page->openDrawer();
  EXPECT_TRUE(page->isDrawerOpen());
  EXPECT_TRUE(shown(QStringLiteral("assistant-sidebar")));
  // An open drawer uses up the first Escape, so backs stays 0. Only a second press, with the
  // drawer closed, goes back.
  QTest::keyClick(page.get(), Qt::Key_Escape);
  EXPECT_FALSE(page->isDrawerOpen());
  EXPECT_EQ(backs, 0);
  // Escape pops a wide page that can go back.
  QTest::keyClick(page.get(), Qt::Key_Escape);
  EXPECT_EQ(backs, 1);

  page->resize(699, 800);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(QStringLiteral("assistant-compact-back")));
  // The compact app bar has the history button too: a pointer finds the drawer without a drag.
  ASSERT_TRUE(shown(QStringLiteral("assistant-desktop-history")));
  QTest::mouseClick(child(QStringLiteral("assistant-desktop-history")), Qt::LeftButton);
  EXPECT_TRUE(page->isDrawerOpen());
  EXPECT_TRUE(shown(QStringLiteral("assistant-memory-heading")));
  EXPECT_TRUE(shown(QStringLiteral("assistant-resource-heading")));
  QTest::keyClick(page.get(), Qt::Key_Escape);
  EXPECT_FALSE(page->isDrawerOpen());
  // Escape does nothing in the compact layout.
  QTest::keyClick(page.get(), Qt::Key_Escape);
  EXPECT_EQ(backs, 1);
  // Swipes open the drawer by the same rule as the table's.
  page->finishHistorySwipe(20, 5000);
  // Far above any speed needed, yet 20 is too short a distance.
  EXPECT_FALSE(page->isDrawerOpen());
  page->finishHistorySwipe(61, 0);
  EXPECT_TRUE(page->isDrawerOpen());
}

// Sends a real drag through the chat area, unlike the direct calls of finishHistorySwipe, and so
// checks that mouse events over the conversation reach the swipe rule.
TEST_F(AssistantPageTest, ADragOverTheChatOpensTheDrawer) {
  open(600, 900);
  QWidget* slot = child(QStringLiteral("assistant-conversation-slot"));
  ASSERT_NE(slot, nullptr);
  // The slot is a scroll area, and the mouse events of its content arrive at the viewport, so they
  // are sent there. The cast is unchecked: the slot has to remain a QScrollArea.
  QWidget* target = static_cast<QScrollArea*>(slot)->viewport();
  QTest::mousePress(target, Qt::LeftButton, {}, QPoint(20, 100));
  // From 20 to 120 the drag covers 100, past the distance that opens the drawer at any speed. The
  // result therefore does not depend on how fast the test machine sends the events.
  for (int x = 30; x <= 120; x += 10) {
    // In a move event the changed button is NoButton, while the held buttons must include the left
    // one for the move to count as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), target->mapToGlobal(QPointF(x, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
  }
  QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(120, 100));
  EXPECT_TRUE(page->isDrawerOpen());
}

// Only conversations with messages are listed: of the three seeded ones "empty" is missing, as is
// the fresh empty one the controller made current.
TEST_F(AssistantPageTest, TheSidebarListsConversationsWithMessages) {
  open(1200);
  EXPECT_EQ(controller->listedConversations().size(), 2);
  auto* first = child<AssistantConversationRow>(QStringLiteral("assistant-conversation-row-c1"));
  auto* second = child<AssistantConversationRow>(QStringLiteral("assistant-conversation-row-c2"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(child(QStringLiteral("assistant-conversation-row-empty")), nullptr);
  // The current conversation is the fresh empty one, which has no row, so the first row is not
  // selected at the start.
  EXPECT_FALSE(first->isSelected());
  EXPECT_EQ(first->menuOpacity(), 0.0);
  // The click goes through the controller, and the row, the header and the conversation slot must
  // all follow from its new selection.
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_EQ(controller->currentConversationId(), QStringLiteral("c2"));
  EXPECT_TRUE(second->isSelected());
  EXPECT_EQ(child<ElidedLineLabel>(QStringLiteral("assistant-header-title"))->fullText(), QStringLiteral("实验报告格式"));
  // Its messages fill the conversation slot.
  EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("assistant-user-text-bubble")).size(), 2);
  // Focus shows the menu.
  second->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(second->isMenuVisible());
  // The memory entry counts the visible memories; without a library the library entry has no count.
  EXPECT_TRUE(shown(QStringLiteral("assistant-memory-heading")));
  EXPECT_FALSE(shown(QStringLiteral("assistant-quota-badge")));
}

// Follows a draft from its restoring through edits to the closing of the page, and then to a page
// opened under another key.
TEST_F(AssistantPageTest, TheDraftIsKeptAndRestoredUnderItsKey) {
  AssistantOutgoingAttachment file;
  file.name = QStringLiteral("report.pdf");
  file.mimeType = QStringLiteral("application/pdf");
  file.localFilePath = QStringLiteral("/tmp/report.pdf");
  file.localFileSize = 2048;
  draftText = QStringLiteral("帮我看看这份报告");
  draftAttachments = {file};
  open(1200);
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("帮我看看这份报告"));
  ASSERT_EQ(page->pageState().pendingAttachments().size(), 1);
  EXPECT_TRUE(shown(QStringLiteral("assistant-attachment-0")));
  // The cursor stands after the restored text, so the typed sign is appended there. The draft is
  // stored with the edit itself, not only when the page closes.
  QTest::keyClicks(page->composerInput(), QStringLiteral("!"));
  EXPECT_EQ(draftText, QStringLiteral("帮我看看这份报告!"));
  page->pageState().removePendingAttachment(0);
  // Removing an attachment writes the draft back as well; otherwise the removed file would return
  // with the next page.
  EXPECT_TRUE(draftAttachments.isEmpty());
  page.reset();
  EXPECT_EQ(draftText, QStringLiteral("帮我看看这份报告!"));

  // Another account context: the old key's draft is neither shown nor overwritten.
  draftKey = 8;
  draftText.clear();
  open(1200);
  EXPECT_TRUE(page->composerInput()->toPlainText().isEmpty());
}

// Checks the handed-in list already after construction, so the page is neither shown nor given
// events here.
TEST_F(AssistantPageTest, InitialAttachmentsAreCutToThree) {
  QList<AssistantOutgoingAttachment> initial;
  for (int i = 0; i < 4; ++i) {
    AssistantOutgoingAttachment attachment;
    attachment.name = QStringLiteral("note-%1.txt").arg(i);
    attachment.mimeType = QStringLiteral("text/plain");
    attachment.bytes = "x";
    initial.append(attachment);
  }
  // The kept draft holds note-3, which the cut removes from the handed-in list. If old and new
  // were merged, it could turn up again.
  draftAttachments = {initial[3]};
  page = std::make_unique<AssistantPage>(links(), initial);
  ASSERT_EQ(page->pageState().pendingAttachments().size(), 3);
  // The cut keeps the first three in their order, so note-2 is the last one left.
  EXPECT_EQ(page->pageState().pendingAttachments()[2].name, QStringLiteral("note-2.txt"));
  // Handed-in attachments replace the kept ones.
  EXPECT_EQ(draftAttachments.size(), 3);
}

// The banner follows the controller's status both ways: a new status replaces the text, and the
// close button clears the status itself, not just the banner.
TEST_F(AssistantPageTest, TheStatusBannerShowsTheStatusAndItsCloseClearsIt) {
  open(1200);
  // The load after the first frame finds no bound QX account and says so.
  QCoreApplication::processEvents();
  ASSERT_TRUE(shown(QStringLiteral("assistant-status-banner")));
  EXPECT_EQ(child<AssistantStatusBanner>(QStringLiteral("assistant-status-banner"))->message(),
            QStringLiteral("请先绑定 QX 账户后使用Kiwo。"));
  controller->setAssistantStatus(AssistantServiceException(QStringLiteral("Kiwo服务暂时繁忙，请稍后再试。")));
  ASSERT_TRUE(shown(QStringLiteral("assistant-status-banner")));
  EXPECT_EQ(child<AssistantStatusBanner>(QStringLiteral("assistant-status-banner"))->message(),
            QStringLiteral("Kiwo服务暂时繁忙，请稍后再试。"));
  QTest::mouseClick(child(QStringLiteral("assistant-status-banner-close")), Qt::LeftButton);
  EXPECT_FALSE(controller->statusText().has_value());
  EXPECT_FALSE(shown(QStringLiteral("assistant-status-banner")));
}

// A conversation of long replies, as Kiwo writes them (paragraphs and a list), one message a minute from
// `start`: a longer one continues a shorter one, as a turn does.
AssistantConversation longExchange(const QString& id, int turns, Instant start) {
  AssistantConversation value = testing::generalConversation(id, QStringLiteral("长回复"), {}, start);
  for (int i = 0; i < 2 * turns; ++i) {
    AssistantMessage message;
    // Even indexes are questions and odd ones answers, and i / 2 + 1 gives both the same turn
    // number: 0 and 1 belong to turn 1, 2 and 3 to turn 2. Each answer repeats one character, a
    // different one per message, 6 * 40 = 240 times, which makes it long enough to wrap.
    message.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
    message.content = i % 2 ? QStringLiteral("第 %1 个回答。").arg(i / 2 + 1) + QString(6, QChar(0x4E00 + i)).repeated(40) +
                                  QStringLiteral("\n\n- 周一：操作系统\n- 周三：计算机网络\n- 周五：实验报告截止")
                            : QStringLiteral("第 %1 个问题：这周的课和作业怎么安排？").arg(i / 2 + 1);
    message.createdAt = start + std::chrono::minutes(i);
    value.messages.append(makeMessage(std::move(message)));
  }
  // One minute after the last message: with 3 turns the messages run from minute 0 to 5 and the
  // update is at 6.
  value.updatedAt = start + std::chrono::minutes(2 * turns);
  return value;
}

// Measures where the newest bubble ends in the view, first after opening and then after each of
// three further turns, in the two-pane layout and in the one with the drawer.
TEST_F(AssistantPageTest, TheNewestMessageEndsTheViewWithoutBlankBelowItAfterEachTurn) {
  const Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  // Runs waiting events and then delivers the layout requests these may have posted, for all
  // widgets, so that positions are measured on a finished layout.
  const auto settle = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  for (const int width : {1280, 600}) {
    const QString id = QStringLiteral("long-") + QString::number(width);
    controller->applyRemoteHistory({longExchange(id, 3, now)});
    controller->selectConversation(id);
    open(width, 800);
    testing::NewestInView seen = testing::newestBubbleInView(*page->conversationView(), settle);
    EXPECT_TRUE(seen.shown) << width << ": " << seen.describe.toStdString();
    // Up to 24 pixels below the newest bubble are accepted as spacing; more counts as blank space.
    EXPECT_LE(seen.blankBelow, 24) << width << ": " << seen.describe.toStdString();
    // Each further turn: two more rows arrive and the view ends at the newest again.
    for (int turns = 4; turns <= 6; ++turns) {
      controller->replaceConversation(longExchange(id, turns, now));
      controller->selectConversation(id);  // the notification a turn's end gives
      // The new rows need not be there at once, so the test waits up to 3 seconds for two bubbles
      // per turn: 8, 10 and then 12. Measuring earlier would look at the old last message.
      ASSERT_TRUE(QTest::qWaitFor([&] { return page->conversationView()->bubbles().size() == 2 * turns; }, 3000))
          << page->conversationView()->bubbles().size();
      seen = testing::newestBubbleInView(*page->conversationView(), settle);
      EXPECT_TRUE(seen.shown) << width << " after turn " << turns << ": " << seen.describe.toStdString();
      EXPECT_LE(seen.blankBelow, 24) << width << " after turn " << turns << ": " << seen.describe.toStdString();
    }
    // Destroys this page before the next width is opened, so that two pages do not follow the same
    // controller.
    page.reset();
  }
}

// Without a bound account the assistant is unavailable, and the buttons for sending and adding
// content are disabled.
TEST_F(AssistantPageTest, NothingIsSentWhileTheAssistantIsUnavailable) {
  open(1200);
  EXPECT_TRUE(page->isAssistantUnavailable());
  EXPECT_FALSE(page->canSend());
  EXPECT_FALSE(child(QStringLiteral("assistant-send-button"))->isEnabled());
  EXPECT_FALSE(child(QStringLiteral("assistant-add-content"))->isEnabled());
  // Spaces only: Enter leaves them.
  page->composerInput()->setPlainText(QStringLiteral("   "));
  // Called directly, past the disabled button, so the method has to refuse by itself and must
  // leave the blanks in the field.
  page->sendComposerMessage();
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("   "));
}

// Covers a hand-over with too many attachments, a second opening after an edit, and an opening
// with attachments of its own, which replaces the kept draft.
TEST_F(AssistantPageTest, TheLauncherDraftIsHandedOverOnce) {
  const auto attachment = [](const QString& name) {
    AssistantOutgoingAttachment value;
    value.name = name;
    value.mimeType = QStringLiteral("text/plain");
    value.bytes = "x";
    return value;
  };
  // Five kept attachments: three come back, with the text and the cursor after its last character.
  draftText = QStringLiteral("帮我总结这几份笔记");
  for (int i = 0; i < 5; ++i) draftAttachments.append(attachment(QStringLiteral("kept-%1.txt").arg(i)));
  open(1200);
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("帮我总结这几份笔记"));
  // Also shows that the stored text came through the opening unchanged, as its length is the
  // measure for the cursor.
  EXPECT_EQ(page->composerInput()->textCursor().position(), draftText.size());
  ASSERT_EQ(page->pageState().pendingAttachments().size(), 3);
  EXPECT_EQ(page->pageState().pendingAttachments()[2].name, QStringLiteral("kept-2.txt"));
  // The one write-back after the hand-over keeps what is shown.
  EXPECT_EQ(draftAttachments.size(), 3);
  page->composerInput()->moveCursor(QTextCursor::End);
  page->composerInput()->insertPlainText(QStringLiteral("，按科目分开"));
  // Destroyed before the next opening, so that the text the second page restores is what this one
  // stored.
  page.reset();
  open(1200);
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("帮我总结这几份笔记，按科目分开"));
  EXPECT_EQ(page->composerInput()->textCursor().position(), page->composerInput()->toPlainText().size());
  page.reset();

  // Opened with attachments of its own: the kept text does not come back, and its own attachments are kept.
  page = std::make_unique<AssistantPage>(links(), QList<AssistantOutgoingAttachment>{attachment(QStringLiteral("own.txt"))});
  EXPECT_TRUE(page->composerInput()->toPlainText().isEmpty());
  ASSERT_EQ(page->pageState().pendingAttachments().size(), 1);
  EXPECT_EQ(page->pageState().pendingAttachments()[0].name, QStringLiteral("own.txt"));
  // The kept text is removed from the store and not merely hidden, so it cannot appear beside
  // these attachments on a later page.
  EXPECT_TRUE(draftText.isEmpty());
  ASSERT_EQ(draftAttachments.size(), 1);
  EXPECT_EQ(draftAttachments[0].name, QStringLiteral("own.txt"));
}

// An option either fills the composer with its message or, like the open-ended one, only moves the
// focus there. Text that the user has already written is not replaced.
TEST_F(AssistantPageTest, ReplyOptionsFillOrFocusTheComposer) {
  const Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  AssistantConversation withOptions = pageConversation(QStringLiteral("c3"), QStringLiteral("选课"), 2, now);
  // The list holds its messages through pointers, so the last one is copied, given its options and
  // put back as a new message.
  AssistantMessage reply = *withOptions.messages.last();
  // The last field marks the open-ended option, which has no message of its own.
  reply.suggestions = {{QStringLiteral("看明天的课"), QStringLiteral("明天有什么课？"), false},
                       {QStringLiteral("其他"), QString(), true}};
  withOptions.messages.last() = makeMessage(std::move(reply));
  controller->applyRemoteHistory({withOptions, pageConversation(QStringLiteral("c1"), QStringLiteral("线性代数期末复习"), 2, now - 1h)});
  controller->selectConversation(QStringLiteral("c3"));
  open(1200);
  // Valid only while this reply's options are shown; after the change of conversation below the
  // page returns null instead.
  SuggestionStrip* strip = page->suggestionStrip();
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->options().size(), 2);
  // Without the assistant the options cannot be chosen.
  EXPECT_FALSE(strip->findChild<QAbstractButton*>(QStringLiteral("assistant-suggestion-0"))->isEnabled());

  // Copies, so they stay usable should the page rebuild its strip while the options are applied.
  const AssistantSuggestionOption submit = strip->options()[0];
  const AssistantSuggestionOption other = strip->options()[1];
  page->applySuggestionOption(other);
  EXPECT_TRUE(page->composerInput()->hasFocus());
  EXPECT_TRUE(page->composerInput()->toPlainText().isEmpty());
  // A composer with text keeps it.
  page->composerInput()->setPlainText(QStringLiteral("我自己写"));
  page->applySuggestionOption(submit);
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("我自己写"));
  // An empty composer with attachments takes the option's message, cursor at its end.
  page->composerInput()->clear();
  AssistantOutgoingAttachment note;
  note.name = QStringLiteral("note.txt");
  note.mimeType = QStringLiteral("text/plain");
  note.bytes = "x";
  // The waiting attachment makes this more than an empty composer, and the option's message is put
  // into the field beside it.
  page->pageState().setComposerAttachments({note});
  page->applySuggestionOption(submit);
  EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("明天有什么课？"));
  EXPECT_EQ(page->composerInput()->textCursor().position(), page->composerInput()->toPlainText().size());

  // A conversation whose last reply has no options shows none.
  controller->selectConversation(QStringLiteral("c1"));
  QCoreApplication::processEvents();
  EXPECT_EQ(page->suggestionStrip(), nullptr);
  // The thinking level shows the controller's and is off while the assistant is.
  ThinkingLevelPicker* picker = page->thinkingLevelPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->level(), controller->thinkingMode());
  EXPECT_FALSE(picker->isEnabled());
}

// The page registers itself as a provider in the registry it finds through its parent, and its
// entry ends with it. While it lives, it stands in front of the directory page that registered
// earlier.
TEST_F(AssistantPageTest, ThePageNamesItselfInTheScreenContextWhileItLives) {
  QWidget root;
  AssistantScreenContextRegistry registry;
  // Has to come before the page is created, because the page looks for the registry in its
  // parent's scope.
  provideServiceScope(&root, &registry);
  // The directory page the user came from.
  auto directory = registry.registerScreenContext({.page = [] {
    return std::optional<AssistantPageContext>(
        AssistantPageContext{QStringLiteral("directory"), QStringLiteral("政教信息"), QString(), QString(), nullptr});
  }});
  controller->selectConversation(QStringLiteral("c2"));
  auto* assistant = new AssistantPage(links(), {}, &root);
  root.resize(1200, 800);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  ASSERT_NE(assistant->screenContextRegistration(), nullptr);
  EXPECT_EQ(registry.providerCount(), 2);
  // Hides the fixture's member of the same name, which stays empty in this test; the page under
  // test is `assistant`.
  const std::optional<AssistantPageContext> page = collectOnScreenItems(registry).page;
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->pageType, QStringLiteral("ai_assistant"));
  EXPECT_EQ(page->title, QStringLiteral("Kiwo"));
  EXPECT_EQ(page->selectedItemId, QStringLiteral("c2"));
  EXPECT_EQ(page->summary, QStringLiteral("资源库、记忆、对话历史、消息和输入区"));
  // Without the directory tools the origin stays out.
  EXPECT_EQ(page->sourcePage, nullptr);
  controller->selectConversation(QStringLiteral("c1"));
  // The context is worked out when it is collected, so a newly selected conversation shows up
  // without registering again.
  EXPECT_EQ(collectOnScreenItems(registry).page->selectedItemId, QStringLiteral("c1"));
  // Deleted by hand while the registry still exists: root is declared first and so outlives the
  // registry, which the page's registration belongs to.
  delete assistant;
  EXPECT_EQ(registry.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(registry).page->pageType, QStringLiteral("directory"));
}

// The panel stays open over a light/dark switch: the page and the colours it set itself follow.
TEST_F(AssistantPageTest, AnOpenPageFollowsAThemeSwitch) {
  // The theme belongs to the whole application, so the test sets its starting point and does not
  // rely on what ran before.
  applyApplicationTheme(lightThemeData());
  QWidget panel;
  // Owned by the panel, which is destroyed when the test body ends and thus before TearDown
  // disposes the controller.
  auto* assistant = new AssistantPage(links(), {}, &panel);
  assistant->resize(1200, 800);
  panel.resize(1200, 800);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QCoreApplication::processEvents();
  // Looked up again on each call, in case the switch replaces the label.
  const auto title = [&] { return assistant->findChild<QLabel*>(QStringLiteral("assistant-header-title")); };
  ASSERT_NE(title(), nullptr);
  // A blank spot of the chat column, right of the conversation.
  const auto pageColor = [&] {
    // Renders the page and reads the pixel 4 from the right edge at half height, (1196, 400) here,
    // so the painted colour is checked and not just a property.
    return assistant->grab().toImage().pixelColor(assistant->width() - 4, assistant->height() / 2).rgb();
  };
  // Compares the brightness the page reports, the painted background and the style sheets of title
  // and composer. The last two hold colours the page wrote itself, which a new application theme
  // does not change by itself. HexArgb writes the alpha first, so white is "#ffffffff" and black
  // "#ff000000".
  const auto shownIn = [&](bool dark) {
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    EXPECT_EQ(appBrightnessOf(assistant), dark ? AppBrightness::dark : AppBrightness::light);
    EXPECT_EQ(pageColor(), (dark ? QColor(Qt::black) : QColor(Qt::white)).rgb());
    EXPECT_TRUE(title()->styleSheet().contains(ink.name(QColor::HexArgb))) << title()->styleSheet().toStdString();
    const QString composer = assistant->findChild<QFrame*>(QStringLiteral("assistant-composer"))->styleSheet();
    EXPECT_TRUE(composer.contains(QStringLiteral("background: ") + (dark ? QColor(Qt::black) : QColor(Qt::white)).name(QColor::HexArgb)))
        << composer.toStdString();
  };
  shownIn(false);
  applyApplicationTheme(darkThemeData());
  QCoreApplication::processEvents();
  shownIn(true);
  // Switching back shows that the page follows more than one change, and it leaves the application
  // in the light theme.
  applyApplicationTheme(lightThemeData());
  QCoreApplication::processEvents();
  shownIn(false);
}

}  // namespace
}  // namespace zota
