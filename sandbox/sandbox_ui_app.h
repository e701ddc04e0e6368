// The sandboxed app as the UI tests drive it: the root view composed as the app composes it, pointed at a
// running campus sandbox, and the helpers that sign in and click as a student does.
#pragma once

#include "sandbox/campus_sandbox.h"
#include "sandbox/sandbox_peers.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/qx_mailbox_reader.h"
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/page/tool_step_list.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/public_directory_http_cache.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/community/records/landmark_records.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"
#include "app/base/url_rules.h"
#include "app/campus/catalog/screens/campus_landmarks_page.h"
#include "app/campus/catalog/screens/life_unit_card.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/radar/mail_radar_host.h"
#include "app/mail/radar/mail_radar_preferences.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/accounts/session/school_credential_store.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/school_web/private_portrait_cache.h"
#include "app/accounts/screens/login_page.h"
#include "app/base/build_settings.h"
#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/core/home/home_dashboard.h"
#include "app/core/home/home_quick_access_panel.h"
#include "app/core/home/home_summary_card.h"
#include "app/core/root/app_root.h"
#include "app/core/root/app_root_state.h"
#include "app/core/shell/home_shell.h"
#include "app/core/shell/landmark_detail_pages.h"
#include "app/campus/catalog/detail/campus_landmark_detail_page.h"
#include "app/campus/catalog/screens/landmark_photo_viewer.h"
#include "app/core/shell/teacher_mail.h"
#include "app/core/user/settings_entry.h"
#include "app/lernio/screens/assignment_submission_controls.h"
#include "app/lernio/screens/course_display_editor.h"
#include "app/lernio/screens/course_pack_dialog.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/lernio/screens/folder_module_view.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/lernio/screens/course_rename_dialog.h"
#include "app/lernio/screens/lernio_page.h"
#include "app/lernio/screens/page_module_view.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/text/app_text_scope.h"
#include "app/schedule/screens/academic_calendar_page.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/ta_course_manager_page.h"
#include "app/schedule/fixed_schedule_file.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/screens/week_swipe_surface.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/mail/screens/compose/rich_mail_editor.h"
#include "app/mail/screens/connect/mail_access_gate.h"
#include "app/mail/screens/mailbox/mail_message_list.h"
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/reader/mail_detail_page.h"
#include "app/mail/screens/reader/mail_reader_bars.h"
#include "app/mail/screens/reader/mail_reading_pane.h"
#include "app/documents/file_preview_page.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/services/checkin/screens/checkin_projects_page.h"
#include "app/net/extra_certificate_authority.h"
#include "app/net/http_client.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"
#include "app/settings/desktop_update_controller.h"
#include "app/settings/school_domains.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/mail_server_fixture.h"
#include "testing/scripted_file_selector.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/file_drop_zone.h"
#include "app/ui/kit/zota_button.h"
#include "app/schoolweb/webview/zota_web_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QSet>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QWebEngineView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace zota::sandbox {

using namespace std::chrono_literals;
using testing::waitUntil;

inline QString screenshotFolder() {
  const QString folder =
      QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath(QStringLiteral("screenshots/sandbox"));
  QDir().mkpath(folder);
  return folder;
}

inline void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
}

// The sandbox's school systems, as the sandbox build's settings name them.
inline SchoolSignOnSettings sandboxSignOnSettings(const AddressTable& table) {
  SchoolSignOnSettings signOn;
  signOn.ssoOrigin = QUrl(table.baseUrl(QStringLiteral("sso")));
  signOn.lernioOrigin = QUrl(table.baseUrl(QStringLiteral("lernio")));
  signOn.misBaseUrl = table.baseUrl(QStringLiteral("mis"));
  signOn.portalBaseUrl = table.baseUrl(QStringLiteral("portal"));
  signOn.lernioBaseUrl = table.baseUrl(QStringLiteral("lernio"));
  signOn.misAppId = buildSettingText(BuildSetting::ssoMisAppId);
  signOn.portalAppId = buildSettingText(BuildSetting::ssoPortalAppId);
  signOn.origins = {normalizedOrigin(signOn.misBaseUrl), normalizedOrigin(signOn.portalBaseUrl), table.schoolDomain()};
  return signOn;
}

