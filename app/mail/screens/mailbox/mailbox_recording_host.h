// The mailbox tests' view of the page state: it records the toasts, questions and reader pages the state
// asks for, and answers every question with `answer`.
#pragma once

#include "app/mail/screens/mailbox/mailbox_page_host.h"

#include <QStringList>

#include <vector>

namespace zota {

class RecordingHost : public MailboxPageHost {
 public:
  void showToast(const QString& text, ZotaToastKind) override { toasts << text; }
  void showMessengerText(const QString& text) override { toasts << text; }
  QCoro::Task<bool> ask(MailboxQuestion question) override {
    questions << question;
    co_return answer;
  }
  int windowWidth() const override { return width; }
  void notifySelectionMode(bool hides) override { navigationHidden = hides; }
  QCoro::Task<void> pushReaderPage(MailDetailPageInputs inputs) override {
    readerPages.push_back(std::move(inputs));
    co_return;
  }
  void replaceReaderPage(MailDetailPageInputs inputs) override { replacedPages.push_back(std::move(inputs)); }

  QStringList toasts;
  QList<MailboxQuestion> questions;
  bool answer = true;
  int width = 600;
  bool navigationHidden = false;
  std::vector<MailDetailPageInputs> readerPages;
  std::vector<MailDetailPageInputs> replacedPages;
};

}  // namespace zota
