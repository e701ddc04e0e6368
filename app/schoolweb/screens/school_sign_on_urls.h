// Which school system a sign-on address leads to, and the address a school page opens at. A portal or MIS
// page that drifts to the single sign-on is signed on again by the app instead of showing its login form;
// a link to the other system or the course platform opens a page of its own.
#pragma once

#include "app/base/url_rules.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace zota {

struct SchoolSignOnSettings {
  QUrl ssoOrigin;
  QUrl lernioOrigin;
  QString misBaseUrl;
  QString portalBaseUrl;
  QString lernioBaseUrl;
  QString misAppId;
  QString portalAppId;
  QString lernioAppId;
  OfficialWebOrigins origins;
};

// From the build settings (computed once; FormatError while a setting is invalid).
const SchoolSignOnSettings& buildSchoolSignOnSettings();

// The base URL of the system an SSO address signs on to, a school system's or the course platform's own
// URL as it is, or none. Also an http address on the SSO host at port 80. Never fails on bad input.
std::optional<QUrl> signOnTargetOf(const QString& url, const SchoolSignOnSettings& settings = buildSchoolSignOnSettings());

// The address signs on to `target`, or is the SSO's own login page (the system's session has expired).
bool isSignOnUrlFor(const QString& url, OfficialWebTarget target,
                    const SchoolSignOnSettings& settings = buildSchoolSignOnSettings());

// The URL to open on the target's system: a bare origin becomes its landing page. FormatError
// "认证页面与学校系统来源不匹配。" for a URL of another origin.
QUrl resolveSchoolPageUrl(OfficialWebTarget target, const QUrl& url,
                          const SchoolSignOnSettings& settings = buildSchoolSignOnSettings());

bool isLernioUrl(const QUrl& url, const SchoolSignOnSettings& settings = buildSchoolSignOnSettings());

}  // namespace zota
