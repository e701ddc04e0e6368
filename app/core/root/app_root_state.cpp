/*
 * Builds or borrows the application's root services, starts them, passes lifecycle changes on to
 * them and disposes them. The work sits in tables of named steps that start, onLifecycleChanged
 * and dispose walk from top to bottom, so the order of a table is behaviour. Start steps may
 * create a service through its accessor, while disposal steps ask ifExists and so create nothing
 * while tearing down. The make functions join the services through borrowed pointers and
 * callbacks, which is why the assistant controller is disposed before its client and the session
 * comes last. The started_ and disposed_ flags hold start and dispose to one run each.
 */
#include "app/core/root/app_root_state.h"

#include "app/assistant/agent/actions/action_preparation.h"
#include "app/assistant/bridge/acceptance_bridge_server.h"
#include "app/assistant/bridge/assistant_automation_host.h"
#include "app/base/atomic_file.h"
#include "app/base/private_file.h"
#include "app/base/application_support_folder.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/core/root/mail_services.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/radar/mail_radar_tool.h"
#include "app/settings/settings_bootstrap.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text.h"

#include <QDir>
#include <QTimeZone>

namespace zota {

// What the environment hands in wins; a missing poller or sleeper falls back to the process-wide
// one here, so the rest of the class uses both without a null check. The calendar, the campus
// catalog, the session and the account stores may stay null: their fallback is chosen later, where
// they are first needed.
AppRootState::AppRootState(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig,
                           AppRootEnvironment environment, QObject* parent)
    : QObject(parent),
      acceptanceBridgeConfig_(std::move(acceptanceBridgeConfig)),
      lifecycle_(environment.lifecycle),
      poller_(environment.poller ? environment.poller : &ForegroundPoller::instance()),
      preferencesPath_(environment.preferencesPath),
      secureStorage_(std::move(environment.secureStorage)),
      urlLauncher_(std::move(environment.urlLauncher)),
      fileSelector_(std::move(environment.fileSelector)),
      sessionOverride_(environment.session),
      accountStoresOverride_(environment.accountStores),
      sleeper_(environment.sleeper ? environment.sleeper : &systemSleeper()),
      mailServicesOverride_(environment.mailServices),
      updatePolicy_(std::move(environment.updatePolicy)),
      personalSyncClient_(std::move(environment.personalSync)),
      academicCalendar_(environment.academicCalendar),
      assistantBaseUrl_(environment.assistantBaseUrl),
      homeCardsBaseUrl_(environment.homeCardsBaseUrl),
      campusPages_(std::move(environment.campusPages)),
      campusCatalog_(environment.campusCatalog) {
  // There is no fallback for the lifecycle source: observeLifecycle connects to it and the
  // calendar timer reads its state, both without a check.
  Q_ASSERT(lifecycle_);
  // An account service handed in is used as it is and stays owned outside. Otherwise one is built
  // on the secure storage and owned here. With neither, no service is built, and the code below
  // tests qxAccount_ before it follows the session or makes the assistant client.
  if (environment.qxAccount) {
    qxAccount_ = environment.qxAccount;
  } else if (secureStorage_) {
    ownQxAccount_ = std::make_unique<QxAccountService>(*secureStorage_, QxAccountService::Options{});
    qxAccount_ = ownQxAccount_.get();
    // Only an empty process-wide slot is filled, so a service registered earlier keeps its place
    // while this root still uses its own.
    if (!QxAccountService::instance()) QxAccountService::setInstance(qxAccount_);
  }
}

// Covers a root state that nobody disposed explicitly; after an explicit dispose this does
// nothing. The steps run in the destructor's body, while the members they reach still exist.
AppRootState::~AppRootState() { dispose(); }

CampusCatalogService& AppRootState::campusCatalog() const {
  return campusCatalog_ ? *campusCatalog_ : CampusCatalogService::shared();
}

// The choice also steers mailServices: stores handed in here keep the process-wide mail factory
// out of use.
const AccountStores& AppRootState::accountStores() {
  return accountStoresOverride_ ? *accountStoresOverride_ : processAccountStores(secureStorage_);
}

// The start order. Services still to come take their place here, in this order: after the live-activity
// load: navigation bridge (before the academic calendar refresh).
const std::vector<AppRootState::Step>& AppRootState::startSteps() {
  // The lifecycle observer is first, so a change during the later steps is already passed on. The
  // QX listener precedes assistant polling, so the account is set before the first poll, and the
  // bridge comes last because it drives the session, the assistant host and the controller. A new
  // step belongs after everything it relies on. The names are reported to the step observer.
  static const std::vector<Step> steps{
      {"lifecycle-observer", &AppRootState::observeLifecycle},
      {"usage-tracker", &AppRootState::startUsageTracker},
      {"local-settings-foreground", &AppRootState::tellLocalSettingsForeground},
      {"habits-listener", &AppRootState::watchHabits},
      {"desktop-settings", &AppRootState::watchDesktopSettings},
      {"appearance-load", &AppRootState::loadAppearance},
      {"language-and-lock-load", &AppRootState::loadLanguageAndLock},
      {"update-service-load", &AppRootState::loadUpdateService},
      {"qx-session-listener", &AppRootState::watchSessionForQx},
      {"reminder-settings-load", &AppRootState::loadReminderSettings},
      {"update-session-listener", &AppRootState::watchSessionForUpdates},
      {"shell-navigation-listener", &AppRootState::watchShellNavigationForUpdates},
      {"navigation-expanded-load", &AppRootState::loadNavigationExpandedFlag},
      {"resource-library-load", &AppRootState::loadResourceLibrary},
      {"live-activity-load", &AppRootState::loadLiveActivity},
      {"academic-calendar-refresh", &AppRootState::startAcademicCalendarRefresh},
      {"panel-snapshot-sync", &AppRootState::startWidgetSnapshotSync},
      {"inbox-prefetcher", &AppRootState::startInboxPrefetcher},
      {"assistant-polling", &AppRootState::startAssistantPolling},
      {"mail-radar", &AppRootState::startRadarHost},
      {"acceptance-bridge", &AppRootState::startAcceptanceBridge},
  };
  return steps;
}

// Told of every lifecycle change, in this order.
const std::vector<AppRootState::ForegroundStep>& AppRootState::foregroundSteps() {
  // Each step gets true for resumed and false for any other state. The poller is told first, so
  // what the later steps set off meets a poller that already knows the new state.
  static const std::vector<ForegroundStep> steps{
      {"poller", &AppRootState::tellPollerForeground},
      {"local-settings", &AppRootState::tellLocalSettingsLifecycle},
      {"update-service", &AppRootState::tellUpdateServiceForeground},
      {"inbox-prefetcher", &AppRootState::tellInboxPrefetcherForeground},
      {"assistant-auto-refresh", &AppRootState::tellAssistantForeground},
  };
  return steps;
}

// After the fan-out when the new state is resumed: the poller has been told before the radar refreshes.
const std::vector<AppRootState::Step>& AppRootState::resumeSteps() {
  static const std::vector<Step> steps{
      {"mail-radar", &AppRootState::resumeMailRadarHost},
      {"academic-calendar-refresh", &AppRootState::refreshAcademicCalendarOnResume},
      {"panel-snapshot-rebuild", &AppRootState::rebuildWidgetSnapshot},
      {"app-lock-recheck", &AppRootState::recheckLock},
      {"update-trigger-resume", &AppRootState::fireUpdateResume},
  };
  return steps;
}

// After the fan-out for every other state. Still to come: lock an enabled app lock.
const std::vector<AppRootState::Step>& AppRootState::backgroundSteps() {
  static const std::vector<Step> steps{
      {"app-lock-lock", &AppRootState::lockIfEnabled},
  };
  return steps;
}

// The dispose order. Still to come in their turn: after the fixed schedule store: mail open request (before the live-activity preferences);
// navigation bridge.
const std::vector<AppRootState::Step>& AppRootState::disposeSteps() {
  // Sources of new work go first: the listeners, the timer and the bridge. Then come the services
  // that use others, and after them what they used, such as the assistant controller before its
  // client. The session closes the list because the radar, the controller and the reminder hooks
  // all reach into it. Moving a step up can leave a running service with a disposed partner.
  static const std::vector<Step> steps{
      {"habits-listener", &AppRootState::stopWatchingHabits},
      {"lifecycle-observer", &AppRootState::stopObservingLifecycle},
      {"session-and-shell-navigation-listeners", &AppRootState::stopUpdateListeners},
      {"usage-tracker", &AppRootState::disposeUsageTracker},
      {"local-settings", &AppRootState::disposeLocalSettings},
      {"academic-calendar-timer", &AppRootState::stopAcademicCalendarTimer},
      {"acceptance-bridge", &AppRootState::stopAcceptanceBridge},
      {"assistant-host", &AppRootState::disposeAssistantHost},
      {"panel-snapshot-sync", &AppRootState::disposeWidgetSnapshot},
      {"inbox-prefetcher", &AppRootState::stopInboxPrefetcher},
      {"mail-screens-service", &AppRootState::disconnectMailScreensService},
      {"mail-radar", &AppRootState::disposeRadarHost},
      {"launcher-state", &AppRootState::disposeLauncherState},
      {"launcher-rebuild-notifier", &AppRootState::disposeLauncherRebuildNotifier},
      {"assistant-controller", &AppRootState::disposeAssistantController},
      {"resource-library", &AppRootState::disposeResourceLibrary},
      {"assistant-client", &AppRootState::closeAssistantClient},
      {"home-cards-client", &AppRootState::closeHomeCardsClient},
      {"screen-context-registry", &AppRootState::disposeScreenContextRegistry},
      {"fixed-schedule", &AppRootState::disposeFixedSchedule},
      {"live-activity", &AppRootState::disposeLiveActivity},
      {"shell-navigation-appearance-and-language", &AppRootState::disposeSettingsObjects},
      {"app-lock", &AppRootState::disposeAppLock},
      {"update-service", &AppRootState::disposeUpdateService},
      {"school-session", &AppRootState::disposeSession},
  };
  return steps;
}

// The observer hears a step before it runs, as in "start/usage-tracker". Nothing is caught here:
// an exception from a step ends the walk and the remaining steps are skipped, so a step that may
// fail without harm has to catch for itself.
void AppRootState::runSteps(const char* table, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (stepObserver_) stepObserver_(QString::fromLatin1(table) + QLatin1Char('/') + QString::fromLatin1(step.name));
    (this->*step.run)();
  }
}

