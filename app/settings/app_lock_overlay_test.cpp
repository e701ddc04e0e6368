/*
 * Drives the overlay, the lock screen and an AppLockService together in a shown window, with the
 * device's answers scripted. LockedWindow builds them but does not call load(), so a window starts
 * out covered. The tests then move the lock through the service or the unlock button and check
 * what is visible, focused and clickable; the last one saves pictures of the lock screen in both
 * themes.
 */
#include "app/settings/app_lock_overlay.h"

#include "app/base/preferences_store.h"
#include "app/settings/app_lock_screen.h"
#include "app/settings/app_lock_service.h"
#include "app/settings/app_lock_test_support.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/text/translated_text.h"
#include "testing/coroutine_runner.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::ScriptedDeviceAuthentication;

// A window holding the overlay over a small page with a button and a field.
struct LockedWindow {
  // The order of the members matters: they are destroyed in reverse, so the overlay goes before
  // the service it refers to, the service before its preferences, and the directory last.
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  std::shared_ptr<ScriptedDeviceAuthentication> device = std::make_shared<ScriptedDeviceAuthentication>();
  std::unique_ptr<AppLockService> lock;
  std::unique_ptr<AppLockOverlay> overlay;
  // The page owns the button and the field, and the overlay owns the page, so both pointers hold
  // only while the overlay lives.
  QPushButton* button = nullptr;
  QLineEdit* field = nullptr;

  explicit LockedWindow(bool storedFlag) {
    // Written before any load(), which reads the flag once and decides from it whether the lock is
    // on.
    if (storedFlag) runTask(preferences.setBool(QString::fromLatin1(kAppLockEnabledKey), true));
    lock = std::make_unique<AppLockService>(preferences, device);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    button = new QPushButton(QStringLiteral("打开"));
    field = new QLineEdit;
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addStretch(1);
    overlay = std::make_unique<AppLockOverlay>(*lock, page);
    overlay->resize(400, 640);
    overlay->show();
    overlay->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
  }

  // A real click through the window, which Qt delivers to the topmost widget at that point.
  void clickAtButton() {
    const QPoint point = button->mapTo(overlay.get(), button->rect().center());
    QTest::mouseClick(overlay->windowHandle(), Qt::LeftButton, {}, point);
  }
  bool lockScreenShown() const { return overlay->lockScreen()->isVisible(); }
};

TEST(AppLockOverlayTest, CoveredContentStaysMountedButTakesNoClickOrFocus) {
  // No flag is stored, yet the cover is up: isCovered() is true while the service is still
  // loading.
  LockedWindow window(false);
  QSignalSpy clicks(window.button, &QPushButton::clicked);
  EXPECT_TRUE(window.overlay->isCovering());
  EXPECT_TRUE(window.lockScreenShown());
  EXPECT_EQ(window.overlay->contentContainer()->objectName(), QStringLiteral("app-protection-content"));
  EXPECT_TRUE(window.overlay->contentContainer()->isVisible());

  window.clickAtButton();
  // This click goes to the button itself, past the lock screen, so here the disabled container has
  // to stop it.
  QTest::mouseClick(window.button, Qt::LeftButton);
  window.field->setFocus();
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_FALSE(window.field->hasFocus());
  const QPoint point = window.button->mapTo(window.overlay.get(), window.button->rect().center());
  // childAt() gives the innermost widget at the point. The scroll area fills the lock screen, so
  // the result is a descendant of the lock screen and not the screen itself.
  EXPECT_TRUE(window.overlay->lockScreen()->isAncestorOf(window.overlay->childAt(point)));

  // The first start's load lifts the cover without any action of the user.
  runTask(window.lock->load());
  EXPECT_FALSE(window.overlay->isCovering());
  EXPECT_FALSE(window.lockScreenShown());
  // The same click at the same point now counts, which shows that the zero above came from the
  // cover and not from a missed position.
  window.clickAtButton();
  EXPECT_EQ(clicks.count(), 1);
}

TEST(AppLockOverlayTest, LockingAgainTakesTheFocusAndKeysAwayAndUnlockingGivesThemBack) {
  LockedWindow window(true);
  // Set before load(), because load() starts the unlock attempt itself when the flag is on.
  window.device->answer = BiometricAuthenticationResult::success;
  runTask(window.lock->load());
  ASSERT_FALSE(window.overlay->isCovering());
  // A widget has the keyboard focus only in the active window, so the focus checks need the
  // activation first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.overlay.get()));
  window.field->setFocus();
  ASSERT_TRUE(window.field->hasFocus());

  window.lock->lockAppIfEnabled();
  EXPECT_TRUE(window.lockScreenShown());
  EXPECT_FALSE(window.field->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), window.overlay->lockScreen()->unlockButton());
  // Keys sent to the window go to whichever widget has the focus; the field would collect "abc" if
  // it still had it.
  for (char key : {'a', 'b', 'c'}) QTest::keyClick(window.overlay->windowHandle(), key);
  // The page has two widgets that accept Tab, so repeated steps would reach one of them if the
  // container were still enabled.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(window.overlay->windowHandle(), Qt::Key_Tab);
    EXPECT_FALSE(window.overlay->contentContainer()->isAncestorOf(QApplication::focusWidget()));
  }
  EXPECT_EQ(window.field->text(), QString());

  // During the attempt the service is busy and the focused unlock button is hidden. The field must
  // still be remembered afterwards, which works because rebuild() ignores notifications that leave
  // the cover up.
  runTask(window.lock->recheckAppLock());
  EXPECT_FALSE(window.lockScreenShown());
  EXPECT_TRUE(window.field->hasFocus());
}

