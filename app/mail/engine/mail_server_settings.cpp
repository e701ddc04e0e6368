#include "app/mail/engine/mail_server_settings.h"

#include "app/mail/engine/mail_hosts.h"

namespace zota {

MailTlsEndpoint MailServerSettings::imapEndpoint() const {
  return MailTlsEndpoint{imapHost.isEmpty() ? mailImapHost() : imapHost, imapPort, extraCaPem};
}

MailTlsEndpoint MailServerSettings::smtpEndpoint() const {
  return MailTlsEndpoint{smtpHost.isEmpty() ? mailSmtpHost() : smtpHost, smtpPort, extraCaPem};
}

}  // namespace zota
