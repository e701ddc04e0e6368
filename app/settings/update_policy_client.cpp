/*
 * Fetches the update policy, evaluates it for the running build and yields an offer or none; a
 * stored copy can be evaluated again later. Both routes use the same evaluation, which throws for
 * a malformed document and returns an empty offer for a valid one that does not apply. The timing
 * and revision in force are replaced together, after an evaluation has succeeded. That revision
 * refuses older fetched documents and decides whether the simpler website manifest may stand in
 * for the policy.
 */
#include "app/settings/update_policy_client.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/net/http_error.h"
#include "app/net/json_document_fetch.h"

#include <QRandomGenerator>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Holds an object with "received", the time of receipt, and "policy", the whole document.
// fetchUpdatePolicy writes it and readCachedUpdatePolicy reads it.
const QString policyCacheKey = QStringLiteral("app_update.policy.v2");
const QString rolloutBucketKey = QStringLiteral("app_update.rollout_bucket");

[[noreturn]] void fail(const char* text) { throw FormatError(QString::fromUtf8(text)); }

// Null means that the key is absent or that the value is no object; a key holding JSON null still
// gives a pointer. The pointer leads into object, which must outlive it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

ProductVersion versionMember(const Json& release, const char* key) {
  const Json* value = member(release, key);
  if (!value || !value->is_string()) fail("Invalid product version");
  return parseProductVersion(qStringOf(value->get<std::string>()));
}

// "Z" or an offset is required; a zone-less time is refused with its own text.
Instant parsePolicyTime(const QString& text) {
  try {
    return parseIsoInstant(text);
  } catch (const FormatError&) {
    // Told apart below.
  }
  parseIsoInstantOrLocal(text);  // raises for a text that is no time at all
  fail("Policy time must be UTC");
}

// Missing or null notes give an empty list, but more than 8 notes, or one that is too long or not
// a string, reject the whole policy.
QStringList policyNotes(const Json& release, const char* key) {
  const Json* value = member(release, key);
  if (!value || value->is_null()) return {};
  if (!value->is_array() || value->size() > 8) fail("Invalid release notes");
  QStringList notes;
  for (const Json& item : *value) {
    if (!item.is_string()) fail("Invalid release notes");
    const QString note = qStringOf(item.get<std::string>());
    if (isReleaseNoteTooLong(note)) fail("Invalid release notes");
    notes << note;
  }
  return notes;
}

// Only 0 to 99 counts as a bucket. With any other number the result is none, and
// evaluateUpdatePolicy draws a new one.
std::optional<qint64> storedRolloutBucket(PreferencesStore& preferences) {
  try {
    const std::optional<qint64> bucket = preferences.readInt(rolloutBucketKey);
    if (bucket && *bucket >= 0 && *bucket <= 99) return bucket;
  } catch (const PreferencesError&) {
    // Another type or an unreadable file: drawn again.
  }
  return std::nullopt;
}

// The manifest's "entry, else root" rule.
const Json* entryElseRoot(const Json& entry, const Json& root, const char* key) {
  // Presence decides, not validity: a null in the entry still hides the root's value, and the
  // caller then refuses it.
  if (const Json* value = member(entry, key)) return value;
  return member(root, key);
}

}  // namespace

// Options left empty fall back to build settings, new HTTP clients, the system clock and a random
// bucket. options.tls may serve both clients and is therefore not moved.
UpdatePolicyClient::UpdatePolicyClient(PreferencesStore& preferences, Options options)
    : preferences_(&preferences),
      manifestHttp_(options.manifestClient ? std::move(options.manifestClient) : createHttpClient(6, options.tls)),
      policyHttp_(options.policyClient ? std::move(options.policyClient) : createHttpClient(6, options.tls)),
      policyUrl_(options.policyUrl.isEmpty() ? QUrl(buildSettingText(BuildSetting::updatePolicyUrl))
                                             : std::move(options.policyUrl)),
      updateSiteHost_(options.updateSiteHost.isEmpty() ? buildSettingText(BuildSetting::updateDownloadHost)
                                                       : std::move(options.updateSiteHost)),
      packageInfo_(options.packageInfo ? std::move(options.packageInfo) : PackageInfoReader(currentPackageInfo)),
      clock_(options.clock ? *options.clock : systemClock()),
      systemVersion_(options.systemVersion ? std::move(options.systemVersion) : systemVersionReaderOver(nullptr)),
      drawRolloutBucket_(options.drawRolloutBucket ? std::move(options.drawRolloutBucket)
                                                   : [] { return int(QRandomGenerator::global()->bounded(100)); }) {
  try {
    const QString base = baseUrlOrSetting(options.manifestBaseUrl, BuildSetting::updateBaseUrl);
    manifestUrl_ = QUrl(base + QStringLiteral("/latest.json"), QUrl::StrictMode);
  } catch (const FormatError&) {
    // Left invalid: the manifest fetch refuses it as an untrusted address.
  }
}

