#include "app/mail/screens/compose/reader_action_request.h"

#include "app/mail/screens/compose/compose_action_request.h"
#include "app/ui/navigation/navigator.h"

#include <memory>

namespace zota {

MailDetailPageInputs readerRequestForAction(ReaderActionInputs inputs) {
  MailDetailPageInputs request;
  request.initialDetail = inputs.message;
  request.dateFormat = mailDateFormat(inputs.appText, true);
  request.mailService = inputs.mailService;
  request.account = inputs.account;
  request.senderName = inputs.senderName;
  request.openAttachmentPartId = inputs.partId.trimmed();
  request.openAttachmentName = inputs.attachmentName.trimmed();
  const auto current = inputs.isSessionCurrent;
  const auto sessionCurrent = [current] { return !current || current(); };
  if (!request.openAttachmentPartId.isEmpty()) {
    const QString asked = request.openAttachmentPartId;
    const auto report = inputs.report;
    // The runner records one outcome per action: a second opening of the same file adds nothing.
    auto reported = std::make_shared<bool>(false);
    request.onAttachmentOpened = [asked, report, sessionCurrent, reported](const QString& partId) {
      if (*reported || partId.trimmed() != asked || !report || !sessionCurrent()) return;
      *reported = true;
      report(QStringLiteral("downloaded"));
    };
  }
  ComposeRequest base;
  base.mailService = inputs.mailService;
  base.account = inputs.account;
  base.autosaveDrafts = true;
  base.senderName = inputs.senderName;
  const QPointer<Navigator> navigator = inputs.navigator;
  const MailMessageDetail message = inputs.message;
  request.onReplyFallback = [base, message, navigator, sessionCurrent] {
    if (!navigator || !sessionCurrent()) return;
    ComposeRequest reply = base;
    reply.replyTo = message;
    openComposeMailPage(navigator, std::move(reply), QString());
  };
  request.openCompose = [base, navigator](MailComposeOpening opening) {
    if (!navigator) return;
    ComposeRequest forward = base;
    applyComposeOpening(forward, std::move(opening));
    openComposeMailPage(navigator, std::move(forward), QString());
  };
  return request;
}

}  // namespace zota
