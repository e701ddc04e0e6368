#include "app/mail/screens/compose/compose_action_request.h"

#include "app/mail/screens/compose/mail_quote_bodies.h"

namespace zota {

ComposeRequest composeRequestForAction(ComposeActionInputs inputs) {
  ComposeRequest request;
  request.mailService = inputs.ownMailService;
  request.account = inputs.account;
  const bool forward = inputs.mailMode == u"forward";
  const bool draft = inputs.mailMode == u"draft";
  if (inputs.source && !forward && !draft) request.replyTo = inputs.source;
  if (inputs.source && draft) request.draft = inputs.source;
  request.replyAll = inputs.mailMode == u"reply_all";
  request.initialTo = inputs.to;
  request.initialSubject = inputs.subject;
  if (forward && inputs.source) {
    const QString date = forwardDateText(*inputs.source, inputs.appText);
    request.initialText = forwardedPlainBody(*inputs.source, date, inputs.body);
    request.initialHtml = forwardedHtmlBody(*inputs.source, date, inputs.body);
  } else {
    request.initialText = inputs.body;
  }
  const auto current = inputs.isSessionCurrent;
  const auto report = inputs.report;
  const auto reportWhileCurrent = [current, report](const QString& outcome) {
    if (report && (!current || current())) report(outcome);
  };
  request.onSent = [reportWhileCurrent] { reportWhileCurrent(QStringLiteral("sent")); };
  request.onOutcome = reportWhileCurrent;
  request.ownsMailService = true;
  request.assistantReview = true;
  request.autosaveDrafts = false;
  request.wideWindowHint = false;
  request.senderName = inputs.senderName;
  return request;
}

void applyComposeOpening(ComposeRequest& request, MailComposeOpening opening) {
  request.replyTo = std::move(opening.replyTo);
  request.replyAll = opening.replyAll;
  request.draft = std::move(opening.draft);
  if (opening.forwardSource) {
    request.initialSubject = opening.initialSubject;
    request.initialText = forwardedPlainBody(*opening.forwardSource, opening.forwardDateText);
    request.initialHtml = forwardedHtmlBody(*opening.forwardSource, opening.forwardDateText);
  }
}

}  // namespace zota
