// AppRootState: the state of the root view and the application's service container.
//
// Each service lives in a LazyService field, created on its first read and handed the services it
// depends on through its constructor; it lives as long as the root state. The dynamic side runs from
// three ordered tables in the .cpp: the start steps (run once by start()), the lifecycle fan-out (every
// change of the lifecycle source) and the dispose steps (run once by dispose() or the destructor). A new
// service is one field plus its entries in those tables, at their place in the order.
//
// Lifecycle: the foreground flag is true exactly for resumed. The source maps Qt's application states
// (active -> resumed, inactive, hidden, suspended -> paused); Qt has no "detached", so that state reaches
// the fan-out only from a ManualLifecycleSource. The window closing destroys the root view, and with it
// this state, instead of a detached notification; dispose() is the end of the services either way.
//
// Process-wide pieces (the lifecycle source, the ForegroundPoller, the device preferences and the account
// stores) come in through AppRootEnvironment so tests can hand in their own; the state never disposes
// them. After dispose() the state ignores the lifecycle and start().
// UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"
#include "app/base/foreground_poller.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/assistant/agent/assistant_agent.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/core/startup/acceptance_bridge_config.h"
#include "app/core/root/account_stores.h"
#include "app/core/launcher/assistant_host.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/core/launcher/launcher_rebuild_notifier.h"
#include "app/core/root/lazy_service.h"
#include "app/core/root/local_settings_services.h"
#include "app/core/home/home_cards_service.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "app/base/periodic_timer.h"
#include "app/base/preferences_store.h"
#include "app/mail/access/pending_mail_mutation.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/prefetch/mail_inbox_prefetcher.h"
#include "app/mail/radar/mail_radar_host.h"
#include "app/schedule/calendar/academic_calendar_service.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/widget_snapshot_sync.h"
#include "app/schedule/reminders/desktop_notification_platform.h"
#include "app/schedule/reminders/local_reminder_service.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/settings/usage_statistics_service.h"
#include "app/core/root/desktop_settings.h"
#include "app/core/root/device_preferences.h"
#include "app/settings/app_lock_service.h"
#include "app/settings/app_update_service.h"
#include "app/settings/app_usage_tracker.h"
#include "app/settings/appearance_settings.h"
#include "app/settings/live_activity_preferences.h"
#include "app/settings/app_language_settings.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "plugins/url_launcher/url_launcher_service.h"
#include "app/documents/download_services.h"
#include "app/core/shell/campus_page_hosts.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>

#include <functional>
#include <optional>

namespace zota {

class AcceptanceBridgeServer;
class CampusCatalogService;

struct AppRootEnvironment {
  AppLifecycleSource* lifecycle = nullptr;  // required; must outlive the state
  ForegroundPoller* poller = nullptr;       // null: ForegroundPoller::instance()
  // A preferences file of the state's own; empty: the process's devicePreferences().
  QString preferencesPath;
  // The secure-storage plug-in's service, for the process's account stores and the stored school
  // credentials; null: unreachable (nothing is stored, the app cannot sign in again at the next start).
  std::shared_ptr<plugins::SecureStorageService> secureStorage;
  // The URL-launching plug-in's service: links that open outside the app; null: none open.
  std::shared_ptr<plugins::UrlLauncherService> urlLauncher;
  // The file-selector plug-in's service: the download folder dialog; null: no folder can be picked.
  std::shared_ptr<plugins::FileSelectorService> fileSelector;
  // Test seams: a session and account stores of the test's own (must outlive the state), a sleeper for
  // the periodic timers.
  SchoolSessionController* session = nullptr;
  const AccountStores* accountStores = nullptr;  // null: processAccountStores(secureStorage)
  Sleeper* sleeper = nullptr;                    // null: systemSleeper()
  // The factory of every mail owner's service; null: the process's mail services (the shared mail cache)
  // with the process's account stores, or a factory without a cache when the test handed in its own stores.
  MailServiceFactory* mailServices = nullptr;
  // The update policy's addresses and clients (the build's by default) and the runner's system version
  // reader ("zota/update_environment"); its download links open through urlLauncher.
  UpdatePolicyClient::Options updatePolicy;
  // The personal sync endpoints (SYNC_SERVICE_BASE_URL and its own HTTP client by default).
  PersonalSyncClient::Options personalSync;
  // The academic calendar service the start, resume and 300 s steps refresh; null: the process's.
  AcademicCalendarService* academicCalendar = nullptr;
  // Test seams: the QX account of the test's own session (must outlive the state; null: one made over
  // secureStorage), the assistant back end's base URL and the home-card layout's (empty for both:
  // SYNC_SERVICE_BASE_URL).
  QxAccountService* qxAccount = nullptr;
  QString assistantBaseUrl;
  QString homeCardsBaseUrl;
  // Test seams: where the home tiles' and the assistant's school and campus pages read, with the
  // certificate authorities their web views trust (none: the build's hosts), and the campus catalog the hub,
  // the home tile and the assistant's campus-life actions share (must outlive the state; null: the process's).
  CampusPageHosts campusPages;
  CampusCatalogService* campusCatalog = nullptr;
};

class AppRootState : public QObject {
  Q_OBJECT