void AppRootState::start() {
  // A second start does nothing, and neither does a start after disposal, which would create
  // services again that no dispose would ever reach.
  if (started_ || disposed_) return;
  started_ = true;
  runSteps("start", startSteps());
}

void AppRootState::onLifecycleChanged(AppLifecycleState state) {
  if (disposed_) return;
  // Only resumed counts as foreground. For resumed, the five fan-out steps get true and the resume
  // table follows, beginning with "resume/mail-radar"; for any other state they get false and
  // "background/app-lock-lock" runs.
  const bool foreground = state == AppLifecycleState::resumed;
  for (const ForegroundStep& step : foregroundSteps()) {
    if (stepObserver_) stepObserver_(QStringLiteral("lifecycle/") + QString::fromLatin1(step.name));
    (this->*step.run)(foreground);
  }
  runSteps(foreground ? "resume" : "background", foreground ? resumeSteps() : backgroundSteps());
}

void AppRootState::dispose() {
  if (disposed_) return;
  // Set before the steps run, so a signal or callback raised while services are going down finds
  // the flag and returns instead of using a half-disposed root.
  disposed_ = true;
  runSteps("dispose", disposeSteps());
}

void AppRootState::observeLifecycle() {
  // The connection is kept so that disposal can cut it early; otherwise a lifecycle change during
  // the teardown would still be delivered until this object is gone.
  lifecycleObservation_ =
      connect(lifecycle_, &AppLifecycleSource::stateChanged, this, &AppRootState::onLifecycleChanged);
}

