// The reader page in a real window: its loading, failure and reading views, the header that collapses
// with the body's scroll, the recipients' details, the bars' states, its screen context while open, and
// screenshots light and dark at 1400, 880 and 600 px (ZOTA_BUILD_DIR/screenshots/mail-detail-*.png).
#include "app/mail/screens/reader/mail_detail_page.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/mail/access/mail_exception.h"
#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_reader_bars.h"
#include "app/mail/screens/reader/mail_reading_pane.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/animated_height_box.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/wait_until.h"
#include "testing/web_page_load.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

// The message most tests here open. The plain body is filled in either way; html only adds an HTML
// body beside it. Several expected texts below are derived from these values, so a change here has
// to be followed there.
MailMessageDetail readerPageDetail(bool html) {
  MailMessageDetail detail;
  detail.uid = 42;
  detail.uidValidity = 7;
  detail.folder = MailFolder::inbox;
  detail.subject = QStringLiteral("关于期末考试安排的通知");
  detail.sender = QStringLiteral("教务处 王老师 <wang@zota.edu.cn>");
  // One recipient has a display name and one is a bare address, which covers both short forms: the
  // collapsed line reads 李同学、zhang, taking the part before the @ where no name is given.
  detail.recipients = QStringLiteral("李同学 <li@zota.edu.cn>, zhang@zota.edu.cn");
  detail.cc = QStringLiteral("辅导员 <fdy@zota.edu.cn>");
  // 02:00 UTC is 10:00 at UTC+8, the hour the time labels below are checked for.
  detail.date = parseIsoInstant(u"2026-12-15T02:00:00Z");
  // 1572864 / 1048576 = 1.5, which gives the expected "1.5 MB".
  detail.messageSizeBytes = 1572864;
  QString body;
  // Sixty lines make the body long enough to scroll; the collapse test needs its scroll bar to
  // reach 19.
  for (int line = 1; line <= 60; ++line) body += QStringLiteral("第 %1 行：请各位同学按时参加考试，携带学生证。\n").arg(line);
  detail.body = body;
  if (html) {
    detail.htmlBody = QStringLiteral("<h2>期末考试安排已发布</h2><p>各位同学：考试安排已在教务系统发布。</p>"
                                     "<p style=\"background:#fff8e1;color:#5d4037\">请提前 15 分钟到达考场。</p>");
  }
  MailAttachmentInfo plan;
  plan.name = QStringLiteral("考试安排.pdf");
  plan.partId = QStringLiteral("2");
  plan.mimeType = QStringLiteral("application/pdf");
  // This attachment carries no MIME type and an upper-case extension, unlike the first one.
  MailAttachmentInfo photo;
  photo.name = QStringLiteral("考场示意图.JPEG");
  photo.partId = QStringLiteral("3");
  detail.attachments = {plan, photo};
  return detail;
}

// Each test gets a fresh Navigator with the screen context registry provided on it. Pages are
// pushed through open() and belong to that navigator, so tests hold plain pointers to them.
// TearDown runs before the fixture's members are destroyed, so registry_ still exists while the
// navigator and its pages go.
class MailDetailPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator_ = new Navigator();
    // An empty base page lies underneath, so the reader is a route that can be popped.
    navigator_->pushPage(new QWidget);
    provideServiceScope(navigator_, &registry_);
  }
  void TearDown() override { delete navigator_; }

  // Fills in the date format and account, applies the theme before the page is built, and returns
  // once the page is visible. mailService is left as the test gave it, which is null throughout
  // this fixture, so messages come only from initialDetail or loadDetail.
  MailDetailPage* open(MailDetailPageInputs inputs, int width = 600, AppBrightness brightness = AppBrightness::light) {
    applyAppTheme(navigator_, buildThemeData(brightness, neutralAppThemeTokens(brightness)));
    inputs.dateFormat = mailDateFormat(AppText::chinese(), true);
    inputs.account = mailCredentialsFor(u"li", QStringLiteral("pw"));
    MailReaderLook look;
    // A fixed text instead of a computed one, so the short time does not depend on the day the
    // test runs.
    look.shortTimeText = [](const std::optional<Instant>& date) { return date ? QStringLiteral("12月15日") : QString(); };
    auto* page = new MailDetailPage(std::move(inputs), std::move(look));
    navigator_->pushPage(page, QString::fromLatin1(kMailDetailRouteName));
    navigator_->resize(width, 820);
    navigator_->show();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(waitUntil([page] { return page->isVisible(); }));
    // Runs the callbacks waiting for the next frame now, so that tests do not look at the page
    // before its deferred start-up work.
    flushPostFrameCallbacks();
    return page;
  }
  static QString labelText(QWidget* root, const char* name) {
    QCoreApplication::processEvents();  // children added to a shown parent appear on the next turn
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QStringLiteral("<none>");
  }
  // The picture is of the whole navigator; page only decides how long to wait. Nothing compares
  // the image with an earlier one, so this fails only when the file cannot be saved.
  void shoot(QWidget* page, const QString& name) {
    // The mail document is ready in about 350 ms offscreen; waiting for a load that already finished
    // would only time out.
    testing::runEventsFor(page->findChild<MailContentView*>() ? 1200 : 200);
    // Falls back to the working directory when ZOTA_BUILD_DIR is not set.
    const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(navigator_->grab().toImage().save(QDir(folder).filePath(QStringLiteral("mail-detail-") + name + ".png")));
  }

  Navigator* navigator_ = nullptr;
  AssistantScreenContextRegistry registry_;
};

