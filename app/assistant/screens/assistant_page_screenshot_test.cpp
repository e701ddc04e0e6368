// Renders the assistant page over the fake back end (quota, capabilities, a loaded history) in both
// layouts, with the drawer open and with a full composer, light and dark, and saves the shots into
// ZOTA_BUILD_DIR/screenshots (copies into ZOTA_SCREENSHOT_COPY_DIR when set) so they can be looked at.
#include "app/assistant/screens/assistant_page.h"

#include "app/assistant/screens/assistant_attachment_sheet.h"
#include "app/assistant/screens/assistant_logo.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/assistant_page_controls.h"
#include "app/assistant/screens/assistant_screenshot_support.h"
#include "app/assistant/screens/floating_assistant_button.h"
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/base/iso_time.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"
#include "testing/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QTest>

namespace zota {
namespace {

AssistantConversation demoConversation(const QString& id, const QString& title, const QStringList& lines, Instant at) {
  return testing::generalConversation(id, title, lines, at);
}

// SetUp fills the fake back end and selects a conversation, makePage puts a real page over the
// fixture's controller, and shoot turns that page into an image that is both saved and handed back
// for pixel checks.
class AssistantPageScreenshotTest : public AssistantControllerFixture {
 protected:
  void SetUp() override {
    AssistantControllerFixture::SetUp();
    // History and memories are put in place before loaded() runs, so that the load finds them.
    assistant_.history(bob()).conversations = {
        wire(demoConversation(QStringLiteral("linear"), QStringLiteral("线性代数期末复习计划"),
                              {QStringLiteral("下周三考线性代数，帮我排一个复习计划。"),
                               QStringLiteral("可以。先用两天过一遍行列式和矩阵运算，再用两天做特征值和二次型的题，最后一天做两套往年卷。")},
                              at(60 * 20))),
        wire(demoConversation(QStringLiteral("report"), QStringLiteral("物理实验报告的格式要求与数据处理方法说明"),
                              {QStringLiteral("实验报告要写哪些部分？"), QStringLiteral("一般包括目的、原理、步骤、数据与处理、误差分析和结论。")},
                              at(60 * 18))),
        wire(demoConversation(QStringLiteral("library"), QStringLiteral("图书馆开放时间"),
                              {QStringLiteral("图书馆周末几点开门？"), QStringLiteral("周末 8:00 开门，22:00 闭馆。")}, at(60 * 10))),
    };
    assistant_.history(bob()).version = 1;
    assistant_.memories(bob()).entries = AssistantJson::array({wire(memory(QStringLiteral("m1"), QStringLiteral("我是计算机学院大二学生"), at(5)))});
    assistant_.memories(bob()).version = 1;
    loaded();
    // The selection below names a seeded conversation, so loading has to be done first. If this
    // assertion fails, GoogleTest skips the test body and goes straight to TearDown.
    ASSERT_TRUE(settled());
    controller_->selectConversation(QStringLiteral("linear"));
  }

  void TearDown() override {
    // The theme is application-wide and the brightness loops end on dark. Without this reset the
    // next test in the same process would start with the dark theme.
    applyApplicationTheme(lightThemeData());
    AssistantControllerFixture::TearDown();
  }

  QImage shoot(AssistantPage& page, const QString& name) {
    // Pending events are delivered first, then the event loop runs for another 30 ms, so that
    // layout and repaints caused by the caller's last change are in the picture.
    QCoreApplication::processEvents();
    QTest::qWait(30);
    const QImage image = page.grab().toImage();
    testing::saveAssistantShot(image, name);
    return image;
  }