void AppRootState::startUsageTracker() { usageTracker().start(); }

// Creating the controller binds the stores to the signed-in account; in the foreground it syncs at once.
void AppRootState::tellLocalSettingsForeground() { localSettings().setSyncTriggerEnabled(true); }

void AppRootState::tellLocalSettingsLifecycle(bool foreground) {
  // Asks ifExists because a lifecycle change alone should not create the controller; the start
  // step does that and enables the trigger itself.
  if (LocalSettingsServices* services = localSettings_.ifExists()) services->controller().setSyncTriggerEnabled(foreground);
}

// Also unbinds the habits and disposes the personal sync controller and the course display store.
void AppRootState::disposeLocalSettings() {
  if (LocalSettingsServices* services = localSettings_.ifExists()) services->controller().dispose();
}

void AppRootState::watchHabits() {
  // Connected before the settings loads that follow in the start table, so habits arriving while
  // those are under way are not missed.
  habitsObservation_ =
      connect(&accountStores().habits, &AccountHabitStore::changed, this, &AppRootState::onHabitsChanged);
}

// Values that arrived with the account's habits (a binding, personal sync) take effect, the reminders'
// lead and policy among them.
void AppRootState::onHabitsChanged() {
  // A change announced before the stored habits are loaded is skipped, since there are no values
  // to apply yet.
  if (disposed_ || !accountStores().habits.isLoaded()) return;
  loadAppearance();
  followHabitsForReminders();
  // The state is a parameter and not a capture: a coroutine frame copies its parameters, whereas
  // captures live in the lambda object, which is gone as soon as this statement ends. After the
  // await the frame no longer touches the state.
  [](AppRootState* state) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> language = state->languageSettings().load(devicePreferredLocales());
      co_await std::move(language);
    } catch (const std::exception&) {
      // The language keeps its value.
    }
  }(this);
}

void AppRootState::watchDesktopSettings() { desktopSettings().watchPortal(); }

// Loads are started, not awaited: the first frame shows the defaults until the stored values are read.
// A failed load keeps the defaults.
void AppRootState::loadAppearance() {
  // The task handle is dropped when the function returns. A QCoro task begins running when it is
  // called and goes on without its handle, which is how the other unawaited tasks in this class
  // work too.
  QCoro::Task<void> loading = loadAppearanceSettings(appearanceSettings());
  Q_UNUSED(loading);
}

void AppRootState::loadLanguageAndLock() {
  [](AppRootState* state) -> QCoro::Task<void> {
    // Taken before the first suspension, because the root state may be destroyed while the
    // language is loading.
    const AliveGuard alive(state);
    try {
      QCoro::Task<void> language = state->languageSettings().load(devicePreferredLocales());
      co_await std::move(language);
    } catch (const std::exception&) {
      // The language keeps its default; the lock must still load, or the lock screen stays up.
    }
    // The guard has to be asked first: reading disposed_ through the pointer is only allowed while
    // the object still exists. The second test covers a state that is disposed but not yet
    // destroyed, whose lock service must not be created or loaded any more.
    if (!alive || state->disposed_) co_return;
    QCoro::Task<void> lock = loadAppLockSetting(state->appLock());
    co_await std::move(lock);
  }(this);
}

// The startup check runs inside the load when the policy's timing allows it.
void AppRootState::loadUpdateService() {
  QCoro::Task<void> loading = updateService().ensureUpdateServiceLoaded();
  Q_UNUSED(loading);
}

// "login" fires when the school session becomes signed in after not being signed in.
void AppRootState::watchSessionForUpdates() {
  // The present state is recorded before connecting, so a user who is already signed in at this
  // point does not count as a login at the next change signal.
  updateSawSignedIn_ = session().isSignedIn();
  updateSessionObservation_ =
      connect(&session(), &SchoolSessionController::changed, this, &AppRootState::followSessionForUpdates);
}

void AppRootState::followSessionForUpdates() {
  if (disposed_) return;
  const bool signedIn = session().isSignedIn();
  // Only the step from signed out to signed in counts. With the values false, true, true, false,
  // true, the trigger fires at the second and the fifth; the third is a change of something else
  // in the session.
  const bool cameIn = signedIn && !updateSawSignedIn_;
  // Stored before the early return, so that a sign-out is remembered and the next sign-in fires
  // again.
  updateSawSignedIn_ = signedIn;
  if (!cameIn) return;
  QCoro::Task<void> checking = updateService().handleUpdateTrigger(UpdateTrigger::login);
  Q_UNUSED(checking);
}

// "navigation" fires when the selected shell tab changes.
void AppRootState::watchShellNavigationForUpdates() {
  // Seeded with the current tab, so the tab shown at start is not taken for a navigation.
  updateSeenTab_ = shellNavigation().selectedTab();
  updateNavigationObservation_ = connect(&shellNavigation(), &ShellNavigationState::changed, this,
                                         &AppRootState::followShellNavigationForUpdates);
}

void AppRootState::followShellNavigationForUpdates() {
  if (disposed_) return;
  const AppTab tab = shellNavigation().selectedTab();
  // The signal may also report changes that leave the tab alone, and those stop here. Going from
  // one tab to another and back fires twice, once for each switch.
  if (updateSeenTab_ == tab) return;
  updateSeenTab_ = tab;
  QCoro::Task<void> checking = updateService().handleUpdateTrigger(UpdateTrigger::navigation);
  Q_UNUSED(checking);
}

void AppRootState::tellUpdateServiceForeground(bool foreground) { updateService().setUpdateAppActive(foreground); }

void AppRootState::fireUpdateResume() {
  QCoro::Task<void> checking = updateService().handleUpdateTrigger(UpdateTrigger::resume);
  Q_UNUSED(checking);
}