UpdatePolicyClient::~UpdatePolicyClient() = default;

void UpdatePolicyClient::close() {
  policyHttp_->close();
  manifestHttp_->close();
}

void UpdatePolicyClient::adopt(const UpdatePolicyEvaluation& evaluation) {
  timing_ = evaluation.timing;
  revision_ = evaluation.revision;
}

// A throw means a malformed document; an empty offer means that nothing applies to this build.
// From step 3 on, the entry's timing is returned even without an offer, so the caller can still
// adopt it. The document is taken by value because entry and release point into it across the
// waits below.
QCoro::Task<UpdatePolicyEvaluation> UpdatePolicyClient::evaluateUpdatePolicy(Json document,
                                                                             AppUpdatePlatform platform,
                                                                             qint64 runningBuild,
                                                                             Instant receiveTime) {
  const QString platformName = appUpdatePlatformName(platform);
  // 1. Protocol.
  const Json* schema = member(document, "schema_version");
  const Json* revisionValue = member(document, "revision");
  const std::optional<qint64> revision = revisionValue ? jsonInt64(*revisionValue) : std::nullopt;
  // Revision 0 is accepted, and has a meaning in fetchUpdatePolicy: it leaves the manifest
  // fallback open.
  if (!schema || jsonInt64(*schema) != 2 || !revision || *revision < 0) fail("Unknown update protocol");
  UpdatePolicyEvaluation evaluation{std::nullopt, defaultUpdateTiming(), *revision};
  // 2. The package this build reports.
  const QString packageId = packageInfo_().packageId;
  // 3. The one entry for this platform on the website channel.
  const Json& policies = requireArray(document, "policies");
  const Json* entry = nullptr;
  // The scan goes on after a match, because a second matching entry is an error rather than a
  // lower priority.
  for (const Json& candidate : policies) {
    if (!policyEntryApplies(candidate, platform)) continue;
    if (entry) fail("Duplicate policy");
    entry = &candidate;
  }
  if (!entry) co_return evaluation;
  evaluation.timing = parseUpdateTiming(*entry);
  // 4. Its target release.
  const Json& releases = requireArray(document, "releases");
  const Json* release = nullptr;
  int targets = 0;
  for (const Json& candidate : releases) {
    if (!isEntryTarget(candidate, *entry)) continue;
    ++targets;
    release = &candidate;
  }
  if (targets != 1) fail("Missing update target");
  // 5. Built for this platform, channel and package.
  if (optionalText(*release, "platform") != platformName || optionalText(*release, "channel") != QStringLiteral("website") ||
      optionalText(*release, "bundle_id") != packageId)
    co_return evaluation;
  // 6. Versions and build.
  const ProductVersion version = versionMember(*release, "version");
  // Parsed for its check alone, so a bad native version fails here even when no offer would
  // follow. Step 14 parses it again for the offer.
  versionMember(*release, "native_version");
  const Json* buildValue = member(*release, "build_number");
  const std::optional<qint64> build = buildValue ? jsonInt64(*buildValue) : std::nullopt;
  if (!build || *build < 1 || *build > 2100000000) fail("Invalid build");
  // 7. Newer than this build.
  const ProductVersion running = parseProductVersion(installedProductVersion());
  const int order = compareProductVersions(version, running);
  // Android goes by the build number alone: version 1.3.0 with build 40 is not newer than a
  // running build 41. Elsewhere the version decides and the build breaks a tie, so 1.2.0 build 42
  // is newer than 1.2.0 build 41.
  const bool newer =
      platform == AppUpdatePlatform::android ? *build > runningBuild : order > 0 || (order == 0 && *build > runningBuild);
  if (!newer) co_return evaluation;
  // 8. The operating system it needs.
  const std::optional<QString> minimumOs = optionalText(*release, "minimum_os");
  if (minimumOs && !minimumOs->isEmpty()) {
    const std::optional<QString> systemVersion = co_await systemVersion_();
    // Without a known system version the minimum cannot be shown to be met, so there is no offer.
    if (!systemVersion) co_return evaluation;
    if (compareDottedVersions(*systemVersion, *minimumOs) < 0) co_return evaluation;
  }
  // 9. Whether this build is still supported.
  const QString minimumVersion = requireText(*entry, "minimum_supported_version");
  const qint64 minimumBuild = requireInt(*entry, "minimum_supported_build");
  // Either limit is enough. Running build 41 is unsupported under a minimum build of 42, whatever
  // its version; an empty minimum version turns the version limit off.
  const bool unsupported =
      (!minimumVersion.isEmpty() && compareProductVersions(running, parseProductVersion(minimumVersion)) < 0) ||
      runningBuild < minimumBuild;
  // 10. Mandatory by the server's clock.
  const Instant generatedAt = parsePolicyTime(requireText(document, "generated_at"));
  const QString mandatoryAfterText = requireText(*entry, "mandatory_after");
  // Only the time elapsed since receipt comes from the local clock, so a constant error in it
  // cancels out. Generated at 12:00, received at a local 15:00 and evaluated at 15:10 gives a
  // server time of 12:10.
  const Instant serverNow = generatedAt + (clock_.now() - receiveTime);
  std::optional<Instant> mandatoryAfter;
  // An empty text leaves the time unset, which makes an unsupported build's update mandatory at
  // once.
  if (unsupported && !mandatoryAfterText.isEmpty()) mandatoryAfter = parsePolicyTime(mandatoryAfterText);
  const bool mandatory = unsupported && (!mandatoryAfter || serverNow >= *mandatoryAfter);
  // 11. Staged rollout, for supported builds only; the bucket is kept either way.
  if (!preferences_) fail("Update preferences gone");
  qint64 bucket = storedRolloutBucket(*preferences_).value_or(-1);
  // The -1 marks a missing bucket. qBound holds a supplied draw to the valid range, so 100 would
  // become 99.
  if (bucket < 0) bucket = qBound(0, drawRolloutBucket_(), 99);
  try {
    co_await preferences_->setInt(rolloutBucketKey, bucket);
  } catch (const PreferencesError&) {
    // Drawn again next time; the offer does not depend on the write.
  }
  // At 25 percent, buckets 0 to 24 get the offer and 25 to 99 do not; 0 offers it to no supported
  // build, 100 to all. With a stored bucket, raising the percentage only adds installations.
  if (!unsupported && bucket >= requireInt(*entry, "rollout_percent")) co_return evaluation;
  // 12. The download link.
  const QUrl downloadUrl(requireText(*release, "download_url"), QUrl::StrictMode);
  // A refused link throws instead of giving an empty offer, so fetchUpdatePolicy neither adopts
  // nor stores such a policy.
  if (!DownloadUrlRule(updateSiteHost_).allows(downloadUrl, platform)) fail("Untrusted update URL");
  // 13. Notes.
  const QStringList notes = policyNotes(*release, "release_notes");
  const QStringList notesEnglish = policyNotes(*release, "release_notes_en");
  // 14. The offer.
  UpdateOffer offer;
  offer.platform = platform;
  offer.version = formatProductVersion(version);
  offer.nativeVersion = formatProductVersion(versionMember(*release, "native_version"));
  offer.isMandatory = mandatory;
  offer.mandatoryReasonChinese = optionalText(*entry, "mandatory_reason").value_or(QString());
  offer.mandatoryReasonEnglish = optionalText(*entry, "mandatory_reason_en").value_or(QString());
  // Moves the server's time onto the local clock: generated at 12:00, mandatory from 14:00 and
  // received at a local 15:00 gives 17:00.
  if (mandatoryAfter) offer.mandatoryFrom = receiveTime + (*mandatoryAfter - generatedAt);
  // Counted from receipt, not from now, so evaluating a stored copy does not prolong it.
  offer.validUntil = receiveTime + std::chrono::seconds(evaluation.timing.policyValidSeconds);
  offer.releaseNotesEnglish = notesEnglish;
  offer.buildNumber = *build;
  offer.downloadUrl = downloadUrl;
  offer.releaseNotes = notes;
  evaluation.offer = std::move(offer);
  co_return evaluation;
}

