#include "app/core/root/app_root.h"

#include "app/core/shell/teacher_mail.h"
#include "app/assistant/screens/assistant_page.h"
#include "app/core/launcher/assistant_panel_page.h"
#include "app/documents/file_preview_page.h"

#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/campus/map/screens/campus_navigation_page.h"
#include "app/campus/directory/screens/official_teacher_detail_page.h"
#include "app/community/teacher/teacher_reviews_section.h"
#include "app/core/home/home_tab_page.h"
#include "app/core/shell/lernio_tab_page.h"
#include "app/assistant/service/mail_reference.h"
#include "app/core/shell/assistant_destinations.h"
#include "app/core/shell/mail_tab_page.h"
#include "app/core/shell/schedule_tab_page.h"
#include "app/core/shell/teacher_mail.h"
#include "app/core/startup/first_frame_report.h"
#include "app/core/launcher/floating_launcher_overlay.h"
#include "app/core/shell/home_shell.h"
#include "app/core/user/sync_rows.h"
#include "app/core/user/user_tab_page.h"
#include "app/core/artwork/page_backdrop_service.h"
#include "app/accounts/screens/login_page.h"
#include "app/mail/screens/compose/compose_mail_page_state.h"
#include "app/mail/screens/compose/compose_window_guard.h"
#include "app/mail/screens/connect/mail_access_gate.h"
#include "app/net/network_start_gate.h"
#include "app/settings/app_lock_overlay.h"
#include "app/settings/update_notice_layer.h"
#include "app/ui/app_state/assistant_panel_host.h"
#include "app/ui/app_state/floating_launcher_cover.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/schoolweb/screens/official_web_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/state/widget_scope.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace zota {
namespace {

// Lays its layers over the whole area, in the order they were added (the first at the bottom). Other
// children (the entries of its overlay) are placed by the overlay.
class FillStack : public QWidget {
 public:
  explicit FillStack(QWidget* parent) : QWidget(parent) {}

  void addLayer(QWidget* layer) {
    if (layer->parentWidget() != this) layer->setParent(this);
    layers_.append(layer);
    layer->setGeometry(rect());
    layer->raise();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    for (const QPointer<QWidget>& layer : layers_) {
      if (layer) layer->setGeometry(rect());
    }
  }

 private:
  QList<QPointer<QWidget>> layers_;
};

// A saved resource in the file preview on the root navigator; no navigator is the preview's own failure.
QCoro::Task<void> previewAssistantResource(QPointer<Navigator> navigator, DownloadServices services, QString mimeType,
                                           QString path, QString fileName) {
  if (!navigator) throw FilePreviewFailure();
  QCoro::Task<void> showing = openFilePreview(navigator, std::move(services), std::move(mimeType), std::move(path),
                                              std::move(fileName));
  co_await std::move(showing);
}

}  // namespace

