// Sending a compose draft over SMTP with a \Seen copy in the discovered sent mailbox (none when there is no
// such mailbox). The copy is uploaded on the service's connection beside SMTP and completed only once SMTP
// accepted the message; a refused send leaves no copy, and the service connects again after the cut. The
// copy keeps the Bcc header, since only the sender's own mailboxes hold it; the bytes SMTP carries have
// none, every recipient travelling in the envelope. A copy that fails after the server accepted the message is
// tried once more (unless the sent mailbox already holds its Message-ID) and otherwise does not fail the
// send: the mail is out, and a failure would invite sending it twice.
#pragma once

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/sending/compose_draft.h"

#include <QCoroTask>

namespace zota {

// One job on the normal lane; failures as MailException (an invalid address after connecting, before SMTP).
QCoro::Task<void> sendDraft(ImapMailService& service, MailCredentials credentials, ComposeDraft draft);

}  // namespace zota
