/*
 * Supplies the mail host names set in the build, after checking that each is a bare host name. The
 * check is a plain function of its arguments, while the two accessors share a stored result that
 * is either the host or the refusal.
 */
#include "app/mail/engine/mail_hosts.h"

#include "app/base/build_settings.h"
#include "app/base/errors.h"

#include <QUrl>

#include <optional>
#include <variant>

namespace zota {

namespace {

QString checkedHost(BuildSetting setting) {
  // Computed once; a refusal is kept too, so every use reports it.
  static const auto compute = [](BuildSetting which) -> std::variant<QString, FormatError> {
    // The refusal becomes a value because a static whose initialiser throws stays uninitialised
    // and would be computed again at the next call.
    try {
      return mailHostSetting(buildSettingText(which), buildSettingName(which));
    } catch (const FormatError& refused) {
      return refused;
    }
  };
  // Both hosts are computed on the first call for either one, but a refused SMTP host raises only
  // when SMTP is asked for.
  static const std::variant<QString, FormatError> imap = compute(BuildSetting::mailImapHost);
  static const std::variant<QString, FormatError> smtp = compute(BuildSetting::mailSmtpHost);
  const auto& value = setting == BuildSetting::mailImapHost ? imap : smtp;
  if (const auto* host = std::get_if<QString>(&value)) return *host;
  throw std::get<FormatError>(value);
}

}  // namespace

QString mailHostSetting(const QString& value, const QString& settingName) {
  const QString host = value.trimmed().toLower();
  const QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
  // Comparing the parsed host with the whole input catches additions: "mail:993" parses to host
  // "mail", which differs from the input.
  const bool valid = !host.isEmpty() && url.isValid() && url.host() == host && url.port() == -1 &&
                     url.userInfo().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
  if (!valid) throw FormatError(settingName + QStringLiteral(" 必须是有效的邮件服务器主机名。"));
  return host;
}

QString mailImapHost() { return checkedHost(BuildSetting::mailImapHost); }
QString mailSmtpHost() { return checkedHost(BuildSetting::mailSmtpHost); }

}  // namespace zota
