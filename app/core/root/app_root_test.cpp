// The root view as a whole: its layers, the branches of the home gate, and how it follows the settings.
#include "app/core/root/app_root.h"
#include "testing/school_session_test_support.h"
#include "app/core/root/root_test_support.h"

#include "app/assistant/screens/floating_assistant_button.h"
#include "app/core/shell/home_shell.h"
#include "app/net/network_start_gate.h"
#include "app/settings/app_lock_overlay.h"
#include "app/settings/app_lock_screen.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/tab_navigator_host.h"
#include "app/ui/notices/toast.h"
#include "testing/coroutine_runner.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

bool liesWithin(const QWidget* widget, const QWidget* ancestor) {
  for (; widget; widget = widget->parentWidget()) {
    if (widget == ancestor) return true;
  }
  return false;
}

// The session double of the tests: restores at once and signs in when told.
class RootTestSession : public testing::StandInSchoolSession {
 public:
  void signIn(const QString& userId) { setSession(true, userId); }
  void signOut() { setSession(false, {}); }
};

class AppRootTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setApplicationAccessibilityFeatures({});
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }

  std::unique_ptr<AppRoot> makeRoot() {
    AppRootEnvironment environment{&lifecycle, &poller};
    environment.preferencesPath = folder.filePath(QStringLiteral("preferences.json"));
    environment.session = &session;
    environment.accountStores = &accounts.stores;
    environment.sleeper = &clock;
    // Nothing listens there: the update checks fail at once and no update modal opens.
    environment.updatePolicy.policyUrl = QUrl(QStringLiteral("https://127.0.0.1:1/v1/public/app-updates"));
    environment.updatePolicy.manifestBaseUrl = QStringLiteral("https://127.0.0.1:1/updates");
    auto root = std::make_unique<AppRoot>(std::nullopt, environment);
    root->resize(1280, 800);
    return root;
  }
  void writePreferences(const QByteArray& bytes) {
    QFile file(folder.filePath(QStringLiteral("preferences.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Signed in, shown and started, once the launcher shows.
  std::unique_ptr<AppRoot> shownSignedInRoot() {
    session.signIn("alice");
    auto root = makeRoot();
    root->show();
    root->start();
    EXPECT_TRUE(testing::waitUntil([&] { return root->launcherLayer()->isButtonShown(); }));
    return root;
  }
  static AppLockOverlay* lockOf(AppRoot& root) { return root.findChild<AppLockOverlay*>(); }

  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundPoller poller{clock, clock};
  RootTestSession session;
  QTemporaryDir folder;
  TestAccountStores accounts{folder.path()};
};

TEST_F(AppRootTest, TheLockCoversTheAppOnlyUntilItsSettingLoadsThenTheLoginPageShows) {
  auto root = makeRoot();
  root->show();
  ASSERT_NE(lockOf(*root), nullptr);
  EXPECT_TRUE(lockOf(*root)->isCovering());
  root->start();
  ASSERT_TRUE(testing::waitUntil([&] { return !lockOf(*root)->isCovering(); }));
  ASSERT_TRUE(testing::waitUntil([&] { return root->homeGate()->branch() == HomeGate::Branch::login; }));
  EXPECT_NE(root->findChild<QWidget*>(QStringLiteral("login-page")), nullptr);
  EXPECT_FALSE(root->launcherLayer()->isButtonShown());
}

TEST_F(AppRootTest, TheFirstFrameLetsTheRequestsHeldForItGoOn) {
  holdNetworkUntilFirstFrame(std::chrono::seconds(30));
  auto root = makeRoot();
  bool rendered = false;
  QObject::connect(root.get(), &AppRoot::firstFrameRendered, [&] { rendered = true; });
  root->start();
  EXPECT_TRUE(isNetworkHeldForFirstFrame());
  root->show();
  ASSERT_TRUE(testing::waitUntil([&] { return rendered; }));
  EXPECT_FALSE(isNetworkHeldForFirstFrame());
}

TEST_F(AppRootTest, AnUnreadablePreferencesFileStillOpensTheApp) {
  writePreferences("{ not json");
  auto root = makeRoot();
  root->start();
  ASSERT_TRUE(testing::waitUntil([&] { return !lockOf(*root)->isCovering(); }));
  EXPECT_FALSE(root->state().appLock().isEnabled());
}

TEST_F(AppRootTest, AStoredLockStaysShutWithTheUnavailableMessage) {
  writePreferences(R"({"ios_biometric_app_protection_enabled": true})");
  auto root = makeRoot();
  root->start();
  ASSERT_TRUE(testing::waitUntil([&] { return root->state().appLock().message().has_value(); }));
  EXPECT_TRUE(lockOf(*root)->isCovering());
  EXPECT_EQ(*root->state().appLock().message(), AppLockService::unavailableMessage);
}

// What a page raises while the app is covered lies under the lock screen: not seen, and its action
// cannot be clicked.
TEST_F(AppRootTest, AToastRaisedWhileLockedStaysUnderTheLockScreen) {
  writePreferences(R"({"ios_biometric_app_protection_enabled": true})");
  auto root = makeRoot();
  root->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  root->start();
  ASSERT_TRUE(testing::waitUntil([&] { return root->state().appLock().message().has_value(); }));
  AppLockOverlay* lock = lockOf(*root);
  ASSERT_TRUE(lock->isCovering());

  int actions = 0;
  showToast(root->homeGate(), QStringLiteral("操作状态已更新"),
            ToastOptions{.actionLabel = QStringLiteral("重试"), .onAction = [&] { ++actions; }});
  auto* toast = root->findChild<ToastView*>(QStringLiteral("zota-notice"));
  ASSERT_NE(toast, nullptr);
  auto* action = toast->findChild<QPushButton*>(QStringLiteral("zota-notice-action"));
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(lock->contentContainer()->isAncestorOf(toast));
  QCoreApplication::processEvents();

  const QPoint point = action->mapTo(root.get(), action->rect().center());
  EXPECT_TRUE(lock->lockScreen()->isAncestorOf(root->childAt(point)));
  QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, point);
  QTest::mouseClick(action, Qt::LeftButton);
  action->setFocus();
  QTest::keyClick(root->windowHandle(), Qt::Key_Space);
  EXPECT_EQ(actions, 0);
  EXPECT_FALSE(toast->isDismissing());
}

TEST_F(AppRootTest, SignedInTheShellShowsUnderTheLauncherAndRoutesStayBelowIt) {
  session.signIn("alice");
  auto root = makeRoot();
  root->show();
  root->start();
  ASSERT_TRUE(testing::waitUntil([&] { return root->homeGate()->branch() == HomeGate::Branch::shell; }));
  auto* shell = root->findChild<HomeShell*>();
  ASSERT_NE(shell, nullptr);
  // The mail tab works on the root's own mail screens' service and the assistant's pending mail mutation.
  EXPECT_EQ(shell->services().mailService, &root->state().mailScreensService());
  EXPECT_EQ(shell->services().pendingMailMutation, &root->state().pendingMailMutation());
  ASSERT_TRUE(testing::waitUntil([&] { return root->launcherLayer()->isButtonShown(); }));

  // A whole-window route pushed on the root navigator still lies under the launcher layer.
  auto* page = new QWidget;
  root->rootNavigator()->pushPage(page, QStringLiteral("CampusDirectoryPage"));
  QApplication::processEvents();
  QWidget* stack = root->findChild<QWidget*>(QStringLiteral("root-stack"));
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(root->launcherLayer()->isVisible());
  EXPECT_EQ(root->launcherLayer()->geometry(), stack->rect());
  FloatingAssistantButton* button = root->launcherLayer()->button();
  const QPoint buttonCentre = button->mapTo(root.get(), button->rect().center());
  EXPECT_TRUE(liesWithin(root->childAt(buttonCentre), button));
  EXPECT_TRUE(liesWithin(root->childAt(root->mapFromGlobal(page->mapToGlobal(QPoint(10, 10)))), page));
  root->rootNavigator()->pop();
  QApplication::processEvents();

  session.signOut();
  EXPECT_EQ(root->homeGate()->branch(), HomeGate::Branch::login);
  EXPECT_FALSE(root->launcherLayer()->isButtonShown());
}

// Whatever a dialog's barrier covers it covers the launcher too; a toast raised under an open dialog
// shows above both.
TEST_F(AppRootTest, ADialogCoversTheLauncherAndAToastStaysAboveTheDialog) {
  auto root = shownSignedInRoot();
  ASSERT_TRUE(root->launcherLayer()->isButtonShown());
  FloatingAssistantButton* button = root->launcherLayer()->button();
  const QPoint buttonCentre = button->mapTo(root.get(), button->rect().center());
  auto* shell = root->findChild<HomeShell*>();
  ASSERT_NE(shell, nullptr);

  struct Case {
    const char* name;
    Navigator* navigator;
  };
  Navigator* homeStack = shell->navigatorHost(AppTab::home)->navigator();
  for (const Case& c : {Case{"root navigator", root->rootNavigator()}, Case{"home tab's stack", homeStack}}) {
    SCOPED_TRACE(c.name);
    auto* content = new QPushButton(QStringLiteral("确定"));
    content->setObjectName(QStringLiteral("covering-dialog"));
    Route* dialog = showZotaDialogRoute(content, c.navigator, {.useRootNavigator = false});
    QApplication::processEvents();
    QWidget* atButton = root->childAt(buttonCentre);
    EXPECT_FALSE(liesWithin(atButton, button));
    EXPECT_TRUE(liesWithin(atButton, content->parentWidget()));  // the dialog's barrier
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    const char* where = c.navigator == homeStack ? "home-stack" : "root";
    root->grab().save(QDir(shots).filePath(QStringLiteral("app-root-dialog-on-%1.png").arg(where)));

    showToast(content, QStringLiteral("已保存"));
    QApplication::processEvents();
    ToastView* toast = nullptr;  // the shown one: the last round's lingers hidden until its deletion
    for (ToastView* view : root->findChildren<ToastView*>()) {
      if (view->isVisible()) toast = view;
    }
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(liesWithin(root->childAt(toast->mapTo(root.get(), toast->rect().center())), toast));
    hideCurrentToast(content, true);

    dialog->close();
    QApplication::processEvents();
    EXPECT_TRUE(root->launcherLayer()->isButtonShown());
    EXPECT_TRUE(liesWithin(root->childAt(buttonCentre), button));
  }
}

TEST_F(AppRootTest, ThemeAndLanguageChangesApplyWithoutRebuildingTheServicesOrTheShell) {
  session.signIn("alice");
  auto root = makeRoot();
  root->show();
  root->start();
  ASSERT_TRUE(testing::waitUntil([&] { return root->homeGate()->branch() == HomeGate::Branch::shell; }));
  QPointer<HomeShell> shell = root->findChild<HomeShell*>();
  AppLockService* lock = &root->state().appLock();

  testing::runTask(root->state().appearanceSettings().setThemeMode(AppThemeMode::dark));
  EXPECT_EQ(appThemeTokensOf(root.get()).background, darkAppThemeTokens().background);
  testing::runTask(root->state().appearanceSettings().setThemeMode(AppThemeMode::light));
  EXPECT_EQ(appThemeTokensOf(root.get()).background, lightAppThemeTokens().background);

  testing::runTask(root->state().languageSettings().setLanguageMode(AppLanguageMode::english));
  EXPECT_EQ(appTextOf(root.get()).locale().languageCode, "en");
  EXPECT_EQ(root->window()->windowTitle(), translateAppText(appTextOf(root.get()), QStringLiteral("ZOTA.QX")));
  EXPECT_EQ(root->findChild<HomeShell*>(), shell.data());
  EXPECT_EQ(&root->state().appLock(), lock);
}

TEST_F(AppRootTest, TheDesktopsReducedMotionTurnsTheAnimationsOffAppWide) {
  auto root = makeRoot();
  root->start();
  QWidget elsewhere;  // any widget of the app, inside the root view or not
  EXPECT_FALSE(appAccessibilityFeaturesOf(&elsewhere).disableAnimations);
  root->state().desktopSettings().setReducedMotion(true);
  EXPECT_TRUE(appAccessibilityFeaturesOf(&elsewhere).disableAnimations);
  EXPECT_TRUE(appAccessibilityFeaturesOf(root.get()).disableAnimations);
  root->state().desktopSettings().setReducedMotion(false);
  EXPECT_FALSE(appAccessibilityFeaturesOf(&elsewhere).disableAnimations);
}

// The whole window as a signed-in student first sees it, saved for a look (ZOTA_BUILD_DIR/screenshots).
TEST_F(AppRootTest, SignedInTheWindowShowsTheShellWithTheLauncherAtTheBottomRight) {
  auto root = shownSignedInRoot();
  ASSERT_TRUE(root->launcherLayer()->isButtonShown());
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
    testing::runTask(root->state().appearanceSettings().setThemeMode(mode));
    for (QSize size : {QSize(1280, 800), QSize(600, 800)}) {
      root->resize(size);
      // Let the navigation's 200 ms colour change to the new theme finish.
      QTest::qWait(300);
      // The launcher sits inside the window's lower right quarter, clear of the compact navigation.
      const auto placed = [&] {
        const QRect button = root->launcherLayer()->button()->geometry();
        return button.left() > size.width() / 2 && button.top() > size.height() / 2 &&
               button.bottom() <= size.height() - (size.width() < 700 ? 76 : 0);
      };
      testing::waitUntil(placed, std::chrono::seconds(20));
      const QImage image = root->grab().toImage();
      image.save(QDir(folder).filePath(QStringLiteral("app-root-%1-%2.png")
                                           .arg(size.width())
                                           .arg(mode == AppThemeMode::dark ? "dark" : "light")));
      const QRect button = root->launcherLayer()->button()->geometry();
      EXPECT_GT(button.left(), size.width() / 2);
      EXPECT_GT(button.top(), size.height() / 2);
      EXPECT_LE(button.bottom(), size.height() - (size.width() < 700 ? 76 : 0));
    }
  }
}

}  // namespace
}  // namespace zota
