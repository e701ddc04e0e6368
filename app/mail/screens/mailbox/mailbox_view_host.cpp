/*
 * Carries out the mailbox page's requests on the widget tree around context_, looking up the
 * navigator, window and texts from that widget at call time. context_ is a QPointer, so once the
 * widget is destroyed the toasts and reader pages become no-ops and both widths are 0.
 * pushReaderPage and replaceReaderPage are linked by the route name: the first sets it, the second
 * looks for it.
 */
#include "app/mail/screens/mailbox/mailbox_view_host.h"

#include "app/documents/file_preview_page.h"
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

// Walks the route stack from the bottom up. With mailbox and dialog the answer is false; with
// mailbox, dialog and reader the third route makes it true. If no route holds context_, the answer
// is false as well.
bool MailboxViewHost::coveredByPageRoute() const {
  Navigator* navigator = context_ ? Navigator::of(context_, true) : nullptr;
  if (!navigator) return false;
  // A page route above the one holding this page covers it; dialogs and pop-ups do not.
  bool holding = false;
  for (const Route* route : navigator->routes()) {
    QWidget* content = route->content();
    if (!holding) {
      // isAncestorOf is false for the widget itself, so a context_ that is the route's own content
      // needs the separate comparison.
      holding = content && (content == context_ || content->isAncestorOf(context_));
    } else if (route->isPageRoute()) {
      return true;
    }
  }
  return false;
}

int MailboxViewHost::pageWidth() const {
  if (!context_ || coveredByPageRoute()) return 0;
  return context_->width();
}

bool MailboxViewHost::PaneAttachments::isCurrentRoute() const {
  return owner_.context_ && owner_.context_->isVisible() && !owner_.coveredByPageRoute();
}

// The strings are taken by value because the coroutine can outlast the caller's arguments. Nothing
// of owner_ is used after the await.
QCoro::Task<void> MailboxViewHost::PaneAttachments::openFilePreview(QString path, QString name, QString mimeType) {
  QPointer<QWidget> context = owner_.context_;
  if (!context) co_return;
  const MailReaderLook look = owner_.look_ ? owner_.look_() : MailReaderLook{};
  QCoro::Task<void> previewing = zota::openFilePreview(context, look.downloads, std::move(mimeType), std::move(path),
                                                       std::move(name));
  co_await std::move(previewing);
}

void MailboxViewHost::notifySelectionMode(bool hidesNavigation) {
  if (selectionMode_) selectionMode_(hidesNavigation);
}

// Finishes when the route delivers its result, so an awaiting caller resumes only then.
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
  // Only a reader on top of the stack is replaced; with a dialog above it the call does nothing.
  // The new route gets the same name, so the next replacement finds it again.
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