// The app as the root state composes it, pointed at the sandbox.
struct SandboxApp {
  // files: the open and save dialogs' stand-in (none: the app has no file dialogs).
  SandboxApp(CampusSandbox& sandbox, plugins::SecureStorageService& keyring, const QString& folder,
             std::shared_ptr<plugins::FileSelectorService> files = nullptr)
      : keyring(keyring),
        keys(keyring, folder),
        records(folder, AccountRecordStore::dataKeyProvider(keys)),
        preferences(folder + QStringLiteral("/habit-preferences.json")),
        habits(records, preferences),
        portraits(keys, folder + QStringLiteral("/private-portrait-v1")),
        stores{keys, records, habits, portraits} {
    const AddressTable& table = sandbox.addresses();
    QxAccountService::Options qxOptions;
    qxOptions.applicationSupportFolder = folder;
    qxOptions.baseUrl = table.baseUrl(QStringLiteral("back-end"));
    qxOptions.clientFactory = [] { return createHttpClient(6); };
    qx = std::make_unique<QxAccountService>(keyring, qxOptions);

    MoodleClient::Options lernio;
    lernio.baseUrl = table.baseUrl(QStringLiteral("lernio"));
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(lernio);
    services.credentials = std::make_shared<SchoolCredentialStore>(keyring);
    SchoolWebSession::Options web;
    web.settings = {table.baseUrl(QStringLiteral("sso")), table.baseUrl(QStringLiteral("portal")),
                    table.baseUrl(QStringLiteral("mis")), table.schoolDomain(),
                    buildSettingText(BuildSetting::ssoPortalAppId), buildSettingText(BuildSetting::ssoMisAppId)};
    services.schoolWeb = std::make_unique<SchoolWebSession>(web);
    services.portraitCache = &portraits;
    services.qxAccount = qx.get();
    services.secureStorage = &keyring;
    services.heartbeat.baseUrl = table.baseUrl(QStringLiteral("back-end"));
    services.heartbeat.client = createHttpClient(6);
    MailServerSettings mail;
    mail.imapHost = table.address(QStringLiteral("mail")).toString();
    mail.smtpHost = mail.imapHost;
    QFile authority(sandbox.authorityCertificatePath());
    if (authority.open(QIODevice::ReadOnly)) mail.extraCaPem = authority.readAll();
    services.mailVerifier = [mail](MailCredentials credentials) { return verifyMailCredentials(std::move(credentials), mail); };
    services.checkin = std::make_unique<QvsCheckinClient>(
        QvsCheckinClient::Options{table.baseUrl(QStringLiteral("qvs")), std::nullopt, nullptr, nullptr});
    services.preferences = &preferences;
    services.timetableCacheKey = [this]() {
      return keys.loadDataKey(QStringLiteral("zota.timetable-cache.key.v1"), QStringLiteral("Invalid timetable key"));
    };
    // The assistant's reminders go to the root's reminder service, as the app's own session hands them.
    services.assistantReminder = [this](QString body, Instant time, QString title,
                                        std::function<bool()> keep) -> QCoro::Task<std::optional<QString>> {
      if (!root) co_return QStringLiteral("提醒设置失败，请稍后重试。");
      QCoro::Task<std::optional<QString>> scheduling = root->state().reminderService().scheduleAssistantReminder(
          std::move(body), time, std::move(title), std::move(keep));
      co_return co_await std::move(scheduling);
    };
    session = std::make_unique<SchoolSessionController>(std::move(services));

    AppRootEnvironment environment{&lifecycle, &poller};
    environment.preferencesPath = folder + QStringLiteral("/preferences.json");
    environment.session = session.get();
    environment.accountStores = &stores;
    environment.fileSelector = std::move(files);
    // The QX account, the assistant and personal sync on the sandbox's back end, as the sandbox build's
    // settings point them: the account's radar and assistant then work as in the app run.sh opens.
    environment.secureStorage = std::shared_ptr<plugins::SecureStorageService>(&keyring, [](plugins::SecureStorageService*) {});
    environment.qxAccount = qx.get();
    environment.assistantBaseUrl = table.baseUrl(QStringLiteral("back-end"));
    environment.homeCardsBaseUrl = table.baseUrl(QStringLiteral("back-end"));
    // The home tiles' school and campus pages on the sandbox's systems, as the sandbox build's hosts point them.
    environment.campusPages.schoolSignOn = sandboxSignOnSettings(table);
    environment.campusPages.extraAuthorities = QSslCertificate::fromPath(sandbox.authorityCertificatePath());
    environment.campusPages.communityBaseUrl = table.baseUrl(QStringLiteral("back-end"));
    // The review pictures from there too; the store lives as long as the process, as the app's own does.
    static std::vector<std::unique_ptr<CommunityAvatarImages>> reviewImages;
    reviewImages.push_back(std::make_unique<CommunityAvatarImages>(createHttpClient(6), table.baseUrl(QStringLiteral("back-end")),
                                                                   isLandmarkReviewImagePath));
    environment.campusPages.reviewImages = reviewImages.back().get();
    // The campus catalog on the sandbox's back end, with a cache folder of the run's own.
    campusCatalog = std::make_unique<CampusCatalogService>(CampusCatalogService::Options{
        .baseUrl = table.baseUrl(QStringLiteral("back-end")), .client = createHttpClient(6),
        .applicationSupportFolder = folder + QStringLiteral("/app-campus-catalog")});
    environment.campusCatalog = campusCatalog.get();
    // The directory's client and cache live as long as the process, as the app's own do: a search's retry
    // may wake after this app is gone.
    static std::vector<std::unique_ptr<PublicDirectoryHttpCache>> directoryCaches;
    static std::vector<std::shared_ptr<BackEndDirectoryClient>> directoryClients;
    PublicDirectoryHttpCache::Options cacheOptions;
    cacheOptions.supportFolder = [cacheFolder = folder + QStringLiteral("/app-directory")] { return cacheFolder; };
    directoryCaches.push_back(std::make_unique<PublicDirectoryHttpCache>(cacheOptions));
    BackEndDirectoryClient::Options directoryOptions;
    directoryOptions.cache = directoryCaches.back().get();
    directoryOptions.baseUrl = table.baseUrl(QStringLiteral("back-end"));
    directoryClients.push_back(std::make_shared<BackEndDirectoryClient>(std::move(directoryOptions)));
    environment.campusPages.directoryClient = directoryClients.back();
    environment.personalSync.baseUrl = table.baseUrl(QStringLiteral("back-end"));
    // The mail screens read the sandbox's Dovecot, as the sandbox build's mail settings point them.
    mailServices = std::make_unique<MailServiceFactory>(mail, nullptr);
    environment.mailServices = mailServices.get();
    // The sandbox's update policy and site, not the build's hosts.
    environment.updatePolicy.policyUrl = QUrl(table.baseUrl(QStringLiteral("back-end")) + "/v1/public/app-updates");
    environment.updatePolicy.manifestBaseUrl = table.baseUrl(QStringLiteral("update-site")) + "/updates";
    environment.updatePolicy.updateSiteHost = table.address(QStringLiteral("update-site")).toString();
    root = std::make_unique<AppRoot>(std::nullopt, environment);
    root->resize(1280, 800);
    QObject::connect(session.get(), &SchoolSessionController::changed, [this] {
      try {
        qx->setQxCurrentAccount(session->currentAccount());
      } catch (const std::exception&) {
      }
    });
    root->show();
    root->start();
  }
  ~SandboxApp() {
    root.reset();
    // The session's keyring calls (a restore's legacy clean-up among them) hold the credential store by a
    // plain pointer: let them end before the session and its store go.
    waitUntilKeyringIsIdle();
    session.reset();
  }

