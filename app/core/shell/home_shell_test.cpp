/*
 * Runs a real shell inside a shown window and checks what it builds, shows, focuses and registers.
 * Most tests call makeShell, act through the shell, the navigation state, a navigation button or
 * sent key events, and call settle before they read visibility or geometry. The fixture holds the
 * navigation state, the build counts and the refresh count, which the page factory and the refresh
 * callback update. The tab change itself runs synchronously, so the selected tab and the counts
 * can be read without settling.
 */
#include "app/core/shell/home_shell.h"

#include "app/core/shell/root_navigation.h"
#include "app/ui/state/tab_active_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/tab_navigator_host.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace zota {
namespace {

// Events can queue post-frame callbacks and callbacks can post new events, hence several rounds;
// the last call handles what the final callbacks posted.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
  QApplication::processEvents();
}

// A shell whose pages are counted as they are built; the mail page holds a text field.
class HomeShellTest : public ::testing::Test {
 protected:
  // May be called more than once in a test: assigning the new window destroys the old one together
  // with its shell, while the navigation state and the counts carry on.
  void makeShell(QSize size) {
    HomeShellOptions options;
    options.pageFactory = [this](AppTab tab, HomeShell& shell) -> QWidget* {
      ++builds[tab];
      QWidget* page = makePlaceholderTabPage(tab, shell);
      // The text field gives the tests something with content and focus, so a page that was made
      // again or lost its focus can be noticed.
      if (tab == AppTab::mail) {
        auto* field = new QLineEdit(page);
        field->setObjectName("mail-search");
        page->layout()->addWidget(field);
      }
      return page;
    };
    options.requestArtworkRefresh = [this] { ++artworkRefreshes; };
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the parent and owns the shell; the raw pointer is only for access.
    shell = new HomeShell(HomeShellServices{.navigation = &navigation}, std::move(options), window.get());
    layout->addWidget(shell);
    window->resize(size);
    window->show();
    // A widget reports hasFocus only in the active window, so the focus checks depend on this.
    window->activateWindow();
    settle();
  }

  // Sends a key press to the widget that has the focus, as a keyboard would.
  void press(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
    // Without a focused widget the shell itself is the target, which its event filter accepts as
    // well.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
    // Qt sends the override before the key press, and the shell should claim the first and select
    // on the second. Both are sent directly, so the selection is done when press returns.
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &override);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
  }

  // Declared before the window, so it is destroyed after the shell that listens to it.
  ShellNavigationState navigation;
  std::map<AppTab, int> builds;
  int artworkRefreshes = 0;
  std::unique_ptr<QWidget> window;
  // Owned by the window or by the widget it was last moved to; a test that deletes it has to set
  // this to null.
  HomeShell* shell = nullptr;
};

// The shell starts on the tab the navigation state names and builds that page alone.
TEST_F(HomeShellTest, StartedOnTheScheduleTabItBuildsThatOnePage) {
  // Has to come before makeShell, because the constructor builds the page of the tab selected at
  // that moment.
  navigation.selectTab(AppTab::schedule);
  makeShell({1280, 800});
  EXPECT_EQ(builds, (std::map<AppTab, int>{{AppTab::schedule, 1}}));
  EXPECT_NE(shell->tabPage(AppTab::schedule), nullptr);
  for (AppTab tab : {AppTab::home, AppTab::mail, AppTab::lernio, AppTab::user}) EXPECT_EQ(shell->tabPage(tab), nullptr);
}

