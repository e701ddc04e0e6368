#include "app/mail/screens/mailbox/mailbox_view_host.h"

#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/notices/toast_messenger.h"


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

void MailboxViewHost::notifySelectionMode(bool hidesNavigation) {
  if (selectionMode_) selectionMode_(hidesNavigation);
}

QWidget* MailboxViewHost::questionDialog(const MailboxQuestion& question, std::function<void(bool)> answer) {
  return confirmDialog(mailQuestion(question), std::move(answer));
}

}  // namespace zota
