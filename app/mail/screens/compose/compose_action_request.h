// The compose request of the assistant's action runner: the mail the assistant prepared, opened for the
// user to review before it goes out. The runner makes a mail service for this page alone (the page
// disconnects it), and hears of the outcome only while the school session it captured is still current.
// Also the one translation of a reader's or the mailbox's MailComposeOpening into a request.
#pragma once

#include "app/mail/screens/compose/compose_request.h"
#include "app/mail/screens/reader/mail_reader_values.h"
#include "app/ui/text/app_text.h"

#include <QString>

#include <functional>
#include <optional>

namespace zota {

struct ComposeActionInputs {
  // "compose", "reply", "reply_all", "forward" or "draft" (the action's "mail_mode").
  QString mailMode;
  QString to;
  QString subject;
  QString body;
  std::optional<MailMessageDetail> source;  // the loaded source message, when the action names one
  ImapMailService* ownMailService = nullptr;  // the page takes it over
  MailCredentials account;
  QString senderName;  // currentUserDisplayName
  AppText appText;     // the forward's date
  // isSchoolSessionCurrent of the session captured when the action started.
  std::function<bool()> isSessionCurrent;
  // The runner's outcome callback, already bound to the action's id.
  std::function<void(const QString&)> report;
};

ComposeRequest composeRequestForAction(ComposeActionInputs inputs);

// The opening's message, draft and flags in the request; a forward's subject and bodies with its date text.
void applyComposeOpening(ComposeRequest& request, MailComposeOpening opening);

}  // namespace zota
