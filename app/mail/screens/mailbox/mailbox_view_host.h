// MailboxViewHost: the mailbox page state's host over a widget of the page: the app's toasts, the toast
// messenger, the confirmation dialog on the root navigator and the window's width. The selection-mode
// notification goes to the callback the page hands in (the shell's setMailSelectionMode). UI thread only.
#pragma once

#include "app/mail/screens/mailbox/mailbox_page_host.h"
#include "app/mail/screens/reader/mail_detail_page.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zota {

class MailboxViewHost : public MailboxPageHost {
 public:
  // `look` gives the reader page what it borrows from the mailbox (avatar, time label, downloads).
  MailboxViewHost(QWidget* context, std::function<void(bool)> selectionMode,
                  std::function<MailReaderLook()> look = {})
      : context_(context), selectionMode_(std::move(selectionMode)), look_(std::move(look)) {}

  void showToast(const QString& text, ZotaToastKind kind) override;
  void showMessengerText(const QString& text) override;
  // False when the dialog is dismissed, or when there is no navigator to show it on.
  QCoro::Task<bool> ask(MailboxQuestion question) override;
  int windowWidth() const override;
  // 0 while a page route (a reader page) covers the page's route: compose is then pushed above it.
  int pageWidth() const override;
  void notifySelectionMode(bool hidesNavigation) override;
  // The reader page as a full-screen route "MailDetailPage" on the root navigator.
  QCoro::Task<void> pushReaderPage(MailDetailPageInputs inputs) override;
  void replaceReaderPage(MailDetailPageInputs inputs) override;
  AppDateFormat readerDateFormat() const override;
  std::function<QCoro::Task<void>(AssistantMailReference)> assistantLauncher() const override {
    return mailAssistantLauncherOf(context_);
  }
  // The reader page's toasts and file preview, over the page; current while no page route covers it.
  MailAttachmentHost* paneAttachmentHost() override { return &attachments_; }

  // The dialog's content: title, body, "取消" and the confirm button ("mail-confirm-cancel",
  // "mail-confirm-accept"); `answer` gets the choice.
  static QWidget* questionDialog(const MailboxQuestion& question, std::function<void(bool)> answer);

 private:
  class PaneAttachments : public MailAttachmentHost {
   public:
    explicit PaneAttachments(MailboxViewHost& owner) : owner_(owner) {}
    void showToast(const QString& text) override { owner_.showMessengerText(text); }
    bool isCurrentRoute() const override;
    QCoro::Task<void> openFilePreview(QString path, QString name, QString mimeType) override;

   private:
    MailboxViewHost& owner_;
  };

  // A page route stands above the route holding the page.
  bool coveredByPageRoute() const;

  QPointer<QWidget> context_;
  std::function<void(bool)> selectionMode_;
  std::function<MailReaderLook()> look_;
  PaneAttachments attachments_{*this};
};

}  // namespace zota
