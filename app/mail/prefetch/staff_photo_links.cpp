/*
 * Decides by strict matching whether a link may serve a staff photo and whether a mail sender
 * counts as school staff. A link text is parsed, then its scheme, user information, fragment and
 * port are checked before the host picks one of two rules: no query for the profile host, or a
 * fixed path and a closed set of query keys for a listed host. Sender texts go a separate way,
 * from address to domain. Both ways read a StaffPhotoTrust and keep no result between calls.
 */
#include "app/mail/prefetch/staff_photo_links.h"

#include "app/base/build_settings.h"
#include "app/base/url_rules.h"
#include "app/settings/school_domains.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace zota {

namespace {

const QStringList kAttachmentPaths{
    QStringLiteral("/virtual_attach_file.vsb"),     QStringLiteral("/graduate/virtual_attach_file.vsb"),
    QStringLiteral("/en/virtual_attach_file.vsb"),  QStringLiteral("/boc/virtual_attach_file.vsb"),
    QStringLiteral("/lc/virtual_attach_file.vsb"),
};

bool isListedHost(const QString& host, const StaffPhotoTrust& trust) {
  for (const QString& listed : trust.listedHosts) {
    if (host.compare(listed.trimmed(), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// An unknown key refuses the whole query, while oid and e may be absent: afc=Xy12 alone passes,
// afc=Xy12&x=1 does not. The order of the keys is free.
bool isAttachmentQuery(const QUrl& url) {
  const QUrlQuery query(url);
  bool hasAfc = false;
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String("afc")) {
      hasAfc = !value.isEmpty();
    } else if (key == QLatin1String("oid")) {
      static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
      if (!digits.match(value).hasMatch()) return false;
    } else if (key == QLatin1String("e")) {
      const QString kind = value.toLower();
      if (kind != QLatin1String(".jpg") && kind != QLatin1String(".jpeg") && kind != QLatin1String(".png")) {
        return false;
      }
    } else {
      return false;
    }
  }
  return hasAfc;
}

}  // namespace

StaffPhotoTrust StaffPhotoTrust::fromBuildSettings() {
  StaffPhotoTrust trust;
  trust.profileHost = buildSettingText(BuildSetting::staffProfileHost).trimmed();
  for (const QString& host : buildSettingText(BuildSetting::staffPhotoHosts).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    trust.listedHosts.append(host.trimmed());
  }
  trust.webDomain = schoolWebDomain();
  trust.mailDomain = schoolMailDomain();
  return trust;
}

bool isStaffPhotoUrl(const QUrl& url, const StaffPhotoTrust& trust) {
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
  if (!url.userInfo().isEmpty() || url.hasFragment()) return false;
  if (url.port() != -1 && url.port() != 443) return false;
  const QString host = url.host();
  if (host.isEmpty()) return false;
  if (!trust.profileHost.isEmpty() && host.compare(trust.profileHost, Qt::CaseInsensitive) == 0) {
    return !url.hasQuery();
  }
  if (!isListedHost(host, trust)) return false;
  // The path must equal an entry exactly, so /other/virtual_attach_file.vsb is refused although
  // its last part matches.
  if (!kAttachmentPaths.contains(url.path())) return false;
  return isAttachmentQuery(url);
}

bool isStaffPhotoLink(const QString& text, const StaffPhotoTrust& trust) {
  if (text.isEmpty()) return false;
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && isStaffPhotoUrl(url, trust);
}

std::optional<QString> schoolSenderAddress(const QString& text, const StaffPhotoTrust& trust) {
  QString searched = text;
  const qsizetype close = text.lastIndexOf(QLatin1Char('>'));
  // Searching back from the last '>' picks the final bracket pair, so "a@x <b@y>" yields b@y.
  // Without a pair the whole text is searched.
  const qsizetype open = close > 0 ? text.lastIndexOf(QLatin1Char('<'), close) : -1;
  if (open >= 0) searched = text.mid(open + 1, close - open - 1);
  static const QRegularExpression address(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+"));
  const QRegularExpressionMatch match = address.match(searched);
  if (!match.hasMatch()) return std::nullopt;
  const QString found = match.captured(0).toLower();
  const QString domain = found.mid(found.indexOf(QLatin1Char('@')) + 1);
  const QString mailDomain = trust.mailDomain.toLower();
  const QString webDomain = trust.webDomain.toLower();
  // This must come before the suffix test: with web domain school.test, mail.school.test ends in
  // .school.test and would pass as staff.
  if (!mailDomain.isEmpty() && domain == mailDomain) return std::nullopt;
  if (webDomain.isEmpty()) return std::nullopt;
  // The leading dot keeps notschool.test from passing as a subdomain of school.test.
  if (domain == webDomain || domain.endsWith(QLatin1Char('.') + webDomain)) return found;
  return std::nullopt;
}

}  // namespace zota
