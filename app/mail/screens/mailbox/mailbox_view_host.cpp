#include "app/mail/screens/mailbox/mailbox_view_host.h"

#include "app/base/errors.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/translated_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zota {

namespace {

// Made outside the coroutine: g++ 12 destroys the captures of a lambda made inside one twice.
Route* showQuestion(QWidget* context, const MailboxQuestion& question) {
  auto route = std::make_shared<QPointer<Route>>();
  QWidget* content = MailboxViewHost::questionDialog(question, [route](bool accepted) {
    if (*route) (*route)->close(accepted);
  });
  *route = showZotaDialogRoute(content, context);
  return *route;
}

}  // namespace

void MailboxViewHost::showToast(const QString& text, ZotaToastKind kind) {
  if (context_) zota::showToast(context_, text, kind);
}

void MailboxViewHost::showMessengerText(const QString& text) {
  if (context_) ToastMessenger(context_).showText(text);
}

QCoro::Task<bool> MailboxViewHost::ask(MailboxQuestion question) {
  if (!context_) co_return false;
  Route* route = nullptr;
  try {
    route = showQuestion(context_, question);
  } catch (const StateError&) {
    co_return false;
  }
  QPointer<Route> guarded(route);
  if (!guarded) co_return false;
  QCoro::Task<QVariant> waiting = guarded->result();
  const QVariant answer = co_await std::move(waiting);
  co_return answer.toBool();
}

int MailboxViewHost::windowWidth() const { return context_ ? context_->window()->width() : 0; }

void MailboxViewHost::notifySelectionMode(bool hidesNavigation) {
  if (selectionMode_) selectionMode_(hidesNavigation);
}

QWidget* MailboxViewHost::questionDialog(const MailboxQuestion& question, std::function<void(bool)> answer) {
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("mail-confirm-dialog"));
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setFixedWidth(360);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 22, 24, 16);
  layout->setSpacing(12);
  auto* title = new TranslatedText(question.title, dialog);
  title->setObjectName(QStringLiteral("mail-confirm-title"));
  QFont font = title->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  layout->addWidget(title);
  auto* body = new TranslatedText(question.body, dialog);
  body->setObjectName(QStringLiteral("mail-confirm-body"));
  body->setWordWrap(true);
  layout->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"), [answer] { answer(false); }, dialog);
  cancel->setObjectName(QStringLiteral("mail-confirm-cancel"));
  auto* accept = new ZotaButton(question.accent ? ZotaButtonStyle::filled : ZotaButtonStyle::destructiveFilled,
                                question.confirmLabel, [answer] { answer(true); }, dialog);
  accept->setObjectName(QStringLiteral("mail-confirm-accept"));
  buttons->addWidget(cancel);
  buttons->addWidget(accept);
  layout->addLayout(buttons);
  return dialog;
}

}  // namespace zota
