#include "app/core/artwork/page_backdrop_service.h"

#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/async_latch.h"
#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/sha256.h"
#include "app/base/url_origin.h"
#include "app/base/worker.h"
#include "app/base/app_assets_folder.h"
#include "app/net/http_error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <set>

namespace zota {

namespace {

const QString photosPrefix = QStringLiteral("/v1/public/page-backgrounds/photos/");
constexpr qint64 maximumArtworkPixels = 16000000;
constexpr int trialDecodeWidth = 1920;

std::optional<QString> slotDigest(const Json& slot) { return optionalText(slot, "sha256"); }

bool isSlotKey(const QString& key) {
  for (const ArtworkSlot& slot : artworkFallbackAssets())
    if (slot.key == key) return true;
  return false;
}

// What the start-up load found on disk, decoded for display.
struct RestoredArtwork {
  std::optional<Json> manifest;
  std::map<QString, QImage> images;     // by slot key; slots of one image share its decoded copy
  bool complete = true;                 // every published slot has its verified image
  std::map<QString, QImage> fallbacks;  // by asset path, for the slots without a picture
};

void readStoredArtwork(const QString& folder, QSize displaySize, RestoredArtwork& restored) {
  try {
    QFile file(QDir(folder).filePath(QStringLiteral("next.json")));
    if (!file.exists() || file.size() > artworkManifestLimit) return;
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.read(artworkManifestLimit + 1);
    if (bytes.size() > artworkManifestLimit) return;
    Json manifest = parseArtworkManifest(bytes);
    std::map<QString, QImage> byDigest;  // a null image: that digest failed
    for (const auto& [key, slot] : manifest["slots"].items()) {
      const std::optional<QString> digest = slotDigest(slot);
      if (!digest) continue;
      auto known = byDigest.find(*digest);
      if (known == byDigest.end()) {
        QImage image;
        try {
          image = loadArtworkFile(folder, *digest, displaySize);
        } catch (const std::exception&) {
        }
        known = byDigest.emplace(*digest, image).first;
      }
      if (known->second.isNull()) restored.complete = false;  // shown with its fallback; fetched again later
      else restored.images[qStringOf(key)] = known->second;
    }
    restored.manifest = std::move(manifest);
  } catch (const std::exception&) {
    restored = RestoredArtwork{};
  }
}

QImage decodeFallbackImage(const QString& path, QSize displaySize) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  try {
    return decodeArtwork(file.readAll(), displaySize);
  } catch (const std::exception&) {
    return {};
  }
}

// Runs on a worker: file reads, digests and decodes never hold up the UI thread.
RestoredArtwork restoreFromDisk(const QString& folder, QSize displaySize,
                                const std::vector<std::pair<QString, QString>>& fallbackPaths) {
  RestoredArtwork restored;
  if (!folder.isEmpty()) readStoredArtwork(folder, displaySize, restored);
  for (const auto& [key, path] : fallbackPaths) {
    if (restored.images.count(key) || path.isEmpty() || restored.fallbacks.count(path)) continue;
    restored.fallbacks.emplace(path, decodeFallbackImage(path, displaySize));
  }
  return restored;
}

// Raises why the image was refused or could not be written.
void storeImage(const QString& folder, const QString& digest, const QByteArray& bytes) {
  if (sha256Hex(bytes) != digest) throw ArtworkError(QStringLiteral("Artwork hash mismatch"));
  checkArtworkDecodes(bytes);
  const QDir dir(folder);
  replaceFileAtomically(dir.filePath(digest + QStringLiteral(".image")), bytes,
                        dir.filePath(digest + QStringLiteral(".tmp")));
}

void storeManifest(const QString& folder, const QByteArray& bytes) {
  const QDir dir(folder);
  replaceFileAtomically(dir.filePath(QStringLiteral("next.json")), bytes, dir.filePath(QStringLiteral("next.tmp")));
}

bool imageIsPresent(const QString& folder, const QString& digest) {
  try {
    verifyArtworkFile(folder, digest);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

const std::vector<ArtworkSlot>& artworkFallbackAssets() {
  static const std::vector<ArtworkSlot> slotMap = {
      {QStringLiteral("directory/light"), QStringLiteral("assets/qx_life/header-campus.png")},
      {QStringLiteral("directory/dark"), QStringLiteral("assets/qx_life/header-campus-dark.png")},
      {QStringLiteral("qx-life/light"), QStringLiteral("assets/qx_life/header-campus.png")},
      {QStringLiteral("qx-life/dark"), QStringLiteral("assets/qx_life/header-campus-dark.png")},
      {QStringLiteral("user/light"), QStringLiteral("assets/user/user_header_light.png")},
      {QStringLiteral("user/dark"), QStringLiteral("assets/user/user_header.jpeg")},
  };
  return slotMap;
}

Json parseArtworkManifest(QByteArrayView bytes) {
  Json manifest;
  try {
    manifest = parseJson(bytes);
  } catch (const FormatError&) {
    throw ArtworkError(QStringLiteral("Invalid artwork manifest"));
  }
  if (!manifest.is_object()) throw ArtworkError(QStringLiteral("Invalid artwork manifest"));

  const auto schema = manifest.find("schema_version");
  const auto version = manifest.find("version");
  const bool schemaOk = schema != manifest.end() && schema->is_number() && !schema->is_boolean() && *schema == 1;
  const std::optional<qint64> versionValue = version != manifest.end() ? jsonInt64(*version) : std::nullopt;
  if (!schemaOk || !versionValue || *versionValue < 0) throw ArtworkError(QStringLiteral("Invalid artwork version"));

  const auto slotMap = manifest.find("slots");
  if (slotMap == manifest.end() || !slotMap->is_object() || slotMap->size() != artworkFallbackAssets().size())
    throw ArtworkError(QStringLiteral("Invalid artwork slots"));
  for (const auto& [key, slot] : slotMap->items()) {
    if (!isSlotKey(QString::fromStdString(key)) || !slot.is_object())
      throw ArtworkError(QStringLiteral("Invalid artwork slots"));
  }

  static const QRegularExpression digestPattern(QStringLiteral("^[a-f0-9]{64}$"));
  for (const auto& [key, slot] : slotMap->items()) {
    const auto opacity = slot.find("opacity");
    if (opacity != slot.end() && !opacity->is_null()) {
      const bool ok = opacity->is_number() && std::isfinite(opacity->get<double>()) && opacity->get<double>() >= 0 &&
                      opacity->get<double>() <= 1;
      if (!ok) throw ArtworkError(QStringLiteral("Invalid opacity"));
    }
    const auto sha = slot.find("sha256");
    const auto image = slot.find("image");
    const bool hasImage = image != slot.end() && !image->is_null();
    if (sha == slot.end() || sha->is_null()) {
      if (hasImage) throw ArtworkError(QStringLiteral("Unexpected image"));
      continue;
    }
    if (!sha->is_string() || !digestPattern.match(QString::fromStdString(sha->get<std::string>())).hasMatch())
      throw ArtworkError(QStringLiteral("Invalid hash"));
    const QString expected = photosPrefix + QString::fromStdString(sha->get<std::string>());
    if (!hasImage || !image->is_string() || QString::fromStdString(image->get<std::string>()) != expected)
      throw ArtworkError(QStringLiteral("Invalid image source"));
  }
  return manifest;
}

namespace {

// Recognised by signature, so no other installed image plug-in (SVG among them) ever parses artwork.
QByteArray artworkFormat(const QByteArray& bytes) {
  if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8))) return QByteArrayLiteral("png");
  if (bytes.startsWith(QByteArrayView("\xff\xd8\xff", 3))) return QByteArrayLiteral("jpeg");
  return {};
}

// Decodes the first frame at the size `targetOf` gives for the image's own size.
template <typename TargetSize>
QImage decodeAt(const QByteArray& bytes, TargetSize targetOf) {
  const QByteArray format = artworkFormat(bytes);
  if (format.isEmpty()) throw ArtworkError(QStringLiteral("Unsupported artwork format"));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) throw ArtworkError(QStringLiteral("Artwork does not decode"));
  if (qint64(size.width()) * qint64(size.height()) > maximumArtworkPixels)
    throw ArtworkError(QStringLiteral("Artwork dimensions"));
  const QSize target = targetOf(size);
  if (target != size) reader.setScaledSize(target);
  QImage frame = reader.read();
  if (frame.isNull()) throw ArtworkError(QStringLiteral("Artwork does not decode"));
  return frame;
}

}  // namespace

