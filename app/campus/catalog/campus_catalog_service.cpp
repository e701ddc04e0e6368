#include "app/campus/catalog/campus_catalog_service.h"

#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/build_settings.h"
#include "app/base/concurrency_gate.h"
#include "app/base/errors.h"
#include "app/base/sha256.h"
#include "app/base/worker.h"
#include "app/community/records/landmark_slug.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace zota {

namespace {

QString imageFileName(const QString& photoId, bool full) {
  return photoId + (full ? QStringLiteral("-full.jpg") : QStringLiteral("-thumb.jpg"));
}

// The header's size before any pixel is decoded, then one frame decoded at 2 x 2 to prove the data is a
// picture; the reader, its buffer and the frame go when this returns, whatever it returns. On a worker.
bool isAcceptableImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > CampusCatalogService::kMaxImageSide ||
      size.height() > CampusCatalogService::kMaxImageSide) {
    return false;
  }
  reader.setScaledSize(QSize(2, 2));
  return !reader.read().isNull();
}

QCoro::Task<bool> verifyImage(QByteArray bytes, QString photoId, bool full) {
  if (bytes.size() > CampusCatalogService::kImageBytes) co_return false;
  if (full && sha256Hex(bytes) != photoId) co_return false;
  QFuture<WorkerOutcome<bool>> decoding = startOnWorker([bytes]() { return isAcceptableImage(bytes); });
  WorkerOutcome<bool> decoded = co_await decoding;
  co_return decoded.value.value_or(false);
}

Json decodeObject(const QByteArray& bytes) {
  Json value = parseJson(bytes);
  if (!value.is_object()) throw FormatError(QStringLiteral("Invalid JSON object"));
  return value;
}

}  // namespace

// Made outside a coroutine: g++ 12 destroys the captures of lambdas made in a coroutine frame twice.
std::function<QCoro::Task<void>()> CampusCatalogService::photoWriteStep(QPointer<CampusCatalogService> service,
                                                                        QString name, QByteArray bytes,
                                                                        std::shared_ptr<std::optional<QString>> written) {
  return [service, name, bytes, written]() -> QCoro::Task<void> {
    if (!service) co_return;
    *written = service->writeCacheFile(name, bytes);
    service->trimImageFolder(**written);
  };
}

QString landmarkCacheFolderName(const QString& baseUrl) {
  return QStringLiteral("campus-landmarks-v1-") + sha256Hex(baseUrl.toUtf8()).left(32);
}

CampusCatalogService& CampusCatalogService::shared() {
  static CampusCatalogService* service = new CampusCatalogService();
  return *service;
}

CampusCatalogService::CampusCatalogService(Options options, QObject* parent)
    : QObject(parent),
      client_(options.client ? options.client : createHttpClient()),
      options_(std::move(options)),
      communityGate_(std::make_shared<ConcurrencyGate>(4)),
      imageGate_(std::make_shared<ConcurrencyGate>(3)) {
  try {
    baseUrl_ = baseUrlOrSetting(options_.baseUrl, BuildSetting::syncServiceBaseUrl);
  } catch (const Error&) {
    baseUrl_.clear();  // every request then fails, and the service stays without a catalog
  }
  const QString support = options_.applicationSupportFolder.isEmpty() ? applicationSupportFolder()
                                                                      : options_.applicationSupportFolder;
  cacheFolder_ = QDir(support).filePath(landmarkCacheFolderName(baseUrl_));
}

CampusCatalogService::~CampusCatalogService() = default;

void CampusCatalogService::notify() {
  if (!disposed_) Q_EMIT changed();
}

void CampusCatalogService::dispose() {
  disposed_ = true;
  client_->close();
  disconnect(this, &CampusCatalogService::changed, nullptr, nullptr);
}

QCoro::Task<void> CampusCatalogService::loadStoredCatalog() {
  if (storedLoaded_) co_return;
  storedLoaded_ = true;
  try {
    QFile file(QDir(cacheFolder_).filePath(QStringLiteral("catalog.json")));
    if (file.size() > kCatalogBytes || !file.open(QIODevice::ReadOnly)) co_return;
    const QByteArray bytes = file.read(kCatalogBytes + 1);
    if (bytes.size() > kCatalogBytes) co_return;
    CampusCatalog stored = parseCampusCatalog(decodeObject(bytes));
    catalog_ = std::move(stored);
    notify();
  } catch (const std::exception&) {
    // A missing or damaged copy: the next accepted refresh writes a new one.
  }
}