  // No keyring call and no preference write of the app still running (its writes land on disk in order).
  bool storesAreQuiet() const {
    const auto* memory = dynamic_cast<const plugins::InMemorySecureStorage*>(&keyring);
    return (!memory || memory->pendingCalls() == 0) && !preferences.hasPendingWrite() &&
           !(root && root->state().preferences().hasPendingWrite());
  }
  void waitUntilKeyringIsIdle() const {
    const auto* memory = dynamic_cast<const plugins::InMemorySecureStorage*>(&keyring);
    if (memory) waitUntil([&] { return memory->pendingCalls() == 0; }, 10s);
  }

  HomeGate::Branch branch() const { return root->homeGate()->branch(); }
  LoginPage* loginPage() const { return qobject_cast<LoginPage*>(root->homeGate()->currentPage()); }
  HomeShell* shell() const { return root->findChild<HomeShell*>(); }

  // arrange: run once the window has its size (a list scrolled to the row the picture is about).
  QImage shoot(int width, bool dark, const QString& name, int height = 800, const std::function<void()>& arrange = {}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    root->resize(width, height);
    settle();
    if (arrange) {
      arrange();
      settle();
    }
    QTest::qWait(150);
    settle();
    const QImage image = root->grab().toImage();
    image.save(QDir(screenshotFolder()).filePath(name + QStringLiteral(".png")));
    return image;
  }
  // name-1280-light, name-600-light, name-1280-dark and name-600-dark; the light theme again after them.
  void shootBothThemesAndWidths(const QString& name) {
    for (const bool dark : {false, true})
      for (const int width : {1280, 600}) shoot(width, dark, name + QStringLiteral("-%1-%2").arg(width).arg(dark ? "dark" : "light"));
    applyApplicationTheme(lightThemeData());
  }

