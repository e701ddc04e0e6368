// Screenshots of the user tab's settings: the overview, every section and the version modal as a dialog and
// as a sheet, light and dark, 1280 and 600 px wide, in Chinese and English, for a student signed in at the
// fake campus (the portal profile read over HTTPS fills the identity card). The about section has the update
// row and the about card with the demo back end's contacts (when port 443 can be bound). They go to the
// build folder's "screenshots".
#include "app/core/user/user_tab_test_support.h"

#include "app/core/user/deadline_policy_editor.h"
#include "app/core/user/notification_timing_section.h"
#include "app/ui/kit/animated_height_box.h"
#include "app/ui/kit/choice_option_tile.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/base/app_lifecycle.h"
#include "app/net/http_client.h"
#include "app/services/campus_card/user_identity_panel.h"
#include "app/settings/app_update_service.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text_scope.h"
#include "testing/campus/fake_back_end.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QDir>
#include <QLineEdit>

namespace zota {
namespace {

using namespace user_tab_testing;

// Extends UserTabPageTest with a fake campus, an update service and working reminder rows, so that
// the sections have something to show. A test calls openSignedIn(), then opens sections and calls
// shoot() for each picture.
class UserTabScreenshotTest : public UserTabPageTest {
 protected:
  SchoolWebSession::Options schoolWebOptions() override { return campus.options(); }
  // The base runs first because the update service and the reminder rows are built on its
  // preferences.
  void SetUp() override {
    UserTabPageTest::SetUp();
    // Binding port 443 can need special rights. Without them backEndServer stays null and
    // screenServices() uses a loopback address, so the about card's requests do not leave the
    // machine.
    if (testing::FakeHttpsServer::canListenOnPrivilegedPorts()) {
      backEndServer = std::make_unique<testing::FakeHttpsServer>(
          testing::FakeHttpsServer::Options{.address = QHostAddress(), .port = 443});
      backEnd.mount(*backEndServer);
    }
    AppUpdateService::Options options;
    options.preferences = preferences.get();
    updates = std::make_unique<AppUpdateService>(std::move(options));
    reminderRows = std::make_unique<ReminderRowsBacking>(*preferences);
  }
  UserTabServices screenServices() {
    UserTabServices s = services();
    s.lifecycle = &lifecycle;
    s.updates = updates.get();
    s.reminders = reminderRows->state.get();
    if (backEndServer) {
      s.about.backEndBaseUrl = backEndServer->baseUrl().toString();
      s.about.client = createHttpClient(6, testing::testTlsConfiguration());
    } else {
      s.about.backEndBaseUrl = QStringLiteral("https://127.0.0.1:9");
    }
    return s;
  }
  // Signs the demo student in and waits for the portal profile the page asks for after its first frame.
  void openSignedIn(int width) {
    session->signIn(testing::kSchoolUser, testing::kSchoolPassword);
    openPage(screenServices(), width);
    // Waits for the profile to arrive and for its loading flag to drop, so the pictures do not
    // catch the card half way.
    ASSERT_TRUE(waitUntil([&] { return session->portalProfile().has_value() && !session->isPortalProfileLoading(); },
                          std::chrono::seconds(60)));
    settle();
  }

  // The application text is shared by the whole process, so it goes back to Chinese for the next
  // test. reminderRows is released after the base has torn down, since the rows of the page hold a
  // pointer to its state.
  void TearDown() override {
    AppTextScope::instance()->setApplicationAppText(AppText(chineseAppLocale()));
    UserTabPageTest::TearDown();
    reminderRows.reset();
  }

  testing::SchoolCampus campus{testing::SchoolCampus::Hosts::loopback};
  ManualLifecycleSource lifecycle;
  testing::campus::FakeBackEnd backEnd;
  // Declared after backEnd, so it is destroyed first and the back end outlives the server it is
  // mounted on.
  std::unique_ptr<testing::FakeHttpsServer> backEndServer;
  std::unique_ptr<AppUpdateService> updates;
  std::unique_ptr<ReminderRowsBacking> reminderRows;