TEST_F(HomeShellTest, BuildsEachPageOnItsFirstVisitAndKeepsItWithItsState) {
  makeShell({1280, 800});
  EXPECT_EQ(builds, (std::map<AppTab, int>{{AppTab::home, 1}}));
  for (AppTab tab : {AppTab::mail, AppTab::lernio, AppTab::schedule, AppTab::user}) {
    EXPECT_EQ(shell->tabPage(tab), nullptr);
    // A slot that was not visited has no content and asks for no space.
    EXPECT_EQ(shell->tabSlot(tab)->sizeHint(), QSize(0, 0));
  }

  int mailActivity = 0;
  QList<bool> mailFlags;
  // Connected before the first visit, so the list records each change of the mail slot from the
  // start.
  QObject::connect(shell->tabSlot(AppTab::mail), &TabActiveScope::activeChanged,
                   [&](bool active) { ++mailActivity, mailFlags << active; });
  shell->selectShellTab(AppTab::mail);
  settle();
  QWidget* mailPage = shell->tabPage(AppTab::mail);
  ASSERT_NE(mailPage, nullptr);
  EXPECT_EQ(mailPage->objectName(), "tab-page-mail");
  auto* field = mailPage->findChild<QLineEdit*>("mail-search");
  field->setText("lecture notes");
  EXPECT_TRUE(isTabActiveOf(field));
  EXPECT_TRUE(mailPage->isVisible());

  shell->selectShellTab(AppTab::home);
  settle();
  EXPECT_FALSE(mailPage->isVisible());
  EXPECT_FALSE(isTabActiveOf(field));
  // No settle is needed between these two calls: the user page is built inside the first one,
  // which is why it appears in the counts below.
  shell->selectShellTab(AppTab::user);  // mail stays inactive: no notification for it
  shell->selectShellTab(AppTab::mail);
  settle();
  EXPECT_EQ(shell->tabPage(AppTab::mail), mailPage);
  EXPECT_EQ(field->text(), "lecture notes");
  EXPECT_EQ(shell->pageStack()->currentWidget(), shell->tabSlot(AppTab::mail));
  // One entry each for the first visit, the switch to home and the return; going from home to user
  // adds none.
  EXPECT_EQ(mailFlags, (QList<bool>{true, false, true}));
  // Mail was visited twice but built once, and the tabs not yet visited have no entry at all.
  EXPECT_EQ(builds, (std::map<AppTab, int>{{AppTab::home, 1}, {AppTab::mail, 1}, {AppTab::user, 1}}));

  // Home and schedule sit in their own navigators; the others are the pages themselves.
  ASSERT_NE(shell->navigatorHost(AppTab::home), nullptr);
  EXPECT_EQ(shell->navigatorHost(AppTab::home)->objectName(), "home-navigation-stack");
  EXPECT_EQ(shell->tabSlot(AppTab::mail)->content(), mailPage);
  shell->selectShellTab(AppTab::schedule);
  settle();
  EXPECT_EQ(shell->navigatorHost(AppTab::schedule)->objectName(), "schedule-navigation-stack");
  // Only the selected tab's navigator is active, although the home navigator stays alive.
  EXPECT_TRUE(shell->navigatorHost(AppTab::schedule)->isActive());
  EXPECT_FALSE(shell->navigatorHost(AppTab::home)->isActive());
}

TEST_F(HomeShellTest, PagesSurviveSwitchingBetweenTheWideAndCompactLayouts) {
  makeShell({1280, 800});
  shell->selectShellTab(AppTab::mail);
  settle();
  auto* field = shell->tabPage(AppTab::mail)->findChild<QLineEdit*>("mail-search");
  field->setText("draft");
  field->setFocus();
  // Going from 1280 to 600 crosses the 699 limit, so the page stack moves to the compact layout's
  // parent.
  window->resize(600, 800);
  settle();
  EXPECT_FALSE(shell->isWideLayout());
  EXPECT_EQ(field->text(), "draft");
  EXPECT_TRUE(field->isVisible());
  // Moving the stack takes the focus from the field, so this holds only because applyLayout gives
  // it back.
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(builds[AppTab::mail], 1);
}

