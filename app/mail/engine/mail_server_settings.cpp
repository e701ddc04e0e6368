#include "app/mail/engine/mail_server_settings.h"

#include "app/mail/engine/mail_hosts.h"

namespace zota {

MailTlsEndpoint MailServerSettings::imapEndpoint() const {
  return MailTlsEndpoint{imapHost.isEmpty() ? mailImapHost() : imapHost, imapPort, extraCaPem};
}

}  // namespace zota
