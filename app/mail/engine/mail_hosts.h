// The mail server host names of the build (ZOTA_MAIL_IMAP_HOST, ZOTA_MAIL_SMTP_HOST).
#pragma once

#include <QString>

namespace zota {

// The value trimmed and lower-cased; it must be a bare host name (no scheme, port, user information, path,
// query or fragment). FormatError "<name> 必须是有效的邮件服务器主机名。" otherwise.
QString mailHostSetting(const QString& value, const QString& settingName);
// The build's hosts, checked at first use and kept for the process; a refused value raises at every use.
QString mailImapHost();
QString mailSmtpHost();

}  // namespace zota