  plugins::SecureStorageService& keyring;
  DataKeyStore keys;
  AccountRecordStore records;
  PreferencesStore preferences;
  AccountHabitStore habits;
  PrivatePortraitCache portraits;
  AccountStores stores;
  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundPoller poller{clock, clock};
  std::unique_ptr<QxAccountService> qx;
  std::unique_ptr<SchoolSessionController> session;
  std::unique_ptr<MailServiceFactory> mailServices;
  std::unique_ptr<CampusCatalogService> campusCatalog;
  std::unique_ptr<AppRoot> root;
};

// The account habits are written one after another: a save of the same values ends after every write
// the screens started before it (a fixed wait was too short in the sanitized build).
inline void waitForHabitWrites(SandboxApp& app) {
  ASSERT_TRUE(app.habits.isLoaded());
  testing::runTask(app.habits.saveHabitValues(app.habits.values()));
}

// Every write the screens started has landed: the habits, the preference files and the keyring.
inline void waitForWrites(SandboxApp& app) {
  waitForHabitWrites(app);
  ASSERT_TRUE(waitUntil([&] { return app.storesAreQuiet(); }, 10s));
}

inline bool canRunSandbox() {
  return testing::FakeHttpsServer::canListenOnPrivilegedPorts() && testing::MailServerFixture::isAvailable();
}

inline CampusSandbox::Options sandboxOptions(const QTemporaryDir& folder) {
  CampusSandbox::Options options;
  options.folder = folder.path();
  options.ownAddressBlock = true;
  options.mailDomain = schoolMailDomain();
  return options;
}

inline UpdateCheckKind updateCheckKind(SandboxApp& app) {
  DesktopUpdateController* controller = app.root->state().updateService().controller();
  return controller ? controller->state().kind() : UpdateCheckKind::idle;
}

inline QPushButton* updateLaterButton(SandboxApp& app) {
  return app.root->findChild<QPushButton*>(QStringLiteral("app-update-later"));
}

// A sandbox of its own with the app's folder and keyring beside it.
struct SandboxRun {
  QTemporaryDir sandboxFolder;
  CampusSandbox sandbox{sandboxOptions(sandboxFolder)};
  plugins::InMemorySecureStorage keyring;
  QTemporaryDir appFolder;

  bool trusted() const { return addCertificateAuthorityFileToDefault(sandbox.authorityCertificatePath()); }
};

inline bool loginPageReady(SandboxApp& app) {
  return app.branch() == HomeGate::Branch::login && app.loginPage() && !app.loginPage()->isBusy() &&
         app.loginPage()->userIdField()->isEnabled();
}

// Signs the demo student in through the session, as the login page does, and waits for the shell.
inline bool signInAndOpenTheShell(SandboxApp& app, CampusSandbox& sandbox) {
  const LoginOutcome outcome = testing::runTask(
      app.session->loginWithCredentials(false, sandbox.student().password, true, sandbox.student().number));
  return outcome == LoginOutcome::succeeded && waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s);
}

