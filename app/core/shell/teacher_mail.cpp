/*
 * Reads the session's mail credentials, opens a compose page on a newly created mail service and
 * waits until that page closes. The action wrapper starts this as a coroutine for each tap and
 * turns exceptions into a toast. Both the widget and the session may vanish during a wait, so they
 * are held through QPointer.
 */
#include "app/core/shell/teacher_mail.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/core/shell/mail_tab_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"

#include <stdexcept>

namespace zota {

QCoro::Task<void> composeMailToTeacher(QPointer<QWidget> context, TeacherMailServices services, QString address) {
  QPointer<SchoolSessionController> session(services.session);
  if (!session || !services.mailServices) co_return;
  QCoro::Task<std::optional<MailCredentials>> reading = session->currentMailCredentials();
  const std::optional<MailCredentials> credentials = co_await std::move(reading);
  if (!context || !context->isVisible()) co_return;
  // The session is tested again because it may have been destroyed while the credentials were
  // read.
  if (!credentials || !session) {
    showToast(context, QStringLiteral("请先登录后再写邮件"), ZotaToastKind::warning);
    co_return;
  }
  std::unique_ptr<ImapMailService> own = services.mailServices->create();
  ComposeRequest request = shellComposeRequest(own.get(), *credentials, &session->mailAccess(),
                                               session->currentUserDisplayName().value_or(QString()),
                                               services.habits, services.preferences, services.fileSelector);
  request.ownsMailService = true;
  request.initialTo = address;
  Route* route = openComposeMailPage(Navigator::of(context, true), std::move(request));
  // Without a route the service is still held here, so it is disconnected before the throw, which
  // the action below reports as a failure toast.
  if (!route) {
    QCoro::Task<void> closing = own->disconnect();
    co_await std::move(closing);
    throw std::runtime_error("the compose page could not be opened");
  }
  // The page disconnects and deletes the service when it goes.
  own.release();
  QCoro::Task<QVariant> closed = route->result();
  co_await std::move(closed);
}

DirectoryMailAction teacherMailAction(std::function<TeacherMailServices()> services) {
  return [services = std::move(services)](QWidget* context, const QString& address) {
    // The coroutine lambda captures nothing and takes its state as parameters, which are copied
    // into the coroutine frame. Captures would live in the temporary lambda and dangle after the
    // first suspension.
    [](QPointer<QWidget> from, TeacherMailServices with, QString to) -> QCoro::Task<void> {
      try {
        QCoro::Task<void> composing = composeMailToTeacher(from, with, to);
        co_await std::move(composing);
      } catch (const std::exception&) {
        // The widget may have gone while composing, in which case the failure stays silent.
        if (from) showToast(from, QStringLiteral("操作失败，请稍后重试。"), ZotaToastKind::danger);
      }
    }(context, services(), address);
  };
}

}  // namespace zota
