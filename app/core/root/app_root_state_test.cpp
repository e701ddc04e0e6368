#include "app/core/root/app_root_state.h"

#include "app/assistant/bridge/acceptance_bridge_server.h"
#include "app/core/root/app_root.h"
#include "app/core/root/root_test_support.h"
#include "app/accounts/qx/personal_sync/personal_sync_controller.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/campus/fake_back_end.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zota {
namespace {

using namespace std::chrono_literals;

const QStringList kStartSteps{"start/lifecycle-observer",    "start/usage-tracker",
                              "start/local-settings-foreground",
                              "start/habits-listener",       "start/desktop-settings",
                              "start/appearance-load",       "start/language-and-lock-load",
                              "start/update-service-load",   "start/qx-session-listener",
                              "start/reminder-settings-load",
                              "start/update-session-listener", "start/shell-navigation-listener",
                              "start/navigation-expanded-load", "start/resource-library-load",
                              "start/live-activity-load",    "start/academic-calendar-refresh",
                              "start/panel-snapshot-sync",
                              "start/inbox-prefetcher",      "start/assistant-polling",
                              "start/mail-radar",            "start/acceptance-bridge"};

// One log for the root state's steps and what the services they reach did.
class AppRootStateTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundPoller poller{clock, clock};
  QStringList log;
  int pollerOwner = 0;
  QTemporaryDir folder;
  TestAccountStores accounts{folder.path()};
  // Nothing listens there either: calendar checks fail at once.
  AcademicCalendarService calendar{{.baseUrl = QStringLiteral("https://127.0.0.1:1"),
                                    .cacheFolder = folder.filePath(QStringLiteral("support")),
                                    .clock = &clock}};

  AppRootEnvironment environment() {
    AppRootEnvironment environment{&lifecycle, &poller};
    environment.preferencesPath = folder.filePath(QStringLiteral("preferences.json"));
    environment.accountStores = &accounts.stores;
    environment.sleeper = &clock;
    // Nothing listens there: the update checks fail at once.
    environment.updatePolicy.policyUrl = QUrl(QStringLiteral("https://127.0.0.1:1/v1/public/app-updates"));
    environment.updatePolicy.manifestBaseUrl = QStringLiteral("https://127.0.0.1:1/updates");
    environment.academicCalendar = &calendar;
    return environment;
  }

  void SetUp() override {
    // A foreground-only task logs when the poller runs it: the poller was told "foreground".
    poller.registerPollerTask(60s, &pollerOwner, [this]() -> QCoro::Task<void> {
      log.append(QStringLiteral("service/poller-task"));
      co_return;
    });
  }