// Binds the signed-in demo student's QX account by the code mailed to the demo inbox, as the settings page
// does, and switches Kiwo on for the account.
inline bool bindTheQxAccountAndEnableKiwo(SandboxApp& app, CampusSandbox& sandbox) {
  const QString address = sandbox.mailAddress();
  const MailCredentials credentials = mailCredentialsFor(sandbox.student().number, sandbox.student().password);
  std::unique_ptr<ImapMailService> inbox = app.mailServices->create();
  const QString challenge = testing::runTask(app.qx->requestEmailChallenge(address));
  std::optional<QString> code;
  QDeadlineTimer deadline(20000);
  while (!code && !deadline.hasExpired()) code = testing::runTask(readChallengeCodeFromMailbox(*inbox, challenge, credentials));
  testing::runTask(inbox->disconnect());
  if (!code) return false;  // the QX code never reached the demo inbox
  testing::runTask(app.qx->verifyEmailChallenge(address, challenge, *code));
  testing::runTask(app.root->state().preferences().setBool(assistantEnabledKey(address), true));
  return true;
}

// The second start of a signed-in student: the timetable of the first start shows while MIS is still asked.
// The opening of the assistant cases: the login page, the demo student signed in, the QX account bound and
// Kiwo switched on.
inline ::testing::AssertionResult signInWithKiwo(SandboxApp& app, CampusSandbox& sandbox) {
  if (!waitUntil([&] { return loginPageReady(app); }, 30s)) return ::testing::AssertionFailure() << "no login page";
  if (!signInAndOpenTheShell(app, sandbox)) return ::testing::AssertionFailure() << "the sign-in failed";
  if (!bindTheQxAccountAndEnableKiwo(app, sandbox))
    return ::testing::AssertionFailure() << "the QX code did not reach the demo inbox";
  return ::testing::AssertionSuccess();
}

// The one widget of the name that is on screen now (rebuilt rows wait hidden for their deletion).
template <typename T = QWidget>
T* shownChild(QWidget* root, const QString& name) {
  for (T* candidate : root->findChildren<T*>(name)) {
    if (candidate->isVisibleTo(root->window()) && candidate->isVisible()) return candidate;
  }
  return nullptr;
}

// The pointer over the widget's centre (its list scrolled to it first) pressed and released through the
// window, as a student clicks: what lies above the widget there gets the click, not the widget.
inline ::testing::AssertionResult clickAsUser(QWidget* target) {
  if (!target || !target->isVisible()) return ::testing::AssertionFailure() << "nothing shown to click";
  const auto scrollTo = [](QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget, 0, 0);
    }
  };
  scrollTo(target);
  // A list that rebuilds its rows meanwhile deletes the one it was given, and a page still building
  // replaces its controls with new ones of the same name: the student clicks the one shown then.
  const QString name = target->objectName();
  const QPointer<QWidget> shownIn(target->window());
  QPointer<QWidget> alive(target);
  settle();
  if ((!alive || !alive->isVisible()) && !name.isEmpty() && shownIn) {
    waitUntil([&] {
      settle();
      return shownIn && (alive = shownChild(shownIn.data(), name)) != nullptr;
    }, 10s);
    if (alive) {
      scrollTo(alive);
      settle();
    }
  }
  if (!alive || !alive->isVisible()) return ::testing::AssertionFailure() << "the widget went before the click";
  target = alive;
  QWidget* window = target->window();
  const QPoint at = target->mapTo(window, target->rect().center());
  QWidget* hit = window->childAt(at);
  if (hit != target && !target->isAncestorOf(hit)) {
    return ::testing::AssertionFailure() << "the pointer over " << target->objectName().toStdString() << " reaches "
                                         << (hit ? hit->metaObject()->className() : "nothing") << " "
                                         << (hit ? hit->objectName().toStdString() : std::string()) << " at " << at.x()
                                         << "," << at.y() << " of " << window->width() << "x" << window->height();
  }
  QTest::mouseMove(window->windowHandle(), at);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
  return ::testing::AssertionSuccess();
}

// The widget once it is on screen: a page that renders again shows its new widgets a moment later.
template <typename T = QWidget>
T* shownSoon(QWidget* root, const QString& name) {
  T* found = nullptr;
  waitUntil([&] {
    settle();
    return (found = shownChild<T>(root, name)) != nullptr;
  }, 10s);
  return found;
}

