/*
 * Turns address texts into checked URLs and derives from the build settings what they are compared
 * with. parseInAppHttpsUrl is the base check; parseOfficialHttpsUrl adds the official origins and
 * school hosts, and parseAllowedPortalUrl adds the privacy page's origin to that. normalizedOrigin
 * and normalizeCookieDomain bring the settings into the lower-case form the comparisons rely on.
 */
#include "app/base/url_rules.h"

#include "app/base/base_url.h"
#include "app/base/errors.h"

namespace zota {
namespace {

constexpr qsizetype kMaxInAppUrlLength = 4096;

QString inAppMessage() { return QStringLiteral("只能在应用内打开有效的 HTTPS 页面。"); }

}  // namespace

// The derived values are function-local statics: an initialiser that throws is run again at the next call,
// so a bad setting raises the same error at every use and nothing records the failure.
const OfficialWebOrigins& buildOfficialWebOrigins() {
  // Braced initialisers run left to right, so if both base URLs are invalid, the MIS error is the
  // one raised.
  static const OfficialWebOrigins origins{environmentOrigin(BuildSetting::misBaseUrl),
                                          environmentOrigin(BuildSetting::portalBaseUrl), schoolWebDomain()};
  return origins;
}

QUrl parseInAppHttpsUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > kMaxInAppUrlLength) throw FormatError(inAppMessage());
  const QUrl url(trimmed);
  if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty()) {
    throw FormatError(inAppMessage());
  }
  return url;
}

QUrl parseOfficialHttpsUrl(const QString& text, const OfficialWebOrigins& origins) {
  const QUrl url = parseInAppHttpsUrl(text);
  if (officialWebTargetOf(url, origins)) return url;
  // effectiveUrlPort gives 443 for an https URL without a port, so a plain school address passes
  // and one with :8443 does not.
  if (isSchoolHost(url.host(), effectiveUrlPort(url), origins.schoolDomain)) return url;
  throw FormatError(QStringLiteral("只能在应用内打开 ZOTA 官方 HTTPS 页面。"));
}

QUrl parseAllowedPortalUrl(const QString& text, const OfficialWebOrigins& origins, const QUrl& privacy) {
  // The error is dropped because the privacy origin may still match. A text that is no in-app
  // HTTPS page fails again in the second parse, so its own message reaches the caller. Default
  // arguments are evaluated before this try, so an invalid build setting is not swallowed.
  try {
    return parseOfficialHttpsUrl(text, origins);
  } catch (const FormatError&) {
  }
  const QUrl url = parseInAppHttpsUrl(text);
  if (isSameUrlOrigin(url, privacy)) return url;
  throw FormatError(QStringLiteral("该页面不在应用内网页允许列表中。"));
}

std::optional<OfficialWebTarget> officialWebTargetOf(const QUrl& url, const OfficialWebOrigins& origins) {
  // Tested first, so mis wins if both origins are equal.
  if (isSameUrlOrigin(url, origins.mis)) return OfficialWebTarget::mis;
  if (isSameUrlOrigin(url, origins.portal)) return OfficialWebTarget::portal;
  return std::nullopt;
}

bool isSchoolHost(const QString& host, int port, const QString& schoolDomain) {
  // An empty domain would otherwise match an empty host and any host ending in a dot. Only the
  // host is lower-cased below, so the domain must already be normalised.
  if (port != 443 || schoolDomain.isEmpty()) return false;
  const QString lower = host.toLower();
  return lower == schoolDomain || lower.endsWith(u'.' + schoolDomain);
}

QUrl normalizedOrigin(const QString& urlText) {
  const QUrl url(urlText, QUrl::StrictMode);
  if (!url.isValid()) throw FormatError(QStringLiteral("Invalid URL: ") + url.errorString());
  QUrl origin;
  origin.setScheme(url.scheme().toLower());
  origin.setHost(url.host().toLower());
  if (url.port() != -1) origin.setPort(url.port());
  return origin;
}

QUrl environmentOrigin(BuildSetting setting) { return normalizedOrigin(baseUrlSetting(setting)); }

QString normalizeCookieDomain(const QString& text) {
  QString host = text.trimmed().toLower();
  qsizetype start = 0;
  qsizetype end = host.size();
  while (start < end && host[start] == u'.') ++start;
  while (end > start && host[end - 1] == u'.') --end;
  // For "..." start reaches end and the result is empty; dots between labels stay.
  return host.mid(start, end - start);
}

QString schoolWebDomain() {
  static const QString domain = normalizeCookieDomain(buildSettingText(BuildSetting::schoolWebDomain));
  return domain;
}

QString coursePlatformHost() {
  static const QString host = normalizeCookieDomain(buildSettingText(BuildSetting::coursePlatformHost));
  return host;
}

QString checkPrivacyPolicyUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  const QUrl url(trimmed);
  const bool valid = url.isValid() && url.scheme().toLower() == u"https" && !url.host().isEmpty() &&
                     url.userInfo().isEmpty() && !writtenUrlAuthority(trimmed).contains(u'@') && !url.hasQuery() &&
                     !url.hasFragment();
  if (!valid) throw FormatError(QStringLiteral("PRIVACY_POLICY_URL 必须是没有用户信息、查询参数或片段的有效 HTTPS URL。"));
  return trimmed;
}

QString privacyPolicyUrl() {
  static const QString url = checkPrivacyPolicyUrl(buildSettingText(BuildSetting::privacyPolicyUrl));
  return url;
}

QUrl privacyOrigin() {
  static const QUrl origin = normalizedOrigin(privacyPolicyUrl());
  return origin;
}

}  // namespace zota