  // The page gets plain pointers to objects the fixture owns, so the returned page has to be
  // destroyed before TearDown; a local unique_ptr in the test does that.
  std::unique_ptr<AssistantPage> makePage(int width, int height, QList<AssistantOutgoingAttachment> attachments = {}) {
    AssistantPage::Links links;
    links.controller = controller_.get();
    links.qxAccount = service_.get();
    links.canGoBack = [] { return true; };
    auto page = std::make_unique<AssistantPage>(std::move(links), std::move(attachments));
    page->resize(width, height);
    page->show();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions contain a bare return and
    // do not compile in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    return page;
  }
};

TEST_F(AssistantPageScreenshotTest, BothLayoutsTheDrawerAndAFullComposer) {
  // The quota badge is checked further down, so the test stops here if the controller has no quota
  // to show.
  ASSERT_TRUE(controller_->quota().has_value());
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    // The theme is set before any page of this round is built, so each page starts out in the
    // colours it is checked against.
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString suffix = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    const QColor background = brightness == AppBrightness::light ? QColor(Qt::white) : QColor(Qt::black);

    auto wide = makePage(1280, 800);
    // 1280 px is past the 880 px two-pane threshold. The 600 px page below falls short of it and
    // gets the single pane with the drawer.
    EXPECT_TRUE(wide->currentLayout().twoPane);
    EXPECT_TRUE(wide->canSend());
    const QImage twoPanes = shoot(*wide, QStringLiteral("assistant-page-1280-") + suffix);
    // The page keeps to black, white and grey: the chat's background is the pure page colour.
    EXPECT_EQ(twoPanes.pixelColor(twoPanes.width() - 20, 120), background);
    EXPECT_TRUE(wide->findChild<QLabel*>(QStringLiteral("assistant-quota-badge"))->isVisible());
    // Each page is destroyed before the next is made, so only one at a time is attached to the
    // shared controller.
    wide.reset();

    auto narrow = makePage(600, 900);
    EXPECT_FALSE(narrow->currentLayout().twoPane);
    shoot(*narrow, QStringLiteral("assistant-page-600-") + suffix);
    narrow->openDrawer();
    // The first sample lies 20 px from the right edge, beside the drawer. It is compared in light
    // only: darkening a black page leaves it black, so in dark the two colours could not differ.
    const QImage drawer = shoot(*narrow, QStringLiteral("assistant-page-600-drawer-") + suffix);
    // The scrim darkens the chat beside the drawer; the drawer is the page's surface.
    if (brightness == AppBrightness::light) EXPECT_NE(drawer.pixelColor(drawer.width() - 20, 300), background);
    // x = 150 is the middle of a drawer that is kAssistantDrawerWidth (300) wide, so this samples
    // the drawer's own surface and not the scrim.
    EXPECT_EQ(drawer.pixelColor(150, 500), background);
    narrow.reset();

    // Three attachments that carry their content in three ways: a local path with a stated size,
    // bytes held in memory, and a mail reference.
    QList<AssistantOutgoingAttachment> attachments;
    AssistantOutgoingAttachment pdf;
    pdf.name = QStringLiteral("第三章 习题解答.pdf");
    pdf.mimeType = QStringLiteral("application/pdf");
    pdf.localFilePath = QStringLiteral("/tmp/chapter3.pdf");
    // Exactly 1.5 times 1,048,576, which formatAssistantByteSize writes as "1.5 MB". The size is
    // stated here because the test never creates the file.
    pdf.localFileSize = 1'572'864;
    AssistantOutgoingAttachment image;
    image.name = QStringLiteral("黑板.jpg");
    image.mimeType = QStringLiteral("image/jpeg");
    // 348,000 / 1024 is 339.84, so formatAssistantByteSize gives "339.8 KB" for this one. The
    // bytes are filler and do not form a decodable image.
    image.bytes = QByteArray(348'000, 'x');
    AssistantOutgoingAttachment mail;
    mail.name = QStringLiteral("教务处：期末考试安排");
    // The reference has no details filled in; its presence alone is what sets this attachment
    // apart from the two files.
    mail.mailReference = AssistantMailReference{};
    attachments = {pdf, image, mail};
    auto full = makePage(1280, 800, attachments);
    // Five line breaks make six lines of text, one more than the five visible lines expected
    // below, so the shot shows the input at its height limit.
    full->composerInput()->setPlainText(
        QStringLiteral("请结合附件里的习题和黑板照片，\n告诉我第三章哪些题型最可能考，\n并按难度排序，\n每类给一道例题，\n再附上解题思路，\n以及容易出错的地方。"));
    full->composerInput()->setFocus();
    shoot(*full, QStringLiteral("assistant-page-full-composer-") + suffix);
    EXPECT_EQ(full->composerInput()->visibleLines(), 5);
    // The chips are found by object name, numbered from 0, one for each attachment passed in.
    for (int i = 0; i < 3; ++i)
      EXPECT_NE(full->findChild<ComposerAttachmentChip*>(QStringLiteral("assistant-attachment-") + QString::number(i)), nullptr);
    full.reset();
  }
}

// In the conversations below, `confirm` is true for the actions that write something and false for
// those that only open a page.
AssistantAction demoAction(AssistantActionType type, const QString& id, const QString& title, bool confirm) {
  AssistantAction action;
  action.type = type;
  action.actionId = id;
  action.title = title;
  action.requiresConfirmation = confirm;
  action.sessionOwner = QStringLiteral("bob");
  return action;
}

// A reply with its actions, then what became of them, as the host records outcomes.
AssistantConversation conversationWithOutcomes(Instant at) {
  // One message comes out per line of text, six in all. Message 0 keeps what the helper gave it;
  // the other five are reshaped by index, so adding or moving a line means renumbering the calls
  // below.
  AssistantConversation conversation = testing::generalConversation(
      QStringLiteral("actions"), QStringLiteral("物理实验与 Quiz"),
      {QStringLiteral("帮我保存第二章 Quiz 的答案，把阅读材料标记完成，十分钟后提醒我去实验室。"),
       QStringLiteral("已核对当前 attempt：两道题的答案可以保存，不会交卷。阅读材料需要手动标记完成。提醒会在 14:00 前发出。"),
       QStringLiteral("提醒已登记到本机通知。"), QStringLiteral("打开校历"), QStringLiteral("已为你准备好打开校历。"),
       QStringLiteral("已打开目标页面。")},
      at);
  QList<AssistantMessagePtr>& messages = conversation.messages;
  // The list holds message pointers, so a message is copied, changed and put back as a new one
  // through makeMessage instead of being edited in place.
  const auto reshape = [&messages](qsizetype index, const char* role, QList<AssistantAction> actions, const char* receipt) {
    AssistantMessage message = *messages[index];
    message.role = QString::fromLatin1(role);
    message.actions = std::move(actions);
    message.receiptKey = QString::fromLatin1(receipt);
    messages[index] = makeMessage(std::move(message));
  };
  // The quiz action has to stay first in this list: the test takes actions[0] of message 1 for its
  // confirmation dialog.
  reshape(1, "assistant",
          {demoAction(AssistantActionType::saveQuizAnswers, QStringLiteral("quiz"), QStringLiteral("保存 Quiz 答案"), true),
           demoAction(AssistantActionType::setLernioCompletion, QStringLiteral("done"), QStringLiteral("标记为完成"), true),
           demoAction(AssistantActionType::scheduleNotification, QStringLiteral("remind"), QStringLiteral("十分钟后提醒"), true)},
          "");
  // Outcomes are assistant messages of their own, with the receipt of their run.
  reshape(2, "assistant", {}, "outcome-reminder");
  reshape(3, "user", {}, "");
  // The second exchange offers navigation, which needs no confirmation, and its outcome follows as
  // message 5.
  reshape(4, "assistant",
          {demoAction(AssistantActionType::openCampusPage, QStringLiteral("calendar"), QStringLiteral("打开校历"), false)}, "");
  reshape(5, "assistant", {}, "outcome-opened");
  return conversation;
}

TEST_F(AssistantPageScreenshotTest, AConversationWithOutcomesAndTheQuizDialog) {
  // The conversation is handed straight to the controller, without going through the fake back
  // end, and must be there before it can be selected by id.
  controller_->applyRemoteHistory({conversationWithOutcomes(at(60 * 30))});
  controller_->selectConversation(QStringLiteral("actions"));
  // Confirms that no message was merged or dropped, since the loop below reaches into messages[1]
  // by index.
  ASSERT_EQ(controller_->currentConversation()->messages.size(), 6);
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString suffix = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {1280, 600}) {
      const QString size = QString::number(width);
      // A Navigator hosts the page here, unlike in makePage, because the confirmation dialog opens
      // as a route on top of it and the shot has to contain both.
      Navigator navigator;
      navigator.resize(width, 860);
      AssistantPage::Links links;
      links.controller = controller_.get();
      links.qxAccount = service_.get();
      auto* page = new AssistantPage(std::move(links));
      navigator.pushPage(page, QStringLiteral("ai-assistant"));
      navigator.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
      QCoreApplication::processEvents();
      QTest::qWait(30);
      testing::saveAssistantShot(navigator.grab().toImage(), QStringLiteral("assistant-outcomes-") + size + u'-' + suffix);

      // This is a copy, so the responses added next reach the dialog without changing the stored
      // conversation.
      AssistantAction save = controller_->currentConversation()->messages[1]->actions[0];
      save.quizResponses = {AssistantQuizResponse{1, QStringLiteral("q1:1_answer"), QStringLiteral("0")},
                            AssistantQuizResponse{3, QStringLiteral("q1:3_answer"), QStringLiteral("const")}};
      // Empty until the dialog has been answered, which keeps "still open" apart from the answer
      // no.
      std::optional<bool> answered;
      // Everything the coroutine uses comes in as a parameter, because parameters are kept in its
      // frame across the suspension. Captures would live in the lambda object instead and depend
      // on it outliving the wait.
      auto asking = [](AssistantPage* on, AssistantAction action, std::optional<bool>* answer) -> QCoro::Task<void> {
        QCoro::Task<bool> confirming = on->pageState().confirmQuizAction(std::move(action));
        *answer = co_await std::move(confirming);
      };
      // The call runs up to the co_await and returns while the dialog is still waiting for its
      // answer, so the test can go on to photograph and close it.
      QCoro::Task<void> dialog = asking(page, save, &answered);
      // Two routes mean the page and the dialog above it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return navigator.routes().size() == 2; }));
      QTest::qWait(300);  // the dialog's entrance
      testing::saveAssistantShot(navigator.grab().toImage(), QStringLiteral("assistant-quiz-dialog-") + size + u'-' + suffix);
      // Cancelling answers no: the action is not run.
      navigator.pop();
      // The answer comes through the event loop after the pop, so it is waited for and not read at
      // once.
      ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }));
      EXPECT_FALSE(*answered);
    }
  }
}