  // Lets layouts and animations come to rest, then saves the window. The name
  // "overview-light-zh-1280" gives "user-tab-overview-light-zh-1280.png". A picture that cannot be
  // saved fails the test but does not stop the ones after it.
  void shoot(const QString& name) {
    settle();
    QTest::qWait(80);  // layout requests travel up one level per pass
    settle();
    // Rows shown or hidden move their section's height over a short animation: shoot where it ends.
    waitUntil([&] {
      for (AnimatedHeightBox* box : window->findChildren<AnimatedHeightBox*>()) {
        if (box->isAnimating() || box->height() != box->targetHeight()) return false;
      }
      return true;
    });
    settle();
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("user-tab-") + name + QStringLiteral(".png"))));
  }

  // The reminder rows off, busy and back on; the lead picker on "自定义"; the custom sheet with its error.
  void shootReminderRows(const QString& suffix) {
    ReminderSettingsState& reminders = *reminderRows->state;
    auto* section = find<NotificationTimingSection>(QStringLiteral("notification-content-settings"));
    ASSERT_TRUE(section);
    runTask(reminders.setCourseRemindersEnabled(false));
    runTask(reminders.setDeadlineRemindersEnabled(false));
    hideCurrentToast(window.get(), true);
    shoot(QStringLiteral("reminders-off-") + suffix);
    // The closed latch holds the fake platform's listing back, which keeps the two tasks started
    // below unfinished while the busy picture is taken.
    reminderRows->platform.listGate = std::make_shared<detail::AsyncLatch>();
    QCoro::Task<std::optional<QString>> course = reminders.setCourseRemindersEnabled(true);
    QCoro::Task<std::optional<QString>> deadline = reminders.setDeadlineRemindersEnabled(false);
    shoot(QStringLiteral("reminders-busy-") + suffix);
    // Has to come before the tasks are awaited, as they cannot finish while the latch is closed.
    // The gate is then removed so that the later calls run straight through.
    reminderRows->platform.listGate->open();
    runTask(std::move(course));
    runTask(std::move(deadline));
    reminderRows->platform.listGate.reset();
    runTask(reminders.setDeadlineRemindersEnabled(true));
    runTask(reminders.saveCourseLeadMinutes(45));
    DeadlineReminderPolicy fixed;
    fixed.mode = DeadlineReminderMode::fixed;
    // In minutes: one day, and an hour and a half.
    fixed.leadMinutes = {1440, 90};
    runTask(reminders.saveDeadlineReminderPolicy(fixed));
    shoot(QStringLiteral("reminders-on-") + suffix);
    section->chooseCourseNotificationTime();
    shoot(QStringLiteral("reminders-lead-picker-") + suffix);
    auto* custom = find<ChoiceOptionTile>(QStringLiteral("notification-lead-option--1"));
    ASSERT_TRUE(custom);
    // -1 is the value of the custom choice. Choosing it opens the dialog for typed minutes, which
    // appears later, hence the wait.
    emit custom->chosen(-1);
    ASSERT_TRUE(waitUntil([&] { return find<CustomMinutesDialog>() != nullptr; }));
    CustomMinutesDialog* sheet = find<CustomMinutesDialog>();
    sheet->field()->setText(QStringLiteral("121"));
    // The entry of 121 leaves the sheet open with its error, so the sheet still has to be closed
    // after the picture.
    sheet->submitCustomMinutes();
    shoot(QStringLiteral("reminders-custom-lead-") + suffix);
    Route::of(sheet)->close();
    settle();
    // The deadline policy editor: smart, its explanation, fixed with the custom input open and an error, the dial.
    DeadlineReminderPolicy smart;
    runTask(reminders.saveDeadlineReminderPolicy(smart));
    section->openDeadlineReminderSettings();
    settle();
    auto* editor = find<DeadlinePolicyEditor>();
    ASSERT_TRUE(editor);
    shoot(QStringLiteral("reminders-ddl-smart-") + suffix);
    tap(find<QWidget>(QStringLiteral("deadline-smart-explanation")));
    shoot(QStringLiteral("reminders-ddl-explanation-") + suffix);
    tap(find<QWidget>(QStringLiteral("deadline-smart-explanation-close")));
    editor->draft().setMode(DeadlineReminderMode::fixed);
    // The draft is changed directly, not through the editor's controls, so render() is needed to
    // show it. Settling afterwards lets the widgets of the fixed mode appear before one of them is
    // tapped.
    editor->render();
    settle();
    tap(find<QWidget>(QStringLiteral("deadline-reminder-add-custom")));
    editor->draft().toggleLead(30);
    editor->render();
    shoot(QStringLiteral("reminders-ddl-fixed-") + suffix);
    tap(find<QWidget>(QStringLiteral("deadline-quiet-start")));
    shoot(QStringLiteral("reminders-ddl-dial-") + suffix);
    // The dial lies above the editor, so its route is closed first.
    Route::of(find<QWidget>(QStringLiteral("deadline-quiet-time-dial")))->close();
    settle();
    Route::of(editor)->close();
    settle();
  }

  // Empties both navigators, since a section opens in the page's own one when wide and in the root
  // one when narrow. The root keeps its first route.
  void closeSections() {
    while (page->handleBackAction()) settle();
    while (root->routes().size() > 1) {
      root->pop();
      settle();
    }
  }
};