// The service throttles unforced refreshes itself; the timer only asks while the app is in front.
void AppRootState::startAcademicCalendarRefresh() {
  // A calendar service handed in stays; otherwise the process-wide one is taken here and kept for
  // the timer and the resume step.
  if (!academicCalendar_) academicCalendar_ = &academicCalendarService();
  QCoro::Task<void> refreshing = academicCalendar_->refreshAcademicCalendar();
  Q_UNUSED(refreshing);
  academicCalendarTimer_ = std::make_unique<PeriodicTimer>(*sleeper_);
  // The timer runs on in the background, but its ticks are dropped there; the resume step asks for
  // a refresh when the app returns, so nothing has to be caught up. The callback captures this,
  // and the timer is a member that disposal stops.
  academicCalendarTimer_->start(AcademicCalendarService::refreshInterval, [this] {
    if (disposed_ || lifecycle_->state() != AppLifecycleState::resumed) return;
    QCoro::Task<void> ticking = academicCalendar_->refreshAcademicCalendar();
    Q_UNUSED(ticking);
  });
}

void AppRootState::refreshAcademicCalendarOnResume() {
  if (!academicCalendar_) return;  // not started yet
  QCoro::Task<void> refreshing = academicCalendar_->refreshAcademicCalendar();
  Q_UNUSED(refreshing);
}

void AppRootState::stopAcademicCalendarTimer() {
  // There is no timer when disposal comes without a start.
  if (academicCalendarTimer_) academicCalendarTimer_->stop();
}

void AppRootState::stopUpdateListeners() {
  // Without a start these handles are empty, and Qt's disconnect on an empty handle just returns
  // false.
  disconnect(updateSessionObservation_);
  disconnect(updateNavigationObservation_);
}

void AppRootState::disposeUpdateService() {
  if (AppUpdateService* updates = updateService_.ifExists()) updates->disposeAppUpdateService();
}

// The QX account follows the school session from here on.
void AppRootState::watchSessionForQx() {
  // Without secure storage and without a service handed in there is no QX account to follow, so no
  // connection is made.
  if (!qxAccount_) return;
  qxSessionObservation_ = connect(&session(), &SchoolSessionController::changed, this, &AppRootState::followSessionForQx);
  // The signal only reports later changes, so an account that is already signed in is taken over
  // by this direct call.
  followSessionForQx();
}

void AppRootState::followSessionForQx() {
  if (disposed_ || !qxAccount_) return;
  // Empty while nobody is signed in; it is passed on all the same, which clears the QX account at
  // sign-out.
  std::optional<QString> account = session().currentAccount();
  try {
    qxAccount_->setQxCurrentAccount(account);
  } catch (const QxAccountException&) {
    // An id that makes no mail address has no QX account.
    account.reset();
    qxAccount_->setQxCurrentAccount(std::nullopt);
  }
  if (!account) return;
  // The service and the account name are parameters, so the frame has its own copy of the name if
  // the session changes account during the request.
  [](QxAccountService* service, QString signedIn) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> refreshing = service->refreshAccountStatus(signedIn);
      co_await std::move(refreshing);
    } catch (const std::exception&) {
      // The next token request refreshes again.
    }
  }(qxAccount_, *account);
}

// Runs after the navigation listener is connected; should loading the flag raise a change, the tab
// is still the same and no update check follows.
void AppRootState::loadNavigationExpandedFlag() { loadNavigationExpanded(shellNavigation(), preferences()); }

void AppRootState::loadLiveActivity() {
  try {
    loadLiveActivityPreferences(liveActivityPreferences());
  } catch (const std::exception&) {
    // The defaults stay; the start steps after this one must still run.
  }
}

void AppRootState::loadResourceLibrary() {
  // The host follows the session from here on; the library loads the signed-in account's saved files.
  assistantHost();
  QCoro::Task<void> loading = resourceLibrary().loadAssistantLibrary();
  Q_UNUSED(loading);
}

// The sync follows its sources from here on and builds its first snapshot after the debounce.
void AppRootState::startWidgetSnapshotSync() { widgetSnapshot().start(); }

void AppRootState::startInboxPrefetcher() { inboxPrefetcher().startInboxPrefetcher(); }

void AppRootState::tellInboxPrefetcherForeground(bool foreground) {
  // The prefetcher is created by its start step; a lifecycle change that comes earlier has nothing
  // to tell and does not create it.
  if (MailInboxPrefetcher* prefetcher = inboxPrefetcher_.ifExists()) prefetcher->setPhotoSyncForeground(foreground);
}

void AppRootState::stopInboxPrefetcher() {
  if (MailInboxPrefetcher* prefetcher = inboxPrefetcher_.ifExists()) prefetcher->stopInboxPrefetcher();
}

void AppRootState::startRadarHost() { radarHost().startRadarHost(); }

void AppRootState::resumeMailRadarHost() {
  MailRadarHost* host = radarHost_.ifExists();
  if (!host) return;
  QCoro::Task<void> resuming = host->resumeMailRadarHost();
  Q_UNUSED(resuming);  // runs on by itself; its failures are its own
}

void AppRootState::disposeRadarHost() {
  if (MailRadarHost* host = radarHost_.ifExists()) host->disposeRadarHost();
}

// Not awaited: the disconnect ends what still waits for a connection and closes behind the queued work.
void AppRootState::disconnectMailScreensService() {
  ImapMailService* service = mailScreensService_.ifExists();
  if (!service) return;
  // The service pointer is used once, to begin the disconnect, and never after the await, so this
  // frame does not reach into the service if it is destroyed in the meantime.
  [](ImapMailService* mail) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> closing = mail->disconnect();
      co_await std::move(closing);
    } catch (...) {
      // The service went before its turn came; nothing is left open.
    }
  }(service);
}