// A reply that offers writes (completion, choice, reminder) beside navigation (a campus page, a course).
AssistantConversation conversationWithWritesAndPages(Instant at) {
  // Two lines give two messages; the second is then rebuilt as the reply that carries the five
  // actions.
  AssistantConversation conversation = testing::generalConversation(
      QStringLiteral("writes"), QStringLiteral("阅读材料与答疑"),
      {QStringLiteral("把阅读材料标记完成，帮我选答疑时间，再提醒我去实验室。"),
       QStringLiteral("下面三个按钮会直接写入；另外两个只打开页面。")},
      at);
  AssistantMessage reply = *conversation.messages[1];
  reply.role = QStringLiteral("assistant");
  AssistantAction completion = demoAction(AssistantActionType::setLernioCompletion, QStringLiteral("done"), QStringLiteral("标记为完成"), true);
  // The chip's description takes its "page #362" from this id: the last field is the kind and the
  // third is the number. The choice below gives "choice #361" in the same way.
  completion.targetId = QStringLiteral("m1:102:362:42:page");
  completion.lernioCompleted = true;
  AssistantAction choice = demoAction(AssistantActionType::submitLernioChoice, QStringLiteral("choice"), QStringLiteral("选择周五 16:00"), true);
  choice.targetId = QStringLiteral("m1:102:361:41:choice");
  // The chosen option is named in the description too, as the closing "#413".
  choice.choiceOptionIds = {QStringLiteral("413")};
  AssistantAction reminder = demoAction(AssistantActionType::scheduleNotification, QStringLiteral("remind"), QStringLiteral("14:00 前提醒我"), true);
  reminder.notificationTitle = QStringLiteral("该出发去实验室了");
  // 13 hours and 50 minutes into 2 March 2026, campus time, which the chip has to show as
  // "2026-03-02 13:50" whatever time zone the machine is in.
  reminder.notificationAt = campusInstantOf(QDate(2026, 3, 2), std::chrono::hours(13) + std::chrono::minutes(50));
  // The order is relied on by the test: chips 0 to 2 write, chips 3 and 4 navigate.
  reply.actions = {completion, choice, reminder,
                   demoAction(AssistantActionType::openCampusPage, QStringLiteral("calendar"), QStringLiteral("打开校历"), false),
                   demoAction(AssistantActionType::openCourse, QStringLiteral("course"), QStringLiteral("打开课程"), false)};
  conversation.messages[1] = makeMessage(std::move(reply));
  return conversation;
}