TEST_F(MailDetailPageTest, LoadingThenFailureViewsWithRetry) {
  MailMessageSummary summary;
  summary.uid = 9;
  summary.subject = QStringLiteral("实验报告");
  summary.sender = QStringLiteral("王老师 <wang@zota.edu.cn>");
  summary.uidValidity = std::nullopt;  // no cached read
  int loads = 0;
  MailDetailPageInputs inputs;
  inputs.summary = summary;
  // loads is captured by reference and counts the attempts: one from opening the page, a second
  // from the retry button.
  inputs.loadDetail = [&loads]() -> QCoro::Task<MailMessageDetail> {
    ++loads;
    throw MailException(QStringLiteral("邮箱连接已关闭，请重试。"));
    // Never reached, but its co_return makes the lambda a coroutine. The exception is therefore
    // stored in the task and rethrown where the load is awaited, as with a real load, instead of
    // leaving the call itself.
    co_return MailMessageDetail{};
  };
  MailDetailPage* page = open(std::move(inputs));
  ASSERT_TRUE(waitUntil([&] { return !page->state().loading(); }));
  EXPECT_EQ(labelText(page, "mail-detail-failure-text"), QStringLiteral("邮箱连接已关闭，请重试。"));
  EXPECT_EQ(loads, 1);
  shoot(page, QStringLiteral("failure-600-light"));
  page->findChild<QPushButton*>(QStringLiteral("mail-detail-retry"))->click();
  // Waiting for loading() alone could succeed on the idle state left by the first attempt; loads
  // == 2 ties it to the retry.
  ASSERT_TRUE(waitUntil([&] { return loads == 2 && !page->state().loading(); }));
  EXPECT_FALSE(page->state().detail());
  // The action bar stays inactive without a message.
  EXPECT_FALSE(page->actionBar()->replyCell()->isActive());
}

TEST_F(MailDetailPageTest, ALoadingPageShowsTheSummary) {
  MailMessageSummary summary;
  summary.uid = 9;
  summary.subject = QStringLiteral("实验报告的修改意见");
  summary.sender = QStringLiteral("王老师 <wang@zota.edu.cn>");
  bool release = false;
  MailDetailPageInputs inputs;
  inputs.summary = summary;
  // Keeps the page in its loading view by looking at release every 20 ms, for as long as the
  // screenshots take.
  inputs.loadDetail = [&release]() -> QCoro::Task<MailMessageDetail> {
    while (!release) {
      QCoro::Task<void> waiting = systemSleeper().sleepFor(std::chrono::milliseconds(20));
      co_await std::move(waiting);
    }
    // No co_return is needed here, since the co_await above already makes this a coroutine.
    throw MailException(QStringLiteral("x"));
  };
  MailDetailPage* page = open(std::move(inputs));
  auto* loading = page->findChild<QWidget*>(QStringLiteral("mail-detail-loading"));
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->isVisible());
  for (AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    // The theme is changed under the open page, so the dark picture also shows that the loading
    // view follows a live switch.
    applyAppTheme(navigator_, buildThemeData(brightness, neutralAppThemeTokens(brightness)));
    shoot(page, QStringLiteral("loading-600-") + (brightness == AppBrightness::dark ? "dark" : "light"));
  }
  // The coroutine holds a reference to the local release, so the load has to end before this test
  // returns.
  release = true;
  ASSERT_TRUE(waitUntil([&] { return !page->state().loading(); }));
}

