/*
 * Checks which addresses the in-app and official gates accept, which message a refusal carries,
 * and how origins, host names and the privacy address are normalised. Most tests pass their own
 * origins or domain, so they hold for any build settings; the last one checks the build's values.
 * errorOf turns a refusal into its text, which lets one table hold accepted and refused rows.
 */
#include "app/base/url_rules.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// The messages are written out again here, so a change of wording in the rules must be repeated in
// these constants.
const QString kInAppError = QStringLiteral("只能在应用内打开有效的 HTTPS 页面。");
const QString kOfficialError = QStringLiteral("只能在应用内打开 ZOTA 官方 HTTPS 页面。");
const QString kPrivacyError = QStringLiteral("PRIVACY_POLICY_URL 必须是没有用户信息、查询参数或片段的有效 HTTPS URL。");

OfficialWebOrigins testOrigins() {
  // The mixed-case portal goes through normalizedOrigin as a setting would. The school domain is
  // given in lower case because isSchoolHost lower-cases only the host.
  return OfficialWebOrigins{normalizedOrigin(QStringLiteral("https://mis.example.edu")),
                            normalizedOrigin(QStringLiteral("https://Portal.Example.EDU:8443")),
                            QStringLiteral("school.example.edu")};
}

// An empty result means the call returned without a FormatError. Other exceptions are not caught
// and fail the test.
template <typename F>
QString errorOf(F&& call) {
  try {
    call();
  } catch (const FormatError& error) {
    return error.text();
  }
  return {};
}

TEST(UrlRulesTest, InAppHttpsUrls) {
  const QString prefix = QStringLiteral("https://example.com/");
  struct Case {
    QString text;
    bool accepted;
  };
  // The prefix has 20 characters, so 4076 letters give exactly the 4096 allowed and 4077 give one
  // too many. "https:example.com" has no "//" and therefore no host.
  const Case cases[] = {
      {QStringLiteral("https://example.com/a?b=1#c"), true},
      {QStringLiteral("  https://example.com/  \n"), true},
      {QStringLiteral("HTTPS://Example.com"), true},
      {QStringLiteral("https://example.com:8443/x"), true},
      {prefix + QString(4096 - prefix.size(), u'a'), true},
      {prefix + QString(4097 - prefix.size(), u'a'), false},
      {QStringLiteral("http://example.com/"), false},
      {QStringLiteral("https://user@example.com/"), false},
      {QStringLiteral("https://user:pw@example.com/"), false},
      {QStringLiteral("https:///path"), false},
      {QStringLiteral("https:example.com"), false},
      {QStringLiteral("example.com"), false},
      {QStringLiteral("   "), false},
      {QString(), false},
      {QStringLiteral("https://exa mple.com/"), false},
  };
  for (const Case& c : cases) {
    const QString error = errorOf([&] { parseInAppHttpsUrl(c.text); });
    // Shows at most 60 characters, since two of the rows are over 4000 long.
    EXPECT_EQ(error.isEmpty(), c.accepted) << c.text.left(60).toStdString();
    if (!c.accepted) {
      EXPECT_EQ(error, kInAppError);
    }
  }
  // Only the outer spaces go; query and fragment survive.
  EXPECT_EQ(parseInAppHttpsUrl(QStringLiteral(" https://example.com/a?b#c ")).toString(),
            QStringLiteral("https://example.com/a?b#c"));
}

TEST(UrlRulesTest, OfficialHttpsUrls) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // The second column is a tag for the expected message, not its text. The http row expects
  // "in-app" although its host is a school host, because the HTTPS check runs before the host is
  // looked at.
  const Case cases[] = {
      {"https://mis.example.edu/page", nullptr},
      {"https://MIS.example.edu:443/page", nullptr},  // explicit 443 is the same origin
      {"https://portal.example.edu:8443/home", nullptr},
      {"https://school.example.edu/", nullptr},
      {"https://www.school.example.edu/news", nullptr},
      {"https://www.school.example.edu:443/news", nullptr},
      {"https://www.school.example.edu:8443/news", "official"},
      {"https://portal.example.edu/home", "official"},  // the portal origin has port 8443
      {"https://evilschool.example.edu/", "official"},  // ends with the letters, not with ".domain"
      {"https://example.edu/", "official"},
      {"https://other.com/", "official"},
      {"http://school.example.edu/", "in-app"},
  };
  for (const Case& c : cases) {
    const QString error = errorOf([&] { parseOfficialHttpsUrl(QString::fromUtf8(c.text), testOrigins()); });
    if (!c.error) {
      EXPECT_TRUE(error.isEmpty()) << c.text << ": " << error.toStdString();
    } else {
      // The string_view makes this a comparison of contents; two plain char pointers would be
      // compared by address.
      EXPECT_EQ(error, std::string_view(c.error) == "official" ? kOfficialError : kInAppError) << c.text;
    }
  }
}