TEST_F(AssistantPageScreenshotTest, WriteChipsSayWhatTheyWriteAndStandApartFromNavigation) {
  controller_->applyRemoteHistory({conversationWithWritesAndPages(at(60 * 40))});
  controller_->selectConversation(QStringLiteral("writes"));
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString suffix = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {1280, 600}) {
      auto page = makePage(width, 860);
      QList<QAbstractButton*> chips;
      // Chips are numbered in the order of the reply's actions. The fatal assertion ends the test
      // at a missing chip, before the checks below use the pointers.
      for (int i = 0; i < 5; ++i) {
        auto* chip = page->findChild<QAbstractButton*>(QStringLiteral("assistant-action-chip-") + QString::number(i));
        ASSERT_NE(chip, nullptr) << i;
        chips.append(chip);
      }
      // Before any press the write chips name what they will write; the navigation chips say nothing more.
      EXPECT_EQ(chips[0]->accessibleDescription(), QStringLiteral("将标记为完成 · page #362"));
      EXPECT_EQ(chips[1]->accessibleDescription(), QStringLiteral("将提交选项 · choice #361 · #413"));
      EXPECT_EQ(chips[2]->accessibleDescription(), QStringLiteral("提醒时间（校园时间） · 2026-03-02 13:50"));
      // A chip without this property reads as false, because an invalid QVariant converts to
      // false. So navigation chips pass with it unset, while write chips must set it.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(chips[i]->property("writesOnPress").toBool(), i < 3) << i;
      EXPECT_TRUE(chips[3]->accessibleDescription().isEmpty());
      // The two kinds must differ in size as well as in colour.
      EXPECT_GT(chips[0]->height(), chips[3]->height());
      const QImage shot = shoot(*page, QStringLiteral("assistant-write-and-navigation-chips-") + QString::number(width) + u'-' + suffix);
      // A write chip is filled with the warning tone; a navigation chip keeps the accent tint.
      const AppThemeTokens tokens = appThemeTokensOf(chips[0]);
      // Samples 6 px in from the chip's left edge at half its height, to hit the fill and not the
      // label. mapTo gives page coordinates, while the grabbed image counts device pixels, hence
      // the factor: at a ratio of 2, (6, 20) is read at (12, 40).
      const auto fillOf = [&](QAbstractButton* chip) {
        return shot.pixelColor(chip->mapTo(page.get(), QPoint(6, chip->height() / 2)) * shot.devicePixelRatio());
      };
      // Adds up the differences of the three channels and allows less than 24 in total.
      // Differences of 5, 6 and 7 make 18 and pass; three of 10 make 30 and do not.
      const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
      };
      EXPECT_TRUE(near(fillOf(chips[0]), tokens.warningBackground)) << fillOf(chips[0]).name().toStdString();
      EXPECT_FALSE(near(fillOf(chips[3]), tokens.warningBackground)) << fillOf(chips[3]).name().toStdString();
    }
  }
}