TEST_F(MailDetailPageTest, ThePlainBodyScrollCollapsesTheHeaderAndTheDetailsExpand) {
  MailDetailPageInputs inputs;
  inputs.initialDetail = readerPageDetail(false);
  // Only onNext is given, which is why the next button is enabled and the previous one is not.
  inputs.onNext = [] {};
  MailDetailPage* page = open(std::move(inputs));
  EXPECT_EQ(labelText(page, "mail-detail-expanded-subject"), QStringLiteral("关于期末考试安排的通知"));
  EXPECT_EQ(labelText(page, "mail-detail-short-time"), QStringLiteral("12月15日"));
  EXPECT_EQ(labelText(page, "mail-recipient-expand"), QStringLiteral("发给 李同学、zhang  ▾"));
  EXPECT_FALSE(page->topBar()->previousButton()->isEnabled());  // the first message has no previous
  EXPECT_TRUE(page->topBar()->nextButton()->isEnabled());
  EXPECT_EQ(page->findChildren<MailAttachmentChip*>().size(), 2);

  auto* plain = page->findChild<QTextBrowser*>(QStringLiteral("mail-detail-plain-scroll"));
  ASSERT_TRUE(plain);
  // Remembered so that the header can be checked to come back to exactly this height.
  const int expandedHeight = page->headerBox()->height();
  EXPECT_GT(expandedHeight, 40);
  // 19 is the first offset that collapses the header, as the state tests offset > 18.
  plain->verticalScrollBar()->setValue(19);
  EXPECT_TRUE(page->topBar()->isTitleFading());
  EXPECT_LT(page->topBar()->titleOpacity(), 1);
  EXPECT_TRUE(page->state().headerCollapsed());
  EXPECT_TRUE(page->topBar()->isCollapsed());
  EXPECT_EQ(labelText(page->topBar(), "mail-detail-collapsed-subject-text"), QStringLiteral("关于期末考试安排的通知"));
  // The expanded subject goes at once, while the space it stood in is still shrinking.
  EXPECT_EQ(labelText(page, "mail-detail-expanded-subject"), QStringLiteral("<none>"));
  // The header's place shrinks in 180 ms and the title fades in within 150 ms, not at once.
  ASSERT_TRUE(waitUntil([&] { return page->headerBox()->isAnimating(); }, std::chrono::milliseconds(1000)));
  // Both animations have to end before the final height and opacity are read; either one still
  // running would give a value in between.
  ASSERT_TRUE(waitUntil([&] { return !page->headerBox()->isAnimating() && !page->topBar()->isTitleFading(); },
                        std::chrono::milliseconds(1000)));
  EXPECT_EQ(page->headerBox()->height(), 0);
  EXPECT_EQ(page->topBar()->titleOpacity(), 1);
  shoot(page, QStringLiteral("collapsed-600-light"));
  // 18 is not above the limit, so a single pixel back expands the header again.
  plain->verticalScrollBar()->setValue(18);
  EXPECT_FALSE(page->state().headerCollapsed());
  EXPECT_TRUE(page->topBar()->isTitleFading());
  // Back: the header is there at once, revealed from the top as its box grows; the title fades out.
  EXPECT_EQ(labelText(page, "mail-detail-expanded-subject"), QStringLiteral("关于期末考试安排的通知"));
  ASSERT_TRUE(waitUntil([&] { return page->headerBox()->isAnimating(); }, std::chrono::milliseconds(1000)));
  // Read during the animation: the label is already back, but its box has not reached full height.
  EXPECT_LT(page->headerBox()->height(), expandedHeight);
  ASSERT_TRUE(waitUntil([&] { return !page->headerBox()->isAnimating() && !page->topBar()->isTitleFading(); },
                        std::chrono::milliseconds(1000)));
  EXPECT_EQ(page->headerBox()->height(), expandedHeight);
  EXPECT_EQ(page->topBar()->titleOpacity(), 0);
  // The collapsed title is kept and hidden rather than deleted, so the lookup still finds it.
  EXPECT_FALSE(page->topBar()->findChild<QWidget*>(QStringLiteral("mail-detail-collapsed-subject-text"))->isVisible());

  page->setRecipientsExpanded(true);
  EXPECT_EQ(labelText(page, "mail-detail-sender-address"), QStringLiteral("wang@zota.edu.cn"));
  EXPECT_EQ(labelText(page, "mail-detail-time"), QStringLiteral("时间: 2026年12月15日 10:00"));
  EXPECT_EQ(labelText(page, "mail-detail-size"), QStringLiteral("大小: 1.5 MB"));
  shoot(page, QStringLiteral("expanded-600-light"));

  // The address dialog copies and closes.
  page->showAddressDialog(QStringLiteral("wang@zota.edu.cn"));
  QPushButton* copy = nullptr;
  // The assignment inside the condition is intended: its value is the pointer, so the wait ends
  // when the button exists and copy already holds it. The search starts at navigator_ because the
  // dialog need not be a child of the page.
  ASSERT_TRUE(waitUntil([&] { return (copy = navigator_->findChild<QPushButton*>(QStringLiteral("mail-address-dialog-copy"))); }));
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("wang@zota.edu.cn"));
}