QCoro::Task<void> CampusCatalogService::loadCampusCatalog() {
  const QPointer<CampusCatalogService> self(this);
  SingleFlight<void>::Factory factory = [self]() -> QCoro::Task<void> {
    if (self) co_await self->refreshCatalog();
  };
  QCoro::Task<void> joining = refreshInFlight_.run(std::move(factory));
  co_await std::move(joining);
}

QCoro::Task<std::unique_ptr<HttpResponse>> CampusCatalogService::get(QString path, HttpHeaders headers) {
  if (disposed_) throw StateError(QStringLiteral("disposed"));
  HttpRequest request("GET", QUrl(baseUrl_ + path));
  request.followRedirects = false;
  request.headers = std::move(headers);
  request.headTimeout = options_.answerWait;
  request.bodyStepTimeout = options_.bodyWait;
  const std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
  std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  co_return response;
}

QCoro::Task<QByteArray> CampusCatalogService::readLimitedResponse(std::unique_ptr<HttpResponse> response, qint64 limit) {
  if (response->statusCode() != 200 || response->isRedirect()) {
    response->setChunkTimeout(options_.answerWait);
    try {
      QCoro::Task<QByteArray> draining = readBodyLimited(*response, kCatalogBytes);
      co_await std::move(draining);
    } catch (const HttpError&) {
    }
    throw FormatError(QStringLiteral("HTTP"));
  }
  QByteArray bytes;
  bool tooLarge = false;
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, limit);
    bytes = co_await std::move(reading);
  } catch (const HttpError& error) {
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    tooLarge = true;
  }
  if (tooLarge) throw FormatError(QStringLiteral("size"));
  co_return bytes;
}

QCoro::Task<void> CampusCatalogService::refreshCatalog() {
  const QPointer<CampusCatalogService> self(this);
  QCoro::Task<void> stored = loadStoredCatalog();
  co_await std::move(stored);
  if (!self) co_return;
  loading_ = true;
  lastRefreshFailed_ = false;
  notify();
  QCoro::Task<void> running = runRefresh();
  co_await std::move(running);
  if (!self) co_return;
  loading_ = false;
  notify();
}

QCoro::Task<void> CampusCatalogService::runRefresh() {
  const QPointer<CampusCatalogService> self(this);
  bool failed = false;
  try {
    HttpHeaders headers;
    if (catalog_) {
      headers.append({"If-None-Match", "\"landmarks-" + QByteArray::number(catalog_->version) + '"'});
    }
    QCoro::Task<std::unique_ptr<HttpResponse>> asking = get(QStringLiteral("/v1/public/landmarks"), headers);
    std::unique_ptr<HttpResponse> response = co_await std::move(asking);
    if (!self) co_return;
    if (response->statusCode() == 304 && catalog_) {
      response->setChunkTimeout(options_.answerWait);
      QCoro::Task<QByteArray> draining = readBodyLimited(*response, kCatalogBytes);
      co_await std::move(draining);
    } else {
      QCoro::Task<QByteArray> reading = readLimitedResponse(std::move(response), kCatalogBytes);
      const QByteArray body = co_await std::move(reading);
      if (!self) co_return;
      CampusCatalog fresh = parseCampusCatalog(decodeObject(body));
      if (!catalog_ || fresh.version >= catalog_->version) {
        if (!catalog_ || catalog_->version != fresh.version) rankingIds_.clear();
        try {
          writeCacheFile(QStringLiteral("catalog.json"), body);
        } catch (const Error&) {
          // Kept in memory; the file is written by a later refresh.
        }
        catalog_ = std::move(fresh);
      }
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    lastRefreshFailed_ = true;
    co_return;
  }
  QCoro::Task<void> ranking = refreshLandmarkRanking();
  co_await std::move(ranking);
  if (!self) co_return;
  ++communityGeneration_;
  spotlightCache_.clear();
  spotlightOrder_.clear();
  spotlightsInFlight_.clear();
}

QCoro::Task<void> CampusCatalogService::refreshLandmarkRanking() {
  if (!catalog_) co_return;
  const QPointer<CampusCatalogService> self(this);
  const qint64 version = catalog_->version;
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> asking = get(QStringLiteral("/v2/public/landmarks/ranking"));
    std::unique_ptr<HttpResponse> response = co_await std::move(asking);
    if (!self) co_return;
    QCoro::Task<QByteArray> reading = readLimitedResponse(std::move(response), kRankingBytes);
    const QByteArray body = co_await std::move(reading);
    if (!self || !catalog_ || catalog_->version != version) co_return;
    const Json ranking = decodeObject(body);
    const std::optional<qint64> rankedVersion = optionalInt(ranking, "version");
    const QStringList ids = optionalTextList(ranking, "ids").value_or(QStringList());
    QSet<QString> entryIds;
    for (const CampusLandmark& landmark : catalog_->landmarks) entryIds.insert(landmark.id);
    const QSet<QString> rankedIds(ids.cbegin(), ids.cend());
    if (rankedVersion == version && ids.size() == entryIds.size() && rankedIds == entryIds) rankingIds_ = ids;
  } catch (const std::exception&) {
    // Unreported: the held order stays.
  }
}