AppRoot::AppRoot(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig, AppRootEnvironment environment,
                 QWidget* parent)
    : QWidget(parent), state_(new AppRootState(std::move(acceptanceBridgeConfig), environment, this)) {
  setObjectName(QStringLiteral("app-root"));
  // The scopes, outside in. On the desktop there are no system bars to style.
  provideServiceScope(this, &state_->appearanceSettings());
  // Views that pause in the background (the assistant's shimmering progress line) follow this one.
  provideServiceScope(this, &state_->lifecycle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* lock = new AppLockOverlay(state_->appLock(), buildRouteStack(nullptr), this);
  lock->setObjectName(QStringLiteral("app-lock-overlay"));
  layout->addWidget(lock);

  connect(&state_->appearanceSettings(), &AppearanceSettings::changed, this, &AppRoot::applySettings);
  connect(&state_->languageSettings(), &AppLanguageSettings::changed, this, &AppRoot::applySettings);
  connect(&state_->desktopSettings(), &DesktopSettings::changed, this, &AppRoot::applySettings);
  applySettings();
  // Typed mail is stored before the window or the account goes.
  keepComposeDraftsOnClose(this);
  state_->session().setSignOutPreparation([] { return storeOpenComposeDraftsQuietly(); });
}

AppRoot::~AppRoot() {
  // The pages go before the services they observe.
  delete navigator_;
  navigator_ = nullptr;
  delete launcher_;
  state_->dispose();
}

QWidget* AppRoot::buildRouteStack(QWidget* parent) {
  auto* scopes = new FillStack(parent);
  scopes->setObjectName(QStringLiteral("root-stack"));
  provideServiceScope(scopes, &state_->resourceLibrary());
  provideServiceScope(scopes, &state_->screenContextRegistry());
  provideServiceScope(scopes, &state_->assistantController());
  provideServiceScope(scopes, &state_->launcherState());
  provideServiceScope(scopes, &state_->launcherRebuildNotifier());
  provideServiceScope(scopes, &state_->assistantHost());
  // The same two under the interfaces screens below the root look them up by.
  provideServiceScope<FloatingLauncherCover>(scopes, &state_->launcherState());
  provideServiceScope<AssistantPanelHost>(scopes, &state_->assistantHost());

  // Toasts and other notices raised from inside go to this stack's overlay, inside the lock overlay.
  Overlay::makeRootHost(scopes);
  navigator_ = new Navigator(scopes);
  scopes->addLayer(navigator_);
  navigator_->setObjectName(QStringLiteral("root-navigator"));
  state_->setRootNavigator(navigator_);
  // The named directory pages the assistant and the timetable open.
  DirectoryViewContext directoryContext;
  directoryContext.session = &state_->session();
  // Read at the tap: the stores behind them are not needed for the first frame.
  directoryContext.onEmail = teacherMailAction([state = state_]() -> TeacherMailServices {
    return {&state->session(), &state->mailServices(), &state->accountStores().habits, &state->preferences(),
            state->downloadServices().fileSelector};
  });
  directoryContext.lifecycle = &state_->lifecycle();
  directoryContext.teacherReviews = [state = state_](const DirectoryPerson& teacher) -> QWidget* {
    if (!state->secureStorage() || !state->qxAccount()) return nullptr;
    TeacherReviewsServices services;
    services.storage = state->secureStorage();
    services.qx = state->qxAccount();
    const TimetableSnapshot* timetable = state->session().timetable();
    return new TeacherReviewsSection(std::move(services), teacher, state->session().currentAccount(),
                                     timetable ? std::make_shared<const TimetableSnapshot>(*timetable) : nullptr,
                                     &state->lifecycle());
  };
  registerCampusNavigationRoute(navigator_, {&state_->preferences(), state_->downloadServices()});
  registerCampusDirectoryRoute(navigator_, directoryContext);
  registerOfficialTeacherDetailRoute(navigator_, directoryContext);
  // The pages the assistant's actions open (pages landing later add their own rows to the same table).
  registerAssistantDestinations(state_->assistantHost().actionDestinations(),
                                [this, directoryContext] { return shellServices(directoryContext); });
  state_->setAssistantPanelPageFactory([state = state_, navigator = QPointer<Navigator>(navigator_)](
                                           const AssistantAttachments& items,
                                           const QList<AssistantOutgoingAttachment>& composer) -> QWidget* {
    AssistantPage::Links links = launcherPageLinks(&state->launcherState(), navigator);
    links.controller = &state->assistantController();
    links.library = &state->resourceLibrary();
    links.qxAccount = state->qxAccount();
    // The binding banner opens the QX account page above the panel, with the session's mail credentials.
    links.openBinding = [state, navigator](const QString&) {
      if (navigator) openQxAccountPageFromSettings(navigator, &state->session(), state->qxAccount(), {});
    };
    links.seams.runAction = [host = QPointer<AssistantHost>(&state->assistantHost())](AssistantAction action,
                                                                                       bool confirmed) -> QCoro::Task<void> {
      if (!host) throw AssistantActionException(QStringLiteral("当前页面暂时无法执行该操作。"));
      return host->executeConfirmedAction(std::move(action), confirmed);
    };
    links.seams.openFilePreview = [navigator, downloads = state->downloadServices()](QString mimeType, QString path,
                                                                                     QString fileName) {
      return previewAssistantResource(navigator, downloads, std::move(mimeType), std::move(path), std::move(fileName));
    };
    // Mails and drafts travel as their references.
    QList<AssistantOutgoingAttachment> attachments = composer;
    for (const AssistantItemReference& item : items)
      if (item.mail) attachments.append(AssistantController::mailReferenceAttachment(*item.mail));
    auto* page = new AssistantPage(std::move(links), std::move(attachments));
    page->setObjectName(QStringLiteral("assistant-panel-page"));
    return page;
  });
  gate_ = new HomeGate(
      {&state_->session(), &state_->shellNavigation(), &state_->lifecycle()},
      [this, directoryContext](QWidget* parent) -> QWidget* {
        HomeShellServices services = shellServices(directoryContext);
        HomeShellOptions options;
        options.pageFactory = [](AppTab tab, HomeShell& shell) -> QWidget* {
          if (tab == AppTab::home) return makeHomeTabPage(shell);
          if (tab == AppTab::user) return makeUserTabPage(shell);
          if (tab == AppTab::lernio) return makeLernioTabPage(shell);
          if (tab == AppTab::schedule) return makeScheduleTabPage(shell);
          if (tab == AppTab::mail) return makeMailTabPage(shell);
          return makePlaceholderTabPage(tab, shell);
        };
        options.requestArtworkRefresh = [] {
          QCoro::Task<void> refreshing = PageBackdropService::instance().requestArtworkRefresh();
          Q_UNUSED(refreshing);
        };
        // A refused stored mailbox password covers the whole shell; the app lock covers the gate.
        auto* mailGate = new MailAccessGate(&state_->session().mailAccess(), new HomeShell(services, options), parent);
        AppLockService* lock = &state_->appLock();
        mailGate->setEnabledGate(!lock->isLocked());
        QObject::connect(lock, &AppLockService::changed, mailGate,
                         [mailGate, lock] { mailGate->setEnabledGate(!lock->isLocked()); });
        return mailGate;
      },
      [this](QWidget* parent) -> QWidget* {
        LoginPage::Options options;
        options.openLink = [state = state_](const QUrl& url) { return state->openExternalLink(url); };
        options.openPrivacyPolicy = [](QWidget* from) { openOfficialWebPage(from, officialPrivacyPage()); };
        return new LoginPage(&state_->session(), std::move(options), parent);
      },
      state_->sleeper());
  navigator_->pushPage(gate_, QStringLiteral("/"));

  launcher_ = new FloatingLauncherOverlay(&state_->session(), &state_->launcherState(), &state_->assistantHost(),
                                          &state_->launcherRebuildNotifier(), &state_->shellNavigation(), scopes);
  // The first entry of the root navigator's overlay: above every page pushed there, below every dialog and
  // sheet (their barrier dims it and takes its clicks); toasts and notices stay above both.
  navigator_->overlay()->insert(launcher_);
  // Opens the update modal by itself; the modal goes on the root navigator above the home gate.
  auto* notices = new UpdateNoticeLayer(&state_->updateService(), [this]() -> QWidget* { return gate_; }, scopes);
  scopes->addLayer(notices);
  return scopes;
}

HomeShellServices AppRoot::shellServices(const DirectoryViewContext& directoryContext) {
  HomeShellServices services;
  services.session = &state_->session();
  services.directory = directoryContext;
  services.appLock = &state_->appLock();
  services.navigation = &state_->shellNavigation();
  services.appearance = &state_->appearanceSettings();
  services.language = &state_->languageSettings();
  services.liveActivities = &state_->liveActivityPreferences();
  services.fixedSchedule = &state_->fixedSchedule();
  services.localSettings = &state_->localSettings();
  services.homeCards = &state_->homeCards();
  services.lifecycle = &state_->lifecycle();
  services.updates = &state_->updateService();
  services.personalSync = state_->personalSync();
  services.reminders = &state_->reminderSettings();
  services.habits = &state_->accountStores().habits;
  services.radarHost = &state_->radarHost();
  services.qxAccount = state_->qxAccount();
  services.preferences = &state_->preferences();
  services.clearAssistantHistory = [state = state_] { return state->assistantController().clearAssistantHistory(); };
  services.disableAssistant = [state = state_] { return state->assistantController().disableAssistant(); };
  services.askAssistantAboutMail = [state = state_](AssistantMailReference reference) {
    return state->assistantHost().askAssistantAboutMail(std::move(reference));
  };
  services.openLink = [state = state_](QUrl url) -> QCoro::Task<bool> { co_return state->openExternalLink(url); };
  services.downloads = state_->downloadServices();
  services.mailService = &state_->mailScreensService();
  services.pendingMailMutation = &state_->pendingMailMutation();
  services.assistantClient = state_->assistantClient();
  services.secureStorage = state_->secureStorage();
  services.urlLauncher = state_->urlLauncher();
  services.campusCatalog = &state_->campusCatalog();
  services.campusPages = state_->campusPages();
  return services;
}

void AppRoot::start() { state_->start(); }

QString AppRoot::windowTitleText() const { return translateAppText(appTextOf(this), QStringLiteral("ZOTA.QX")); }

void AppRoot::applySettings() {
  const AppLocale locale = state_->languageSettings().resolveAppLocale(devicePreferredLocales());
  AppTextScope::instance()->setApplicationAppText(AppText(locale));
  AppBrightness brightness = state_->desktopSettings().brightness();
  switch (state_->appearanceSettings().themeMode()) {
    case AppThemeMode::system:
      break;
    case AppThemeMode::light:
      brightness = AppBrightness::light;
      break;
    case AppThemeMode::dark:
      brightness = AppBrightness::dark;
      break;
  }
  if (appliedBrightness_ != brightness) {
    appliedBrightness_ = brightness;
    applyApplicationTheme(brightness == AppBrightness::dark ? darkThemeData() : lightThemeData());
  }
  // Read when an animation starts, so nothing needs telling.
  setApplicationAccessibilityFeatures({.disableAnimations = state_->desktopSettings().reducedMotion()});
  window()->setWindowTitle(windowTitleText());
}

bool AppRoot::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Attached to the window after it was built: the window takes the title now.
  if (event->type() == QEvent::ParentChange) {
    window()->setWindowTitle(windowTitleText());
    keepComposeDraftsOnClose(window());
  }
  return handled;
}

void AppRoot::paintEvent(QPaintEvent* event) {
  QPainter(this).fillRect(rect(), appThemeTokensOf(this).background);
  QWidget::paintEvent(event);
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  // Queued: the frame is complete once the children have painted too.
  QMetaObject::invokeMethod(
      this,
      [this] {
        reportFirstFrameIfAsked();
        // Told before the network goes: its TLS back end then starts loading on a worker, and what the
        // frame is told to have had loaded must not depend on how far that worker got.
        emit firstFrameRendered();
        releaseNetworkAfterFirstFrame();
      },
      Qt::QueuedConnection);
}

}  // namespace zota

#include "moc_app_root.cpp"