TEST_F(MailDetailPageTest, TheBottomBarFollowsTrashAndBusy) {
  MailMessageDetail detail = readerPageDetail(false);
  detail.folder = MailFolder::trash;
  MailDetailPageInputs inputs;
  inputs.initialDetail = detail;
  MailDetailPage* page = open(std::move(inputs));
  MailDetailActionBar* bar = page->actionBar();
  EXPECT_EQ(bar->deleteCell()->label(), QStringLiteral("恢复"));
  EXPECT_TRUE(bar->replyCell()->isActive());
  // Set on the bar directly, so no server call or confirmation is involved; only the look of the
  // cells is tested.
  bar->setState(true, false, true);  // what a running restore shows
  EXPECT_TRUE(bar->deleteCell()->isBusy());
  // While busy, every cell is inactive, including the one that shows the progress.
  for (MailActionButton* cell : {bar->deleteCell(), bar->forwardCell(), bar->replyCell(), bar->assistantCell()->cell()}) {
    EXPECT_FALSE(cell->isActive()) << cell->label().toStdString();
  }
  EXPECT_EQ(bar->height(), 56);
  // The bar stops growing at twice its height: a scale of 10 gives 112 = 2 × 56, not 560.
  bar->setTextScale(10);
  EXPECT_EQ(bar->height(), 112);
}

TEST_F(MailDetailPageTest, TellsTheAssistantTheOpenMailWhileShown) {
  MailDetailPageInputs inputs;
  inputs.initialDetail = readerPageDetail(false);
  // A QPointer becomes null when the page is destroyed, which is what the end of this test checks.
  QPointer<MailDetailPage> page = open(std::move(inputs));
  ASSERT_EQ(registry_.providerCount(), 1);
  const ScreenContextSnapshot snapshot = collectOnScreenItems(registry_);
  ASSERT_TRUE(snapshot.page);
  EXPECT_EQ(snapshot.page->pageType, QStringLiteral("mail_detail"));
  ASSERT_TRUE(snapshot.selectedMail);
  EXPECT_EQ(snapshot.selectedMail->uid, 42);
  ASSERT_TRUE(navigator_->pop());
  // A popped page is deleted later, and processEvents() does not deliver such deletions by itself.
  // Sending them explicitly destroys the page now, and with it its entry in the registry.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(page.isNull());
  EXPECT_TRUE(registry_.isEmpty());
}

