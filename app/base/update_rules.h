// The update check's pure rules: the product version and its order, dotted system versions, the installed
// version and build, the update timing with its triggers, the download link rule and the policy's
// selection predicates. No state; FormatError for input that does not have the required form.
// (requireHttpsBaseUrl, the base URL check of the same family, is in base_url.h.)
#pragma once

#include "app/base/enum_text.h"
#include "app/base/json_helpers.h"
#include "app/base/instant.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

namespace zota {

// Four numbers of 0 to 9999; a three-part text has fourth part 0.
struct ProductVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  int fourth = 0;

  friend bool operator==(const ProductVersion&, const ProductVersion&) = default;
};

// Three or four parts, each "0" or 1 to 4 digits without a leading zero; FormatError "Invalid product version".
ProductVersion parseProductVersion(const QString& text);
// "1.2.5", or "1.2.5.1" when the fourth part is not 0.
QString formatProductVersion(const ProductVersion& version);
// -1, 0 or 1 by major, minor, patch and fourth.
int compareProductVersions(const ProductVersion& a, const ProductVersion& b);

// Both texts split at "." into decimal integers (an empty or non-integer part is a FormatError); missing
// parts count as 0. -1, 0 or 1.
int compareDottedVersions(const QString& a, const QString& b);

QString installedProductVersion();  // "1.2.5"
// The platform's build text is not used: the build number is fixed.
qint64 installedBuildNumber(const QString& reportedBuild = {});

enum class UpdateTrigger { startup, resume, login, navigation, periodic, remoteEvent };
constexpr auto zotaEnumInfo(UpdateTrigger) {
  return EnumInfo<6>{"UpdateTrigger", {"startup", "resume", "login", "navigation", "periodic", "remoteEvent"}};
}
// The key in the policy's "triggers" map ("remote_event" for remoteEvent).
QString updateTriggerKey(UpdateTrigger trigger);

enum class AppUpdatePlatform { android, ios, macos, windows, unsupported };
constexpr auto zotaEnumInfo(AppUpdatePlatform) {
  return EnumInfo<5>{"AppUpdatePlatform", {"android", "ios", "macos", "windows", "unsupported"}};
}
// The platform's name in the policy ("windows").
QString appUpdatePlatformName(AppUpdatePlatform platform);

struct UpdateTimingPolicy {
  qint64 cacheSeconds = 21600;
  qint64 retrySeconds = 300;
  qint64 deferSeconds = 86400;
  qint64 repeatSeconds = 86400;
  qint64 policyValidSeconds = 86400;
  qint64 eventDebounceSeconds = 5;
  // Trigger key -> enabled; a missing key is disabled.
  std::map<QString, bool> triggers;

  friend bool operator==(const UpdateTimingPolicy&, const UpdateTimingPolicy&) = default;
};

// Every trigger enabled except "navigation".
UpdateTimingPolicy defaultUpdateTiming();
bool isTriggerEnabled(const UpdateTimingPolicy& timing, UpdateTrigger trigger);
// Reads "timing" (an object of six integers in their ranges) and "triggers" (a map of booleans) of one
// policy entry. FormatError "Invalid update timing", or "Invalid policy validity" when the validity is
// below the cache time.
UpdateTimingPolicy parseUpdateTiming(const Json& policyEntry);

// A download link the update dialog may open: https on the update download host without a port, user
// information, query or fragment, one file name right under "/downloads/", with an ending the platform
// allows (".exe" for windows, ".dmg" or ".zip" for macos, ".apk" for android, any for ios and
// unsupported; compared without letter case). The host is the fixed download host of the build, not a
// changed UPDATE_BASE_URL. Never throws.
class DownloadUrlRule {
 public:
  DownloadUrlRule();  // the build's download host
  explicit DownloadUrlRule(QString downloadHost);

  bool allows(const QUrl& link, AppUpdatePlatform platform) const;

 private:
  QString downloadHost_;
};

// Policy selection: the entry is for this platform on the channel "website".
bool policyEntryApplies(const Json& entry, AppUpdatePlatform platform);
// The release is the entry's target: its "id" equals the entry's "target_id".
bool isEntryTarget(const Json& release, const Json& entry);
// A release note longer than 200 characters.
bool isReleaseNoteTooLong(const QString& note);

// One offered release, as the policy evaluation builds it.
struct UpdateOffer {
  AppUpdatePlatform platform = AppUpdatePlatform::windows;
  QString version;  // formatProductVersion of the release's version
  QString nativeVersion;
  bool isMandatory = false;
  QString mandatoryReasonChinese;
  QString mandatoryReasonEnglish;
  std::optional<Instant> mandatoryFrom;
  // Receipt time plus the policy's validity; none for an offer of the fallback manifest.
  std::optional<Instant> validUntil;
  QStringList releaseNotesEnglish;
  qint64 buildNumber = 0;  // 1 to 2100000000
  QUrl downloadUrl;
  QStringList releaseNotes;
  std::optional<QString> androidPackageDigest;
  std::optional<qint64> androidPackageSize;

  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};
// The version text, "+" and the build number ("1.2.6+2026110101").
QString offerKey(const UpdateOffer& offer);

}  // namespace zota
