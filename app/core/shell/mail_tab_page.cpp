#include "app/core/shell/mail_tab_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/shell/home_shell.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/mail/screens/compose/compose_request.h"
#include "app/mail/screens/compose/mail_quote_bodies.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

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
  options.lifecycle = services.lifecycle;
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
    ComposeRequest request;
    request.mailService = mailService;
    request.account = account;
    request.autosaveDrafts = true;
    request.habits = habits;
    request.preferences = preferences;
    request.fileSelector = fileSelector;
    request.access = access;
    request.photoCache = &TeacherAvatarCache::instance();
    request.senderName = senderName;
    return request;
  };
  options.compose = [requestFor](QWidget* context, const MailCredentials& account) {
    openComposeMailPage(Navigator::of(context, true), requestFor(account));
  };
  // Replies, forwards and drafts from the reader open the compose page where the mailbox stands; the
  // reader's task ends when the page closed.
  auto placed = std::make_shared<QPointer<QWidget>>();
  options.openCompose = [requestFor, access, placed](MailComposeOpening opening) -> QCoro::Task<void> {
    if (!*placed || !access || !access->currentCredentials()) return []() -> QCoro::Task<void> { co_return; }();
    ComposeRequest request = requestFor(*access->currentCredentials());
    request.replyTo = std::move(opening.replyTo);
    request.replyAll = opening.replyAll;
    request.draft = std::move(opening.draft);
    if (opening.forwardSource) {
      request.initialSubject = opening.initialSubject;
      request.initialText = forwardedPlainBody(*opening.forwardSource, opening.forwardDateText);
      request.initialHtml = forwardedHtmlBody(*opening.forwardSource, opening.forwardDateText);
    }
    return composeUntilClosed(Navigator::of(placed->data(), true), std::move(request));
  };
  options.downloads = services.downloads;
  options.senderName = senderName;
  auto* page = new MailboxPage(std::move(options));
  *placed = page;
  return page;
}

}  // namespace zota