 public:
  AppRootState(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig, AppRootEnvironment environment,
               QObject* parent = nullptr);
  ~AppRootState() override;

  const std::optional<AcceptanceBridgeConfig>& acceptanceBridgeConfig() const { return acceptanceBridgeConfig_; }
  AppLifecycleSource& lifecycle() const { return *lifecycle_; }
  ForegroundPoller& poller() const { return *poller_; }

  // Service fields (created on first read).
  AppUsageTracker& usageTracker() { return usageTracker_.get(); }
  PreferencesStore& preferences() { return preferencesPath_.isEmpty() ? devicePreferences() : ownPreferences_.get(); }
  // Created on first use, never disposed.
  const AccountStores& accountStores();
  SchoolSessionController& session() { return sessionOverride_ ? *sessionOverride_ : ownSession_.get(); }
  LocalReminderService& reminderService() { return reminderService_.get(); }
  // What the settings page's reminder rows show and change; made (and loaded) on first use.
  ReminderSettingsState& reminderSettings() { return reminderSettings_.get(); }
  // Both reminder loads, deadline first, then the deadline reminders synced while signed in.
  void reloadReminderSettings();
  // The process's QX account; none when secure storage is unreachable.
  QxAccountService* qxAccount() const { return qxAccount_; }
  // The catalog the hub, the home tile and the assistant's campus-life actions share.
  CampusCatalogService& campusCatalog() const;
  // Where the school and campus pages read; empty parts: the build's hosts.
  const CampusPageHosts& campusPages() const { return campusPages_; }
  // Null when no plug-in published one.
  plugins::SecureStorageService* secureStorage() const { return secureStorage_.get(); }
  plugins::UrlLauncherService* urlLauncher() const { return urlLauncher_.get(); }
  ShellNavigationState& shellNavigation() { return shellNavigation_.get(); }
  AppLanguageSettings& languageSettings() { return languageSettings_.get(); }
  DesktopSettings& desktopSettings() { return desktopSettings_.get(); }
  AppearanceSettings& appearanceSettings() { return appearanceSettings_.get(); }
  AppLockService& appLock() { return appLock_.get(); }
  LiveActivityPreferences& liveActivityPreferences() { return liveActivityPreferences_.get(); }
  FixedScheduleStore& fixedSchedule() { return fixedSchedule_.get(); }
  LocalSettingsController& localSettings() { return localSettings_.get().controller(); }
  // The settings page's sync chip reads it; none without secure storage (no QX account).
  PersonalSyncController* personalSync() { return localSettings_.get().personalSync(); }
  WidgetSnapshotSync& widgetSnapshot() { return widgetSnapshot_.get(); }
  AssistantScreenContextRegistry& screenContextRegistry() { return screenContextRegistry_.get(); }
  AssistantController& assistantController() { return assistantController_.get(); }
  // The one client of the assistant back end; none when secure storage is unreachable (no QX account).
  AssistantServiceClient* assistantClient();
  // For the settings page: they never raise (a failure shows as the controller's status, or not at all).
  std::function<QCoro::Task<void>()> clearAssistantHistoryCallback();
  std::function<QCoro::Task<void>()> disableAssistantCallback();
  AssistantLauncherState& launcherState() { return launcherState_.get(); }
  LauncherRebuildNotifier& launcherRebuildNotifier() { return launcherRebuildNotifier_.get(); }
  AssistantHost& assistantHost() { return assistantHost_.get(); }
  AssistantResourceLibrary& resourceLibrary() { return resourceLibrary_.get(); }
  HomeCardsService& homeCards() { return homeCards_.get(); }
  MailServiceFactory& mailServices();
  // Its own mail service: its work never waits behind the mail screens'.
  MailInboxPrefetcher& inboxPrefetcher() { return inboxPrefetcher_.get(); }
  // The mail screens' own service (the mailbox, its reader and compose pages), apart from the prefetcher's.
  ImapMailService& mailScreensService() { return mailScreensService_.get(); }
  // Where the assistant's action runner leaves a confirmed delete or restore for the mailbox.
  PendingMailMutation& pendingMailMutation() { return pendingMailMutation_.get(); }
  AppUpdateService& updateService() { return updateService_.get(); }
  // The mail radar of the signed-in account, with its own mail service.
  MailRadarHost& radarHost() { return radarHost_.get(); }
  Sleeper& sleeper() const { return *sleeper_; }
  // Opens an https or mailto link outside the app; false when it could not.
  bool openExternalLink(const QUrl& url) const;
  // The download folder setting with the folder dialog and the system's file opening.
  DownloadServices downloadServices();

