// UpdatePolicyClient: the back end's update policy for this build, its cached copy and the update site's
// fallback manifest "latest.json".
//
// The policy (GET of a fixed URL on the back end's own host, no request headers of its own, no redirects,
// head within 20 s, at most 262144 bytes of strict UTF-8 JSON) is evaluated in a fixed order of steps; a
// field the evaluation does not reach is not checked, and a broken rule fails with a short English text
// ("Duplicate policy", "Untrusted update URL", ...). An accepted document's timing and revision are
// adopted and the document is stored with its local receive time under "app_update.policy.v2"; a
// document whose revision is below the adopted one is refused ("Stale update policy"), so the adopted
// revision never falls. While the back end has no policy for this client yet (404, or revision 0 without
// any entry for the platform) the fallback manifest decides; its errors are Chinese texts and fail the
// check the same way. The cache read never fails: anything unusable is no offer.
//
// The rollout bucket "app_update.rollout_bucket" (0 to 99) is drawn once and stored back at every
// evaluation that reaches it; a stored value outside 0 to 99, or not an integer, counts as absent.
//
// The policy URL, the manifest base URL and the hosts the manifest and download links must name are
// constructor inputs (the build's values by default), so tests point the client at local fakes. Owned by
// the desktop update controller; close() closes both HTTP clients. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/base/package_info.h"
#include "app/base/update_rules.h"
#include "app/net/http_client.h"
#include "app/settings/update_system_version.h"

#include <QCoroTask>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class PreferencesStore;

inline constexpr qint64 updatePolicyLimit = 262144;
inline constexpr qint64 updateManifestLimit = 65536;

struct UpdatePolicyEvaluation {
  std::optional<UpdateOffer> offer;
  UpdateTimingPolicy timing;
  qint64 revision = 0;
};

class UpdatePolicyClient {
 public:
  struct Options {
    QUrl policyUrl;           // empty: ZOTA_UPDATE_POLICY_URL
    QString manifestBaseUrl;  // empty: UPDATE_BASE_URL; checked with requireHttpsBaseUrl
    QString updateSiteHost;   // the host of manifest and download links; empty: the build's download host
    std::shared_ptr<HttpClient> policyClient;    // default: createHttpClient() with `tls`
    std::shared_ptr<HttpClient> manifestClient;  // likewise
    std::optional<QSslConfiguration> tls;        // for the default clients (tests trust their CA)
    PackageInfoReader packageInfo;               // default: currentPackageInfo
    Clock* clock = nullptr;                      // default: systemClock()
    SystemVersionReader systemVersion;           // default: always none
    std::function<int()> drawRolloutBucket;      // 0 to 99; default: uniform random
  };

  UpdatePolicyClient(PreferencesStore& preferences, Options options);
  ~UpdatePolicyClient();

  // The offer for the running build, or none; raises FormatError or HttpError (see above).
  QCoro::Task<std::optional<UpdateOffer>> fetchUpdatePolicy(qint64 runningBuild, AppUpdatePlatform platform);
  // The offer of the stored policy while it is still valid, adopting its timing and revision; never fails.
  QCoro::Task<std::optional<UpdateOffer>> readCachedUpdatePolicy(AppUpdatePlatform platform, qint64 runningBuild);
  // The evaluation of one policy document received at `receiveTime`; raises FormatError.
  QCoro::Task<UpdatePolicyEvaluation> evaluateUpdatePolicy(Json document, AppUpdatePlatform platform,
                                                           qint64 runningBuild, Instant receiveTime);
  // The fallback manifest's offer when it is newer than the running build; raises FormatError (Chinese
  // texts) or HttpError.
  QCoro::Task<std::optional<UpdateOffer>> fetchUpdateManifest(qint64 runningBuild, AppUpdatePlatform platform);

  // https on the update site's host, no port, user information, query or fragment, path exactly
  // "/updates/latest.json".
  bool isTrustedManifestUrl(const QUrl& url) const;

  const UpdateTimingPolicy& timing() const { return timing_; }
  qint64 revision() const { return revision_; }
  const QUrl& policyUrl() const { return policyUrl_; }
  const QUrl& manifestUrl() const { return manifestUrl_; }
  const QString& updateSiteHost() const { return updateSiteHost_; }

  void close();

 private:
  void adopt(const UpdatePolicyEvaluation& evaluation);

  // Checks in flight may outlive the store's owner; nothing is read or written once it is gone.
  QPointer<PreferencesStore> preferences_;
  std::shared_ptr<HttpClient> manifestHttp_;
  QUrl manifestUrl_;  // invalid when UPDATE_BASE_URL does not pass its check
  std::shared_ptr<HttpClient> policyHttp_;
  QUrl policyUrl_;
  QString updateSiteHost_;
  PackageInfoReader packageInfo_;
  Clock& clock_;
  SystemVersionReader systemVersion_;
  std::function<int()> drawRolloutBucket_;
  UpdateTimingPolicy timing_ = defaultUpdateTiming();
  qint64 revision_ = 0;
};

// The manifest's offer for the platform (never mandatory, no reasons, English notes, native version,
// deadline or valid-until). Raises FormatError with the manifest's Chinese texts.
UpdateOffer parseUpdateManifest(const Json& manifest, AppUpdatePlatform platform, const QString& downloadHost);

}  // namespace zota