// ZOTA_SOURCE_DIR has to be defined by the build as a string literal. Reading the assets from the
// source tree keeps these tests independent of the working directory.
QString sourceAssets() { return QDir(QStringLiteral(ZOTA_SOURCE_DIR)).filePath(QStringLiteral("assets")); }

TEST(FloatingButtonFaceTest, TheLogoIsASilhouetteOfTheThemesColour) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    const QImage logo = assistantLogoImage(brightness, 35.1, 2.0, sourceAssets());
    ASSERT_FALSE(logo.isNull());
    // 35.1 at a ratio of 2 is 70.2 device pixels, and the image is rounded up to 71 so that the
    // logo is not cut off.
    EXPECT_EQ(logo.width(), 71);
    const QColor ink = brightness == AppBrightness::dark ? QColor(Qt::white) : QColor(Qt::black);
    int opaque = 0;
    for (int y = 0; y < logo.height(); ++y)
      for (int x = 0; x < logo.width(); ++x) {
        const QColor pixel = logo.pixelColor(x, y);
        // Partly transparent pixels are skipped, as antialiased edges may not hold the exact
        // colour; only full ink is compared.
        if (pixel.alpha() < 255) continue;
        ++opaque;
        EXPECT_EQ(pixel.rgb(), ink.rgb());
      }
    // Without a minimum count, a fully transparent image would pass the loop above with nothing
    // compared.
    EXPECT_GT(opaque, 400);
    EXPECT_EQ(assistantLogoAssetKey(brightness),
              brightness == AppBrightness::dark ? QStringLiteral("kiwo-logo-dark") : QStringLiteral("kiwo-logo-light"));
  }
  // A missing asset draws nothing rather than a broken face.
  EXPECT_TRUE(assistantLogoImage(AppBrightness::light, 35.1, 1.0, QStringLiteral("/nonexistent")).isNull());
}

