#include "app/mail/screens/mailbox/mailbox_view_host.h"

#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/app_text_scope.h"


namespace zota {

void MailboxViewHost::showToast(const QString& text, ZotaToastKind kind) {
  if (context_) zota::showToast(context_, text, kind);
}

void MailboxViewHost::showMessengerText(const QString& text) {
  if (context_) ToastMessenger(context_).showText(text);
}

namespace {

ConfirmQuestion mailQuestion(const MailboxQuestion& question) {
  return {question.title, question.body, question.confirmLabel, question.accent, QStringLiteral("mail-confirm")};
}

}  // namespace

QCoro::Task<bool> MailboxViewHost::ask(MailboxQuestion question) {
  return askConfirmation(context_, mailQuestion(question));
}

int MailboxViewHost::windowWidth() const { return context_ ? context_->window()->width() : 0; }

int MailboxViewHost::pageWidth() const {
  if (!context_) return 0;
  if (Navigator* navigator = Navigator::of(context_, true)) {
    // A page route above the one holding this page covers it; dialogs and pop-ups do not.
    bool holding = false;
    for (const Route* route : navigator->routes()) {
      QWidget* content = route->content();
      if (!holding) {
        holding = content && (content == context_ || content->isAncestorOf(context_));
      } else if (route->isPageRoute()) {
        return 0;
      }
    }
  }
  return context_->width();
}

void MailboxViewHost::notifySelectionMode(bool hidesNavigation) {
  if (selectionMode_) selectionMode_(hidesNavigation);
}

QCoro::Task<void> MailboxViewHost::pushReaderPage(MailDetailPageInputs inputs) {
  Navigator* navigator = context_ ? Navigator::of(context_, true) : nullptr;
  if (!navigator) co_return;
  auto* page = new MailDetailPage(std::move(inputs), look_ ? look_() : MailReaderLook{});
  Route* route = navigator->pushPage(page, QString::fromLatin1(kMailDetailRouteName));
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
}

void MailboxViewHost::replaceReaderPage(MailDetailPageInputs inputs) {
  Navigator* navigator = context_ ? Navigator::of(context_, true) : nullptr;
  Route* current = navigator ? navigator->currentRoute() : nullptr;
  if (!current || current->settings().name != QString::fromLatin1(kMailDetailRouteName)) return;
  auto* page = new MailDetailPage(std::move(inputs), look_ ? look_() : MailReaderLook{});
  navigator->replace(current, new Route(RouteKind::page, RouteSettings{QString::fromLatin1(kMailDetailRouteName), {}}, page));
}

AppDateFormat MailboxViewHost::readerDateFormat() const {
  return mailDateFormat(context_ ? appTextOf(context_) : AppText::chinese(), true);
}

QWidget* MailboxViewHost::questionDialog(const MailboxQuestion& question, std::function<void(bool)> answer) {
  return confirmDialog(mailQuestion(question), std::move(answer));
}

}  // namespace zota