QString CampusCatalogService::writeCacheFile(const QString& name, const QByteArray& bytes) {
  if (!QDir().mkpath(cacheFolder_)) throw FileError(QStringLiteral("Cannot create ") + cacheFolder_);
  const QString path = QDir(cacheFolder_).filePath(name);
  replaceFileAtomically(path, bytes);
  return path;
}

QCoro::Task<std::optional<QString>> CampusCatalogService::loadLandmarkImage(LandmarkPhoto photo, bool full) {
  const QString key = photo.id + (full ? QStringLiteral("-full") : QStringLiteral("-thumb"));
  std::shared_ptr<PhotoFlight>& slot = imagesInFlight_[key];
  if (!slot) slot = std::make_shared<PhotoFlight>();
  const std::shared_ptr<PhotoFlight> flight = slot;
  const QPointer<CampusCatalogService> self(this);
  const QString id = photo.id;
  PhotoFlight::Factory factory = [self, id, full, key, flight]() -> QCoro::Task<std::optional<QString>> {
    std::optional<QString> file;
    if (self) {
      QCoro::Task<std::optional<QString>> loading = self->fetchLandmarkImageFile(id, full);
      file = co_await std::move(loading);
    }
    if (self) {
      const auto held = self->imagesInFlight_.find(key);
      if (held != self->imagesInFlight_.end() && held->second == flight) self->imagesInFlight_.erase(held);
    }
    co_return file;
  };
  QCoro::Task<std::optional<QString>> waiting = flight->run(std::move(factory));
  std::optional<QString> file = co_await std::move(waiting);
  co_return file;
}

QCoro::Task<std::optional<QString>> CampusCatalogService::fetchLandmarkImageFile(QString photoId, bool full) {
  const QPointer<CampusCatalogService> self(this);
  if (disposed_) co_return std::nullopt;
  const QString path = QDir(cacheFolder_).filePath(imageFileName(photoId, full));
  QFile existing(path);
  // A file past the limit is not read and not removed: the download replaces it.
  if (existing.exists() && existing.size() <= kImageBytes) {
    bool verified = false;
    if (existing.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = existing.readAll();
      existing.close();
      QCoro::Task<bool> checking = verifyImage(bytes, photoId, full);
      verified = co_await std::move(checking);
    }
    if (!self) co_return std::nullopt;
    if (verified) {
      QFile touched(path);
      if (touched.open(QIODevice::ReadWrite)) touched.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
      co_return path;
    }
    QFile::remove(path);
  }
  if (disposed_) co_return std::nullopt;
  std::function<QCoro::Task<std::optional<QString>>()> download = [self, photoId, full, path]() {
    if (!self) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    return self->downloadLandmarkImage(photoId, full, path);
  };
  QCoro::Task<std::optional<QString>> gated = runWithConcurrencyLimit(imageGate_, download);
  std::optional<QString> file = co_await std::move(gated);
  co_return file;
}