void checkArtworkDecodes(const QByteArray& bytes) {
  decodeAt(bytes, [](QSize size) {
    return QSize(trialDecodeWidth,
                 std::max(1, int(std::lround(double(size.height()) * trialDecodeWidth / size.width()))));
  });
}

QImage decodeArtwork(const QByteArray& bytes, QSize displaySize) {
  return decodeAt(bytes, [displaySize](QSize size) {
    if (displaySize.isEmpty()) return size;
    // Covering the largest screen covers every box a view can have.
    const double scale = std::min(1.0, std::max(double(displaySize.width()) / size.width(),
                                                double(displaySize.height()) / size.height()));
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
  });
}

namespace {

QByteArray readArtworkFile(const QString& folder, const QString& digest) {
  QFile file(QDir(folder).filePath(digest + QStringLiteral(".image")));
  if (!file.exists()) throw ArtworkError(QStringLiteral("Artwork missing"));
  if (file.size() > artworkImageLimit) throw ArtworkError(QStringLiteral("Oversized artwork"));
  if (!file.open(QIODevice::ReadOnly)) throw ArtworkError(QStringLiteral("Artwork unreadable"));
  const QByteArray bytes = file.read(artworkImageLimit + 1);
  if (bytes.size() > artworkImageLimit) throw ArtworkError(QStringLiteral("Oversized artwork"));
  if (sha256Hex(bytes) != digest) throw ArtworkError(QStringLiteral("Artwork hash mismatch"));
  return bytes;
}

}  // namespace