// Three cases in order. A factory handed in wins. With the process's own account stores, the
// process-wide factory is used together with their data keys. With stores handed in, a factory of
// this root's own is made on first use, so mail handling for those stores does not mix with the
// process-wide one.
MailServiceFactory& AppRootState::mailServices() {
  if (mailServicesOverride_) return *mailServicesOverride_;
  if (!accountStoresOverride_) return processMailServices(accountStores().dataKeys);
  if (!ownMailServices_) ownMailServices_ = std::make_unique<MailServiceFactory>();
  return *ownMailServices_;
}

void AppRootState::requestWidgetSnapshot() {
  // The check keeps a late request from scheduling work on a snapshot sync that disposal has
  // already passed.
  if (!disposed_) widgetSnapshot().scheduleSnapshotSync();
}

// On resume the rebuild is only scheduled, through the same path as any other request, and not
// done on the spot.
void AppRootState::rebuildWidgetSnapshot() { requestWidgetSnapshot(); }

void AppRootState::recheckLock() {
  QCoro::Task<void> checking = appLock().recheckAppLock();
  Q_UNUSED(checking);
}

void AppRootState::lockIfEnabled() { appLock().lockAppIfEnabled(); }

// Not awaited: the app runs on whether the bridge comes up or not. A failed start is not retried.
void AppRootState::startAcceptanceBridge() {
  // Without a configuration there is no bridge at all, and a server that is already held is not
  // joined by a second one.
  if (disposed_ || !acceptanceBridgeConfig_ || acceptanceBridgeServer_) return;
  // The automation host is shared with the server's operations and may outlive the panel, so it
  // gets a guarded pointer. The callbacks test both cases: a panel that is gone, and for opening
  // also one that is disposed but still exists.
  const QPointer<AssistantHost> panel(&assistantHost());
  auto host = std::make_shared<AssistantAutomationHost>(
      &assistantController(), &session(),
      [panel] {
        if (panel && !panel->isDisposed()) panel->openAssistant();
      },
      [panel] { return panel && panel->isAssistantPanelOpen(); });
  AcceptanceBridgeServer::Operations operations;
  // Each operation holds a share of the automation host, which therefore lives as long as the
  // server can still be asked to run one of them.
  operations.runTurn = [host](AcceptanceTurnRequest request) { return host->runAcceptanceTurn(std::move(request)); };
  operations.stateSnapshot = [host] { return host->assistantStateSnapshot(); };
  operations.auditSnapshot = [host] { return host->captureAuditSnapshot(); };
  auto server = std::make_shared<AcceptanceBridgeServer>(acceptanceBridgeConfig_->discoveryFile, std::move(operations));
  // Held before the start is under way, so a stop that arrives while the server is coming up finds
  // it and can stop it.
  acceptanceBridgeServer_ = server;
  // The frame keeps the server alive by its own share until the start has ended. The root state
  // and the controller are only watched, since either may be gone by then, and each is tested
  // before use.
  [](QPointer<AppRootState> state, std::shared_ptr<AcceptanceBridgeServer> server,
     QPointer<AssistantController> controller) -> QCoro::Task<void> {
    QString message;
    try {
      QCoro::Task<void> starting = server->startBridgeServer();
      co_await std::move(starting);
      co_return;
    } catch (const AcceptanceBridgeError& error) {
      message = error.message();
    } catch (const std::exception& error) {
      message = QString::fromUtf8(error.what());
    }
    // Only the server that failed is dropped. If a stop has emptied the member in the meantime,
    // the comparison fails and nothing is touched.
    if (state && state->acceptanceBridgeServer_ == server) state->acceptanceBridgeServer_.reset();
    Json report = Json::object();
    report["error"] = "bridge_start_failed";
    report["message"] = utf8Of(message);
    try {
      // The report lies next to the discovery file, with ".error" added to the full name: for
      // "bridge.json" it is "bridge.json.error". Whoever waits for the discovery file can read
      // there why it does not appear.
      writePrivateFileInPlace(server->discoveryFile() + QStringLiteral(".error"), toJsonBytes(report));
    } catch (const std::exception&) {
      // Nothing more to tell: the status below still says it.
    }
    if (controller && !controller->isDisposed())
      controller->setAssistantStatus(StateError(QStringLiteral("Kiwo验收桥启动失败。")));
  }(this, server, &assistantController());
}

// Synchronous: the discovery file is gone before the process can end.
void AppRootState::stopAcceptanceBridge() {
  // The member is emptied before the server is stopped, so nothing that runs during the stop can
  // reach the server through this object.
  const std::shared_ptr<AcceptanceBridgeServer> server = std::move(acceptanceBridgeServer_);
  acceptanceBridgeServer_.reset();
  if (server) server->stopAcceptanceBridge();
}

void AppRootState::tellPollerForeground(bool foreground) { poller_->setPollerForeground(foreground); }

void AppRootState::startAssistantPolling() { assistantController().startAssistantPolling(); }

void AppRootState::tellAssistantForeground(bool foreground) {
  // Only an existing controller is told; polling itself is begun by the start step.
  if (AssistantController* controller = assistantController_.ifExists()) controller->setAssistantAutoRefresh(foreground);
}

AssistantServiceClient* AppRootState::assistantClient() {
  // The client signs in through the QX account and keeps data in secure storage, so without either
  // there is none. The radar host and the controller are then handed null in its place.
  if (!qxAccount_ || !secureStorage_) return nullptr;
  return &assistantClient_.get();
}

std::unique_ptr<AssistantServiceClient> AppRootState::makeAssistantClient() {
  AssistantServiceClient::Options options;
  // The limit depends only on whether a bridge configuration was given: 80 connections per host
  // with one, 6 without.
  options.connectionsPerHost = acceptanceBridgeConfig_ ? 80 : 6;
  options.baseUrl = assistantBaseUrl_;
  options.sleeper = sleeper_;
  return std::make_unique<AssistantServiceClient>(*qxAccount_, *secureStorage_, preferences(), std::move(options));
}

