// CampusCatalogService: the process's one owner of the campus catalog. It loads the copy kept on disk
// once, refreshes it from the back end with the entity tag "\"landmarks-<version>\"", keeps the entries'
// popularity order, and hands out the entries' photos and community spotlights with their caches.
//
// Refreshes: one at a time (loadCampusCatalog joins a running one); a lower version than the held one is
// dropped, the same or a higher one replaces the catalog and its file ("catalog.json", the raw body, only
// once accepted); a new version clears the ranking. A refresh that did not fail asks for the ranking again,
// raises communityGeneration and empties the spotlight caches. Failures are never raised: the held catalog
// stays and lastRefreshFailed() says so. Listeners hear changed() when a refresh starts and when it ends.
//
// Photos are files in the cache folder ("campus-landmarks-v1-<32 hex of SHA-256 of the base URL>"), named
// by photo id and size, verified before use (the full size by its SHA-256, every image by decoding it on
// a worker, at most 1920 px each way); one load per key, at most 3 downloads at once, writes one after
// another, the folder trimmed to 128 MiB by modification time. Spotlights and policies share a 4-slot gate;
// spotlights are cached (80, least recently used out) by "<entry id>:<cursor>".
// UI thread only. dispose() closes the HTTP client; later notifications are skipped, photos give none and
// community requests fail with "disposed".
#pragma once

#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/base/single_flight.h"
#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/catalog/landmark_spotlight.h"
#include "app/community/records/community_policy.h"

#include "app/net/http_request.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace zota {

class ConcurrencyGate;
class HttpClient;
class HttpResponse;

struct CampusCatalogServiceOptions {
  QString baseUrl;                              // empty: SYNC_SERVICE_BASE_URL
  std::shared_ptr<HttpClient> client;           // null: createHttpClient()
  QString applicationSupportFolder;             // empty: applicationSupportFolder()
  std::chrono::milliseconds answerWait{12000};  // to each response head; also draining a refusal
  std::chrono::milliseconds bodyWait{15000};    // a whole accepted body
};

class CampusCatalogService : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kCatalogBytes = 2'097'152;
  static constexpr qint64 kRankingBytes = 65'536;
  static constexpr qint64 kImageBytes = 3'145'728;
  static constexpr qint64 kSpotlightBytes = 131'072;
  static constexpr qint64 kPolicyBytes = 16'384;
  static constexpr qint64 kImageFolderBytes = 134'217'728;
  static constexpr int kMaxImageSide = 1920;
  static constexpr int kSpotlightCacheSize = 80;

  using Options = CampusCatalogServiceOptions;

  // The process's instance, made on first use with the defaults; the root state and the pages share it.
  static CampusCatalogService& shared();

  CampusCatalogService() : CampusCatalogService(Options()) {}
  explicit CampusCatalogService(Options options, QObject* parent = nullptr);
  ~CampusCatalogService() override;

  const std::optional<CampusCatalog>& catalog() const { return catalog_; }
  const QStringList& rankingIds() const { return rankingIds_; }
  bool isLoading() const { return loading_; }
  bool lastRefreshFailed() const { return lastRefreshFailed_; }
  int communityGeneration() const { return communityGeneration_; }
  bool isDisposed() const { return disposed_; }
  const QString& baseUrl() const { return baseUrl_; }
  // landmarkCacheDirectory for this service's base URL.
  QString cacheFolder() const { return cacheFolder_; }

  // The copy on disk, once per service (later calls return at once).
  QCoro::Task<void> loadStoredCatalog();
  // The refresh in flight, else a new one; never fails.
  QCoro::Task<void> loadCampusCatalog();
  QCoro::Task<void> refreshCatalog();
  QCoro::Task<void> refreshLandmarkRanking();

  // The verified photo file, or none. One load per photo id and size.
  QCoro::Task<std::optional<QString>> loadLandmarkImage(LandmarkPhoto photo, bool full = false);
  // The spotlight of an entry for a cursor (communityGeneration - 1, never below 0): FormatError "id"
  // before anything is sent for a bad id.
  QCoro::Task<LandmarkSpotlight> fetchLandmarkSpotlight(QString id, qint64 cursor);
  // The entry's community policy ("landmark:<id>"), one load per entry; every new load first drops the
  // entry's spotlights (a caller joining a running load drops nothing).
  QCoro::Task<CommunityPolicy> sharedLandmarkFetch(QString id);

  // Writes the bytes to the cache folder under the name, through a ".tmp" sibling; the file's path.
  QString writeCacheFile(const QString& name, const QByteArray& bytes);

  int cachedSpotlightCount() const { return int(spotlightOrder_.size()); }
  bool hasCachedSpotlight(const QString& key) const { return spotlightCache_.count(key) != 0; }

  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  using PhotoFlight = SingleFlight<std::optional<QString>>;
  using SpotlightFlight = SingleFlight<LandmarkSpotlight>;
  using PolicyFlight = SingleFlight<CommunityPolicy>;

  // GET of a path on the back end; the response once its head is in.
  QCoro::Task<std::unique_ptr<HttpResponse>> get(QString path, HttpHeaders headers = {});
  // 200 and no redirect: the body (FormatError "size" past the limit); anything else drained, "HTTP".
  QCoro::Task<QByteArray> readLimitedResponse(std::unique_ptr<HttpResponse> response, qint64 limit);
  QCoro::Task<void> runRefresh();
  QCoro::Task<std::optional<QString>> fetchLandmarkImageFile(QString photoId, bool full);
  QCoro::Task<std::optional<QString>> downloadLandmarkImage(QString photoId, bool full, QString path);
  QCoro::Task<LandmarkSpotlight> requestLandmarkSpotlight(QString id, qint64 cursor);
  QCoro::Task<CommunityPolicy> requestLandmarkPolicy(QString id);
  static std::function<QCoro::Task<void>()> photoWriteStep(QPointer<CampusCatalogService> service, QString name,
                                                           QByteArray bytes,
                                                           std::shared_ptr<std::optional<QString>> written);
  void cacheSpotlight(const QString& key, const LandmarkSpotlight& spotlight);
  void dropSpotlightsOf(const QString& id);
  void trimImageFolder(const QString& keep);
  void notify();

  std::shared_ptr<HttpClient> client_;
  QString baseUrl_;
  QString cacheFolder_;
  Options options_;
  std::optional<CampusCatalog> catalog_;
  QStringList rankingIds_;
  bool loading_ = false;
  bool lastRefreshFailed_ = false;
  int communityGeneration_ = 0;
  bool disposed_ = false;
  bool storedLoaded_ = false;

  SingleFlight<void> refreshInFlight_;
  // Held apart (moc cannot read the gate's template header) and shared with the work queued at them,
  // which may outlive the service.
  std::shared_ptr<ConcurrencyGate> communityGate_;
  std::shared_ptr<ConcurrencyGate> imageGate_;
  SerialChain imageWriteChain_;
  std::map<QString, std::shared_ptr<PhotoFlight>> imagesInFlight_;
  std::map<QString, LandmarkSpotlight> spotlightCache_;
  std::list<QString> spotlightOrder_;  // oldest first
  std::map<QString, std::shared_ptr<SpotlightFlight>> spotlightsInFlight_;
  std::map<QString, std::shared_ptr<PolicyFlight>> policiesInFlight_;
};

// "campus-landmarks-v1-" + the first 32 hex digits of the SHA-256 of the base URL's UTF-8 bytes.
QString landmarkCacheFolderName(const QString& baseUrl);

}  // namespace zota