// The same session is checked at two widths, because the wide panel and the narrow block have
// separate cards that rebuild() fills with the same inputs.
TEST_F(UserTabScreenshotTest, TheCardShowsThePortalNameAndThePhotoOnceLoaded) {
  openSignedIn(1200);
  // The photo has its own loading flag, which openSignedIn() does not wait for.
  ASSERT_TRUE(waitUntil([&] { return session->studentPhoto().has_value() && !session->isStudentPhotoLoading(); },
                        std::chrono::seconds(60)));
  settle();
  for (const int width : {1200, 600}) {
    SCOPED_TRACE(width);
    resizeTo(width);
    UserProfileCard* card = width >= 880 ? page->identityPanel()->card() : page->narrowProfileCard();
    EXPECT_EQ(card->shownName(), QStringLiteral("李明"));
    EXPECT_FALSE(card->shownPhoto().isNull());
    EXPECT_FALSE(card->isSpinnerShown());
  }
}

// Each of the 4 looks at 2 widths gives 17 pictures: the overview, five sections, the version
// modal, the language page and nine of the reminder rows. With two notice and two signed-out
// pictures that makes 8 × 17 + 4 = 140.
TEST_F(UserTabScreenshotTest, OverviewSectionsAndVersionModal) {
  openSignedIn(1280);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(page->identityPanel()->card()->shownMajor(), QStringLiteral("计算机科学与技术系"));
  const struct {
    const char* name;
    bool dark;
    bool english;
  } looks[] = {{"light-zh", false, false}, {"dark-zh", true, false}, {"light-en", false, true}, {"dark-en", true, true}};
  const struct {
    UserTabPage::Section section;
    const char* name;
  } sections[] = {
      {UserTabPage::Section::general, "general"},
      {UserTabPage::Section::notificationsAndSync, "sync"},
      {UserTabPage::Section::appearanceAndLanguage, "appearance"},
      {UserTabPage::Section::about, "about"},
      {UserTabPage::Section::accountAndSecurity, "account"},
  };
  for (const auto& look : looks) {
    applyApplicationTheme(look.dark ? darkThemeData() : lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText(look.english ? englishAppLocale() : chineseAppLocale()));
    // The application text supplies the words, while the language setting is what the page listens
    // to and what decides whether the theme name goes under its title. Both are set so that they
    // agree.
    runTask(language->setLanguageMode(look.english ? AppLanguageMode::english : AppLanguageMode::chinese));
    QTest::qWait(250);  // the colour transitions (200 ms) of what the theme change restyled
    for (int width : {1280, 600}) {
      const QString suffix = QStringLiteral("%1-%2").arg(QString::fromUtf8(look.name)).arg(width);
      resizeTo(width, 800);
      closeSections();
      shoot(QStringLiteral("overview-") + suffix);
      for (const auto& s : sections) {
        page->openSection(s.section);
        shoot(QString::fromUtf8(s.name) + QLatin1Char('-') + suffix);
        if (s.section == UserTabPage::Section::about) {
          tap(entry(QStringLiteral("版本信息")));
          shoot(QStringLiteral("version-modal-") + suffix);
          topRoute()->close();
          settle();
        }
        if (s.section == UserTabPage::Section::notificationsAndSync) shootReminderRows(suffix);
        if (s.section == UserTabPage::Section::appearanceAndLanguage) {
          // Opens the language page on top of the appearance section; closeSections() below takes
          // both away.
          tap(entry(QStringLiteral("语言")));
          shoot(QStringLiteral("language-") + suffix);
        }
        closeSections();
      }
    }
  }
  // The danger notice left by a sign-out whose clean-up failed.
  applyApplicationTheme(lightThemeData());
  AppTextScope::instance()->setApplicationAppText(AppText(chineseAppLocale()));
  session->setSessionMessage(
      QStringLiteral("已退出登录，但部分本地登录数据清理失败；请在错误消失前保持应用打开并再次退出。"));
  // Tells the page that the session has changed, so that rebuild() picks up the message just set.
  session->notifyChanged();
  for (int width : {1280, 600}) {
    resizeTo(width, 800);
    shoot(QStringLiteral("notice-%1").arg(width));
  }
  // Signed out: the card's fallbacks.
  session->setSessionMessage(std::nullopt);
  session->dropSession();
  for (int width : {1280, 600}) {
    resizeTo(width, 800);
    shoot(QStringLiteral("signed-out-%1").arg(width));
  }
}

}  // namespace
}  // namespace zota
