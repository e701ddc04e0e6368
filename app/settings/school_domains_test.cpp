// The account stores and the web-address rules share the school's one web domain: this program links
// both (account names and URL checks) and they agree.
#include "app/settings/school_domains.h"

#include "app/base/build_settings.h"
#include "app/base/url_rules.h"
#include "app/settings/account_record_store.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(SchoolDomainsTest, AccountsAndUrlRulesUseTheOneWebDomain) {
  const QString domain = schoolWebDomain();
  EXPECT_EQ(domain, normalizeCookieDomain(buildSettingText(BuildSetting::schoolWebDomain)));
  EXPECT_FALSE(domain.startsWith(u'.'));
  EXPECT_FALSE(domain.endsWith(u'.'));
  EXPECT_EQ(buildOfficialWebOrigins().schoolDomain, domain);
  EXPECT_EQ(schoolMailDomain(), QStringLiteral("mail.") + domain);
  EXPECT_TRUE(isSchoolHost(schoolMailDomain(), 443));
  EXPECT_EQ(schoolAccountLocalPart(QStringLiteral("S1@") + domain), QStringLiteral("s1"));
}

}  // namespace
}  // namespace zota
