// Sign-on addresses of the school's SSO, told apart by path, "service" and origin, and the address a
// school page opens at.
#include "app/schoolweb/screens/school_sign_on_urls.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

SchoolSignOnSettings testSettings() {
  SchoolSignOnSettings settings;
  settings.ssoOrigin = QUrl(QStringLiteral("https://sso.school.test"));
  settings.lernioOrigin = QUrl(QStringLiteral("https://lernio.school.test"));
  settings.misBaseUrl = QStringLiteral("https://mis.school.test");
  settings.portalBaseUrl = QStringLiteral("https://portal.school.test");
  settings.lernioBaseUrl = QStringLiteral("https://lernio.school.test");
  settings.misAppId = QStringLiteral("misapp");
  settings.portalAppId = QStringLiteral("portalapp");
  settings.lernioAppId = QStringLiteral("lernioapp");
  settings.origins = {QUrl(QStringLiteral("https://mis.school.test")), QUrl(QStringLiteral("https://portal.school.test")),
                      QStringLiteral("school.test")};
  return settings;
}

struct SignOnCase {
  const char* url;
  const char* target;  // signOnTargetOf, "" for none
  bool forMis;
  bool forPortal;
};

TEST(SchoolSignOnUrlsTest, SignOnTargetsAndWhoTheySignOnTo) {
  const SignOnCase cases[] = {
      {"https://sso.school.test/auth/sso/ssoLogin?service=misapp", "https://mis.school.test", true, false},
      {"https://sso.school.test/auth/sso/ssoLogin?service=portalapp", "https://portal.school.test", false, true},
      {"https://sso.school.test/auth/sso/ssoLogin?service=lernioapp", "https://lernio.school.test", false, false},
      // Given twice, a service never matches.
      {"https://sso.school.test/auth/sso/ssoLogin?service=misapp&service=misapp", "", false, false},
      {"https://sso.school.test/auth/sso/ssoLogin", "", false, false},
      {"https://sso.school.test/auth/sso/login/misapp", "https://mis.school.test", true, false},
      {"https://sso.school.test/auth/sso/login/misapp?service=portalapp", "", false, false},
      {"https://sso.school.test/auth/sso/login/portalapp?service=portalapp", "https://portal.school.test", false, true},
      // Plain http only on the SSO host at port 80.
      {"http://sso.school.test/auth/sso/login/misapp", "https://mis.school.test", true, false},
      {"http://sso.school.test:80/auth/sso/login/misapp", "https://mis.school.test", true, false},
      {"http://sso.school.test:8080/auth/sso/login/misapp", "", false, false},
      {"http://user@sso.school.test/auth/sso/login/misapp", "", false, false},
      {"http://other.test/auth/sso/login/misapp", "", false, false},
      // The SSO's own login page without a service: every system's session has expired.
      {"https://sso.school.test/", "", true, true},
      {"https://sso.school.test/login", "", true, true},
      {"https://sso.school.test/login/x", "", true, true},
      {"https://sso.school.test/auth/login?service=misapp", "", false, false},
      // School systems and the course platform answer as themselves.
      {"https://mis.school.test/mis/usr/index.do", "https://mis.school.test/mis/usr/index.do", false, false},
      {"https://portal.school.test:443/wui/x", "https://portal.school.test:443/wui/x", false, false},
      {"https://lernio.school.test/course/view.php?id=3", "https://lernio.school.test/course/view.php?id=3", false, false},
      {"https://elsewhere.test/", "", false, false},
      {"", "", false, false},
      {"not a url", "", false, false},
  };
  const SchoolSignOnSettings settings = testSettings();
  for (const SignOnCase& row : cases) {
    const QString url = QString::fromUtf8(row.url);
    const std::optional<QUrl> target = signOnTargetOf(url, settings);
    EXPECT_EQ(target ? target->toString() : QString(), QString::fromUtf8(row.target)) << row.url;
    EXPECT_EQ(isSignOnUrlFor(url, OfficialWebTarget::mis, settings), row.forMis) << row.url;
    EXPECT_EQ(isSignOnUrlFor(url, OfficialWebTarget::portal, settings), row.forPortal) << row.url;
  }
}

TEST(SchoolSignOnUrlsTest, APageOpensAtTheLandingPageOnlyForABareOrigin) {
  const SchoolSignOnSettings settings = testSettings();
  const struct {
    OfficialWebTarget target;
    const char* url;
    const char* opened;  // "" for the origin error
  } cases[] = {
      {OfficialWebTarget::portal, "https://portal.school.test", "https://portal.school.test/wui/index.html"},
      {OfficialWebTarget::portal, "https://portal.school.test:443/", "https://portal.school.test/wui/index.html"},
      {OfficialWebTarget::mis, "https://mis.school.test/", "https://mis.school.test/mis/usr/index.do"},
      {OfficialWebTarget::mis, "https://mis.school.test/?lang=en", "https://mis.school.test/?lang=en"},
      {OfficialWebTarget::mis, "https://mis.school.test/mis/grades.do", "https://mis.school.test/mis/grades.do"},
      {OfficialWebTarget::mis, "https://mis.school.test:8443/", ""},
      {OfficialWebTarget::mis, "https://portal.school.test/", ""},
  };
  for (const auto& row : cases) {
    const QUrl url(QString::fromUtf8(row.url));
    if (*row.opened == '\0') {
      EXPECT_THROW(resolveSchoolPageUrl(row.target, url, settings), FormatError) << row.url;
    } else {
      EXPECT_EQ(resolveSchoolPageUrl(row.target, url, settings).toString(), QString::fromUtf8(row.opened)) << row.url;
    }
  }
}

TEST(SchoolSignOnUrlsTest, AllowedPortalPagesAreOfficialOrOnThePrivacyPagesOrigin) {
  const OfficialWebOrigins origins = testSettings().origins;
  const QUrl privacy(QStringLiteral("https://www.app.test"));
  EXPECT_EQ(parseAllowedPortalUrl(QStringLiteral("https://mis.school.test/x"), origins, privacy).host(),
            QStringLiteral("mis.school.test"));
  EXPECT_EQ(parseAllowedPortalUrl(QStringLiteral("https://www.school.test/en/about_us/contact_us.htm"), origins, privacy)
                .path(),
            QStringLiteral("/en/about_us/contact_us.htm"));
  EXPECT_EQ(parseAllowedPortalUrl(QStringLiteral("https://www.app.test/app-privacy.html"), origins, privacy).path(),
            QStringLiteral("/app-privacy.html"));
  try {
    parseAllowedPortalUrl(QStringLiteral("https://elsewhere.test/"), origins, privacy);
    ADD_FAILURE() << "an outside page was allowed";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("该页面不在应用内网页允许列表中。"));
  }
  // Not https: the in-app rule's own text, not the allow-list's.
  try {
    parseAllowedPortalUrl(QStringLiteral("http://mis.school.test/"), origins, privacy);
    ADD_FAILURE() << "an http page was allowed";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("只能在应用内打开有效的 HTTPS 页面。"));
  }
}

}  // namespace
}  // namespace zota