// The radar gets its own mail connection from the factory and borrows the rest: client, language,
// records, habits and preferences. Its disposal step therefore stands before those of the
// assistant client, the settings objects and the session.
std::unique_ptr<MailRadarHost> AppRootState::makeRadarHost() {
  MailRadarHost::Services services;
  services.session = std::make_unique<SchoolSessionRadarSession>(session(), qxAccount_);
  services.client = assistantClient();
  services.language = &languageSettings();
  services.mail = mailServices().create();
  services.records = &accountStores().records;
  services.preferences = &preferences();
  services.habits = &accountStores().habits;
  services.poller = poller_;
  services.sleeper = sleeper_;
  return std::make_unique<MailRadarHost>(std::move(services));
}

std::unique_ptr<AssistantMailTools> AppRootState::makeAssistantMailTools() {
  // The tools may ask for credentials after the session has been destroyed; the guarded pointer
  // turns that into an empty answer. The accessor is written with this-> because the local
  // variable has the same name and would hide it.
  const QPointer<SchoolSessionController> session(&this->session());
  AssistantMailTools::CredentialsAccessor credentials = [session]() -> QCoro::Task<std::optional<MailCredentials>> {
    if (!session) co_return std::nullopt;
    QCoro::Task<std::optional<MailCredentials>> asking = session->currentMailCredentials();
    std::optional<MailCredentials> current = co_await std::move(asking);
    co_return current;
  };
  AssistantMailTools::Options options;
  // Points into the local tools, which have to stay alive for as long as the mail tools use it.
  options.documentTexts = &assistantLocalTools_.get().documentTexts();
  return std::make_unique<AssistantMailTools>(mailServices().create(), std::move(credentials), std::move(options));
}

MailRadarReader AppRootState::mailRadarReader() {
  // The radar host is looked up at each call, so the reader can be handed out before the host
  // exists. It captures this and must not be called after the root state is gone.
  return [this](Json arguments) { return getMailRadarForAssistant(radarHost(), std::move(arguments)); };
}

std::unique_ptr<AssistantHost> AppRootState::makeAssistantHost() {
  auto host = std::make_unique<AssistantHost>(
      [this] { return rootNavigator(); }, &session(), &assistantController(), &launcherState(),
      [this](const AssistantAttachments& attachments, const QList<AssistantOutgoingAttachment>& composer) {
        // Without a page factory the host receives null in place of a panel page.
        return panelPageFactory_ ? panelPageFactory_(attachments, composer) : nullptr;
      });
  AssistantActionRunnerServices services;
  services.pendingMailMutation = &pendingMailMutation();
  services.shellNavigation = &shellNavigation();
  services.preparation.session = &session();
  services.preparation.fixedSchedule = &fixedSchedule();
  // Every run that reads mail has a connection of its own, sharing the mail cache.
  services.preparation.mailServices = [this] { return mailServices().create(); };
  // A campus-life action checks its entry against the catalog the hub and the home tile share.
  services.preparation.loadCampusCatalog = campusLifeCatalogLoader(&campusCatalog());
  // The origins come from the campus pages' school sign-on; without one the runner keeps its
  // default.
  if (campusPages_.schoolSignOn) services.preparation.origins = campusPages_.schoolSignOn->origins;
  services.preparation.appText = AppText(languageSettings().resolveAppLocale(devicePreferredLocales()));
  host->initAssistantActionRunner(std::move(services));
  return host;
}

std::unique_ptr<AssistantController> AppRootState::makeAssistantController() {
  AssistantController::Services services;
  services.session = &session();
  services.client = assistantClient();
  services.screenContext = &screenContextRegistry();
  services.qx = qxAccount_;
  // The locale is resolved anew for each text, so a language change takes effect with the next
  // one. After disposal the language settings must not be used any more, and the text is returned
  // untranslated.
  services.translate = [this](const QString& text) {
    if (disposed_) return text;
    return translateAppText(AppText(languageSettings().resolveAppLocale(devicePreferredLocales())), text);
  };
  services.preferences = &preferences();
  // Derived from the account stores' data keys, so the key in use belongs to the same stores as
  // the records below.
  services.historyKey = AssistantController::historyKeyFrom(accountStores().dataKeys);
  services.records = &accountStores().records;
  services.poller = poller_;
  services.sleeper = sleeper_;
  services.agent = &assistantAgent_.get();
  return std::make_unique<AssistantController>(std::move(services));
}

namespace {
// A task of the controller that never raises.
QCoro::Task<void> swallowing(QPointer<AssistantController> controller, bool clear) {
  // The callbacks can outlive the controller, for instance on a settings page that is still open;
  // the task then ends at once. The flag picks the work: true clears the history, false turns the
  // assistant off.
  if (!controller) co_return;
  try {
    QCoro::Task<void> running = clear ? controller->clearAssistantHistory() : controller->disableAssistant();
    co_await std::move(running);
  } catch (const std::exception&) {
    // The controller keeps the list as it was; the settings page shows nothing more.
  }
}
}  // namespace

std::function<QCoro::Task<void>()> AppRootState::clearAssistantHistoryCallback() {
  // The controller is fetched now, which may create it, but only a guarded pointer is captured, so
  // holding the callback does not prolong its life.
  const QPointer<AssistantController> controller(&assistantController());
  return [controller] { return swallowing(controller, true); };
}

std::function<QCoro::Task<void>()> AppRootState::disableAssistantCallback() {
  const QPointer<AssistantController> controller(&assistantController());
  return [controller] { return swallowing(controller, false); };
}

void AppRootState::stopWatchingHabits() {
  if (habitsObservation_) disconnect(habitsObservation_);
  habitsObservation_ = {};
}

void AppRootState::stopObservingLifecycle() {
  if (lifecycleObservation_) disconnect(lifecycleObservation_);
  lifecycleObservation_ = {};
}

void AppRootState::disposeUsageTracker() {
  if (AppUsageTracker* tracker = usageTracker_.ifExists()) tracker->dispose();
}

