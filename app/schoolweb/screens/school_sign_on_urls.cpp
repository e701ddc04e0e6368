#include "app/schoolweb/screens/school_sign_on_urls.h"

#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/url_origin.h"

#include <QUrlQuery>

namespace zota {
namespace {

constexpr qsizetype kMaxSignOnUrlLength = 4096;

// The http form the SSO may still hand out: its own host, port 80, no user information.
std::optional<QUrl> plainHttpSignOnUrl(const QString& text, const SchoolSignOnSettings& settings) {
  if (text.size() > kMaxSignOnUrlLength) return std::nullopt;
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.scheme().toLower() != QStringLiteral("http")) return std::nullopt;
  if (!url.userInfo().isEmpty() || url.host().isEmpty()) return std::nullopt;
  if (url.host().toLower() != settings.ssoOrigin.host().toLower() || url.port(80) != 80) return std::nullopt;
  return url;
}

std::optional<QUrl> ssoTarget(const QUrl& url, const SchoolSignOnSettings& settings) {
  const QStringList services =
      QUrlQuery(url).allQueryItemValues(QStringLiteral("service"), QUrl::FullyDecoded);
  const bool hasService = QUrlQuery(url).hasQueryItem(QStringLiteral("service"));
  const QString path = url.path();
  const std::pair<const QString&, const QString&> table[] = {{settings.misAppId, settings.misBaseUrl},
                                                             {settings.portalAppId, settings.portalBaseUrl},
                                                             {settings.lernioAppId, settings.lernioBaseUrl}};
  for (const auto& [identifier, base] : table) {
    if (identifier.isEmpty()) continue;
    const bool oneMatchingService = services.size() == 1 && services.front() == identifier;
    if (path == QStringLiteral("/auth/sso/ssoLogin") && oneMatchingService) return QUrl(base);
    if (path == QStringLiteral("/auth/sso/login/") + identifier && (!hasService || oneMatchingService)) {
      return QUrl(base);
    }
  }
  return std::nullopt;
}

// The parse of the in-app rule, or none when it refuses the text as badly formed.
std::optional<QUrl> inAppUrl(const QString& text) {
  try {
    return parseInAppHttpsUrl(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

bool leadsTo(const std::optional<QUrl>& resolved, OfficialWebTarget target, const SchoolSignOnSettings& settings) {
  return resolved && officialWebTargetOf(*resolved, settings.origins) == target;
}

}  // namespace

const SchoolSignOnSettings& buildSchoolSignOnSettings() {
  static const SchoolSignOnSettings settings = [] {
    SchoolSignOnSettings built;
    built.ssoOrigin = environmentOrigin(BuildSetting::ssoBaseUrl);
    built.lernioOrigin = environmentOrigin(BuildSetting::lernioBaseUrl);
    built.misBaseUrl = baseUrlSetting(BuildSetting::misBaseUrl);
    built.portalBaseUrl = baseUrlSetting(BuildSetting::portalBaseUrl);
    built.lernioBaseUrl = baseUrlSetting(BuildSetting::lernioBaseUrl);
    built.misAppId = buildSettingText(BuildSetting::ssoMisAppId);
    built.portalAppId = buildSettingText(BuildSetting::ssoPortalAppId);
    built.lernioAppId = buildSettingText(BuildSetting::ssoLernioAppId);
    built.origins = buildOfficialWebOrigins();
    return built;
  }();
  return settings;
}

std::optional<QUrl> signOnTargetOf(const QString& text, const SchoolSignOnSettings& settings) {
  const std::optional<QUrl> url = inAppUrl(text);
  if (!url) {
    const std::optional<QUrl> plain = plainHttpSignOnUrl(text, settings);
    return plain ? ssoTarget(*plain, settings) : std::nullopt;
  }
  if (officialWebTargetOf(*url, settings.origins)) return url;
  if (isLernioUrl(*url, settings)) return url;
  if (!isSameUrlOrigin(*url, settings.ssoOrigin)) return std::nullopt;
  return ssoTarget(*url, settings);
}

bool isSignOnUrlFor(const QString& text, OfficialWebTarget target, const SchoolSignOnSettings& settings) {
  const std::optional<QUrl> url = inAppUrl(text);
  if (!url) return leadsTo(signOnTargetOf(text, settings), target, settings);
  if (!isSameUrlOrigin(*url, settings.ssoOrigin)) return false;
  const QString path = url->path();
  const bool loginPage = path.isEmpty() || path == QStringLiteral("/") || path == QStringLiteral("/login") ||
                         path == QStringLiteral("/auth/login") || path.startsWith(QStringLiteral("/login/"));
  if (loginPage && !QUrlQuery(*url).hasQueryItem(QStringLiteral("service"))) return true;
  return leadsTo(signOnTargetOf(text, settings), target, settings);
}

QUrl resolveSchoolPageUrl(OfficialWebTarget target, const QUrl& url, const SchoolSignOnSettings& settings) {
  const bool portal = target == OfficialWebTarget::portal;
  const QUrl base(portal ? settings.portalBaseUrl : settings.misBaseUrl);
  if (!isSameUrlOrigin(url, base)) throw FormatError(QStringLiteral("认证页面与学校系统来源不匹配。"));
  const QString path = url.path();
  if (!path.isEmpty() && path != QStringLiteral("/")) return url;
  if (url.hasQuery() || url.hasFragment()) return url;
  return base.resolved(QUrl(portal ? QStringLiteral("/wui/index.html") : QStringLiteral("/mis/usr/index.do")));
}

bool isLernioUrl(const QUrl& url, const SchoolSignOnSettings& settings) {
  return isSameUrlOrigin(url, settings.lernioOrigin);
}

}  // namespace zota