  // The root view's navigator, once the view made it (the assistant panel opens on it).
  Navigator* rootNavigator() const { return rootNavigator_.data(); }
  void setRootNavigator(Navigator* navigator) { rootNavigator_ = navigator; }
  // Builds the page of the assistant panel; the root view sets it.
  void setAssistantPanelPageFactory(AssistantHost::PanelPageFactory factory) { panelPageFactory_ = std::move(factory); }

  // Called once when the root view is attached; later calls do nothing.
  void start();
  // Every change of the application lifecycle once start() registered the state as observer.
  void onLifecycleChanged(AppLifecycleState state);
  // Disposes the services that exist, in the dispose order; later calls do nothing.
  void dispose();
  // Asks the home-screen panel sync for a rebuild after its debounce.
  void requestWidgetSnapshot();

  bool isStarted() const { return started_; }
  bool isDisposed() const { return disposed_; }

  // The acceptance bridge while it runs or starts; none without a configuration, after a failed start and
  // after dispose.
  AcceptanceBridgeServer* acceptanceBridgeServer() const { return acceptanceBridgeServer_.get(); }

  // Test seam: told "<table>/<step>" as every step of the tables runs.
  void setStepObserverForTesting(std::function<void(const QString&)> observer) { stepObserver_ = std::move(observer); }

 private:
  struct Step {
    const char* name;
    void (AppRootState::*run)();
  };
  struct ForegroundStep {
    const char* name;
    void (AppRootState::*run)(bool foreground);
  };
  static const std::vector<Step>& startSteps();
  static const std::vector<ForegroundStep>& foregroundSteps();
  static const std::vector<Step>& resumeSteps();
  static const std::vector<Step>& backgroundSteps();
  static const std::vector<Step>& disposeSteps();
  void runSteps(const char* table, const std::vector<Step>& steps);