// Two themes at three widths open six pages. Width 880 adds a picture with the recipients
// expanded, so eight files are written.
TEST_F(MailDetailPageTest, ScreenshotsOfTheReadingViewInBothThemesAndThreeWidths) {
  for (AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    for (int width : {1400, 880, 600}) {
      MailDetailPageInputs inputs;
      inputs.initialDetail = readerPageDetail(true);
      inputs.onPrevious = [] {};
      MailDetailPage* page = open(std::move(inputs), width, brightness);
      EXPECT_EQ(page->palette().color(QPalette::Window).isValid(), true);
      const QString theme = brightness == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
      shoot(page, QStringLiteral("html-%1-%2").arg(width).arg(theme));
      if (width == 880) {
        page->setRecipientsExpanded(true);
        shoot(page, QStringLiteral("html-expanded-%1-%2").arg(width).arg(theme));
      }
      EXPECT_EQ(mailDetailBackground(page),
                brightness == AppBrightness::dark ? QColor(0x18, 0x19, 0x1B) : QColor(0xFF, 0xFF, 0xFF));
      // Each page is popped and really destroyed before the next one opens, so the rounds do not
      // stack pages on the shared navigator.
      navigator_->pop();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST_F(MailDetailPageTest, TheReadingPaneTogglesItsDetailsAndShowsTheCompactDate) {
  // The counters live outside the theme loop. Each button is clicked once per theme, so both end
  // at 2.
  int replies = 0;
  int replyAlls = 0;
  MailReaderActions actions;
  actions.onReply = [&replies] { ++replies; };
  actions.onReplyAll = [&replyAlls] { ++replyAlls; };
  for (AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    QWidget window;
    applyAppTheme(&window, buildThemeData(brightness, neutralAppThemeTokens(brightness)));
    window.setAutoFillBackground(true);
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    // The long date is handed in as finished text, while the compact date is made by the pane from
    // the message's own date.
    auto* pane = new MailReadingPane(readerPageDetail(true), QStringLiteral("2026年12月15日 10:00"), actions, {}, &window);
    layout->addWidget(pane);
    window.show();
    EXPECT_EQ(labelText(pane, "mail-desktop-compact-date"), QStringLiteral("12/15 周二 10:00"));
    EXPECT_EQ(labelText(pane, "mail-desktop-recipients"), QStringLiteral("发给 李同学 <li@zota.edu.cn>, zhang@zota.edu.cn"));
    const QString theme = brightness == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    const auto shootPane = [&](const QString& name) {
      testing::runEventsFor(1200);
      const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
      EXPECT_TRUE(window.grab().toImage().save(QDir(folder).filePath(QStringLiteral("mail-reading-pane-") + name + ".png")));
    };
    shootPane(QStringLiteral("hidden-900-") + theme);
    // Opening the details replaces the compact date with the full rows, so the two are never
    // checked as visible together.
    pane->findChild<QPushButton*>(QStringLiteral("mail-desktop-show-details"))->click();
    EXPECT_TRUE(pane->showDetails());
    EXPECT_EQ(labelText(pane, "mail-desktop-compact-date"), QStringLiteral("<none>"));
    EXPECT_EQ(labelText(pane, "mail-desktop-row-time"), QStringLiteral("时间: 2026年12月15日 10:00"));
    EXPECT_EQ(labelText(pane, "mail-desktop-row-size"), QStringLiteral("大小: 1.5 MB"));
    shootPane(QStringLiteral("details-900-") + theme);
    QCoreApplication::processEvents();
    pane->findChild<KitIconButton*>(QStringLiteral("mail-reader-reply"))->click();
    pane->findChild<KitIconButton*>(QStringLiteral("mail-reader-reply-all"))->click();
  }
  EXPECT_EQ(replies, 2);
  EXPECT_EQ(replyAlls, 2);

  // Without a date: neither the compact date nor a time row, and the toggle still works.
  MailMessageDetail undated = readerPageDetail(false);
  // Clearing the date and passing an empty date text covers both sources of a time at once.
  undated.date.reset();
  MailReadingPane pane(undated, QString(), {});
  pane.show();
  EXPECT_EQ(labelText(&pane, "mail-desktop-compact-date"), QStringLiteral("<none>"));
  pane.setShowDetails(true);
  EXPECT_EQ(labelText(&pane, "mail-desktop-row-time"), QStringLiteral("<none>"));
  pane.setShowDetails(false);
  EXPECT_FALSE(pane.showDetails());
}

}  // namespace
}  // namespace zota
