// What the mailbox page state needs of its view: toasts, the confirmation dialogs, the window width that
// picks the listing, and the selection-mode notification up to the shell. The page widget implements it
// with showToast, ToastMessenger and showZotaDialogRoute; tests answer the questions themselves.
#pragma once

#include "app/mail/screens/reader/mail_detail_page_state.h"
#include "app/ui/notices/toast.h"

#include <QCoroTask>
#include <QString>

namespace zota {

struct MailboxQuestion {
  QString title;
  QString body;
  QString confirmLabel;  // the cancel button is always "取消"
  bool accent = false;   // the confirm button in the accent colour
  friend bool operator==(const MailboxQuestion&, const MailboxQuestion&) = default;
};

class MailboxPageHost {
 public:
  virtual ~MailboxPageHost() = default;
  // The app's toast with the given kind (4 s).
  virtual void showToast(const QString& text, ZotaToastKind kind) = 0;
  // Through the toast messenger: the kind follows the words of the text (4 s).
  virtual void showMessengerText(const QString& text) = 0;
  // A modal question; true only when the user confirmed.
  virtual QCoro::Task<bool> ask(MailboxQuestion question) = 0;
  virtual int windowWidth() const = 0;
  // The width of the page's own area (0 before it has one): where an embedded compose page would stand.
  virtual int pageWidth() const { return windowWidth(); }
  // MailSelectionModeNotification: selection mode on or a compose pane open.
  virtual void notifySelectionMode(bool hidesNavigation) = 0;
  // The reader page "MailDetailPage" pushed on the page's navigator; completes when it is closed. The
  // inputs' host is the page itself.
  virtual QCoro::Task<void> pushReaderPage(MailDetailPageInputs inputs) {
    (void)inputs;
    co_return;
  }
  // mailDateFormat with full month names in the page's language.
  virtual AppDateFormat readerDateFormat() const { return mailDateFormat(AppText::chinese(), true); }
  // The reader page on top replaced by the page of another message (its previous or next).
  virtual void replaceReaderPage(MailDetailPageInputs inputs) { (void)inputs; }
  // The assistant's ask-about-a-mail operation found above the page at the time of asking; empty without one.
  virtual std::function<QCoro::Task<void>(AssistantMailReference)> assistantLauncher() const { return {}; }
  // Where the reading pane's attachments open (toasts, the preview, whether the page is on top); none:
  // they do not open.
  virtual MailAttachmentHost* paneAttachmentHost() { return nullptr; }
};

}  // namespace zota