TEST(FloatingButtonFaceTest, TheAddContentSheetLightAndDark) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    QWidget frame;
    // The theme goes on this frame alone and not on the application, so there is nothing to
    // restore afterwards.
    applyAppTheme(&frame, buildAssistantPageTheme(brightness));
    frame.setAutoFillBackground(true);
    frame.resize(520, 200);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    // Both callbacks do nothing, since the sheet is only drawn here and no tile is pressed.
    column->addWidget(buildAttachmentSourceSheet(&frame, true, [](AssistantAttachmentSource) {}, [] {}));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    const QImage image = frame.grab().toImage();
    const QString name = QStringLiteral("assistant-add-content-sheet-") +
                         (brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark"));
    testing::saveAssistantShot(image, name);
    EXPECT_EQ(frame.findChildren<AttachmentSourceTile*>().size(), 4);
  }
}

TEST(FloatingButtonFaceTest, TheThreeBadgesLightAndDark) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    QWidget strip;
    applyAppTheme(&strip, brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    strip.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&strip);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(20);
    // The strip is the parent and deletes the buttons at the end of each round; this list only
    // points at them.
    QList<FloatingAssistantButton*> buttons;
    for (int i = 0; i < 3; ++i) {
      auto* button = new FloatingAssistantButton(&strip);
      button->setLogoAssetsFolder(sourceAssets());
      row->addWidget(button);
      buttons.append(button);
    }
    // Button 0 stays idle as the point of comparison, button 1 has a new reply and button 2 is
    // replying.
    buttons[1]->setHasNewReply(true);
    buttons[2]->setReplying(true);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QTest::qWait(260);
    // Polls for up to 20 seconds until each badge has reached the end of its switch, because a
    // badge caught halfway would not have its final colour.
    testing::waitUntil([&] {
      return std::all_of(buttons.begin(), buttons.end(), [](FloatingAssistantButton* b) { return b->badgeSwitchProgress() == 1.0; });
    }, std::chrono::seconds(20));
    const QImage image = strip.grab().toImage();
    const QString name = QStringLiteral("assistant-button-badges-") +
                         (brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark"));
    testing::saveAssistantShot(image, name);
    // The new-reply badge is the green dot; the idle button has none there.
    const auto badgeCentre = [&](FloatingAssistantButton* button) {
      // The same offset is read on both buttons, 46 px right of and 8 px below the corner, so the
      // idle button shows what lies there without a badge.
      return image.pixelColor(button->geometry().topLeft() + QPoint(46, 8));
    };
    // QColor built from a QRgb ignores the alpha bits and is opaque, so the six-digit value can be
    // compared with a grabbed pixel. The match is exact, which needs a point inside the dot and
    // off its soft edge.
    EXPECT_EQ(badgeCentre(buttons[1]).rgb(), QColor(QRgb(0x31A66A)).rgb());
    EXPECT_NE(badgeCentre(buttons[0]).rgb(), QColor(QRgb(0x31A66A)).rgb());
    EXPECT_EQ(buttons[0]->logoAssetKey(), assistantLogoAssetKey(brightness));
  }
}

}  // namespace
}  // namespace zota