QByteArray verifyArtworkFile(const QString& folder, const QString& digest) {
  const QByteArray bytes = readArtworkFile(folder, digest);
  checkArtworkDecodes(bytes);
  return bytes;
}

// The decode for display stands in for the trial decode: it proves the same, and a start pays for one.
QImage loadArtworkFile(const QString& folder, const QString& digest, QSize displaySize) {
  return decodeArtwork(readArtworkFile(folder, digest), displaySize);
}

QSize largestDisplaySize() {
  QSize largest;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QSizeF pixels = QSizeF(screen->size()) * screen->devicePixelRatio();
      largest = largest.expandedTo(QSize(int(std::ceil(pixels.width())), int(std::ceil(pixels.height()))));
    }
  }
  return largest.isEmpty() ? QSize(1920, 1080) : largest;
}

struct PageBackdropService::Once {
  detail::AsyncLatch latch;
  bool started = false;
};

namespace {

QCoro::Task<void> openWhenDone(QCoro::Task<void> task, std::shared_ptr<detail::AsyncLatch> latch) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
  latch->open();
}

}  // namespace

PageBackdropService& PageBackdropService::instance() {
  // Lives for the process: views and start-up hold plain references.
  static PageBackdropService* service = [] {
    auto* made = new PageBackdropService(Options{});
    setDefaultPageArtworkSource(made);
    return made;
  }();
  return *service;
}

PageBackdropService::PageBackdropService(Options options, QObject* parent)
    : PageArtworkSource(parent),
      client_(std::move(options.client)),
      fetchTimeout_(options.fetchTimeout),
      load_(std::make_shared<Once>()),
      start_(std::make_shared<Once>()) {
  const QString base = options.backEndBaseUrl.isEmpty() ? buildSettingText(BuildSetting::syncServiceBaseUrl)
                                                        : options.backEndBaseUrl;
  try {
    manifestUrl_ = requireHttpsBaseUrl(base, buildSettingName(BuildSetting::syncServiceBaseUrl)) +
                   QStringLiteral("/v1/public/page-backgrounds");
  } catch (const Error&) {
    manifestUrl_.clear();  // nothing to load or fetch: every view shows its fallback
  }
  QString dataFolder = options.applicationDataFolder;
  if (dataFolder.isEmpty()) dataFolder = applicationSupportFolder();
  if (!manifestUrl_.isEmpty() && !dataFolder.isEmpty()) {
    cacheDirectory_ = QDir(dataFolder).filePath(QStringLiteral("page-backdrops-v1/") + sha256Hex(manifestUrl_.toUtf8()));
  }
  assetsFolder_ = options.assetsFolder.isEmpty()
                      ? defaultAppAssetsFolder()
                      : options.assetsFolder;
  displaySize_ = options.displaySize.isEmpty() ? largestDisplaySize() : options.displaySize;
  if (!client_) client_ = createHttpClient();
}

PageBackdropService::~PageBackdropService() { *alive_ = false; }

