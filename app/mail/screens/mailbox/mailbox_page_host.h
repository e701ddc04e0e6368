// What the mailbox page state needs of its view: toasts, the confirmation dialogs, the window width that
// picks the listing, and the selection-mode notification up to the shell. The page widget implements it
// with showToast, ToastMessenger and showZotaDialogRoute; tests answer the questions themselves.
#pragma once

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
  // MailSelectionModeNotification: selection mode on or a compose pane open.
  virtual void notifySelectionMode(bool hidesNavigation) = 0;
};

}  // namespace zota
