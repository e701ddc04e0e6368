#include "app/base/url_rules.h"

#include "app/base/errors.h"

namespace zota {
namespace {

constexpr qsizetype kMaxInAppUrlLength = 4096;

QString inAppMessage() { return QStringLiteral("只能在应用内打开有效的 HTTPS 页面。"); }

int effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return url.port(443);
  if (scheme == u"http") return url.port(80);
  return url.port();
}

// The authority as written: after the first "://" (from the start when there is none) up to the first
// "/", "?" or "#".
QStringView rawAuthority(QStringView text) {
  const qsizetype separator = text.indexOf(u"://");
  const qsizetype start = separator < 0 ? 0 : separator + 3;
  qsizetype end = text.size();
  for (qsizetype i = start; i < text.size(); ++i) {
    if (text[i] == u'/' || text[i] == u'?' || text[i] == u'#') {
      end = i;
      break;
    }
  }
  return text.mid(start, end - start);
}

}  // namespace

// The derived values are function-local statics: an initialiser that throws is run again at the next call,
// so a bad setting raises the same error at every use and nothing records the failure.
const OfficialWebOrigins& buildOfficialWebOrigins() {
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
  if (isSchoolHost(url.host(), effectivePort(url), origins.schoolDomain)) return url;
  throw FormatError(QStringLiteral("只能在应用内打开 ZOTA 官方 HTTPS 页面。"));
}

std::optional<OfficialWebTarget> officialWebTargetOf(const QUrl& url, const OfficialWebOrigins& origins) {
  if (isSameUrlOrigin(url, origins.mis)) return OfficialWebTarget::mis;
  if (isSameUrlOrigin(url, origins.portal)) return OfficialWebTarget::portal;
  return std::nullopt;
}

bool isSchoolHost(const QString& host, int port, const QString& schoolDomain) {
  if (port != 443 || schoolDomain.isEmpty()) return false;
  const QString lower = host.toLower();
  return lower == schoolDomain || lower.endsWith(u'.' + schoolDomain);
}

bool isSameUrlOrigin(const QUrl& url, const QUrl& origin) {
  return url.scheme().toLower() == origin.scheme().toLower() && url.host().toLower() == origin.host().toLower() &&
         effectivePort(url) == effectivePort(origin);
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

QString normalizeHostName(const QString& text) {
  QString host = text.trimmed().toLower();
  qsizetype start = 0;
  qsizetype end = host.size();
  while (start < end && host[start] == u'.') ++start;
  while (end > start && host[end - 1] == u'.') --end;
  return host.mid(start, end - start);
}

QString schoolWebDomain() {
  static const QString domain = normalizeHostName(buildSettingText(BuildSetting::schoolWebDomain));
  return domain;
}

QString coursePlatformHost() {
  static const QString host = normalizeHostName(buildSettingText(BuildSetting::coursePlatformHost));
  return host;
}

QString checkPrivacyPolicyUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  const QUrl url(trimmed);
  const bool valid = url.isValid() && url.scheme().toLower() == u"https" && !url.host().isEmpty() &&
                     url.userInfo().isEmpty() && !rawAuthority(trimmed).contains(u'@') && !url.hasQuery() &&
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
