/*
 * Checks the values this build was configured with, so a bad configured value fails here as well
 * as a coding mistake. Base URL settings must pass validation and return the same text on repeated
 * use. The other listed settings must be filled in and must be refused by baseUrlSetting. A few
 * names, lengths and list sizes are pinned as well.
 */
#include "app/base/build_settings.h"

#include "app/base/base_url.h"
#include "app/base/errors.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(BuildSettingsTest, EveryBaseUrlSettingPassesItsCheckAndIsKept) {
  const struct {
    BuildSetting setting;
    const char* name;
  } baseUrls[] = {
      {BuildSetting::syncServiceBaseUrl, "SYNC_SERVICE_BASE_URL"}, {BuildSetting::updateBaseUrl, "UPDATE_BASE_URL"},
      {BuildSetting::ssoBaseUrl, "ZOTA_SSO_BASE_URL"},             {BuildSetting::portalBaseUrl, "ZOTA_PORTAL_BASE_URL"},
      {BuildSetting::misBaseUrl, "ZOTA_MIS_BASE_URL"},             {BuildSetting::lernioBaseUrl, "LERNIO_BASE_URL"},
      {BuildSetting::mailWebBaseUrl, "ZOTA_MAIL_WEB_BASE_URL"},    {BuildSetting::pelkanWebBaseUrl, "PELKAN_WEB_BASE_URL"},
      {BuildSetting::qvsBaseUrl, "ZOTA_QVS_BASE_URL"},
  };
  // Comparing the names also catches a table order that has drifted from the enum.
  for (const auto& entry : baseUrls) {
    EXPECT_EQ(buildSettingName(entry.setting), QString::fromLatin1(entry.name));
    EXPECT_TRUE(isBaseUrlSetting(entry.setting));
    const QString validated = baseUrlSetting(entry.setting);
    // The expected value is computed afresh from the raw text, so it does not depend on what
    // baseUrlSetting has kept.
    EXPECT_EQ(validated, requireHttpsBaseUrl(buildSettingText(entry.setting), QString::fromLatin1(entry.name)));
    // The second call is answered from the kept value.
    EXPECT_EQ(baseUrlSetting(entry.setting), validated);
  }
}

TEST(BuildSettingsTest, HostSettingsAreRawTextsAndNotBaseUrls) {
  // extraCaFile and studentMailHost are not listed, since both may be empty and each entry here
  // must have text.
  for (auto setting : {BuildSetting::mailImapHost, BuildSetting::mailSmtpHost, BuildSetting::privacyPolicyUrl,
                       BuildSetting::schoolWebDomain, BuildSetting::coursePlatformHost,
                       BuildSetting::updateDownloadHost, BuildSetting::ssoPortalAppId, BuildSetting::ssoMisAppId,
                       BuildSetting::ssoLernioAppId,
                       BuildSetting::staffProfileHost, BuildSetting::staffPhotoHosts,
                       BuildSetting::updatePolicyUrl, BuildSetting::academicRegistryHost,
                       BuildSetting::universityMailDomain, BuildSetting::officialCampusMapUrl,
                       BuildSetting::leaveWorkflowRdm, BuildSetting::leaveWorkflowId}) {
    EXPECT_FALSE(buildSettingText(setting).isEmpty()) << buildSettingName(setting).toStdString();
    EXPECT_FALSE(isBaseUrlSetting(setting));
    // The refusal depends on the kind of setting, not its text: officialCampusMapUrl is refused
    // too, although it is an https URL.
    EXPECT_THROW(baseUrlSetting(setting), StateError);
  }
  EXPECT_EQ(buildSettingName(BuildSetting::privacyPolicyUrl), QStringLiteral("PRIVACY_POLICY_URL"));
  EXPECT_EQ(buildSettingName(BuildSetting::updateDownloadHost), QStringLiteral("ZOTA_UPDATE_DOWNLOAD_HOST"));
  // A slash would mean that a URL was configured where a bare host name belongs.
  EXPECT_FALSE(buildSettingText(BuildSetting::mailImapHost).contains(QLatin1Char('/')));
  EXPECT_EQ(buildSettingName(BuildSetting::ssoMisAppId), QStringLiteral("ZOTA_SSO_MIS_APP_ID"));
  // The identifier and the number below have fixed lengths, so a value cut short or padded with a
  // blank fails here.
  EXPECT_EQ(buildSettingText(BuildSetting::ssoMisAppId).size(), 21);
  EXPECT_EQ(buildSettingText(BuildSetting::leaveWorkflowRdm).size(), 13);
  EXPECT_EQ(buildSettingName(BuildSetting::staffPhotoHosts), QStringLiteral("ZOTA_STAFF_PHOTO_HOSTS"));
  // split keeps empty parts, so a doubled or trailing comma changes the count just as a missing
  // host does.
  EXPECT_EQ(buildSettingText(BuildSetting::staffPhotoHosts).split(QLatin1Char(',')).size(), 13);
}

}  // namespace
}  // namespace zota