TEST_F(HomeShellTest, SideNavigationAbove699PixelsBottomNavigationOtherwise) {
  struct Case {
    int width;
    bool side;
  };
  // 700 and 699 are the two sides of the limit; the other widths lie well away from it. Each pass
  // makes a new shell at that width.
  for (const Case& c : {Case{700, true}, Case{699, false}, Case{1280, true}, Case{360, false}}) {
    SCOPED_TRACE(c.width);
    makeShell({c.width, 800});
    // Both forms exist in either layout, so the checks compare visibility rather than existence.
    auto* side = shell->findChild<QWidget*>("root-side-navigation");
    auto* bottom = shell->findChild<QWidget*>("root-bottom-navigation");
    auto* scaffold = shell->findChild<QWidget*>("root-compact-scaffold");
    ASSERT_TRUE(side && bottom && scaffold);
    EXPECT_EQ(side->isVisible(), c.side);
    EXPECT_EQ(bottom->isVisible(), !c.side);
    EXPECT_EQ(scaffold->isVisible(), !c.side);
    EXPECT_TRUE(shell->pageStack()->isVisible());
    if (c.side) {
      EXPECT_EQ(side->width(), 72);
      EXPECT_EQ(shell->pageStack()->geometry().left(), 72);
      // The stack takes all that the side form leaves: 700 - 72 = 628 pixels.
      EXPECT_EQ(shell->pageStack()->width(), c.width - 72);
    } else {
      // QRect::bottom is the last row inside the rectangle, so a window 800 pixels high ends at
      // 799. The same rule explains the + 1 below.
      EXPECT_EQ(bottom->geometry().bottom(), 799);
      EXPECT_EQ(bottom->width(), c.width);
      EXPECT_EQ(shell->pageStack()->geometry().bottom() + 1, bottom->geometry().top());
    }
  }
}

TEST_F(HomeShellTest, ALowWideWindowScrollsTheSideNavigationAtItsWidth) {
  // A width of 900 chooses the side form, while a height of 240 is too low for its destinations,
  // so they have to scroll.
  makeShell({900, 240});
  auto* side = shell->sideNavigation();
  EXPECT_EQ(side->width(), 72);
  EXPECT_EQ(side->findChild<QWidget*>("root-side-navigation-panel")->width(), 72);
  EXPECT_GT(side->scrollArea()->verticalScrollBar()->maximum(), 0);
  window->resize(900, 800);
  settle();
  // With enough height the scroll range goes back to 0.
  EXPECT_EQ(side->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(HomeShellTest, ControlOrMetaWithMainRowDigitsSelectTabs) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    AppTab expected;
  };
  // Each case starts on the mail tab, so an expected mail means that the key was not taken as a
  // shortcut. For the keypad case the extra modifier alone makes the difference.
  const Case cases[] = {
      {"control 3", Qt::Key_3, Qt::ControlModifier, false, AppTab::lernio},
      {"meta 3", Qt::Key_3, Qt::MetaModifier, false, AppTab::lernio},
      {"control 5", Qt::Key_5, Qt::ControlModifier, false, AppTab::user},
      {"control 6", Qt::Key_6, Qt::ControlModifier, false, AppTab::mail},
      {"control shift 1", Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, false, AppTab::mail},
      {"control meta 1", Qt::Key_1, Qt::ControlModifier | Qt::MetaModifier, false, AppTab::mail},
      {"keypad control 3", Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, false, AppTab::mail},
      {"plain 3", Qt::Key_3, Qt::NoModifier, false, AppTab::mail},
      {"control 4 repeated", Qt::Key_4, Qt::ControlModifier, true, AppTab::schedule},
  };
  makeShell({1280, 800});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case's selection, which would otherwise hide a key that did nothing.
    navigation.selectTab(AppTab::mail);
    settle();
    // From inside a page: the text field of the mail tab holds the focus.
    shell->tabPage(AppTab::mail)->findChild<QLineEdit*>("mail-search")->setFocus();
    press(c.key, c.modifiers, c.autoRepeat);
    EXPECT_EQ(navigation.selectedTab(), c.expected);
  }
}

