#include "app/core/shell/mail_tab_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/shell/home_shell.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/mail/screens/compose/compose_request.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/ui/navigation/navigator.h"

#include <QPointer>

namespace zota {

QWidget* makeMailTabPage(HomeShell& shell) {
  const HomeShellServices& services = shell.services();
  if (!services.mailService) return makePlaceholderTabPage(AppTab::mail, shell);
  QPointer<HomeShell> shellGuard(&shell);
  MailboxPageOptions options;
  options.mailService = services.mailService;
  options.access = services.session ? &services.session->mailAccess() : nullptr;
  options.habits = services.habits;
  options.pendingMutation = services.pendingMailMutation;
  options.photoCache = &TeacherAvatarCache::instance();
  options.selectionModeChanged = [shellGuard](bool hidden) {
    if (shellGuard) shellGuard->setMailSelectionMode(hidden);
  };
  ImapMailService* mailService = services.mailService;
  AccountHabitStore* habits = services.habits;
  PreferencesStore* preferences = services.preferences;
  plugins::FileSelectorService* fileSelector = services.downloads ? services.downloads->fileSelector : nullptr;
  MailAccessController* access = options.access;
  options.compose = [mailService, habits, preferences, fileSelector, access](QWidget* context,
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
    openComposeMailPage(Navigator::of(context, true), std::move(request));
  };
  return new MailboxPage(std::move(options));
}

}  // namespace zota