  // Start steps.
  void observeLifecycle();
  void startUsageTracker();
  void tellLocalSettingsForeground();
  void watchHabits();
  void watchDesktopSettings();
  void loadAppearance();
  void loadLanguageAndLock();
  void loadUpdateService();
  void watchSessionForUpdates();
  void watchShellNavigationForUpdates();
  void loadNavigationExpandedFlag();
  void watchSessionForQx();
  void loadReminderSettings();
  void loadLiveActivity();
  void loadResourceLibrary();
  void startWidgetSnapshotSync();
  void startInboxPrefetcher();
  void startRadarHost();
  void startAcceptanceBridge();
  // Resume and background steps.
  void recheckLock();
  void lockIfEnabled();
  void fireUpdateResume();
  void startAcademicCalendarRefresh();
  void refreshAcademicCalendarOnResume();
  void stopAcademicCalendarTimer();
  void rebuildWidgetSnapshot();
  void resumeMailRadarHost();
  void startAssistantPolling();
  // Lifecycle fan-out.
  void tellPollerForeground(bool foreground);
  void tellLocalSettingsLifecycle(bool foreground);
  void tellInboxPrefetcherForeground(bool foreground);
  void tellUpdateServiceForeground(bool foreground);
  void tellAssistantForeground(bool foreground);
  // Listeners.
  void onHabitsChanged();
  void followSessionForQx();
  void followSessionForReminders();
  void followSessionForUpdates();
  void followShellNavigationForUpdates();
  // Dispose steps.
  void stopWatchingHabits();
  void stopObservingLifecycle();
  void disposeUsageTracker();
  void disposeLocalSettings();
  void stopAcceptanceBridge();
  void disposeAssistantHost();
  void disposeWidgetSnapshot();
  void stopInboxPrefetcher();
  void disconnectMailScreensService();
  void disposeRadarHost();
  void disposeLauncherState();
  void disposeLauncherRebuildNotifier();
  void disposeAssistantController();
  void disposeResourceLibrary();
  void closeAssistantClient();
  void closeHomeCardsClient();
  void disposeScreenContextRegistry();
  void disposeFixedSchedule();
  void disposeLiveActivity();
  void disposeSettingsObjects();
  void disposeAppLock();
  void disposeUpdateService();
  void stopUpdateListeners();
  void disposeSession();

  std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig_;
  AppLifecycleSource* lifecycle_;
  ForegroundPoller* poller_;
  QString preferencesPath_;
  std::shared_ptr<plugins::SecureStorageService> secureStorage_;
  std::shared_ptr<plugins::UrlLauncherService> urlLauncher_;
  std::shared_ptr<plugins::FileSelectorService> fileSelector_;
  SchoolSessionController* sessionOverride_;
  const AccountStores* accountStoresOverride_;
  Sleeper* sleeper_;
  MailServiceFactory* mailServicesOverride_;
  std::unique_ptr<MailServiceFactory> ownMailServices_;
  QPointer<Navigator> rootNavigator_;
  AssistantHost::PanelPageFactory panelPageFactory_;
  QMetaObject::Connection lifecycleObservation_;
  QMetaObject::Connection habitsObservation_;
  QMetaObject::Connection qxSessionObservation_;
  QMetaObject::Connection updateSessionObservation_;
  QMetaObject::Connection updateNavigationObservation_;
  bool updateSawSignedIn_ = false;
  std::optional<AppTab> updateSeenTab_;
  UpdatePolicyClient::Options updatePolicy_;
  PersonalSyncClient::Options personalSyncClient_;
  AcademicCalendarService* academicCalendar_;
  std::unique_ptr<PeriodicTimer> academicCalendarTimer_;
  std::unique_ptr<QxAccountService> ownQxAccount_;
  QxAccountService* qxAccount_ = nullptr;
  QString assistantBaseUrl_;
  QString homeCardsBaseUrl_;
  CampusPageHosts campusPages_;
  CampusCatalogService* campusCatalog_;
  // Shared with its start while that runs.
  std::shared_ptr<AcceptanceBridgeServer> acceptanceBridgeServer_;
  bool started_ = false;
  bool disposed_ = false;
  std::function<void(const QString&)> stepObserver_;