TEST_F(HomeShellTest, ATabChangeFocusesTheShortcutHolderSoShortcutsKeepWorking) {
  makeShell({1280, 800});
  // The first show gives the focus to the holder, so shortcuts work before anything is clicked.
  EXPECT_TRUE(shell->shortcutFocusHolder()->hasFocus());
  EXPECT_EQ(shell->shortcutFocusHolder()->objectName(), "root-shortcuts");
  press(Qt::Key_2, Qt::ControlModifier);
  settle();
  auto* field = shell->tabPage(AppTab::mail)->findChild<QLineEdit*>("mail-search");
  field->setFocus();
  press(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(navigation.selectedTab(), AppTab::home);
  // The mail page is hidden now; had the field kept the focus, the next shortcut would depend on a
  // hidden widget.
  EXPECT_FALSE(field->hasFocus());
  EXPECT_TRUE(shell->shortcutFocusHolder()->hasFocus());
  press(Qt::Key_5, Qt::MetaModifier);
  EXPECT_EQ(navigation.selectedTab(), AppTab::user);

  // A widget outside the shell does not get the shell's shortcuts.
  QLineEdit outside;
  outside.show();
  QKeyEvent event(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier);
  // The application-wide filter sees this event too, but the field is not below the shell, so the
  // user tab stays selected.
  QApplication::sendEvent(&outside, &event);
  EXPECT_EQ(navigation.selectedTab(), AppTab::user);
}

// The flag is not set by the test: the navigator host reports that it can go back, and the shell
// stores this as the home tab's flag.
TEST_F(HomeShellTest, CompactHomeTabHidesTheBottomNavigationWhileItsNavigatorShowsAPushedPage) {
  makeShell({600, 800});
  RootNavigation* bottom = shell->bottomNavigation();
  EXPECT_TRUE(bottom->isVisible());
  Navigator* navigator = shell->navigatorHost(AppTab::home)->navigator();
  navigator->pushPage(new QWidget, "TimelineDetailPage");
  settle();
  EXPECT_TRUE(shell->state().isNavigationHidden(AppTab::home));
  EXPECT_FALSE(bottom->isVisible());

  // Another tab without a flag shows it; coming back hides it again.
  shell->selectShellTab(AppTab::lernio);
  settle();
  EXPECT_TRUE(bottom->isVisible());
  shell->selectShellTab(AppTab::home);
  settle();
  EXPECT_FALSE(bottom->isVisible());

  // Back on the root page the host reports false, which clears the flag and shows the bar.
  navigator->pop();
  settle();
  EXPECT_TRUE(bottom->isVisible());

  // In a wide window the side navigation stays in place.
  window->resize(1280, 800);
  // The flag is stored in the wide layout as well, so the bar is hidden as soon as the window is
  // compact again.
  navigator->pushPage(new QWidget, "CourseDetailPage");
  settle();
  EXPECT_TRUE(shell->sideNavigation()->isVisible());
  window->resize(600, 800);
  settle();
  EXPECT_FALSE(bottom->isVisible());
}

TEST_F(HomeShellTest, MailSelectionModeAndLernioHideTheBottomNavigationButTheUserTabAlwaysShowsIt) {
  makeShell({600, 800});
  RootNavigation* bottom = shell->bottomNavigation();
  shell->selectShellTab(AppTab::mail);
  // Each tab has its own flag; this one counts only while mail is selected.
  shell->setMailSelectionMode(true);
  settle();
  EXPECT_FALSE(bottom->isVisible());
  shell->setMailSelectionMode(false);
  settle();
  EXPECT_TRUE(bottom->isVisible());

  shell->selectShellTab(AppTab::lernio);
  shell->setLernioNavigationHidden(true);
  settle();
  EXPECT_FALSE(bottom->isVisible());

  // The request is ignored for the user tab. The Lernio flag is still set here and has no effect
  // on the bar of another tab.
  shell->state().setNavigationHidden(AppTab::user, true);
  shell->selectShellTab(AppTab::user);
  settle();
  EXPECT_TRUE(bottom->isVisible());
  EXPECT_FALSE(shell->state().isNavigationHidden(AppTab::user));
}

// The refresh depends on a change of tab, not on the number of notifications.
TEST_F(HomeShellTest, SelectingTheUserTabAsksForOneArtworkRefreshPerVisit) {
  makeShell({1280, 800});
  shell->selectShellTab(AppTab::user);
  EXPECT_EQ(artworkRefreshes, 1);
  // Selecting the tab that is already selected leaves the count at 1.
  shell->selectShellTab(AppTab::user);
  EXPECT_EQ(artworkRefreshes, 1);
  // A schedule request notifies without changing the tab.
  navigation.openScheduleTab(QDate(2025, 3, 3), "");
  navigation.openScheduleTab(QDate(2025, 3, 4), "");
  // The schedule requests moved the selection away from the user tab, so this is a second visit
  // and the count becomes 2, while the page is still the first one.
  shell->selectShellTab(AppTab::user);
  EXPECT_EQ(artworkRefreshes, 2);
  EXPECT_EQ(builds[AppTab::user], 1);
}

// The button does not mark itself alone: the click changes the navigation state, and the shell
// then updates both forms.
TEST_F(HomeShellTest, NavigationDestinationsSelectTabsThroughTheState) {
  makeShell({1280, 800});
  int notifications = 0;
  QObject::connect(&navigation, &ShellNavigationState::changed, [&] { ++notifications; });
  shell->sideNavigation()->destination(AppTab::schedule)->click();
  EXPECT_EQ(navigation.selectedTab(), AppTab::schedule);
  EXPECT_TRUE(shell->sideNavigation()->destination(AppTab::schedule)->isSelected());
  // The bottom form is hidden at this width but follows the selection, so it is right after a
  // layout switch.
  EXPECT_TRUE(shell->bottomNavigation()->destination(AppTab::schedule)->isSelected());
  EXPECT_FALSE(shell->sideNavigation()->destination(AppTab::home)->isSelected());
  shell->sideNavigation()->destination(AppTab::schedule)->click();
  // Two clicks, one notification: the second finds its tab already selected.
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(shell->sideNavigation()->destination(AppTab::schedule)->isSelected());
}

TEST_F(HomeShellTest, LabelsAreTranslatedWhileKeysKeepTheSourceLabels) {
  makeShell({600, 800});
  // Sets the text for this window's widgets alone, so the application's language stays as it was.
  setLocalAppText(window.get(), AppText(AppLocale{"en", {}, {}}));
  // Object names are built from the Chinese source label and do not change with the language, so
  // widgets can be found by the same name in both.
  auto* label = shell->findChild<TranslatedText*>(QStringLiteral("root-bottom-navigation-label-课表"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Timetable");
  EXPECT_EQ(shell->bottomNavigation()->destination(AppTab::home)->text(), "Home");
  EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("root-side-navigation-destination-首页")), nullptr);
  EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("root-side-navigation-icon-邮箱")), nullptr);
  EXPECT_EQ(shell->findChild<TranslatedText*>("tab-page-title-home")->text(), "Home");
  // The same label object changes its text back; no widget is made again.
  setLocalAppText(window.get(), AppText::chinese());
  EXPECT_EQ(label->text(), QStringLiteral("课表"));
}

