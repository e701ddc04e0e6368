// HomeShell: the five-tab main view shown while a school account is signed in.
//
// Each tab has one page slot. A tab's page is made by the page factory on the tab's first visit and then
// kept alive, with its state, until the shell is destroyed; the stack "root-page-stack" shows only the
// selected slot. Each slot is a TabActiveScope, so a hidden page can pause its work. The home and
// schedule pages sit in their own nested navigators (TabNavigatorHost "home-navigation-stack" /
// "schedule-navigation-stack").
//
// ShellNavigationState is the source of truth for the selected tab: the navigation control, the shortcuts
// and the pages' callbacks all go through selectShellTab, and the shell follows the state's notifications
// (the focus moves to the shortcut holder "root-shortcuts" on a tab change; selecting the user tab asks for
// an artwork refresh once per visit).
//
// Layout: wider than 699 logical pixels, the 72-pixel side navigation beside the stack; otherwise the
// scaffold "root-compact-scaffold" with the bottom navigation below the stack, left out while the selected
// tab (not the user tab) shows content of its own over its root page (its hide-navigation flag).
//
// Shortcuts: Control or Meta (exactly that modifier) with 1..5 of the main keyboard row select the tabs
// 0..4 while the focus is inside the shell, key repeats included; keypad digits do not.
//
// Screen context: while an AssistantScreenContextRegistry is found above the shell (looked up when the
// shell is shown or re-parented), the shell registers a provider describing the selected tab, moving the
// registration when another registry is found; destruction ends it. UI thread only.
#pragma once

#include "app/assistant/service/assistant_references.h"
#include "app/ui/text/app_enumerations.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/state/screen_state.h"
#include "app/campus/directory/screens/directory_person_views.h"
#include "app/core/shell/campus_page_hosts.h"
#include "app/documents/download_services.h"

#include <QCoroTask>
#include <QUrl>

#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace zota {

class AccountHabitStore;
class AppLanguageSettings;
class AppLifecycleSource;
class AppUpdateService;
class AssistantServiceClient;
class PersonalSyncController;
class ReminderSettingsState;
class PreferencesStore;
class QxAccountService;
class AppLockService;
class AppearanceSettings;
class CampusCatalogService;
class HomeCardsService;
class HomeShell;
class ImapMailService;
class MailRadarHost;
class PendingMailMutation;
class FixedScheduleStore;
class LiveActivityPreferences;
class MailRadarHost;
class LocalSettingsController;
namespace plugins {
class SecureStorageService;
class UrlLauncherService;
}  // namespace plugins
class RootNavigation;
class SchoolSessionController;
class ShellNavigationState;
class TabActiveScope;
class TabNavigatorHost;

// The services the home gate hands down. The shell only passes them on to the pages; it needs the
// navigation state itself (required). Services that the pages will also take (mail service, assistant
// client, radar host, update service, home cards) join this list as they arrive.
struct HomeShellServices {
  SchoolSessionController* session = nullptr;
  AppLockService* appLock = nullptr;
  ShellNavigationState* navigation = nullptr;  // required
  AppearanceSettings* appearance = nullptr;
  AppLanguageSettings* language = nullptr;
  LiveActivityPreferences* liveActivities = nullptr;
  LocalSettingsController* localSettings = nullptr;
  FixedScheduleStore* fixedSchedule = nullptr;
  HomeCardsService* homeCards = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  // The user tab's settings.
  AppUpdateService* updates = nullptr;
  PersonalSyncController* personalSync = nullptr;
  ReminderSettingsState* reminders = nullptr;
  AccountHabitStore* habits = nullptr;
  QxAccountService* qxAccount = nullptr;
  PreferencesStore* preferences = nullptr;
  std::function<QCoro::Task<void>()> clearAssistantHistory;
  std::function<QCoro::Task<void>()> disableAssistant;
  // Opens the assistant about one mail (the mailbox's and the reader's ask action); empty: unavailable.
  std::function<QCoro::Task<void>(AssistantMailReference)> askAssistantAboutMail;
  std::function<QCoro::Task<bool>(QUrl)> openLink;
  std::optional<DownloadServices> downloads;
  // The mail tab's: the mail screens' own service and the assistant's pending mail mutation.
  ImapMailService* mailService = nullptr;
  PendingMailMutation* pendingMailMutation = nullptr;
  // The mailbox's radar refresh asks it; none without a QX account.
  AssistantServiceClient* assistantClient = nullptr;
  // The mail radar of the signed-in account, the root's one host (the mailbox and the settings' row).
  MailRadarHost* radarHost = nullptr;
  // What the teacher profiles opened from the tabs show around the person (the root's named ones too).
  DirectoryViewContext directory;
  // The campus catalog the home tiles' and the assistant's campus-life pages read; null: the process's.
  CampusCatalogService* campusCatalog = nullptr;
  // Where the home tiles' and the assistant's school and campus pages read (the official pages' sign-on
  // and authorities included); empty parts: the build's hosts.
  CampusPageHosts campusPages;
  // Where a campus-life entry's reviews keep the community token, and how its photo credits open.
  plugins::SecureStorageService* secureStorage = nullptr;
  plugins::UrlLauncherService* urlLauncher = nullptr;
};