QCoro::Task<std::optional<UpdateOffer>> UpdatePolicyClient::fetchUpdatePolicy(qint64 runningBuild,
                                                                              AppUpdatePlatform platform) {
  HttpRequest request(QByteArrayLiteral("GET"), policyUrl_);
  // A redirect arrives as its own status, such as 302, and fails the status test below.
  request.followRedirects = false;
  request.headTimeout = 20s;
  std::unique_ptr<HttpResponse> response = co_await policyHttp_->send(std::move(request));
  const int status = response->statusCode();
  if (status == 404) {
    response->abort();
    // Once a revision of 1 or more is in force, a 404 is an error and not a sign that the server
    // has no policy, so the manifest may not replace it.
    if (revision_ >= 1) fail("Update policy unavailable");
    std::optional<UpdateOffer> fallback = co_await fetchUpdateManifest(runningBuild, platform);
    co_return fallback;
  }
  if (status != 200 || response->url() != policyUrl_) {
    response->abort();
    fail("Update policy unavailable");
  }
  response->setChunkTimeout(20s);
  QByteArray body;
  bool tooLarge = false;
  try {
    body = co_await readBodyLimited(*response, updatePolicyLimit);
  } catch (const HttpError& error) {
    // Only the size limit gets the policy's own error text; other HTTP errors pass on unchanged.
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    tooLarge = true;
  }
  if (tooLarge) fail("Policy too large");
  const Json document = parseJson(body);
  if (!document.is_object()) fail("Unknown update protocol");
  // Read before the evaluation, which can suspend, so that waiting there counts as time since
  // receipt.
  const Instant received = clock_.now();
  const UpdatePolicyEvaluation evaluation = co_await evaluateUpdatePolicy(document, platform, runningBuild, received);
  // An equal revision passes, so the same document can be fetched again. A lower one throws before
  // adopt and the write, leaving the timing, the revision and the stored copy as they were. The
  // test follows the wait and so sees a revision adopted meanwhile.
  if (evaluation.revision < revision_) fail("Stale update policy");
  adopt(evaluation);
  // The document is stored rather than the offer, so a later read can judge it for the build
  // running then.
  const Json stored{{"received", utf8Of(formatLocalIsoInstant(received))}, {"policy", document}};
  if (!preferences_) fail("Update preferences gone");
  try {
    co_await preferences_->setText(policyCacheKey, QString::fromUtf8(toJsonBytes(stored)));
  } catch (const PreferencesError&) {
    // The check stands; only the offline copy is missing.
  }
  bool namesPlatform = false;
  const std::string platformName = appUpdatePlatformName(platform).toStdString();
  // Looks at the platform name alone. An entry that names this platform but led to no offer is
  // still the policy's answer and keeps the manifest out.
  for (const Json& entry : document.at("policies")) {
    const Json* named = member(entry, "platform");
    if (named && named->is_string() && named->get<std::string>() == platformName) namesPlatform = true;
  }
  // adopt has just set revision_ to this document's revision, so the fallback is open to a policy
  // of revision 0 only.
  if (!namesPlatform && revision_ == 0) {
    std::optional<UpdateOffer> fallback = co_await fetchUpdateManifest(runningBuild, platform);
    co_return fallback;
  }
  std::optional<UpdateOffer> offer = evaluation.offer;
  co_return offer;
}