TEST_F(HomeShellTest, NavigationLabelsAreMeasuredAgainAfterALanguageChange) {
  const AppText english(AppLocale{"en", {}, {}});
  // Set before the shell is made, so the first measuring uses the longer English words.
  AppTextScope::instance()->setApplicationAppText(english);
  // 1600 pixels gives the side form and 600 the bottom form.
  for (const QSize size : {QSize(1600, 1000), QSize(600, 800)}) {
    const bool side = size.width() >= 700;
    SCOPED_TRACE(side ? "side" : "bottom");
    makeShell(size);
    RootNavigation* form = side ? shell->sideNavigation() : shell->bottomNavigation();
    auto* label = form->findChild<TranslatedText*>(QStringLiteral("root-%1-navigation-label-课表").arg(side ? "side" : "bottom"));
    ASSERT_NE(label, nullptr);
    const auto check = [&](const QString& shown) {
      EXPECT_EQ(label->text(), shown);
      if (side) {
        // The whole word, inside the 72-pixel form.
        EXPECT_EQ(form->width(), 72);
        // The scroll area's content must not be wider than the form, or a long word would be cut
        // at the edge.
        EXPECT_LE(form->scrollArea()->widget()->width(), 72);
      }
    };
    check("Timetable");
    // The labels go to Chinese and back to English, so a width kept from the shorter text would
    // show in the last check.
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    settle();
    check(QStringLiteral("课表"));
    AppTextScope::instance()->setApplicationAppText(english);
    settle();
    check("Timetable");
  }
  // The application text is shared by all tests in the process, so Chinese is put back.
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
}