void AppRootState::disposeAssistantHost() {
  if (AssistantHost* host = assistantHost_.ifExists()) host->dispose();
}

void AppRootState::disposeWidgetSnapshot() {
  if (WidgetSnapshotSync* sync = widgetSnapshot_.ifExists()) sync->dispose();
}

void AppRootState::disposeLauncherState() {
  if (AssistantLauncherState* launcher = launcherState_.ifExists()) launcher->dispose();
}

void AppRootState::disposeLauncherRebuildNotifier() {
  // Goes after the launcher state and, like its neighbours, only if it was ever created.
  if (LauncherRebuildNotifier* notifier = launcherRebuildNotifier_.ifExists()) notifier->dispose();
}

// The mail tools go with the controller: their service disconnects behind the work it has queued.
void AppRootState::disposeAssistantController() {
  if (AssistantController* controller = assistantController_.ifExists()) controller->disposeAssistantController();
  if (AssistantMailTools* mail = assistantMailTools_.ifExists()) mail->dispose();
}

// After the controller: nothing sends through the client any more.
void AppRootState::closeAssistantClient() {
  if (AssistantServiceClient* client = assistantClient_.ifExists()) client->closeAssistantClient();
}

void AppRootState::disposeResourceLibrary() {
  // Comes after the controller in the table, so the controller is already down when the library
  // goes.
  if (AssistantResourceLibrary* library = resourceLibrary_.ifExists()) library->dispose();
}

void AppRootState::closeHomeCardsClient() {
  if (HomeCardsService* cards = homeCards_.ifExists()) cards->closeClient();
}

void AppRootState::disposeScreenContextRegistry() {
  if (AssistantScreenContextRegistry* registry = screenContextRegistry_.ifExists()) registry->dispose();
}

void AppRootState::disposeFixedSchedule() {
  if (FixedScheduleStore* store = fixedSchedule_.ifExists()) store->dispose();
}

void AppRootState::disposeLiveActivity() {
  if (LiveActivityPreferences* preferences = liveActivityPreferences_.ifExists()) preferences->dispose();
}

// These come late because services disposed earlier still read them: the controller translates
// through the language settings, and the assistant host works with the shell navigation.
void AppRootState::disposeSettingsObjects() {
  if (ShellNavigationState* navigation = shellNavigation_.ifExists()) navigation->dispose();
  if (AppearanceSettings* appearance = appearanceSettings_.ifExists()) appearance->dispose();
  if (AppLanguageSettings* language = languageSettings_.ifExists()) language->dispose();
}

void AppRootState::disposeAppLock() {
  if (AppLockService* lock = appLock_.ifExists()) lock->dispose();
}

// A session handed in by a test belongs to the test.
void AppRootState::disposeSession() {
  // The reminder connections are cut and the reminder settings disposed before the session,
  // because their hooks call into it. Only a session built here is found by ifExists, so one that
  // was handed in is left alone.
  disconnect(qxSessionObservation_);
  disconnect(calendarReminderObservation_);
  disconnect(reminderAccountObservation_);
  if (ReminderSettingsState* reminders = reminderSettings_.ifExists()) reminders->dispose();
  if (SchoolSessionController* own = ownSession_.ifExists()) own->dispose();
}

// The pointers are borrowed from this object, so the result must not be used beyond its life. The
// file selector and the launcher are null if the environment gave none.
DownloadServices AppRootState::downloadServices() {
  DownloadServices services;
  services.preferences = &preferences();
  services.fileSelector = fileSelector_.get();
  services.launcher = urlLauncher_.get();
  services.sleeper = sleeper_;
  return services;
}

// Answers false when no launcher was handed in, just as when the launcher could not open the link.
bool AppRootState::openExternalLink(const QUrl& url) const { return urlLauncher_ && urlLauncher_->openLink(url); }

// A changed course lead or deadline policy reloads the reminder settings, which rebuild what they govern.
void AppRootState::followHabitsForReminders() {
  // Until the settings state exists there is nothing to reload; it reads the current values when
  // it is created.
  if (!reminderSettings_.ifExists()) return;
  const Json& values = accountStores().habits.values();
  // A missing habit, or values that are not an object, reads as a default Json, so absence can be
  // compared like any other value and a habit being removed counts as a change.
  const auto member = [&](const char* key) { return values.is_object() && values.contains(key) ? values[key] : Json(); };
  const Json lead = member("course_reminders.lead_minutes");
  const Json policy = member("deadline_reminders.policy");
  // Habits change for many reasons, and a reload rebuilds reminders, so only these two count. With
  // a lead of 15 seen, an arriving 30 reloads; a changed display habit with the lead still at 15
  // and the same policy returns here.
  if (seenCourseLeadHabit_ == lead && seenDeadlinePolicyHabit_ == policy) return;
  // Remembered before the reload, so a further habits signal raised during it compares equal and
  // does not reload again.
  seenCourseLeadHabit_ = lead;
  seenDeadlinePolicyHabit_ = policy;
  reloadReminderSettings();
}

// The settings rows' state is loaded at start and follows the session's account from then on.
void AppRootState::loadReminderSettings() {
  // Called for its effect: it creates the state, which reads both groups of settings as it is
  // made. The account is then recorded before connecting, so the first change signal does not
  // reload for the same account.
  reminderSettings();
  seenReminderAccount_ = session().currentAccount();
  reminderAccountObservation_ =
      connect(&session(), &SchoolSessionController::changed, this, &AppRootState::followSessionForReminders);
}

void AppRootState::followSessionForReminders() {
  if (disposed_) return;
  std::optional<QString> account = session().currentAccount();
  // The outer optional says whether an account has been recorded at all, the inner one whether
  // somebody was signed in. Signed out followed by signed out is thus equal and returns, while a
  // sign-in, a sign-out or another account reloads.
  if (seenReminderAccount_ && *seenReminderAccount_ == account) return;
  seenReminderAccount_ = std::move(account);
  reloadReminderSettings();
}