// A menu is a window of its own, above the lock screen: it must not stay open over the cover.
TEST(AppLockOverlayTest, AMenuOfTheContentClosesWhenTheLockCovers) {
  LockedWindow window(true);
  window.device->answer = BiometricAuthenticationResult::success;
  runTask(window.lock->load());
  ASSERT_FALSE(window.overlay->isCovering());
  // The button is the menu's parent and lies inside the container; by that closeContentPopups()
  // knows the menu as the content's own.
  QMenu menu(window.button);
  menu.addAction(QStringLiteral("打开"));
  // popup() returns at once, whereas exec() would block the test until the menu closed.
  menu.popup(window.button->mapToGlobal(QPoint(0, window.button->height())));
  ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible(); }));

  window.lock->lockAppIfEnabled();
  EXPECT_TRUE(window.lockScreenShown());
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(AppLockOverlayTest, TheLockScreenShowsProgressWhileBusyAndTheButtonRepeatsTheAttempt) {
  LockedWindow window(true);
  AppLockScreen* screen = window.overlay->lockScreen();
  EXPECT_TRUE(screen->progress()->isVisible());  // loading
  EXPECT_FALSE(screen->unlockButton()->isVisible());

  // The latch keeps the attempt pending. load() still returns, since it does not wait for the
  // attempt it starts, so the busy state can be checked at leisure.
  window.device->hold = std::make_shared<detail::AsyncLatch>();
  runTask(window.lock->load());
  EXPECT_TRUE(window.lock->isAuthenticating());
  EXPECT_TRUE(screen->progress()->isVisible());
  EXPECT_FALSE(screen->unlockButton()->isVisible());
  // Starting an attempt clears the message, so the message box is hidden until a result sets a new
  // one.
  EXPECT_FALSE(screen->messageText()->isVisible());

  window.device->hold->open();
  ASSERT_TRUE(testing::waitUntil([&] { return !window.lock->isAuthenticating(); }));
  EXPECT_FALSE(screen->progress()->isVisible());
  EXPECT_TRUE(screen->unlockButton()->isVisible());
  EXPECT_TRUE(screen->messageText()->isVisible());
  EXPECT_EQ(screen->messageText()->sourceText(), QStringLiteral("Face ID 或 Touch ID 当前不可用。"));
  EXPECT_EQ(screen->unlockButton()->text(), QStringLiteral("验证身份"));

  QTest::mouseClick(screen->unlockButton(), Qt::LeftButton);
  // The attempt from load() was the first, so the click makes two. The count alone would not do,
  // as it can reach two while the second attempt is still running.
  ASSERT_TRUE(testing::waitUntil([&] { return window.device->attempts == 2 && !window.lock->isAuthenticating(); }));
  EXPECT_TRUE(window.lockScreenShown());
  EXPECT_EQ(screen->messageText()->sourceText(), AppLockService::unavailableMessage);
  EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("app-protection-emblem"))->size(), QSize(72, 72));
  window.overlay->resize(1000, 640);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->unlockButton()->width(), 360);  // the column's maximum, centred
  // The 1000 px window leaves 640 px beside the 360 px column, so the left edge belongs near 320;
  // 8 px either way are accepted.
  const QPoint left = screen->unlockButton()->mapTo(screen, QPoint(0, 0));
  EXPECT_NEAR(left.x(), (1000 - 360) / 2, 8);
}

TEST(AppLockOverlayTest, TheLockScreenFollowsALanguageChange) {
  LockedWindow window(true);
  // The attempt ends as unavailable, which leaves both a message and a button on the screen to
  // translate.
  runTask(window.lock->load());
  AppLockScreen* screen = window.overlay->lockScreen();
  const AppText traditional(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("TW")});
  // Set on the overlay, not on the lock screen, so the change has to travel down to the child
  // widgets.
  setLocalAppText(window.overlay.get(), traditional);
  EXPECT_EQ(screen->unlockButton()->text(), translateAppText(traditional, QStringLiteral("验证身份")));
  // Without this check the one above would also pass if the translation simply returned the source
  // text.
  EXPECT_NE(screen->unlockButton()->text(), QStringLiteral("验证身份"));
  EXPECT_EQ(screen->messageText()->text(), translateAppText(traditional, AppLockService::unavailableMessage));
}

// Renders the lock screen in both themes into the build folder, for a person to look at.
TEST(AppLockScreenScreenshotTest, LightAndDark) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  struct Case {
    AppTheme theme;
    const char* fileName;
  };
  const Case cases[] = {{lightThemeData(), "app_lock_light.png"}, {darkThemeData(), "app_lock_dark.png"}};
  LockedWindow window(true);
  runTask(window.lock->load());
  window.overlay->resize(390, 720);
  for (const Case& c : cases) {
    applyApplicationTheme(c.theme);
    QTest::qWait(400);  // the emblem's colour change animates
    // The pixel at (4, 4) lies in the corner, outside the centred column, so it shows the bare
    // background. The result of the wait is not used: on a timeout the check below fails and names
    // the picture.
    testing::waitUntil([&] {
      return window.overlay->grab().toImage().pixelColor(4, 4) == c.theme.tokens->background;
    }, std::chrono::seconds(20));
    const QImage image = window.overlay->grab().toImage();
    EXPECT_EQ(image.pixelColor(4, 4), c.theme.tokens->background) << c.fileName;
    EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(c.fileName)))) << c.fileName;
  }
  // The theme applies to the whole application, so the light one is put back for tests that run
  // later in the same process.
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
