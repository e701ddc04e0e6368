// The sign-on settings of the school pages for a test campus on loopback: its SSO, portal and MIS, and a
// course platform nobody reaches.
#pragma once

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/base/url_rules.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"

namespace zota::testing {

inline SchoolSignOnSettings campusSignOnSettings(const SchoolCampus& campus) {
  SchoolSignOnSettings settings;
  settings.ssoOrigin = QUrl(campus.ssoBase());
  settings.lernioOrigin = QUrl(QStringLiteral("https://lernio.invalid"));
  settings.misBaseUrl = campus.misBase();
  settings.portalBaseUrl = campus.portalBase();
  settings.lernioBaseUrl = QStringLiteral("https://lernio.invalid");
  settings.misAppId = kMisAppId;
  settings.portalAppId = kPortalAppId;
  settings.origins = {normalizedOrigin(campus.misBase()), normalizedOrigin(campus.portalBase()),
                      QStringLiteral("campus.test")};
  return settings;
}

}  // namespace zota::testing