QCoro::Task<std::optional<QString>> CampusCatalogService::downloadLandmarkImage(QString photoId, bool full, QString path) {
  const QPointer<CampusCatalogService> self(this);
  if (disposed_) co_return std::nullopt;
  QByteArray bytes;
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> asking =
        get(QStringLiteral("/v1/public/landmarks/photos/") + photoId + (full ? QStringLiteral("/full") : QStringLiteral("/thumb")));
    std::unique_ptr<HttpResponse> response = co_await std::move(asking);
    if (!self) co_return std::nullopt;
    QCoro::Task<QByteArray> reading = readLimitedResponse(std::move(response), kImageBytes);
    bytes = co_await std::move(reading);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  QCoro::Task<bool> checking = verifyImage(bytes, photoId, full);
  const bool verified = co_await std::move(checking);
  if (!self || !verified) co_return std::nullopt;
  auto written = std::make_shared<std::optional<QString>>();
  try {
    // The photo slot stays held until the write and the trim behind it are done.
    QCoro::Task<void> writing = imageWriteChain_.run(photoWriteStep(self, QFileInfo(path).fileName(), bytes, written));
    co_await std::move(writing);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (!self || !*written) co_return std::nullopt;
  co_return **written;
}

void CampusCatalogService::trimImageFolder(const QString& keep) {
  QFileInfoList files = QDir(cacheFolder_).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
  qint64 total = 0;
  for (const QFileInfo& file : files) total += file.size();
  std::stable_sort(files.begin(), files.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
  const QString kept = QFileInfo(keep).absoluteFilePath();
  for (const QFileInfo& file : files) {
    if (total <= kImageFolderBytes) break;
    if (file.absoluteFilePath() == kept) continue;
    if (QFile::remove(file.absoluteFilePath())) total -= file.size();
  }
}

QCoro::Task<LandmarkSpotlight> CampusCatalogService::fetchLandmarkSpotlight(QString id, qint64 cursor) {
  requireLandmarkSlug(id, QStringLiteral("id"));
  const QString key = id + u':' + QString::number(cursor);
  if (const auto cached = spotlightCache_.find(key); cached != spotlightCache_.end()) {
    spotlightOrder_.remove(key);
    spotlightOrder_.push_back(key);
    co_return LandmarkSpotlight(cached->second);
  }
  std::shared_ptr<SpotlightFlight>& slot = spotlightsInFlight_[key];
  if (!slot) slot = std::make_shared<SpotlightFlight>();
  const std::shared_ptr<SpotlightFlight> flight = slot;
  const QPointer<CampusCatalogService> self(this);
  SpotlightFlight::Factory factory = [self, id, cursor, key, flight]() -> QCoro::Task<LandmarkSpotlight> {
    if (!self) throw StateError(QStringLiteral("disposed"));
    std::function<QCoro::Task<LandmarkSpotlight>()> request = [self, id, cursor]() {
      if (!self) throw StateError(QStringLiteral("disposed"));
      return self->requestLandmarkSpotlight(id, cursor);
    };
    std::exception_ptr failure;
    std::optional<LandmarkSpotlight> spotlight;
    try {
      QCoro::Task<LandmarkSpotlight> gated = runWithConcurrencyLimit(self->communityGate_, request);
      spotlight = co_await std::move(gated);
    } catch (...) {
      failure = std::current_exception();
    }
    if (self) {
      const auto held = self->spotlightsInFlight_.find(key);
      const bool current = held != self->spotlightsInFlight_.end() && held->second == flight;
      if (current && spotlight && !self->disposed_) self->cacheSpotlight(key, *spotlight);
      if (current) self->spotlightsInFlight_.erase(held);
    }
    if (failure) std::rethrow_exception(failure);
    co_return LandmarkSpotlight(*spotlight);
  };
  QCoro::Task<LandmarkSpotlight> waiting = flight->run(std::move(factory));
  LandmarkSpotlight spotlight = co_await std::move(waiting);
  co_return LandmarkSpotlight(spotlight);
}

QCoro::Task<LandmarkSpotlight> CampusCatalogService::requestLandmarkSpotlight(QString id, qint64 cursor) {
  if (disposed_) throw StateError(QStringLiteral("disposed"));
  const QPointer<CampusCatalogService> self(this);
  QCoro::Task<std::unique_ptr<HttpResponse>> asking =
      get(QStringLiteral("/v2/public/landmarks/") + id + QStringLiteral("/spotlight?cursor=") + QString::number(cursor));
  std::unique_ptr<HttpResponse> response = co_await std::move(asking);
  if (!self) throw StateError(QStringLiteral("disposed"));
  QCoro::Task<QByteArray> reading = readLimitedResponse(std::move(response), kSpotlightBytes);
  const QByteArray body = co_await std::move(reading);
  co_return parseLandmarkSpotlight(decodeObject(body));
}

void CampusCatalogService::cacheSpotlight(const QString& key, const LandmarkSpotlight& spotlight) {
  if (spotlightCache_.count(key) == 0) {
    while (int(spotlightOrder_.size()) >= kSpotlightCacheSize) {
      spotlightCache_.erase(spotlightOrder_.front());
      spotlightOrder_.pop_front();
    }
    spotlightOrder_.push_back(key);
  }
  spotlightCache_[key] = spotlight;
}

void CampusCatalogService::dropSpotlightsOf(const QString& id) {
  const QString prefix = id + u':';
  for (auto it = spotlightCache_.begin(); it != spotlightCache_.end();) {
    if (it->first.startsWith(prefix)) {
      spotlightOrder_.remove(it->first);
      it = spotlightCache_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = spotlightsInFlight_.begin(); it != spotlightsInFlight_.end();) {
    it = it->first.startsWith(prefix) ? spotlightsInFlight_.erase(it) : std::next(it);
  }
}

QCoro::Task<CommunityPolicy> CampusCatalogService::sharedLandmarkFetch(QString id) {
  requireLandmarkSlug(id, QStringLiteral("id"));
  const bool joining = policiesInFlight_.count(id) != 0 && policiesInFlight_[id]->isRunning();
  std::shared_ptr<PolicyFlight>& slot = policiesInFlight_[id];
  if (!slot) slot = std::make_shared<PolicyFlight>();
  // A new load starts from a clean slate; one joined drops nothing.
  if (!joining) dropSpotlightsOf(id);
  const std::shared_ptr<PolicyFlight> flight = slot;
  const QPointer<CampusCatalogService> self(this);
  PolicyFlight::Factory factory = [self, id, flight]() -> QCoro::Task<CommunityPolicy> {
    if (!self) throw StateError(QStringLiteral("disposed"));
    std::function<QCoro::Task<CommunityPolicy>()> request = [self, id]() {
      if (!self) throw StateError(QStringLiteral("disposed"));
      return self->requestLandmarkPolicy(id);
    };
    std::exception_ptr failure;
    std::optional<CommunityPolicy> policy;
    try {
      QCoro::Task<CommunityPolicy> gated = runWithConcurrencyLimit(self->communityGate_, request);
      policy = co_await std::move(gated);
    } catch (...) {
      failure = std::current_exception();
    }
    if (self) {
      const auto held = self->policiesInFlight_.find(id);
      if (held != self->policiesInFlight_.end() && held->second == flight) self->policiesInFlight_.erase(held);
    }
    if (failure) std::rethrow_exception(failure);
    co_return CommunityPolicy(*policy);
  };
  QCoro::Task<CommunityPolicy> waiting = flight->run(std::move(factory));
  const CommunityPolicy policy = co_await std::move(waiting);
  co_return CommunityPolicy(policy);
}

QCoro::Task<CommunityPolicy> CampusCatalogService::requestLandmarkPolicy(QString id) {
  if (disposed_) throw StateError(QStringLiteral("disposed"));
  const QPointer<CampusCatalogService> self(this);
  QCoro::Task<std::unique_ptr<HttpResponse>> asking =
      get(QStringLiteral("/v2/public/community/policy?topic=landmark:") + id);
  std::unique_ptr<HttpResponse> response = co_await std::move(asking);
  if (!self) throw StateError(QStringLiteral("disposed"));
  QCoro::Task<QByteArray> reading = readLimitedResponse(std::move(response), kPolicyBytes);
  const QByteArray body = co_await std::move(reading);
  co_return communityPolicyFromJson(decodeObject(body));
}

}  // namespace zota

#include "moc_campus_catalog_service.cpp"