QString PageBackdropService::fallbackImagePath(const QString& slotKey) const {
  for (const ArtworkSlot& slot : artworkFallbackAssets()) {
    // The table names assets from the project folder; assetsFolder_ is its "assets" folder.
    if (slot.key == slotKey) return QDir(assetsFolder_).filePath(slot.fallbackAsset.mid(QStringLiteral("assets/").size()));
  }
  return {};
}

std::optional<QImage> PageBackdropService::slotImage(const QString& slotKey) const {
  auto it = slotImages_.find(slotKey);
  if (it == slotImages_.end()) return std::nullopt;
  return it->second;
}

ArtworkPicture PageBackdropService::picture(const QString& slotKey) {
  if (auto it = slotImages_.find(slotKey); it != slotImages_.end()) return {it->second, false};
  const QString path = fallbackImagePath(slotKey);
  if (path.isEmpty()) return {};
  auto it = fallbackImages_.find(path);
  if (it == fallbackImages_.end()) it = fallbackImages_.emplace(path, decodeFallbackImage(path, displaySize_)).first;
  return {it->second, true};
}

std::optional<double> PageBackdropService::opacity(const QString& slotKey) const {
  const auto slot = displayedSlots_.find(slotKey.toStdString());
  if (slot == displayedSlots_.end() || !slot->is_object()) return std::nullopt;
  const auto value = slot->find("opacity");
  if (value == slot->end() || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

qint64 PageBackdropService::currentArtworkVersion() const {
  if (storedManifest_) return (*storedManifest_)["version"].get<qint64>();
  return displayedVersion_;
}

QCoro::Task<void> PageBackdropService::ensureArtworkLoaded() {
  auto once = load_;
  if (!once->started) {
    once->started = true;
    auto latch = std::shared_ptr<detail::AsyncLatch>(once, &once->latch);
    openWhenDone(restoreArtwork(), latch);
  }
  co_await once->latch.wait();
}

void PageBackdropService::startArtworkInBackground() {
  QCoro::Task<void> starting = startPageArtwork();
  Q_UNUSED(starting);
}

QCoro::Task<void> PageBackdropService::startPageArtwork() {
  auto once = start_;
  if (!once->started) {
    once->started = true;
    auto latch = std::shared_ptr<detail::AsyncLatch>(once, &once->latch);
    auto run = [](PageBackdropService* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
      co_await self->ensureArtworkLoaded();
      if (!*alive) co_return;
      co_await self->requestArtworkRefresh();
    };
    openWhenDone(run(this, alive_), latch);
  }
  co_await once->latch.wait();
}

QCoro::Task<void> PageBackdropService::requestArtworkRefresh() {
  return refresh_.run([this] { return refreshArtwork(); });
}

QCoro::Task<void> PageBackdropService::restoreArtwork() {
  auto alive = alive_;
  const QString folder = cacheDirectory_;
  const QSize displaySize = displaySize_;
  std::vector<std::pair<QString, QString>> fallbackPaths;
  for (const ArtworkSlot& slot : artworkFallbackAssets())
    fallbackPaths.emplace_back(slot.key, fallbackImagePath(slot.key));
  auto restore = [folder, displaySize, fallbackPaths] { return restoreFromDisk(folder, displaySize, fallbackPaths); };
  QFuture<WorkerOutcome<RestoredArtwork>> reading = startOnWorker(std::move(restore));
  WorkerOutcome<RestoredArtwork> outcome = co_await reading;
  if (!*alive) co_return;
  RestoredArtwork restored = takeOutcome(std::move(outcome));
  for (auto& [path, image] : restored.fallbacks) fallbackImages_.emplace(path, std::move(image));
  if (!restored.manifest) co_return;
  displayedSlots_ = (*restored.manifest)["slots"];
  slotImages_ = std::move(restored.images);
  displayedVersion_ = (*restored.manifest)["version"].get<qint64>();
  if (restored.complete) storedManifest_ = std::move(restored.manifest);
  else storedManifest_.reset();
  Q_EMIT artworkChanged();
}

QCoro::Task<void> PageBackdropService::refreshArtwork() {
  auto alive = alive_;
  co_await ensureArtworkLoaded();
  if (!*alive) co_return;
  try {
    co_await runRefreshSteps();
  } catch (const std::exception&) {
    // Never reaches the user; "next.json" keeps what it had.
  }
  if (!*alive) co_return;
  cleanUp();
}

QCoro::Task<QByteArray> PageBackdropService::fetchArtworkBytes(QUrl url, qint64 limit) {
  const QUrl manifestUrl(manifestUrl_);
  const bool valid = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
                     url.host() == manifestUrl.host() && url.userInfo().isEmpty() && !url.hasQuery() &&
                     !url.hasFragment() && effectiveUrlPort(url) == 443;
  if (!valid) throw ArtworkError(QStringLiteral("Invalid artwork source"));
  auto client = client_;
  HttpRequest request(QByteArrayLiteral("GET"), url);
  request.followRedirects = false;
  request.totalTimeout = fetchTimeout_;
  std::unique_ptr<HttpResponse> response = co_await client->send(std::move(request));
  const std::optional<qint64> declared = response->contentLength();
  if (response->statusCode() != 200 || (declared && *declared > limit))
    throw ArtworkError(QStringLiteral("Artwork unavailable"));
  QByteArray body;
  try {
    body = co_await readBodyLimited(*response, limit);
  } catch (const HttpError& error) {
    if (error.kind() == HttpError::Kind::bodyTooLarge) throw ArtworkError(QStringLiteral("Artwork too large"));
    throw;
  }
  co_return body;
}

QCoro::Task<void> PageBackdropService::runRefreshSteps() {
  auto alive = alive_;
  if (manifestUrl_.isEmpty() || cacheDirectory_.isEmpty()) throw ArtworkError(QStringLiteral("Invalid artwork source"));
  const QUrl manifestUrl(manifestUrl_);
  const QByteArray manifestBytes = co_await fetchArtworkBytes(manifestUrl, artworkManifestLimit);
  if (!*alive) co_return;
  const Json manifest = parseArtworkManifest(manifestBytes);
  const qint64 version = manifest["version"].get<qint64>();
  if (storedManifest_ && (*storedManifest_)["version"].get<qint64>() == version) co_return;
  if (version < currentArtworkVersion()) co_return;

  const QString folder = cacheDirectory_;
  if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create the artwork folder"));
  std::set<QString> handled;  // two slotMap may share one image
  for (const auto& [key, slot] : manifest["slots"].items()) {
    const std::optional<QString> digest = slotDigest(slot);
    if (!digest || handled.count(*digest)) continue;
    handled.insert(*digest);
    const QString wanted = *digest;
    auto check = [folder, wanted] { return imageIsPresent(folder, wanted); };
    QFuture<WorkerOutcome<bool>> checking = startOnWorker(std::move(check));
    WorkerOutcome<bool> checked = co_await checking;
    if (!*alive) co_return;
    if (takeOutcome(std::move(checked))) continue;
    const QUrl imagePath(requireText(slot, "image"));
    const QUrl imageUrl = manifestUrl.resolved(imagePath);
    const QByteArray image = co_await fetchArtworkBytes(imageUrl, artworkImageLimit);
    if (!*alive) co_return;
    auto store = [folder, wanted, image] { storeImage(folder, wanted, image); };
    QFuture<WorkerOutcome<void>> storing = startOnWorker(std::move(store));
    WorkerOutcome<void> stored = co_await storing;
    if (!*alive) co_return;
    takeOutcome(std::move(stored));
  }

  const QByteArray text = toJsonBytes(manifest);
  auto write = [folder, text] { storeManifest(folder, text); };
  QFuture<WorkerOutcome<void>> writing = startOnWorker(std::move(write));
  WorkerOutcome<void> written = co_await writing;
  if (!*alive) co_return;
  takeOutcome(std::move(written));
  // Prepared for the next start; what is shown now stays as it is.
  storedManifest_ = manifest;
}

void PageBackdropService::cleanUp() {
  if (cacheDirectory_.isEmpty()) return;
  std::set<QString> keep;
  auto collect = [&keep](const Json& slotMap) {
    if (!slotMap.is_object()) return;
    for (const auto& [key, slot] : slotMap.items())
      if (auto digest = slotDigest(slot)) keep.insert(*digest + QStringLiteral(".image"));
  };
  try {
    collect(displayedSlots_);
    if (storedManifest_) collect((*storedManifest_)["slots"]);
  } catch (const std::exception&) {
    return;
  }
  QDir dir(cacheDirectory_);
  if (!dir.exists()) return;
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (!name.endsWith(QStringLiteral(".image")) || keep.count(name)) continue;
    if (!dir.remove(name)) return;
  }
}

}  // namespace zota

#include "moc_page_backdrop_service.cpp"