QCoro::Task<std::optional<UpdateOffer>> UpdatePolicyClient::readCachedUpdatePolicy(AppUpdatePlatform platform,
                                                                                   qint64 runningBuild) {
  try {
    if (!preferences_) co_return std::nullopt;
    const std::optional<QString> text = preferences_->readText(policyCacheKey);
    if (!text) co_return std::nullopt;
    const Json stored = parseJson(text->toUtf8());
    // The stamp is written in local form, so a time without a zone is accepted here, unlike the
    // policy's own times.
    const Instant received = parseIsoInstantOrLocal(requireText(stored, "received"));
    // A receipt that lies ahead of the clock gives no usable age, so the copy is not used.
    if (clock_.now() < received) co_return std::nullopt;
    const Json policy = requireObject(stored, "policy");
    const UpdatePolicyEvaluation evaluation = co_await evaluateUpdatePolicy(policy, platform, runningBuild, received);
    const qint64 elapsed = std::chrono::floor<std::chrono::seconds>(clock_.now() - received).count();
    // With a validity of 3600 seconds, an age of 3599 passes and 3600 does not. The test comes
    // before adopt, so an expired copy changes neither timing nor revision.
    if (elapsed >= evaluation.timing.policyValidSeconds) co_return std::nullopt;
    adopt(evaluation);
    std::optional<UpdateOffer> offer = evaluation.offer;
    co_return offer;
  } catch (const std::exception&) {
    // Whatever is stored, a bad copy is no offer.
  }
  co_return std::nullopt;
}

