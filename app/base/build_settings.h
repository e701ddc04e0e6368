// The addresses and host names fixed when the application is built (CMake cache values; see
// app/base/CMakeLists.txt for the defaults).
//
// buildSettingText gives a setting's raw text. baseUrlSetting gives a base URL setting after
// requireHttpsBaseUrl with the setting's name: computed on first use and kept for the process; a value that
// fails raises its FormatError at every use. Clients take their base URLs and hosts as constructor inputs
// whose defaults come from here, so tests point them at a local fake. Thread-safe.
#pragma once

#include <QString>

namespace zota {

enum class BuildSetting {
  // Base URLs, checked with requireHttpsBaseUrl.
  syncServiceBaseUrl,  // SYNC_SERVICE_BASE_URL: the app's own back end
  updateBaseUrl,       // UPDATE_BASE_URL: the update site (fallback manifest)
  ssoBaseUrl,          // ZOTA_SSO_BASE_URL
  portalBaseUrl,       // ZOTA_PORTAL_BASE_URL
  misBaseUrl,          // ZOTA_MIS_BASE_URL
  lernioBaseUrl,       // LERNIO_BASE_URL: the course platform
  mailWebBaseUrl,      // ZOTA_MAIL_WEB_BASE_URL
  pelkanWebBaseUrl,    // PELKAN_WEB_BASE_URL
  qvsBaseUrl,          // ZOTA_QVS_BASE_URL: the activity check-in system
  // Host names, not URLs.
  mailImapHost,  // ZOTA_MAIL_IMAP_HOST
  mailSmtpHost,  // ZOTA_MAIL_SMTP_HOST
  // Has its own check (trailing slashes kept), done by the URL rules.
  privacyPolicyUrl,  // PRIVACY_POLICY_URL
  // Fixed host names of the build, normalised by the URL rules before use.
  schoolWebDomain,     // ZOTA_SCHOOL_WEB_DOMAIN: registrable domain of the school's official hosts
  coursePlatformHost,  // LERNIO_HOST
  // The update site's host, set on its own: a changed UPDATE_BASE_URL never moves it (manifest and
  // download links are compared with it).
  updateDownloadHost,  // ZOTA_UPDATE_DOWNLOAD_HOST
  // The names the single sign-on knows the school systems by.
  ssoPortalAppId,  // ZOTA_SSO_PORTAL_APP_ID
  ssoMisAppId,     // ZOTA_SSO_MIS_APP_ID: 21 lower-case letters and digits
  ssoLernioAppId,  // ZOTA_SSO_LERNIO_APP_ID: the course platform's, likewise
  // The school's staff pages, the only source of staff photos.
  staffProfileHost,  // ZOTA_STAFF_PROFILE_HOST: the staff-profile host (its photo links carry no query)
  staffPhotoHosts,   // ZOTA_STAFF_PHOTO_HOSTS: comma-separated web hosts serving photo attachments
  // A PEM file whose authorities the HTTP clients and the mail streams trust beside the system's; empty by
  // default (a build against a local campus sets it).
  extraCaFile,  // ZOTA_EXTRA_CA_FILE
  // The update policy's address: an https URL on the back end's own host, never derived from
  // SYNC_SERVICE_BASE_URL (a build against a local campus sets its own).
  updatePolicyUrl,  // ZOTA_UPDATE_POLICY_URL
  // The academic registry: the handbook page and every official calendar PDF lie on it.
  academicRegistryHost,  // ZOTA_ACADEMIC_REGISTRY_HOST
  // Mail parties: senders at the university's mail domain are its units, except personal mailboxes on the
  // student mail host (empty: "mail." followed by the university domain).
  universityMailDomain,  // ZOTA_UNIVERSITY_MAIL_DOMAIN
  studentMailHost,       // ZOTA_STUDENT_MAIL_HOST
  // The university's published campus map image: an https URL, checked like the base URLs.
  officialCampusMapUrl,  // ZOTA_OFFICIAL_CAMPUS_MAP_URL
  // The portal's leave workflow page: its fixed 13-digit "_rdm" and the school's workflow identifier.
  leaveWorkflowRdm,  // ZOTA_LEAVE_WORKFLOW_RDM
  leaveWorkflowId,   // ZOTA_LEAVE_WORKFLOW_ID
  // The app's download page: an https URL, checked like the base URLs; the share card's QR code carries it.
  appDownloadUrl,  // ZOTA_APP_DOWNLOAD_URL
  // The map provider's hosts, comma-separated, whose scripts and images the navigation page loads.
  mapProviderHosts,  // ZOTA_MAP_PROVIDER_HOSTS
};
// Keep it the last setting: the names and the generated values are checked against it.
inline constexpr int kBuildSettingCount = static_cast<int>(BuildSetting::mapProviderHosts) + 1;

// "SYNC_SERVICE_BASE_URL" and so on: the name used in messages and in the CMake cache.
QString buildSettingName(BuildSetting setting);
QString buildSettingText(BuildSetting setting);
bool isBaseUrlSetting(BuildSetting setting);
// Only for the base URL settings (StateError for the others).
QString baseUrlSetting(BuildSetting setting);
// A client's base URL: the one given (a test's fake), checked under the setting's name, else the
// setting's own. Raises the check's FormatError.
QString baseUrlOrSetting(const QString& given, BuildSetting setting);

}  // namespace zota
