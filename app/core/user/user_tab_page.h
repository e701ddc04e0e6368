// UserTabPage: the page of the shell's user tab — who is signed in, and the settings overview whose entries
// open section pages.
//
// From 880 px of width the identity panel (clamp(0.38 × width, 340, 430) wide) sits beside the page's own
// navigator; narrower, the navigator's first page is one scroll view with the identity block on top. The
// navigator holds the overview and the section pages opened from it; Escape pops it first. A section opens
// there when the layout is wide or a section is already open, else on the root navigator above the page.
//
// The page owns no settings: it follows the session, the avatar controller and the appearance and language
// settings with one rebuild, and hands every row the service it acts on. At start it binds the avatar
// controller to the signed-in account, loads the version and, after the first frame, the portal profile.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/screens/qx_account_page.h"
#include "app/core/user/about_account_sections.h"
#include "app/core/user/appearance_rows.h"
#include "app/core/user/settings_page_state.h"
#include "app/documents/download_services.h"
#include "app/services/campus_card/user_profile_card.h"
#include "app/settings/app_about_card.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace zota {

class AccountHabitStore;
class AppLanguageSettings;
class AppLifecycleSource;
class AppLockService;
class AppUpdateService;
class AppearanceSettings;
class LiveActivityPreferences;
class MailRadarHost;
class Navigator;
class PersonalSyncController;
class PreferencesStore;
class QxAccountService;
class ReminderSettingsState;
class SchoolSessionController;
class SettingsEntry;
class ToneText;
class UserIdentityPanel;

struct UserTabServices {
  SchoolSessionController* session = nullptr;   // required
  AppLockService* appLock = nullptr;            // read only by rows this build does not show
  AppearanceSettings* appearance = nullptr;     // required
  AppLanguageSettings* language = nullptr;      // required
  LiveActivityPreferences* liveActivities = nullptr;
  AppUpdateService* updates = nullptr;          // null: no update row
  PersonalSyncController* personalSync = nullptr;
  ReminderSettingsState* reminders = nullptr;    // null: no reminder rows
  AccountHabitStore* habits = nullptr;
  MailRadarHost* radarHost = nullptr;           // null: no mail radar row
  QxAccountService* qxAccount = nullptr;        // null: "QX 账户" and the sync rows open nothing
  PreferencesStore* preferences = nullptr;      // the avatar record and the about card; null: neither
  AppLifecycleSource* lifecycle = nullptr;      // the about card's refresh; null: no about card
  SettingsAssistantAction clearAssistantHistory;
  SettingsAssistantAction disableAssistant;
  ContactLinkOpener openLink;                   // the about card's contacts
  std::optional<DownloadServices> downloads;    // null: no download location row
  PackageInfoLoader packageInfo;                // default: currentPackageInfo
  DeviceLocalesReader deviceLocales;            // default: devicePreferredLocales
  AppAboutService::Options about;               // the about card's back end (the build's by default)
  QxAccountPage::Options qxPage;                // the QX account page's mail, clock and sleeper
  QString assetsFolder;                         // the brand mark's and the logo's; empty: the app's assets
};

// The page shown above the overview: an app bar with the title and a back button, and the rows in one
// group card, or one card per row with separateGroups.
class SettingsDetailPane : public QWidget {
  Q_OBJECT

 public:
  SettingsDetailPane(const QString& title, const QList<QWidget*>& rows, bool separateGroups, QWidget* parent = nullptr);
  const QString& title() const { return title_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString title_;
};

class UserTabPage : public QWidget {
  Q_OBJECT

 public:
  // The overview entries, by the section they open.
  enum class Section { general, notificationsAndSync, appearanceAndLanguage, personalization, about, accountAndSecurity };

  explicit UserTabPage(UserTabServices services, QWidget* parent = nullptr);
  ~UserTabPage() override;

  SettingsPageState* state() const { return state_; }
  Navigator* settingsNavigator() const { return navigator_; }
  const UserTabServices& services() const { return services_; }
  SettingsEntry* overviewEntry(Section section) const;
  QWidget* identitySlot() const { return identitySlot_; }
  // The wide layout's panel and the narrow layout's card (each shown in its own layout only).
  UserIdentityPanel* identityPanel() const { return identityPanel_; }
  UserProfileCard* narrowProfileCard() const { return narrowCard_; }

  // Opens the section of an overview entry.
  void openSection(Section section);
  // Opens a section page (see the header comment for where); the rows are made for the page.
  void openSettingsSection(const QString& title, const QList<QWidget*>& rows, bool separateGroups = false);
  // Escape: pops the page's navigator when it shows a section; false when there was nothing to pop.
  bool handleBackAction();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void start();
  void rebuild();
  void applyLayout();
  void refreshStudentAvatarOwner();
  void addSettingsPostFrameCallback();
  QCoro::Task<void> refreshAfterFirstFrame();
  QList<QWidget*> sectionRows(Section section);
  QWidget* makeVersionEntry();

  UserTabServices services_;
  SettingsPageState* state_;
  QHBoxLayout* split_;
  QWidget* layoutHost_;
  QWidget* identitySlot_;
  UserIdentityPanel* identityPanel_;
  UserProfileCard* narrowCard_;
  Navigator* navigator_;
  QScrollArea* overviewScroll_;
  QWidget* identityBlock_;
  QWidget* surface_;
  QVBoxLayout* surfaceLayout_;
  QWidget* notices_;
  QVBoxLayout* noticesLayout_;
  QWidget* noticeSpacer_;
  QString shownNotice_;
  SettingsEntry* entries_[6] = {};
};

class HomeShell;
// The shell's user tab: the page over the services the shell was given.
QWidget* makeUserTabPage(HomeShell& shell);

}  // namespace zota