  // Service fields, in declaration order.
  LazyService<AppUsageTracker> usageTracker_{[] { return std::make_unique<AppUsageTracker>(); }};
  LazyService<PreferencesStore> ownPreferences_{
      [this] { return std::make_unique<PreferencesStore>(preferencesPath_); }};
  // The one reminder service and its platform, made beside the session (declared before it, so they
  // outlive it); the session reaches them only through its reminder hooks.
  LazyService<UsageStatisticsService> usageStatistics_{[] { return std::make_unique<UsageStatisticsService>(); }};
  std::unique_ptr<DesktopNotificationPlatform> makeNotificationPlatform();
  LazyService<DesktopNotificationPlatform> notificationPlatform_{[this] { return makeNotificationPlatform(); }};
  std::unique_ptr<LocalReminderService> makeReminderService();
  LazyService<LocalReminderService> reminderService_{[this] { return makeReminderService(); }};
  QMetaObject::Connection calendarReminderObservation_;
  std::optional<Json> seenCourseLeadHabit_;
  std::optional<Json> seenDeadlinePolicyHabit_;
  void followHabitsForReminders();
  // The session's mail access checks passwords by a throw-away connection to the school mail box.
  std::unique_ptr<SchoolSessionController> makeOwnSession();
  LazyService<SchoolSessionController> ownSession_{[this] { return makeOwnSession(); }};
  // Declared after the session, so it goes first; its hooks reach the session through session().
  std::unique_ptr<ReminderSettingsState> makeReminderSettings();
  LazyService<ReminderSettingsState> reminderSettings_{[this] { return makeReminderSettings(); }};
  QMetaObject::Connection reminderAccountObservation_;
  std::optional<std::optional<QString>> seenReminderAccount_;
  LazyService<ShellNavigationState> shellNavigation_{[] { return std::make_unique<ShellNavigationState>(); }};
  // The language and appearance live in the account habits once the habit store has been bound.
  LazyService<AppLanguageSettings> languageSettings_{
      [this] { return std::make_unique<AppLanguageSettings>(preferences(), &accountStores().habits); }};
  LazyService<DesktopSettings> desktopSettings_{[] { return std::make_unique<DesktopSettings>(); }};
  LazyService<AppearanceSettings> appearanceSettings_{
      [this] { return std::make_unique<AppearanceSettings>(preferences(), &accountStores().habits); }};
  LazyService<AppLockService> appLock_{[this] { return std::make_unique<AppLockService>(preferences()); }};
  LazyService<LiveActivityPreferences> liveActivityPreferences_{
      [this] { return std::make_unique<LiveActivityPreferences>(preferences()); }};
  LazyService<FixedScheduleStore> fixedSchedule_{
      [this] { return std::make_unique<FixedScheduleStore>(&session(), preferences()); }};
  LazyService<LocalSettingsServices> localSettings_{[this] {
    LocalSettingsServicesInputs inputs;
    inputs.session = &session();
    inputs.fixedSchedule = &fixedSchedule();
    inputs.habits = &accountStores().habits;
    inputs.records = &accountStores().records;
    inputs.preferences = &preferences();
    inputs.qx = qxAccount_;
    inputs.secureStorage = secureStorage_.get();
    inputs.client = personalSyncClient_;
    inputs.poller = poller_;
    inputs.sleeper = sleeper_;
    return std::make_unique<LocalSettingsServices>(std::move(inputs));
  }};
  // The session's timetable joins the sources when the session holds it.
  LazyService<WidgetSnapshotSync> widgetSnapshot_{[this] {
    WidgetSnapshotSources sources;
    sources.session = &session();
    sources.fixedSchedule = &fixedSchedule();
    sources.liveActivities = &liveActivityPreferences();
    sources.language = &languageSettings();
    sources.sleeper = sleeper_;
    return std::make_unique<WidgetSnapshotSync>(std::move(sources));
  }};
  LazyService<AssistantScreenContextRegistry> screenContextRegistry_{
      [] { return std::make_unique<AssistantScreenContextRegistry>(); }};
  // 80 connections for the acceptance bridge's parallel turns, else 6.
  std::unique_ptr<AssistantServiceClient> makeAssistantClient();
  std::unique_ptr<MailRadarHost> makeRadarHost();
  LazyService<AssistantServiceClient> assistantClient_{[this] { return makeAssistantClient(); }};
  // The agent and its local tools outlive the controller that calls them (declared before it).
  LazyService<AssistantLocalTools> assistantLocalTools_{[this] {
    return std::make_unique<AssistantLocalTools>(&session(), &screenContextRegistry(), &fixedSchedule());
  }};
  // The assistant's own mail service and tools, made with the controller (through its agent) and disposed
  // with it; their destructor disposes them on any other path.
  std::unique_ptr<AssistantMailTools> makeAssistantMailTools();
  // The agent's "get_mail_radar", bound to this root's radar host.
  MailRadarReader mailRadarReader();
  LazyService<AssistantMailTools> assistantMailTools_{[this] { return makeAssistantMailTools(); }};
  LazyService<AssistantAgent> assistantAgent_{[this] {
    return std::make_unique<AssistantAgent>(assistantLocalTools_.get(), &session(), assistantClient(), systemClock(),
                                            defaultPositionSource(), &assistantMailTools_.get(), mailRadarReader());
  }};
  std::unique_ptr<AssistantController> makeAssistantController();
  LazyService<AssistantController> assistantController_{[this] { return makeAssistantController(); }};
  LazyService<AssistantLauncherState> launcherState_{
      [this] { return std::make_unique<AssistantLauncherState>(&preferences()); }};
  LazyService<LauncherRebuildNotifier> launcherRebuildNotifier_{
      [] { return std::make_unique<LauncherRebuildNotifier>(); }};
  // With its action runner, which leaves mail changes in pendingMailMutation and switches tabs.
  std::unique_ptr<AssistantHost> makeAssistantHost();
  LazyService<AssistantHost> assistantHost_{[this] { return makeAssistantHost(); }};
  LazyService<AssistantResourceLibrary> resourceLibrary_{[this] {
    return std::make_unique<AssistantResourceLibrary>(&session(), std::make_shared<AssistantResourceStore>());
  }};
  LazyService<AppUpdateService> updateService_{[this] {
    AppUpdateService::Options options;
    options.preferences = &preferences();
    options.sleeper = sleeper_;
    options.policyClient = updatePolicy_;
    options.launcher = [this](const QUrl& url) { return openExternalLink(url); };
    return std::make_unique<AppUpdateService>(std::move(options));
  }};
  // Its own client and the back end of SYNC_SERVICE_BASE_URL.
  LazyService<HomeCardsService> homeCards_{
      [this] {
        HomeCardsService::Options options;
        options.backEndBaseUrl = homeCardsBaseUrl_;
        return std::make_unique<HomeCardsService>(preferences(), std::move(options));
      }};
  LazyService<ImapMailService> mailScreensService_{[this] { return mailServices().create(); }};
  LazyService<PendingMailMutation> pendingMailMutation_{[] { return std::make_unique<PendingMailMutation>(); }};
  LazyService<MailInboxPrefetcher> inboxPrefetcher_{
      [this] { return initMailInboxPrefetcher(session(), mailServices().create(), sleeper_); }};
  // Last: it holds the session, the assistant client and the language settings.
  LazyService<MailRadarHost> radarHost_{[this] { return makeRadarHost(); }};
};

}  // namespace zota
