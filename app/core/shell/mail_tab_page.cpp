#include "app/core/shell/mail_tab_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/shell/home_shell.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/mail/screens/compose/compose_action_request.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "plugins/url_launcher/url_launcher_service.h"

#include <QPointer>

#include <memory>

namespace zota {
namespace {

QCoro::Task<void> composeUntilClosed(QPointer<Navigator> navigator, ComposeRequest request) {
  Route* route = navigator ? openComposeMailPage(navigator, std::move(request)) : nullptr;
  if (!route) co_return;
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
}

}  // namespace

ComposeRequest shellComposeRequest(ImapMailService* mailService, const MailCredentials& account,
                                   MailAccessController* access, QString senderName, AccountHabitStore* habits,
                                   PreferencesStore* preferences, plugins::FileSelectorService* fileSelector) {
  ComposeRequest request;
  request.mailService = mailService;
  request.account = account;
  request.autosaveDrafts = true;
  request.habits = habits;
  request.preferences = preferences;
  request.fileSelector = fileSelector;
  request.access = access;
  request.photoCache = &TeacherAvatarCache::instance();
  request.senderName = std::move(senderName);
  return request;
}

std::function<bool(const QUrl&)> mailLinkOpener(const HomeShellServices& services) {
  return [launcher = services.urlLauncher](const QUrl& url) { return launcher && launcher->openLink(url); };
}

QWidget* makeMailTabPage(HomeShell& shell) {
  const HomeShellServices& services = shell.services();
  if (!services.mailService) return makePlaceholderTabPage(AppTab::mail, shell);
  QPointer<HomeShell> shellGuard(&shell);
  MailboxPageOptions options;
  options.mailService = services.mailService;
  options.access = services.session ? &services.session->mailAccess() : nullptr;
  options.habits = services.habits;
  options.pendingMutation = services.pendingMailMutation;
  options.radarHost = services.radarHost;
  options.assistantClient = services.assistantClient;
  options.askAssistantAboutMail = services.askAssistantAboutMail;
  options.lifecycle = services.lifecycle;
  options.openExternally = mailLinkOpener(services);
  options.photoCache = &TeacherAvatarCache::instance();
  options.selectionModeChanged = [shellGuard](bool hidden) {
    if (shellGuard) shellGuard->setMailSelectionMode(hidden);
  };
  ImapMailService* mailService = services.mailService;
  AccountHabitStore* habits = services.habits;
  PreferencesStore* preferences = services.preferences;
  plugins::FileSelectorService* fileSelector = services.downloads ? services.downloads->fileSelector : nullptr;
  MailAccessController* access = options.access;
  const QString senderName =
      services.session ? services.session->currentUserDisplayName().value_or(QString()) : QString();
  // One request form for new mail, replies, forwards and drafts opened again.
  const auto requestFor = [mailService, habits, preferences, fileSelector, access, senderName](
                              const MailCredentials& account) {
    return shellComposeRequest(mailService, account, access, senderName, habits, preferences, fileSelector);
  };
  // Narrow pages push the compose page on the root navigator; the opener's task ends when it closed.
  auto placed = std::make_shared<QPointer<QWidget>>();
  options.openCompose = [requestFor, access, placed](MailComposeOpening opening) -> QCoro::Task<void> {
    if (!*placed || !access || !access->currentCredentials()) return []() -> QCoro::Task<void> { co_return; }();
    ComposeRequest request = requestFor(*access->currentCredentials());
    applyComposeOpening(request, std::move(opening));
    return composeUntilClosed(Navigator::of(placed->data(), true), std::move(request));
  };
  // Wide pages embed it in the reading area; it closes through the mailbox.
  options.buildComposePane = [requestFor, access](MailComposeOpening opening, MailComposeEmbedding embedding) {
    MailComposePane pane;
    if (!access || !access->currentCredentials()) return pane;
    ComposeRequest request = requestFor(*access->currentCredentials());
    applyComposeOpening(request, std::move(opening));
    request.onClose = std::move(embedding.onClose);
    request.wideWindowHint = true;
    auto* page = new ComposeMailPage(std::move(request));
    QPointer<ComposeMailPage> guard(page);
    pane.page = page;
    pane.confirmExit = [guard]() -> QCoro::Task<void> {
      if (!guard) return []() -> QCoro::Task<void> { co_return; }();
      return guard->state().confirmComposeExit();
    };
    return pane;
  };
  options.downloads = services.downloads;
  options.senderName = senderName;
  auto* page = new MailboxPage(std::move(options));
  *placed = page;
  return page;
}

}  // namespace zota