TEST(UrlRulesTest, OfficialTargetsAndOrigins) {
  const OfficialWebOrigins origins = testOrigins();
  EXPECT_EQ(officialWebTargetOf(QUrl(QStringLiteral("https://mis.example.edu/x")), origins), OfficialWebTarget::mis);
  EXPECT_EQ(officialWebTargetOf(QUrl(QStringLiteral("HTTPS://PORTAL.example.edu:8443")), origins),
            OfficialWebTarget::portal);
  // A school host passes parseOfficialHttpsUrl but belongs to neither target, so callers must
  // expect an accepted URL without one.
  EXPECT_EQ(officialWebTargetOf(QUrl(QStringLiteral("https://school.example.edu/")), origins), std::nullopt);

  EXPECT_TRUE(isSameUrlOrigin(QUrl(QStringLiteral("https://A.com:443/x?y")), QUrl(QStringLiteral("https://a.com"))));
  EXPECT_TRUE(isSameUrlOrigin(QUrl(QStringLiteral("http://a.com/")), QUrl(QStringLiteral("http://a.com:80"))));
  EXPECT_FALSE(isSameUrlOrigin(QUrl(QStringLiteral("http://a.com/")), QUrl(QStringLiteral("https://a.com"))));
  EXPECT_FALSE(isSameUrlOrigin(QUrl(QStringLiteral("https://a.com:8443/")), QUrl(QStringLiteral("https://a.com"))));
  // A subdomain is a different origin; only isSchoolHost extends a match to subdomains.
  EXPECT_FALSE(isSameUrlOrigin(QUrl(QStringLiteral("https://b.a.com/")), QUrl(QStringLiteral("https://a.com"))));

  // Path, query and fragment are dropped, and the written port is kept.
  EXPECT_EQ(normalizedOrigin(QStringLiteral("HTTPS://Portal.Example.EDU:8443/a/b?c#d")).toString(),
            QStringLiteral("https://portal.example.edu:8443"));
  // The written 443 stays in the text although isSameUrlOrigin treats both forms as equal.
  EXPECT_EQ(normalizedOrigin(QStringLiteral("https://a.com:443/")).toString(), QStringLiteral("https://a.com:443"));
  EXPECT_EQ(normalizedOrigin(QStringLiteral("https://a.com/x")).toString(), QStringLiteral("https://a.com"));
  // 99999 is above the highest port, 65535, so the text does not parse and the result is an error,
  // not an origin without a port.
  EXPECT_THROW(normalizedOrigin(QStringLiteral("https://a.com:99999/")), FormatError);
}

TEST(UrlRulesTest, SchoolHosts) {
  const QString domain = QStringLiteral("school.example.edu");
  EXPECT_TRUE(isSchoolHost(QStringLiteral("school.example.edu"), 443, domain));
  EXPECT_TRUE(isSchoolHost(QStringLiteral("WWW.School.Example.edu"), 443, domain));
  EXPECT_FALSE(isSchoolHost(QStringLiteral("www.school.example.edu"), 8443, domain));
  // The host ends with the letters of the domain but lacks the dot before them.
  EXPECT_FALSE(isSchoolHost(QStringLiteral("myschool.example.edu"), 443, domain));
  EXPECT_FALSE(isSchoolHost(QStringLiteral("edu"), 443, domain));
  // The domain has to stand at the end of the host; finding it at the start is not enough.
  EXPECT_FALSE(isSchoolHost(QStringLiteral("school.example.edu.evil.com"), 443, domain));
}

TEST(UrlRulesTest, HostNamesAreNormalised) {
  EXPECT_EQ(normalizeCookieDomain(QStringLiteral("  ..Zota.EDU.cn.. ")), QStringLiteral("zota.edu.cn"));
  // Nothing is left of a text of dots, and isSchoolHost refuses the empty domain that results.
  EXPECT_EQ(normalizeCookieDomain(QStringLiteral("...")), QString());
  EXPECT_EQ(normalizeCookieDomain(QStringLiteral("a.b")), QStringLiteral("a.b"));
}

TEST(UrlRulesTest, PrivacyPolicyCheckKeepsTrailingSlashes) {
  EXPECT_EQ(checkPrivacyPolicyUrl(QStringLiteral(" https://www.example.com/privacy/ ")),
            QStringLiteral("https://www.example.com/privacy/"));
  // The check returns the trimmed text, not a rebuilt URL, so even a double slash stays as
  // written.
  EXPECT_EQ(checkPrivacyPolicyUrl(QStringLiteral("https://example.com:8443//")), QStringLiteral("https://example.com:8443//"));
  for (const char* refused : {"https://example.com/privacy?lang=en", "https://example.com/privacy?", "https://example.com/#top",
                              "http://example.com/privacy", "https://user@example.com/", "https://@example.com/",
                              "https:///privacy", "privacy", ""}) {
    EXPECT_EQ(errorOf([&] { checkPrivacyPolicyUrl(QString::fromUtf8(refused)); }), kPrivacyError) << refused;
  }
}

TEST(UrlRulesTest, BuildDefaultsAreConsistent) {
  // The build's own values pass their checks, and its MIS and portal are school hosts.
  EXPECT_FALSE(privacyPolicyUrl().isEmpty());
  EXPECT_EQ(privacyOrigin(), normalizedOrigin(privacyPolicyUrl()));
  const OfficialWebOrigins& origins = buildOfficialWebOrigins();
  EXPECT_EQ(origins.mis, environmentOrigin(BuildSetting::misBaseUrl));
  EXPECT_EQ(origins.schoolDomain, schoolWebDomain());
  // The port is given as 443 and not taken from the origin, so this checks the host names alone
  // against the build's school domain.
  EXPECT_TRUE(isSchoolHost(origins.mis.host(), 443));
  EXPECT_TRUE(isSchoolHost(origins.portal.host(), 443));
  EXPECT_FALSE(coursePlatformHost().isEmpty());
  // Uses the default origins, and the added path shows that any page below the portal still counts
  // as the portal.
  EXPECT_EQ(officialWebTargetOf(QUrl(baseUrlSetting(BuildSetting::portalBaseUrl) + QStringLiteral("/x"))),
            OfficialWebTarget::portal);
}

}  // namespace
}  // namespace zota
