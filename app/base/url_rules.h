// Which addresses may be opened inside the app, and the origins and host names derived from the build
// settings.
//
// Two gates: parseInAppHttpsUrl admits any valid HTTPS page; parseOfficialHttpsUrl admits only the
// school's official pages (the MIS and portal origins, or an official school host on port 443). Both
// return the parsed URL or raise FormatError with the user-facing message.
//
// The derived values (origins, school domain, course-platform host, privacy URL) are computed on first use
// and kept for the process. A setting that fails its check raises its FormatError at every use, since its
// computation never completes. Rules that need derived values take them as an OfficialWebOrigins, whose
// default is the build's, so tests pass their own. Thread-safe.
#pragma once

#include "app/base/build_settings.h"
#include "app/base/url_origin.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace zota {

enum class OfficialWebTarget { mis, portal };

// What the official-page rules compare with.
struct OfficialWebOrigins {
  QUrl mis;              // normalizedOrigin of the MIS base URL
  QUrl portal;           // normalizedOrigin of the portal base URL
  QString schoolDomain;  // normalizeCookieDomain of the school web domain
};
// From the build settings (computed once; FormatError while a setting is invalid).
const OfficialWebOrigins& buildOfficialWebOrigins();

// Trimmed; 1 to 4096 characters; a URL with scheme https, a non-empty host and no user information (query
// and fragment allowed). FormatError "只能在应用内打开有效的 HTTPS 页面。" otherwise.
QUrl parseInAppHttpsUrl(const QString& text);

// parseInAppHttpsUrl (its error passes through), then the URL must have the MIS or portal origin or lie on
// a school host; FormatError "只能在应用内打开 ZOTA 官方 HTTPS 页面。" otherwise.
QUrl parseOfficialHttpsUrl(const QString& text, const OfficialWebOrigins& origins = buildOfficialWebOrigins());

// mis when the URL has the MIS origin, else portal for the portal origin, else none.
std::optional<OfficialWebTarget> officialWebTargetOf(const QUrl& url,
                                                     const OfficialWebOrigins& origins = buildOfficialWebOrigins());

// The school's registrable web domain: the build setting through normalizeCookieDomain, computed once.
QString schoolWebDomain();
// Port 443 and the lower-cased host equal to the school domain or ending with "." and the domain.
bool isSchoolHost(const QString& host, int port, const QString& schoolDomain = schoolWebDomain());

// A URL of the scheme and host, lower-cased, and the port only when one is written; FormatError for a
// text that does not parse.
QUrl normalizedOrigin(const QString& urlText);
// normalizedOrigin of the base URL setting after requireHttpsBaseUrl (FormatError naming the setting).
QUrl environmentOrigin(BuildSetting baseUrlSetting);

// Trimmed, lower-cased, every leading and trailing dot removed.
QString normalizeCookieDomain(const QString& text);

// The course-platform host, normalised (schoolWebDomain above likewise).
QString coursePlatformHost();

// The privacy check: trimmed; https with a non-empty host, no user information (no "@" in the authority),
// no query and no fragment; the trimmed text is returned unchanged, trailing slashes kept. FormatError
// "PRIVACY_POLICY_URL 必须是没有用户信息、查询参数或片段的有效 HTTPS URL。" otherwise.
QString checkPrivacyPolicyUrl(const QString& text);
// checkPrivacyPolicyUrl of the build setting, computed once.
QString privacyPolicyUrl();
QUrl privacyOrigin();

// The pages a school web page may show: parseOfficialHttpsUrl, else an in-app HTTPS page (its error passes
// through) of the privacy page's origin; FormatError "该页面不在应用内网页允许列表中。" otherwise.
QUrl parseAllowedPortalUrl(const QString& text, const OfficialWebOrigins& origins = buildOfficialWebOrigins(),
                           const QUrl& privacy = privacyOrigin());

}  // namespace zota