// The named widget clicked once it shows, as a student clicks what the page shows now: a page still
// building may replace the widget before the pointer gets there, and the new one is clicked instead. Every
// failure of clickAsUser comes before the press, so trying again never clicks twice.
template <typename T = QWidget>
::testing::AssertionResult clickSoonAsUser(QWidget* root, const QString& name, std::chrono::milliseconds limit = 10s) {
  ::testing::AssertionResult clicked = ::testing::AssertionFailure() << "no " << name.toStdString() << " shown";
  waitUntil([&] {
    settle();
    T* shown = shownChild<T>(root, name);
    if (!shown) return false;
    clicked = clickAsUser(shown);
    return bool(clicked);
  }, limit);
  return clicked;
}

// Kiwo's panel page as it shows now, or none.
inline AssistantPage* shownKiwoPanel(SandboxApp& app) {
  return shownChild<AssistantPage>(app.root.get(), QStringLiteral("assistant-panel-page"));
}

// Kiwo's floating button clicked as a student does, then the panel page once its composer shows and the
// assistant's load has ended (the page already open as it is); none, with the failure reported, when it
// does not open.
inline AssistantPage* openKiwoPanel(SandboxApp& app) {
  AssistantController& kiwo = app.root->state().assistantController();
  if (AssistantPage* open = shownKiwoPanel(app)) return open;
  QWidget* button = shownSoon(app.root.get(), QStringLiteral("assistant-overlay-drag-target"));
  if (!button) {
    ADD_FAILURE() << "no Kiwo button shows";
    return nullptr;
  }
  // The button glides to its stored place after the start: click it where it stays (a press on a moving
  // button starts a drag).
  QPoint last(-1, -1);
  waitUntil([&] {
    settle();
    QTest::qWait(100);
    const bool still = button->pos() == last;
    last = button->pos();
    return still;
  }, 10s);
  if (::testing::AssertionResult clicked = clickAsUser(button); !clicked) {
    ADD_FAILURE() << clicked.message();
    return nullptr;
  }
  AssistantPage* page = nullptr;
  const bool ready = waitUntil([&] {
    settle();
    page = shownKiwoPanel(app);
    return page && shownChild<QPlainTextEdit>(page, QStringLiteral("assistant-composer-input")) && !kiwo.isLoading();
  }, 30s);
  if (!ready) {
    app.root->grab().save(QDir(screenshotFolder()).filePath(QStringLiteral("kiwo-not-opened.png")));
    ADD_FAILURE() << "panel open " << app.root->state().launcherState().isPanelOpen() << ", page " << (page != nullptr)
                  << ", loading " << kiwo.isLoading() << ", status " << kiwo.statusText().value_or(QString()).toStdString();
    return nullptr;
  }
  return page;
}

// The demo student signed in from the login page and the mail tab opened, its first page in: the mailbox
// page, or none when one of these steps failed.
inline MailboxPage* openTheMailTabSignedIn(SandboxApp& app, CampusSandbox& sandbox) {
  if (!waitUntil([&] { return loginPageReady(app); }, 30s) || !signInAndOpenTheShell(app, sandbox)) return nullptr;
  HomeShell* shell = app.shell();
  if (!shell) return nullptr;
  shell->selectShellTab(AppTab::mail);
  settle();
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  if (!mailbox || !waitUntil([&] { return !mailbox->state().loading() && mailbox->state().page(); }, 30s)) return nullptr;
  return mailbox;
}

// A click into the search field (open, or collapsed to its button) and the text typed there, as a student
// searches; the field then shows its ×.
inline ::testing::AssertionResult typeIntoSearchField(ZotaRevealSearchField* search, const QString& text) {
  QWidget* field = search->lineEdit()->isVisible() ? static_cast<QWidget*>(search->lineEdit()) : search;
  if (::testing::AssertionResult clicked = clickAsUser(field); !clicked) return clicked;
  if (!waitUntil([&] { return search->lineEdit()->hasFocus(); }, 5s))
    return ::testing::AssertionFailure() << "the field never took the focus";
  QTest::keyClicks(search->lineEdit(), text);
  settle();
  if (search->lineEdit()->text() != text)
    return ::testing::AssertionFailure() << "the field holds " << search->lineEdit()->text().toStdString();
  if (!waitUntil([&] {
        settle();
        return search->cancelButton()->isVisible() && search->cancelButton()->isEnabled();
      }, 10s))
    return ::testing::AssertionFailure() << "no × beside the text";
  return ::testing::AssertionSuccess();
}

