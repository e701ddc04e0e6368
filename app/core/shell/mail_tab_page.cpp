#include "app/core/shell/mail_tab_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/shell/home_shell.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/mail/screens/mailbox/mailbox_page.h"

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
  options.downloads = services.downloads;
  if (services.session) options.senderName = services.session->currentUserDisplayName().value_or(QString());
  return new MailboxPage(std::move(options));
}

}  // namespace zota