  std::unique_ptr<AppRootState> makeState() {
    auto state = std::make_unique<AppRootState>(std::nullopt, environment());
    state->setStepObserverForTesting([this](const QString& step) { log.append(step); });
    return state;
  }
  void writePreferences(const QByteArray& bytes) {
    QFile file(folder.filePath(QStringLiteral("preferences.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(AppRootStateTest, StartLifecycleAndDisposeRunInTheirOrder) {
  auto state = makeState();
  state->start();
  state->start();
  EXPECT_EQ(log, kStartSteps);
  EXPECT_FALSE(state->usageTracker().isStarted());  // idle on the desktop

  log.clear();
  lifecycle.setState(AppLifecycleState::inactive);
  EXPECT_FALSE(poller.isForeground());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(poller.isForeground());
  EXPECT_EQ(log, (QStringList{"lifecycle/poller", "lifecycle/local-settings", "lifecycle/update-service",
                              "lifecycle/inbox-prefetcher", "lifecycle/assistant-auto-refresh",
                              "background/app-lock-lock", "lifecycle/poller", "service/poller-task",
                              "lifecycle/local-settings", "lifecycle/update-service", "lifecycle/inbox-prefetcher",
                              "lifecycle/assistant-auto-refresh", "resume/mail-radar",
                              "resume/academic-calendar-refresh",
                              "resume/panel-snapshot-rebuild",
                              "resume/app-lock-recheck", "resume/update-trigger-resume"}));
  EXPECT_TRUE(state->inboxPrefetcher().isStarted());
  EXPECT_TRUE(state->inboxPrefetcher().isForeground());
  EXPECT_TRUE(state->updateService().isInForeground());

  log.clear();
  state->dispose();
  const QStringList disposeLog = log;
  state->dispose();
  EXPECT_EQ(log, disposeLog);  // once only
  EXPECT_TRUE(state->usageTracker().isDisposed());
  EXPECT_TRUE(state->appLock().isDisposed());
  EXPECT_TRUE(state->inboxPrefetcher().isStopped());

  // Disposed: the lifecycle no longer reaches anything.
  log.clear();
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_TRUE(poller.isForeground());
  state->start();
  EXPECT_TRUE(log.isEmpty());
}

// The calendar is asked at start, on every resume and every 300 s while the app is in front.
TEST_F(AppRootStateTest, TheAcademicCalendarIsCheckedAtStartOnResumeAndEveryFiveMinutesInFront) {
  testing::campus::FakeBackEnd backEnd;
  testing::FakeHttpsServer server;
  backEnd.mount(server);
  AcademicCalendarService served{{.client = createHttpClient(6, zota::testing::testTlsConfiguration()),
                                  .baseUrl = server.baseUrl().toString(),
                                  .cacheFolder = folder.filePath(QStringLiteral("served")),
                                  .clock = &clock,
                                  .registryHost = QStringLiteral("127.0.42.9")}};
  AppRootEnvironment env = environment();
  env.academicCalendar = &served;
  auto state = std::make_unique<AppRootState>(std::nullopt, env);
  const auto requests = [&] { return backEnd.requestCount(testing::campus::FakeBackEnd::academicCalendarPath); };
  const auto settle = [&](int expected) {
    server.waitForRequests(expected, 300ms);
    for (int i = 0; i < 2000 && served.isDownloading(); ++i) QTest::qWait(10);
    return requests();
  };
  // A check that must come is waited for, then the quiet spell shows it came once.
  const auto reached = [&](int expected) { return testing::waitUntil([&] { return requests() >= expected; }, 20s); };

  state->start();
  EXPECT_TRUE(reached(1));
  EXPECT_EQ(settle(1), 1);
  ASSERT_TRUE(served.currentCatalog());

  clock.advance(300s);
  EXPECT_TRUE(reached(2));
  EXPECT_EQ(settle(2), 2);

  lifecycle.setState(AppLifecycleState::inactive);
  clock.advance(300s);
  EXPECT_EQ(settle(3), 2);  // the timer ticks, but not in the background

  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(reached(3));
  EXPECT_EQ(settle(3), 3);
  lifecycle.setState(AppLifecycleState::inactive);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(settle(4), 3);  // within 300 s of the last check

  state->dispose();
  clock.advance(600s);
  EXPECT_EQ(settle(4), 3);
}

TEST_F(AppRootStateTest, ThePanelSyncRunsOnTheStatesClockAndIsAskedAgainOnResume) {
  auto state = makeState();
  state->start();
  EXPECT_TRUE(state->widgetSnapshot().isStarted());
  EXPECT_EQ(state->fixedSchedule().session(), &state->session());
  EXPECT_TRUE(state->widgetSnapshot().hasPendingTimer());
  clock.advance(300ms);
  EXPECT_FALSE(state->widgetSnapshot().hasPendingTimer());
  lifecycle.setState(AppLifecycleState::inactive);
  EXPECT_FALSE(state->widgetSnapshot().hasPendingTimer());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(state->widgetSnapshot().hasPendingTimer());
  state->dispose();
  EXPECT_FALSE(state->widgetSnapshot().hasPendingTimer());
}

// The assistant: its client's connection limit, its 60 s task from the start step on, registered only in
// the foreground, and the settings page's callbacks that never raise.
TEST_F(AppRootStateTest, TheAssistantPollsInTheForegroundFromTheStartStepOn) {
  AppRootEnvironment withStorage = environment();
  withStorage.secureStorage = std::make_shared<plugins::InMemorySecureStorage>();
  {
    AppRootState bridged(AcceptanceBridgeConfig{folder.filePath(QStringLiteral("bridge.json"))}, withStorage);
    ASSERT_TRUE(bridged.assistantClient());
    EXPECT_EQ(bridged.assistantClient()->connectionsPerHost(), 80);
  }
  AppRootState state(std::nullopt, withStorage);
  ASSERT_TRUE(state.assistantClient());
  EXPECT_EQ(state.assistantClient()->connectionsPerHost(), 6);
  AssistantController& controller = state.assistantController();
  EXPECT_FALSE(controller.pollingStarted());
  state.start();
  EXPECT_TRUE(controller.pollingStarted());
  EXPECT_TRUE(poller.hasTask(&controller));
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_FALSE(controller.inForeground());
  EXPECT_FALSE(poller.hasTask(&controller));
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(controller.inForeground());
  EXPECT_TRUE(poller.hasTask(&controller));

  // Signed out: both settings callbacks end quietly.
  testing::runTask(state.clearAssistantHistoryCallback()());
  testing::runTask(state.disableAssistantCallback()());
  state.dispose();
  EXPECT_TRUE(controller.isDisposed());
  EXPECT_FALSE(poller.hasTask(&controller));
  EXPECT_TRUE(state.assistantClient()->httpClient().isClosed());
}

TEST_F(AppRootStateTest, EveryStateButResumedIsTheBackground) {
  auto state = makeState();
  state->start();
  // Qt reports inactive, hidden and suspended (paused); detached only comes from a manual source.
  for (AppLifecycleState background : {AppLifecycleState::inactive, AppLifecycleState::hidden,
                                       AppLifecycleState::paused, AppLifecycleState::detached}) {
    lifecycle.setState(AppLifecycleState::resumed);
    log.clear();
    lifecycle.setState(background);
    EXPECT_FALSE(poller.isForeground()) << static_cast<int>(background);
    EXPECT_EQ(log, (QStringList{"lifecycle/poller", "lifecycle/local-settings", "lifecycle/update-service",
                                "lifecycle/inbox-prefetcher", "lifecycle/assistant-auto-refresh",
                                "background/app-lock-lock"}));
    EXPECT_FALSE(state->localSettings().isSyncTriggerEnabled());
    EXPECT_FALSE(state->inboxPrefetcher().isForeground());
    EXPECT_FALSE(state->updateService().isInForeground());
  }
}

TEST_F(AppRootStateTest, NothingListensBeforeStartAndDisposingFirstStartsNothing) {
  auto state = makeState();
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(poller.isForeground());
  state->dispose();
  EXPECT_FALSE(log.isEmpty());
  const QStringList disposeLog = log;
  state->start();
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(log, disposeLog);
  EXPECT_FALSE(state->isStarted());
}

TEST_F(AppRootStateTest, DestroyingTheRootViewDisposesItsState) {
  auto* root = new AppRoot(std::nullopt, environment());
  root->state().setStepObserverForTesting([this](const QString& step) { log.append(step); });
  root->start();
  log.clear();
  delete root;
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log.first().startsWith(QStringLiteral("dispose/")));
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_TRUE(poller.isForeground());
}

// A probe tells whether a piece still reacts: a notifier still notifies when poked, a listener's source
// still reaches the state, a plain service is not disposed yet.
struct Probe {
  QString piece;
  std::function<bool()> live;
};

template <typename Notifier, typename Poke>
std::function<bool()> notifiesWhen(Notifier* notifier, Poke poke) {
  return [notifier, poke] {
    int notifications = 0;
    const QMetaObject::Connection counting =
        QObject::connect(notifier, &Notifier::changed, [&notifications] { ++notifications; });
    poke();
    QObject::disconnect(counting);
    return notifications > 0;
  };
}

// The lifecycle source of the probes: tells whether the state still observes it.
class WatchedLifecycle : public AppLifecycleSource {
 public:
  AppLifecycleState state() const override { return AppLifecycleState::resumed; }
  bool isWatched() const { return isSignalConnected(QMetaMethod::fromSignal(&AppLifecycleSource::stateChanged)); }
};

// What each dispose step did, seen from the services: the step after which each one went silent.
TEST_F(AppRootStateTest, DisposeSilencesEachServiceInItsTurn) {
  writePreferences(R"({"app.appearance.language_mode": "english"})");
  WatchedLifecycle watchedLifecycle;
  AppRootEnvironment probed = environment();
  probed.lifecycle = &watchedLifecycle;
  // With secure storage the state has a QX account and an assistant client.
  probed.secureStorage = std::make_shared<plugins::InMemorySecureStorage>();
  AppRootState state(std::nullopt, probed);  // with a session of its own, which it disposes
  state.start();
  ASSERT_TRUE(testing::waitUntil([&] { return state.languageSettings().isLoaded(); }));

  const int obstacleOwner = 0;
  double obstacleHeight = 0;
  bool highlight = true;
  AppTab tab = AppTab::home;
  std::vector<QCoro::Task<void>> writes;
  const std::vector<Probe> probes{
      // The local settings controller listens to the habits too, until its own dispose step.
      {"habits listener",
       [&] { return accounts.habits.watchers() > (state.localSettings().isDisposed() ? 0 : 1); }},
      {"lifecycle observer", [&] { return watchedLifecycle.isWatched(); }},
      {"usage tracker", [&] { return !state.usageTracker().isDisposed(); }},
      {"local settings", [&] { return !state.localSettings().isDisposed(); }},
      {"assistant host", [&] { return !state.assistantHost().isDisposed(); }},
      {"panel snapshot sync", [&] { return !state.widgetSnapshot().isDisposed(); }},
      {"mail screens service", [&, open = state.mailScreensService().openToken()] { return !open.expired(); }},
      {"launcher state", notifiesWhen(&state.launcherState(),
                                      [&] {
                                        state.launcherState().registerLauncherObstacle(&obstacleOwner, std::nullopt,
                                                                                       ++obstacleHeight);
                                      })},
      {"launcher rebuild notifier",
       notifiesWhen(&state.launcherRebuildNotifier(), [&] { state.launcherRebuildNotifier().notifyRebuild(); })},
      {"assistant controller",
       notifiesWhen(&state.assistantController(),
                    [&] { state.assistantController().setAssistantStatus(StateError(QStringLiteral("x"))); })},
      {"resource library",
       notifiesWhen(&state.resourceLibrary(), [&] { state.resourceLibrary().resetAssistantLibrary(std::nullopt); })},
      {"assistant client", [&] { return !state.assistantClient()->httpClient().isClosed(); }},
      {"home cards client", [&] { return !state.homeCards().client().isClosed(); }},
      {"screen-context registry", notifiesWhen(&state.screenContextRegistry(),
                                               [&] {
                                                 state.screenContextRegistry().registerScreenContext(
                                                     {.page = [] { return AssistantPageContext{}; }});
                                               })},
      {"fixed schedule store",
       notifiesWhen(&state.fixedSchedule(), [&] { state.fixedSchedule().resetFixedScheduleStore(); })},
      {"live-activity preferences", [&] { return !state.liveActivityPreferences().isDisposed(); }},
      {"shell navigation", notifiesWhen(&state.shellNavigation(),
                                        [&] {
                                          tab = tab == AppTab::home ? AppTab::mail : AppTab::home;
                                          state.shellNavigation().selectTab(tab);
                                        })},
      {"appearance settings", notifiesWhen(&state.appearanceSettings(),
                                           [&] {
                                             highlight = !highlight;
                                             auto write = state.appearanceSettings().setTodayHighlightEnabled(highlight);
                                             writes.push_back(std::move(write));
                                           })},
      // The stored mode is read at once, so the load notifies before it returns.
      {"language settings", notifiesWhen(&state.languageSettings(),
                                         [&] {
                                           QCoro::Task<void> load = state.languageSettings().load({englishAppLocale()});
                                           Q_UNUSED(load);
                                         })},
      {"app lock", [&] { return !state.appLock().isDisposed(); }},
      {"update service", [&] { return !state.updateService().isDisposed(); }},
      {"school session", [&] { return !state.session().isDisposed(); }},
  };
  for (const Probe& probe : probes) ASSERT_TRUE(probe.live()) << probe.piece.toStdString();

  // Before every step and at the end: the pieces that went silent since the last look, as one group.
  std::vector<std::string> silenced;
  QStringList silent;
  const auto look = [&] {
    QStringList group;
    for (const Probe& probe : probes) {
      if (!silent.contains(probe.piece) && !probe.live()) group.append(probe.piece);
    }
    silent += group;
    if (!group.isEmpty()) silenced.push_back(group.join(QStringLiteral(" + ")).toStdString());
  };
  state.setStepObserverForTesting([&](const QString&) { look(); });
  state.dispose();
  look();
  state.dispose();  // a second dispose changes nothing
  look();

  const std::vector<std::string> expected{
      "habits listener",
      "lifecycle observer",
      "usage tracker",
      "local settings",
      "assistant host",
      "panel snapshot sync",
      "mail screens service",
      "launcher state",
      "launcher rebuild notifier",
      "assistant controller",
      "resource library",
      "assistant client",
      "home cards client",
      "screen-context registry",
      "fixed schedule store",
      "live-activity preferences",
      "shell navigation + appearance settings + language settings",
      "app lock",
      "update service",
      "school session",
  };
  EXPECT_EQ(silenced, expected);
  for (QCoro::Task<void>& write : writes) testing::runTask(std::move(write));
}

// The local settings follow the session from the start step on, and own the personal sync controller
// when there is a QX account (secure storage); disposing the state disposes both.
TEST_F(AppRootStateTest, TheLocalSettingsBindTheStoresAndOwnThePersonalSync) {
  auto plain = makeState();
  plain->start();
  // Signed out from the start: nothing to bind, so the habits stay inactive (the device's appearance).
  EXPECT_FALSE(accounts.habits.isActive());
  EXPECT_FALSE(plain->localSettings().ownerKey());
  EXPECT_EQ(plain->personalSync(), nullptr);
  plain->dispose();
  EXPECT_TRUE(plain->localSettings().isDisposed());

  AppRootEnvironment withKeys = environment();
  withKeys.secureStorage = std::make_shared<plugins::InMemorySecureStorage>();
  AppRootState state(std::nullopt, withKeys);
  state.start();
  PersonalSyncController* sync = state.personalSync();
  ASSERT_NE(sync, nullptr);
  EXPECT_FALSE(sync->owner());
  EXPECT_FALSE(sync->isLoaded());
  EXPECT_TRUE(state.localSettings().isSyncTriggerEnabled());
  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_FALSE(state.localSettings().isSyncTriggerEnabled());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(state.localSettings().isSyncTriggerEnabled());
  state.dispose();
  EXPECT_TRUE(state.localSettings().isDisposed());
  EXPECT_TRUE(sync->isDisposed());
}

// The account habits, once loaded, decide the theme and the language; a change that arrives (a sync, a
// setting written on another device) takes effect at once.
TEST_F(AppRootStateTest, AHabitChangeOfThemeAndLanguageTakesEffect) {
  writePreferences(R"({"app.appearance.theme_mode": "light", "app.appearance.language_mode": "chinese"})");
  auto state = makeState();
  state->start();
  ASSERT_TRUE(testing::waitUntil([&] { return state->languageSettings().isLoaded(); }));
  EXPECT_EQ(state->appearanceSettings().themeMode(), AppThemeMode::light);
  EXPECT_EQ(state->languageSettings().mode(), AppLanguageMode::chinese);

  // Binding the habits to the signed-in account is the local settings controller's; the test does it.
  testing::runTask(accounts.habits.bindHabitOwner(QStringLiteral("alice")));
  ASSERT_TRUE(accounts.habits.isLoaded());
  testing::runTask(accounts.habits.setHabit(QStringLiteral("app.appearance.theme_mode"), Json("dark")));
  testing::runTask(accounts.habits.setHabit(QStringLiteral("app.appearance.language_mode"), Json("english")));
  EXPECT_TRUE(testing::waitUntil([&] {
    return state->appearanceSettings().themeMode() == AppThemeMode::dark &&
           state->languageSettings().mode() == AppLanguageMode::english;
  }));

  // A setting changed in the app now goes to the habits, not to the device preferences.
  testing::runTask(state->appearanceSettings().setThemeMode(AppThemeMode::system));
  EXPECT_EQ(accounts.habits.habitText(QStringLiteral("app.appearance.theme_mode")), QStringLiteral("system"));
  EXPECT_EQ(state->preferences().readText(QStringLiteral("app.appearance.theme_mode")), QStringLiteral("light"));

  // Disposing unbinds the habits (the local settings' dispose); bound again, they no longer reach the state.
  state->dispose();
  EXPECT_FALSE(accounts.habits.ownerKey());
  testing::runTask(accounts.habits.bindHabitOwner(QStringLiteral("alice")));
  testing::runTask(accounts.habits.setHabit(QStringLiteral("app.appearance.language_mode"), Json("chinese")));
  QCoreApplication::processEvents();
  EXPECT_EQ(state->languageSettings().mode(), AppLanguageMode::english);
  EXPECT_FALSE(accounts.habits.isWatched());
}

// The acceptance bridge: started last, not awaited; a failed start leaves no server, an ".error" file only
// the user can read and the assistant's status; the stop comes before the assistant host's dispose and
// removes the discovery file at once.
TEST_F(AppRootStateTest, TheAcceptanceBridgeStartsLastAndStopsBeforeTheAssistantHost) {
  const QString runtime = folder.filePath(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

  const QString discovery = runtime + QStringLiteral("/bridge.json");
  {
    AppRootState state(AcceptanceBridgeConfig{discovery}, environment());
    state.setStepObserverForTesting([&](const QString& step) {
      if (step == QLatin1String("dispose/assistant-host")) log.append(QFileInfo::exists(discovery) ? "file" : "gone");
    });
    state.start();
    ASSERT_TRUE(state.acceptanceBridgeServer());
    EXPECT_TRUE(testing::waitUntil([&] { return state.acceptanceBridgeServer()->isBound(); }));
    EXPECT_TRUE(QFileInfo::exists(discovery));
    EXPECT_EQ(QFileInfo(discovery).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    state.dispose();
    EXPECT_FALSE(state.acceptanceBridgeServer());
    EXPECT_EQ(log, QStringList{"gone"});
  }

  // Outside the runtime folder: refused, reported beside the path, the app runs on without a bridge. A
  // report left readable by others from an earlier run is rewritten private, not reused with its mode.
  const QString outside = folder.filePath(QStringLiteral("bridge.json"));
  {
    QFile stale(outside + QStringLiteral(".error"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older, longer report than the new one");
    stale.close();
    ASSERT_TRUE(stale.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ReadOther));
  }
  AppRootState refused(AcceptanceBridgeConfig{outside}, environment());
  refused.start();
  EXPECT_TRUE(testing::waitUntil([&] { return refused.assistantController().statusText().has_value(); }));
  EXPECT_FALSE(refused.acceptanceBridgeServer());
  EXPECT_FALSE(QFileInfo::exists(outside));
  QFile report(outside + QStringLiteral(".error"));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_EQ(parseJson(report.readAll()),
            Json::parse(R"({"error": "bridge_start_failed", "message": "Kiwo验收桥发现文件必须位于系统临时目录。"})"));
  EXPECT_EQ(report.permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(refused.assistantController().statusText(), QStringLiteral("Kiwo验收桥启动失败。"));
  refused.dispose();

  // A link planted at the report's name is not followed: the file it points to stays as it was.
  const QString victim = folder.filePath(QStringLiteral("victim.txt"));
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
  }
  const QString planted = folder.filePath(QStringLiteral("planted.json"));
  ASSERT_TRUE(QFile::link(victim, planted + QStringLiteral(".error")));
  AppRootState linked(AcceptanceBridgeConfig{planted}, environment());
  linked.start();
  EXPECT_TRUE(testing::waitUntil([&] { return linked.assistantController().statusText().has_value(); }));
  EXPECT_FALSE(linked.acceptanceBridgeServer());
  QFile kept(victim);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");
  EXPECT_TRUE(QFileInfo(planted + QStringLiteral(".error")).isSymLink());
  linked.dispose();

  if (savedRuntime.isNull()) {
    qunsetenv("XDG_RUNTIME_DIR");
  } else {
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
  }
}

// The session's timeline sync follows the stored deadline switch from the start.
TEST_F(AppRootStateTest, TheStartLoadsTheReminderSwitchesIntoTheSession) {
  struct Row {
    const char* name;
    QByteArray stored;
    bool deadlineOn;
  };
  const Row rows[] = {
      {"never stored", "{}", true},
      {"stored off", R"({"deadline_reminders.enabled": false, "course_reminders.enabled": false})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writePreferences(row.stored);
    auto state = makeState();
    state->start();
    EXPECT_EQ(state->session().deadlineRemindersEnabled(), row.deadlineOn);
    EXPECT_EQ(state->reminderSettings().deadlineEnabled(), row.deadlineOn);
    EXPECT_FALSE(state->reminderSettings().deadlineLoading());
    EXPECT_FALSE(state->reminderSettings().courseLoading());
    state->dispose();
    // A write the start began lands after the next row's file would be written, and takes its place.
    ASSERT_TRUE(testing::waitUntil([&] { return !state->preferences().hasPendingWrite(); }));
  }
}

}  // namespace
}  // namespace zota