// Everything but the one expected address is refused. QUrl gives port -1 only when none is
// written, so even an explicit :443 fails, and it returns the host in lower case, hence toLower on
// the setting.
bool UpdatePolicyClient::isTrustedManifestUrl(const QUrl& url) const {
  return url.isValid() && url.scheme() == u"https" && url.host() == updateSiteHost_.toLower() && url.port() == -1 &&
         url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
         url.path(QUrl::FullyEncoded) == u"/updates/latest.json";
}

QCoro::Task<std::optional<UpdateOffer>> UpdatePolicyClient::fetchUpdateManifest(qint64 runningBuild,
                                                                                AppUpdatePlatform platform) {
  if (!isTrustedManifestUrl(manifestUrl_)) fail("版本清单地址无效。");
  const JsonDocumentTexts texts{QStringLiteral("版本清单暂不可用。"), QStringLiteral("版本清单超过大小限制。"),
                                QStringLiteral("版本清单必须是 JSON 对象。"), true};
  HttpLimits limits;
  limits.headTimeout = 20s;
  limits.chunkTimeout = 20s;
  limits.maxBodyBytes = updateManifestLimit;
  // Redirects are never followed, so the answer comes from the manifest's own address.
  const Json manifest = co_await fetchJsonObjectDocument(*manifestHttp_, manifestUrl_, limits, texts);
  UpdateOffer offer = parseUpdateManifest(manifest, platform, updateSiteHost_);
  // The build number alone decides, on every platform, and an equal build is not an update:
  // running 42 against an offered 42 gives none.
  if (runningBuild >= offer.buildNumber) co_return std::nullopt;
  co_return std::optional<UpdateOffer>(std::move(offer));
}

UpdateOffer parseUpdateManifest(const Json& manifest, AppUpdatePlatform platform, const QString& downloadHost) {
  const Json* schema = member(manifest, "schema_version");
  if (!schema || jsonInt64(*schema) != 1) fail("版本清单协议不受支持。");
  if (platform == AppUpdatePlatform::ios || platform == AppUpdatePlatform::unsupported) fail("平台不受支持。");
  const Json* platforms = member(manifest, "platforms");
  // member returns null for a value that is no object, so platforms of the wrong type leads to a
  // null entry and the next line refuses both cases.
  const Json* entry = platforms ? member(*platforms, appUpdatePlatformName(platform).toUtf8().constData()) : nullptr;
  if (!platforms || !platforms->is_object() || !entry || !entry->is_object()) fail("版本清单包含无效的平台发布信息。");

  const Json* version = entryElseRoot(*entry, manifest, "version");
  if (!version || !version->is_string()) fail("版本清单包含无效的发布信息。");
  const QString versionText = qStringOf(version->get<std::string>());
  // The limit of 64 applies before trimming, so surrounding blanks count towards it; the offer
  // carries the trimmed text.
  if (versionText.size() > 64 || versionText.trimmed().isEmpty()) fail("版本清单包含无效的发布信息。");
  const Json* build = entryElseRoot(*entry, manifest, "build_number");
  const std::optional<qint64> buildNumber = build ? jsonInt64(*build) : std::nullopt;
  if (!buildNumber || *buildNumber <= 0) fail("版本清单包含无效的发布信息。");

  const Json* link = member(*entry, "download_url");
  if (!link || !link->is_string()) fail("官网下载地址无效。");
  const QUrl downloadUrl(qStringOf(link->get<std::string>()), QUrl::StrictMode);
  if (!DownloadUrlRule(downloadHost).allows(downloadUrl, platform)) fail("官网下载地址无效。");

  const Json* notes = entryElseRoot(*entry, manifest, "release_notes");
  // Stricter than policyNotes: the list must be present, though it may be empty, and a blank note
  // is refused.
  if (!notes || !notes->is_array() || notes->size() > 8) fail("版本说明无效。");
  QStringList releaseNotes;
  for (const Json& item : *notes) {
    if (!item.is_string()) fail("版本说明无效。");
    const QString note = qStringOf(item.get<std::string>());
    if (note.size() > 200 || note.trimmed().isEmpty()) fail("版本说明无效。");
    releaseNotes << note.trimmed();
  }

  // The native version, the mandatory fields and validUntil keep UpdateOffer's own defaults here;
  // evaluateUpdatePolicy is what fills them.
  UpdateOffer offer;
  offer.platform = platform;
  offer.version = versionText.trimmed();
  offer.buildNumber = *buildNumber;
  offer.downloadUrl = downloadUrl;
  offer.releaseNotes = releaseNotes;
  return offer;
}

}  // namespace zota