// A section of the settings opened from the side navigation by pointer, as a student opens it.
inline ::testing::AssertionResult openSettingsSection(SandboxApp& app, const QString& title) {
  if (::testing::AssertionResult tab = clickSoonAsUser(app.root.get(), QStringLiteral("root-side-navigation-destination-我的")); !tab)
    return tab;
  SettingsEntry* section = nullptr;
  waitUntil([&] {
    settle();
    for (SettingsEntry* entry : app.root->findChildren<SettingsEntry*>())
      if (entry->options().title == title && entry->isVisible()) section = entry;
    return section != nullptr;
  }, 10s);
  return clickAsUser(section);
}

inline ::testing::AssertionResult openAppearanceSettings(SandboxApp& app) {
  return openSettingsSection(app, QStringLiteral("外观与语言"));
}

// The window in front with the keyboard, as the student's window is: clicks give fields the focus.
inline ::testing::AssertionResult windowInFront(SandboxApp& app) {
  app.root->activateWindow();
  if (!QTest::qWaitForWindowActive(app.root.get())) return ::testing::AssertionFailure() << "the window is not active";
  return ::testing::AssertionSuccess();
}

// The home tab's tile of the card, clicked as a student does (the tile row comes with the back end's layout,
// and is built again when a newer layout arrives: a tile that went before the click is looked up again).
inline ::testing::AssertionResult openFromItsHomeTile(SandboxApp& app, HomeServiceCard card) {
  ::testing::AssertionResult clicked = ::testing::AssertionFailure() << "no home tile of the page";
  const HomeDashboard* home = app.root->findChild<HomeDashboard*>();
  const int builds = home ? home->buildCount() : 0;
  int tries = 0;
  int looks = 0;
  QSet<const QWidget*> seen;
  // Where a hidden tile was hidden from, the last time none was shown: a rebuilt row or a covered page.
  QString hiddenBy;
  waitUntil([&] {
    settle();
    ++looks;
    HomeQuickAccessTile* tile = nullptr;
    HomeQuickAccessTile* hidden = nullptr;
    for (HomeQuickAccessTile* candidate : app.root->findChildren<HomeQuickAccessTile*>()) {
      if (candidate->tile().card != card) continue;
      if (candidate->isVisible()) tile = candidate;
      else hidden = candidate;
    }
    if (!tile) {
      hiddenBy = QStringLiteral("no tile");
      for (QWidget* up = hidden; up; up = up->parentWidget()) {
        if (up->isHidden()) {
          hiddenBy = QString::fromLatin1(up->metaObject()->className()) + u' ' + up->objectName();
          break;
        }
        if (!up->parentWidget()) hiddenBy = QStringLiteral("a tile out of the window");
      }
      return false;
    }
    seen.insert(tile);
    ++tries;
    clicked = clickAsUser(tile);
    return bool(clicked);
  }, 30s);
  // How often the home screen was built meanwhile tells a rebuild loop from a slow layout.
  if (!clicked && home)
    clicked << " (" << tries << " tries of " << looks << " looks, " << seen.size() << " tiles seen, "
            << home->buildCount() - builds << " builds of the home screen, " << home->width() << " px wide, last hidden by "
            << hiddenBy.toStdString() << ")";
  return clicked;
}

// Accepts the privacy notice and signs in with the demo student's number and password, as a user types them.
inline void signInAsStudent(SandboxApp& app, CampusSandbox& sandbox) {
  LoginPage* page = app.loginPage();
  page->findChild<QCheckBox*>(QStringLiteral("login-privacy-checkbox-visual"))->click();
  page->userIdField()->setFocus();
  QTest::keyClicks(page->userIdField(), sandbox.student().number);
  QTest::keyClick(page->userIdField(), Qt::Key_Return);
  QTest::keyClicks(page->passwordField(), sandbox.student().password);
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
}

}  // namespace zota::sandbox