TEST_F(HomeShellTest, RegistersTheSelectedTabWithTheRegistryAboveItAndMovesWithIt) {
  makeShell({1280, 800});
  // Both registries are declared before the host widgets and so outlive a shell that is still
  // inside one when the test ends early.
  AssistantScreenContextRegistry first;
  AssistantScreenContextRegistry second;
  EXPECT_TRUE(first.isEmpty());  // none above the shell yet

  QWidget firstHost;
  // The registry has to be in place before the shell moves in, because the lookup runs on the
  // change of parent and on show.
  provideServiceScope(&firstHost, &first);
  auto* layout = new QVBoxLayout(&firstHost);
  // Takes the shell out of the fixture's window, which no longer owns it from here on.
  shell->setParent(nullptr);
  layout->addWidget(shell);
  firstHost.show();
  settle();
  ASSERT_EQ(first.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(first).page, (AssistantPageContext{"home", QStringLiteral("首页"), {}, {}}));
  shell->selectShellTab(AppTab::schedule);
  // Read without settling: the provider asks the navigation state at the time of the call.
  EXPECT_EQ(collectOnScreenItems(first).page, (AssistantPageContext{"schedule", QStringLiteral("课表"), {}, {}}));
  shell->selectShellTab(AppTab::mail);
  EXPECT_EQ(collectOnScreenItems(first).page->pageType, "mail");

  // A surrounding without a registry leaves the shell where it was registered.
  QWidget bareHost;
  shell->setParent(&bareHost);
  // Qt hides a widget when its parent changes, so it is shown again after each move.
  shell->show();
  settle();
  ASSERT_EQ(first.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(first).page->title, QStringLiteral("邮箱"));

  QWidget secondHost;
  provideServiceScope(&secondHost, &second);
  shell->setParent(&secondHost);
  shell->show();
  settle();
  // Finding another registry moves the registration: the first one is empty and the second holds
  // exactly one provider.
  EXPECT_TRUE(first.isEmpty());
  ASSERT_EQ(second.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(second).page->pageType, "mail");

  // Deleted by hand to see the destructor end the registration; clearing the pointer keeps the
  // fixture from holding a dead shell.
  delete shell;
  shell = nullptr;
  EXPECT_TRUE(second.isEmpty());
}

// Compares the whole context, so the two empty last members are checked along with the page type
// and title.
TEST(ShellScreenContextTest, NamesEveryTab) {
  const std::pair<AppTab, AssistantPageContext> cases[] = {
      {AppTab::home, {"home", QStringLiteral("首页"), {}, {}}},
      {AppTab::mail, {"mail", QStringLiteral("邮箱"), {}, {}}},
      {AppTab::lernio, {"lernio", "Lernio", {}, {}}},
      {AppTab::schedule, {"schedule", QStringLiteral("课表"), {}, {}}},
      {AppTab::user, {"user", QStringLiteral("我的"), {}, {}}},
  };
  for (const auto& [tab, context] : cases) EXPECT_EQ(shellScreenContext(tab), context);
}

}  // namespace
}  // namespace zota