// Makes the page of a tab; called at most once per tab and shell. The shell owns the page afterwards.
using TabPageFactory = std::function<QWidget*(AppTab tab, HomeShell& shell)>;

// The stand-in page of a tab whose real page is not built yet: a plain page named "tab-page-<tab>"
// ("tab-page-home") with the tab's title as its heading.
QWidget* makePlaceholderTabPage(AppTab tab, HomeShell& shell);
// The tab's source title ("首页", "邮箱", "Lernio", "课表", "我的").
QString appTabTitle(AppTab tab);
// What the shell tells the assistant about the selected tab: page type = the tab's name, title = its
// source title, no selected item or summary.
AssistantPageContext shellScreenContext(AppTab selected);

struct HomeShellOptions {
  TabPageFactory pageFactory;                  // default: makePlaceholderTabPage
  std::function<void()> requestArtworkRefresh;  // called, not awaited, when the user tab becomes selected
  QString assetsFolder;                        // where "branding/sidebar_logo.png" lives; default as the artwork's
};

// The shell's state: the hide-navigation flags, the last tab seen by the navigation listener, and the
// screen-context registration. Notifies when a flag changes.
class HomeShellState : public ScreenState {
  Q_OBJECT

 public:
  explicit HomeShellState(QObject* parent = nullptr) : ScreenState(parent) {}

  // The user tab has no flag (always false).
  bool isNavigationHidden(AppTab tab) const;
  // Stores the tab's flag; notifies when it changed. Ignored for the user tab and once disposed.
  void setNavigationHidden(AppTab tab, bool hidden);
  // Whether the compact layout shows its bottom navigation while `selected` is the selected tab.
  bool showsBottomNavigation(AppTab selected) const { return selected == AppTab::user || !isNavigationHidden(selected); }

  std::optional<AppTab> lastTabSeen;
  std::unique_ptr<ScreenContextRegistration> screenContextRegistration;

 private:
  // mail, home, schedule, lernio: indexed by AppTab (the user entry stays false).
  std::array<bool, 5> hidden_{};
};

class HomeShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCompactMaxWidth = 699;

  HomeShell(HomeShellServices services, HomeShellOptions options = {}, QWidget* parent = nullptr);
  ~HomeShell() override;

  const HomeShellServices& services() const { return services_; }
  HomeShellState& state() { return *state_; }
  AppTab selectedTab() const;

  // Forwards to the navigation state's selectTab (which ignores the selected tab).
  void selectShellTab(AppTab tab);
  // Makes the tab's page when its slot is still empty; does nothing otherwise.
  void buildTabPage(AppTab tab);
  // The page the factory made for the tab (not its navigator host); nullptr while never visited.
  QWidget* tabPage(AppTab tab) const { return pages_[std::size_t(tab)]; }
  TabActiveScope* tabSlot(AppTab tab) const { return slots_[std::size_t(tab)]; }
  // The nested navigator host of the home or schedule tab once built; nullptr otherwise.
  TabNavigatorHost* navigatorHost(AppTab tab) const;

  bool isWideLayout() const { return wide_; }
  RootNavigation* sideNavigation() const { return sideNavigation_; }
  RootNavigation* bottomNavigation() const { return bottomNavigation_; }
  QStackedWidget* pageStack() const { return stack_; }
  QWidget* shortcutFocusHolder() const { return focusHolder_; }

 public slots:
  // The mailbox page's selection mode (its MailSelectionModeNotification): hides the compact bottom
  // navigation while the mail tab is selected and the flag is true.
  void setMailSelectionMode(bool selecting);
  // The Lernio page's report that it shows content over its root page.
  void setLernioNavigationHidden(bool hidden);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void onShellNavigationChanged();
  void rebuild();
  void applyLayout();
  void updateScreenContextRegistration();
  // The tab selected by a key event when it is one of the shell's shortcuts.
  std::optional<AppTab> shortcutTab(const QKeyEvent& event) const;

  HomeShellServices services_;
  HomeShellOptions options_;
  HomeShellState* state_;
  QPointer<ShellNavigationState> navigation_;
  std::array<TabActiveScope*, 5> slots_{};
  std::array<QWidget*, 5> pages_{};
  std::array<TabNavigatorHost*, 5> hosts_{};
  QWidget* focusHolder_;
  QStackedWidget* stack_;
  QWidget* wideRow_;
  QHBoxLayout* wideLayout_;
  QWidget* compactScaffold_;
  QVBoxLayout* compactLayout_;
  RootNavigation* sideNavigation_;
  RootNavigation* bottomNavigation_;
  bool wide_ = false;
  bool layoutApplied_ = false;
  bool focusedOnce_ = false;
};

}  // namespace zota