void AppRootState::reloadReminderSettings() {
  ReminderSettingsState& state = reminderSettings();
  state.loadDeadlineReminderSettings();
  state.loadCourseReminderSettings();
  // When signed out the settings are still read again, but there is no timeline to build reminders
  // from.
  if (!session().isSignedIn()) return;
  QCoro::Task<void> syncing = session().syncTimelineReminders(session().timeline());
  Q_UNUSED(syncing);  // runs on by itself and never fails towards its caller
}

std::unique_ptr<ReminderSettingsState> AppRootState::makeReminderSettings() {
  // The hooks ask for the session each time they run and hold none, so creating the settings state
  // does not call for a session by itself.
  ReminderSettingsState::SessionHooks hooks;
  hooks.deadlineSwitch = [this](bool on) { session().setDeadlineRemindersEnabled(on); };
  hooks.rebuildDeadlines = [this] {
    SchoolSessionController& current = session();
    // An empty timeline is treated as not loaded and sends the rebuild through a refresh; one with
    // entries is synced directly, without a request to the school.
    if (current.timeline().isEmpty()) {
      QCoro::Task<void> loading = current.refreshTimeline();  // syncs once loaded
      Q_UNUSED(loading);
    } else {
      QCoro::Task<void> syncing = current.syncTimelineReminders(current.timeline());
      Q_UNUSED(syncing);
    }
  };
  hooks.rebuildCourses = [this] {
    SchoolSessionController& current = session();
    if (current.timetable()) {
      current.rescheduleCourseReminders();
    } else {
      QCoro::Task<void> loading = current.loadTimetable();  // reschedules once loaded
      Q_UNUSED(loading);
    }
  };
  // Unlike the hook above it never loads: with no timetable held, nothing is rescheduled.
  hooks.rescheduleHeldCourses = [this] {
    if (session().timetable()) session().rescheduleCourseReminders();
  };
  auto state = std::make_unique<ReminderSettingsState>(reminderService(), std::move(hooks));
  // Both groups are read before the state is handed out, so its first reader already sees the
  // stored values.
  state->loadDeadlineReminderSettings();
  state->loadCourseReminderSettings();
  return state;
}

std::unique_ptr<DesktopNotificationPlatform> AppRootState::makeNotificationPlatform() {
  DesktopNotificationPlatform::Options options;
  const QString folder = applicationSupportFolder();
  // Without a support folder the path is left at its default instead of becoming a bare file name
  // relative to the working directory.
  if (!folder.isEmpty()) options.scheduleFilePath = QDir(folder).filePath(QStringLiteral("local_notifications.json"));
  // The texts are made when late reminders are merged, in the language in force then and not the
  // one at start.
  options.mergeLate = [this](const QList<NotificationRequest>& late) {
    return mergedLateDeadlineReminders(late, AppText(languageSettings().resolveAppLocale(devicePreferredLocales())));
  };
  return std::make_unique<DesktopNotificationPlatform>(std::move(options));
}

std::unique_ptr<LocalReminderService> AppRootState::makeReminderService() {
  LocalReminderService::Options options;
  options.platform = &notificationPlatform_.get();
  options.preferences = &preferences();
  options.habits = &accountStores().habits;
  options.statistics = &usageStatistics_.get();
  // The time-zone plug-in has no desktop side yet; the system's zone database names the device's zone.
  options.localZoneName = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
  options.appText = [this] { return AppText(languageSettings().resolveAppLocale(devicePreferredLocales())); };
  auto service = std::make_unique<LocalReminderService>(std::move(options));
  // The calendar's day rule shapes the course reminders: a new catalog rebuilds them.
  calendarReminderObservation_ = connect(&academicCalendarRevision(), &AcademicCalendarRevision::revisionChanged, this,
                                         [this] {
                                           if (!disposed_) session().rescheduleCourseReminders();
                                         });
  return service;
}

std::unique_ptr<SchoolSessionController> AppRootState::makeOwnSession() {
  SchoolSessionController::Services services;
  // The reminder service is created first and captured as a plain pointer by the callbacks below,
  // so it has to outlive the session.
  LocalReminderService* reminders = &reminderService();
  services.reminders = reminders;
  services.reminderShutdown = [reminders]() { return reminders->shutDownForSignOut(); };
  services.courseReminders = [reminders](const TimetableSnapshot* timetable, const QList<FixedScheduleEntry>& entries) {
    reminders->requestCourseRebuild(timetable, entries);
  };
  services.assistantReminder = [reminders](QString body, Instant time, QString title, std::function<bool()> keep) {
    return reminders->scheduleAssistantReminder(std::move(body), time, std::move(title), std::move(keep));
  };
  // Without secure storage nothing is stored: every start signs in from the login page.
  if (secureStorage_) services.credentials = std::make_shared<SchoolCredentialStore>(*secureStorage_);
  // Borrowed from the account stores, like the data keys further down; the stores must outlast the
  // session.
  services.portraitCache = &accountStores().portraits;
  services.qxAccount = qxAccount_;
  services.secureStorage = secureStorage_.get();
  services.mailVerifier = [](MailCredentials credentials) { return verifyMailCredentials(std::move(credentials)); };
  // The timetable cache holds the student's name, id and programme: sealed under a data key of its own.
  services.preferences = &preferences();
  DataKeyStore* keys = &accountStores().dataKeys;
  // The key is loaded when the session asks for it, not while the session is being built. The name
  // selects the key within the store, so it has to stay the same for a cache sealed earlier to be
  // opened again.
  services.timetableCacheKey = [keys]() {
    return keys->loadDataKey(QStringLiteral("zota.timetable-cache.key.v1"), QStringLiteral("Invalid timetable key"));
  };
  return std::make_unique<SchoolSessionController>(std::move(services));
}

}  // namespace zota

#include "moc_app_root_state.cpp"
