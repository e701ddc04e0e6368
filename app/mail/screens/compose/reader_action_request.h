// The reader request of the assistant's action runner: a message it loaded and checked, shown in the
// reader page, with an attachment to open when the action names one. The runner owns the mail service
// (the reader only borrows it) and hears "downloaded" once the asked part was opened, only while the
// school session it captured is still current. A reply or a forward from the page pushes the compose
// page on the runner's navigator; a reply does nothing once that session or navigator is gone.
#pragma once

#include "app/mail/screens/reader/mail_detail_page_state.h"
#include "app/ui/text/app_text.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace zota {

class Navigator;

struct ReaderActionInputs {
  MailMessageDetail message;  // loaded by the runner, its reference checked
  ImapMailService* mailService = nullptr;
  MailCredentials account;
  AppText appText;     // currentAppLocale: the reader's date format
  QString senderName;  // currentUserDisplayName
  // The action's "mail_part_id" and "attachment_name"; both empty when no attachment is asked for.
  QString partId;
  QString attachmentName;
  std::function<bool()> isSessionCurrent;
  // The runner's outcome callback, already bound to the action's id.
  std::function<void(const QString&)> report;
  QPointer<Navigator> navigator;
};

// The reader page's inputs (without their host, which the page sets).
MailDetailPageInputs readerRequestForAction(ReaderActionInputs inputs);

}  // namespace zota
