/*
 * Looks up build settings by their enum position in two parallel tables, one of names and one of
 * values. Base URL settings also pass through requireHttpsBaseUrl, and the accepted result is kept
 * under a mutex for later calls.
 */
#include "app/base/build_settings.h"

#include "app/base/base_url.h"
#include "app/base/errors.h"

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <optional>

namespace zota {

namespace detail {
// Defined elsewhere and declared without a size, so indexOf is the bounds check for reading it.
extern const char* const kBuildSettingValues[];
}

namespace {

constexpr int kSettingCount = kBuildSettingCount;

// The order must match BuildSetting, because the enum value is the index. Too many names do not
// compile, but too few leave null pointers at the end.
constexpr std::array<const char*, kSettingCount> kNames = {
    "SYNC_SERVICE_BASE_URL", "UPDATE_BASE_URL",     "ZOTA_SSO_BASE_URL",      "ZOTA_PORTAL_BASE_URL",
    "ZOTA_MIS_BASE_URL",     "LERNIO_BASE_URL",     "ZOTA_MAIL_WEB_BASE_URL", "PELKAN_WEB_BASE_URL",
    "ZOTA_QVS_BASE_URL",
    "ZOTA_MAIL_IMAP_HOST",   "ZOTA_MAIL_SMTP_HOST", "PRIVACY_POLICY_URL",     "ZOTA_SCHOOL_WEB_DOMAIN",
    "LERNIO_HOST",           "ZOTA_UPDATE_DOWNLOAD_HOST", "ZOTA_SSO_PORTAL_APP_ID", "ZOTA_SSO_MIS_APP_ID",
    "ZOTA_SSO_LERNIO_APP_ID",
    "ZOTA_STAFF_PROFILE_HOST", "ZOTA_STAFF_PHOTO_HOSTS",
    "ZOTA_EXTRA_CA_FILE",
    "ZOTA_UPDATE_POLICY_URL",
    "ZOTA_ACADEMIC_REGISTRY_HOST",
    "ZOTA_UNIVERSITY_MAIL_DOMAIN", "ZOTA_STUDENT_MAIL_HOST",
    "ZOTA_OFFICIAL_CAMPUS_MAP_URL",
    "ZOTA_LEAVE_WORKFLOW_RDM", "ZOTA_LEAVE_WORKFLOW_ID",
    "ZOTA_APP_DOWNLOAD_URL",
    "ZOTA_MAP_PROVIDER_HOSTS",
};

int indexOf(BuildSetting setting) {
  const int index = static_cast<int>(setting);
  if (index < 0 || index >= kSettingCount) throw StateError(QStringLiteral("Unknown build setting"));
  return index;
}

}  // namespace

QString buildSettingName(BuildSetting setting) { return QString::fromLatin1(kNames[indexOf(setting)]); }

QString buildSettingText(BuildSetting setting) { return QString::fromUtf8(detail::kBuildSettingValues[indexOf(setting)]); }

bool isBaseUrlSetting(BuildSetting setting) {
  // Relies on the base URLs standing first in the enum, with qvsBaseUrl as the last of them.
  return static_cast<int>(setting) <= static_cast<int>(BuildSetting::qvsBaseUrl);
}

QString baseUrlSetting(BuildSetting setting) {
  if (!isBaseUrlSetting(setting)) throw StateError(QStringLiteral("Not a base URL setting"));
  static QMutex mutex;
  static std::array<std::optional<QString>, kSettingCount> validated;
  QMutexLocker lock(&mutex);
  // The lock is held through the check, so threads racing on first use validate the value once.
  auto& slot = validated[indexOf(setting)];
  // A failure is not stored, so the same FormatError comes back at every use.
  if (!slot) slot = requireHttpsBaseUrl(buildSettingText(setting), buildSettingName(setting));
  return *slot;
}

// A given address is checked at each call and never stored, so it cannot replace the setting's
// kept value.
QString baseUrlOrSetting(const QString& given, BuildSetting setting) {
  return given.isEmpty() ? baseUrlSetting(setting) : requireHttpsBaseUrl(given, buildSettingName(setting));
}

}  // namespace zota
