/*
 * Keeps the official campus map: restores the last stored copy, refreshes it by download at most
 * once a day unless forced, and hands out a file for export. A refresh first waits for the
 * restore, then downloads, validates, stores and only then publishes the new map through
 * changed(). File work and decoding run on a worker with copies of what they need, while the
 * store's fields are set in the coroutines after the wait. Since the store can be destroyed or
 * disposed during a wait, the coroutines that go on to set fields check a shared alive flag first.
 */
#include "app/campus/map/official_campus_map_store.h"

#include "app/base/app_assets_folder.h"
#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/sha256.h"
#include "app/base/worker.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace zota {

namespace {

const QString kFolderName = QStringLiteral("official-campus-map-v1");
// Holds the hex digest of the current image, which lies beside it as "<digest>.jpg".
const QString kPointerName = QStringLiteral("current");
// Written only by an export. The restore looks for digest names, so it does not pick this file up.
const QString kBundledName = QStringLiteral("bundled-map.jpg");
const QString kFallbackAsset = QStringLiteral("campus/official-map.jpg");
constexpr auto kRefreshInterval = std::chrono::hours(24);

// libjpeg reports errors through longjmp; warnings (corrupt entropy data, a premature end) are counted
// and refuse the image as well, since the decoder would otherwise fill the rest with grey.
struct JpegErrors {
  // Must stay the first member: libjpeg hands back a pointer to the manager, and jpegErrorExit
  // casts it to the whole struct to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. The handler must not return,
// hence the jump.
void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Keeps libjpeg from printing to stderr; warnings are still counted in num_warnings.
void jpegOutputMessage(j_common_ptr) {}

struct JpegProbe {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  bool headerRead = false;
  bool decoded = false;
  bool tooLarge = false;
  long warnings = 0;
};

// No object with a destructor lives between setjmp and a longjmp here; the row buffer is malloc'd by
// libjpeg's own pool, which jpeg_destroy_decompress frees on every path.
JpegProbe probeJpeg(const unsigned char* data, unsigned long size, long long pixelLimit, int trialWidth) {
  JpegProbe probe;
  jpeg_decompress_struct info;
  JpegErrors errors;
  // Set before the decompressor is created, so that an error raised during creation already
  // reaches the handler.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  errors.manager.output_message = jpegOutputMessage;
  if (setjmp(errors.jump)) {
    probe.warnings = errors.manager.num_warnings;
    jpeg_destroy_decompress(&info);
    return probe;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  probe.headerRead = true;
  probe.width = info.image_width;
  probe.height = info.image_height;
  // Decided from the header alone, before any pixel is decoded. An image exactly at the limit
  // passes.
  if (static_cast<long long>(info.image_width) * static_cast<long long>(info.image_height) > pixelLimit) {
    probe.tooLarge = true;
    jpeg_destroy_decompress(&info);
    return probe;
  }
  // The smallest eighths scale that still reaches the trial width (never above full size).
  unsigned int eighths = 8;
  while (eighths > 1 && info.image_width * (eighths - 1) / 8 >= static_cast<JDIMENSION>(trialWidth)) --eighths;
  // For example, with a width of 4000 and a trial width of 1000 the loop stops at 2, as 4000 * 2 /
  // 8 is 1000 and one eighth would give only 500. An image narrower than the trial width stays at
  // 8/8.
  info.scale_num = eighths;
  info.scale_denom = 8;
  jpeg_start_decompress(&info);
  // output_width and output_components are valid only after jpeg_start_decompress, which applies
  // the scale.
  const JDIMENSION stride = info.output_width * static_cast<JDIMENSION>(info.output_components);
  // One row, overwritten by each scanline: the pixels are not kept, only whether decoding raises
  // errors or warnings.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, stride, 1);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
  jpeg_finish_decompress(&info);
  // Read after finishing, because jpeg_finish_decompress reads on to the end marker and can add
  // warnings of its own.
  probe.warnings = errors.manager.num_warnings;
  probe.decoded = true;
  jpeg_destroy_decompress(&info);
  return probe;
}

struct StoredMap {
  QByteArray bytes;
  QString digest;
  QString path;
  // Modification time of the pointer file, not of the image.
  Instant modified;
};

Instant instantOf(const QDateTime& time) {
  return Instant(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// Every check of the restore; none when one fails.
std::optional<StoredMap> readStoredMap(const QString& directory) {
  // Besides catching damage, this keeps separators and dots out of the file name built from the
  // pointer's text.
  static const QRegularExpression digestPattern(QStringLiteral("^[a-f0-9]{64}$"));
  const QDir folder(directory);
  QFile pointer(folder.filePath(kPointerName));
  if (!pointer.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString digest = QString::fromLatin1(pointer.read(256)).trimmed();
  if (!digestPattern.match(digest).hasMatch()) return std::nullopt;
  // storeMap rewrites the pointer on each successful refresh, even for an unchanged image, so its
  // time tells when the map was last fetched and survives a restart.
  const QDateTime modified = QFileInfo(pointer).lastModified();
  pointer.close();
  const QString path = folder.filePath(digest + QStringLiteral(".jpg"));
  QFile image(path);
  if (!image.open(QIODevice::ReadOnly) || image.size() > kOfficialMapByteLimit) return std::nullopt;
  // One byte more than allowed, so that a file that grew after the size check is noticed instead
  // of being cut silently.
  const QByteArray bytes = image.read(kOfficialMapByteLimit + 1);
  if (bytes.size() > kOfficialMapByteLimit || sha256Hex(bytes) != digest) return std::nullopt;
  // Unlike the checks above, this one throws; restoreOfficialCampusMap catches it and treats it as
  // no stored map.
  validateOfficialMapImage(bytes);
  return StoredMap{bytes, digest, path, instantOf(modified)};
}

// Writes the image (unless the same one is already stored), then the pointer; returns the image's path.
QString storeMap(const QString& directory, const QByteArray& bytes, const QString& digest, bool keepExisting) {
  if (!QDir().mkpath(directory)) throw FileError(QStringLiteral("Cannot create ") + directory);
  const QString path = QDir(directory).filePath(digest + QStringLiteral(".jpg"));
  if (!(keepExisting && QFileInfo::exists(path))) replaceFileAtomically(path, bytes);
  // Last on purpose: until this write lands the pointer still names the previous image, so a stop
  // in between leaves a complete old map.
  replaceFileAtomically(QDir(directory).filePath(kPointerName), digest.toLatin1());
  return path;
}

// Prefers the image on show and falls back to the packaged asset when there is none.
QString writeBundledMap(const QString& directory, std::optional<QByteArray> shown, const QString& fallbackPath) {
  QByteArray bytes;
  if (shown) {
    bytes = *shown;
  } else {
    QFile asset(fallbackPath);
    if (!asset.open(QIODevice::ReadOnly)) throw FileError(QStringLiteral("Cannot read ") + fallbackPath);
    bytes = asset.readAll();
  }
  if (directory.isEmpty() || !QDir().mkpath(directory)) throw FileError(QStringLiteral("Cannot create ") + directory);
  const QString path = QDir(directory).filePath(kBundledName);
  replaceFileAtomically(path, bytes);
  return path;
}

}  // namespace

void validateOfficialMapImage(const QByteArray& bytes) {
  const auto byte = [&bytes](qsizetype index) { return static_cast<unsigned char>(bytes[index]); };
  const qsizetype size = bytes.size();
  // Requires the JPEG start and end markers at the very edges, so a cut file or one with bytes
  // after FF D9 is refused before libjpeg runs. The size test comes first, as it guards the four
  // index reads.
  if (size < 4 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(size - 2) != 0xFF || byte(size - 1) != 0xD9)
    throw OfficialMapError(QStringLiteral("Invalid map image"));
  const JpegProbe probe = probeJpeg(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<unsigned long>(size), kOfficialMapPixelLimit, kOfficialMapTrialWidth);
  // Tested before decoded, which is also false for an oversized image and would give the wrong
  // error.
  if (probe.tooLarge) throw OfficialMapError(QStringLiteral("Map dimensions"));
  if (!probe.headerRead) throw FormatError(QStringLiteral("Map image header unreadable"));
  // A single warning is enough to refuse the image.
  if (!probe.decoded || probe.warnings > 0) throw FormatError(QStringLiteral("Map image does not decode"));
}

OfficialCampusMapStore& OfficialCampusMapStore::instance() {
  // Lives for the process: pages hold plain references.
  static OfficialCampusMapStore* store = new OfficialCampusMapStore(Options{});
  return *store;
}

OfficialCampusMapStore::OfficialCampusMapStore(Options options, QObject* parent)
    : QObject(parent),
      client_(std::move(options.client)),
      clock_(options.clock ? *options.clock : systemClock()),
      totalTimeout_(options.totalTimeout),
      stallTimeout_(options.stallTimeout) {
  const QString url =
      options.imageUrl.isEmpty() ? buildSettingText(BuildSetting::officialCampusMapUrl) : options.imageUrl;
  try {
    imageUrl_ = requireHttpsBaseUrl(url, buildSettingName(BuildSetting::officialCampusMapUrl));
  } catch (const Error&) {
    imageUrl_.clear();  // nothing to download: the fallback or the stored copy shows
  }
  const QString support =
      options.applicationSupportFolder.isEmpty() ? applicationSupportFolder() : options.applicationSupportFolder;
  // An empty directory_ means there is nowhere to store: the restore finds nothing, and a refresh
  // or a written export fails.
  if (!support.isEmpty()) directory_ = QDir(support).filePath(kFolderName);
  assetsFolder_ = options.assetsFolder.isEmpty() ? defaultAppAssetsFolder() : options.assetsFolder;
  if (!client_) client_ = createHttpClient();
}

// Coroutines still waiting hold their own copy of the flag, so they can read it after the store is
// gone.
OfficialCampusMapStore::~OfficialCampusMapStore() { *alive_ = false; }

QString OfficialCampusMapStore::fallbackImagePath() const { return QDir(assetsFolder_).filePath(kFallbackAsset); }

// Can be called repeatedly. It drops the listeners of changed(), and a refresh under way stops at
// its next check without showing a new map.
void OfficialCampusMapStore::dispose() {
  if (disposed_) return;
  disposed_ = true;
  client_->close();
  disconnect(this, &OfficialCampusMapStore::changed, nullptr, nullptr);
}

QCoro::Task<void> OfficialCampusMapStore::ensureRestored() {
  if (restored_) co_return;
  SingleFlight<void>::Factory factory = [this] { return restoreOfficialCampusMap(); };
  QCoro::Task<void> restoring = restore_.run(std::move(factory));
  co_await std::move(restoring);
}

QCoro::Task<void> OfficialCampusMapStore::restoreOfficialCampusMap() {
  auto alive = alive_;
  std::optional<StoredMap> stored;
  if (!directory_.isEmpty()) {
    // Captures the folder by value, since the worker may still run after the store has been
    // destroyed.
    auto read = [directory = directory_] { return readStoredMap(directory); };
    QFuture<WorkerOutcome<std::optional<StoredMap>>> reading = startOnWorker(std::move(read));
    WorkerOutcome<std::optional<StoredMap>> outcome = co_await reading;
    // Comes before any member is touched, as this may no longer exist after the wait.
    if (!*alive) co_return;
    try {
      stored = takeOutcome(std::move(outcome));
    } catch (const std::exception&) {
      stored.reset();
    }
  }
  // Set even when nothing usable was found, so the folder is read once and not on each load.
  restored_ = true;
  if (!stored || disposed_) co_return;
  imageBytes_ = std::move(stored->bytes);
  currentDigest_ = stored->digest;
  currentPath_ = stored->path;
  lastFetch_ = stored->modified;
  // Sent after all four fields are set, so a listener sees bytes, digest and path that belong
  // together.
  Q_EMIT changed();
}

QCoro::Task<void> OfficialCampusMapStore::loadOfficialCampusMap(bool force) {
  SingleFlight<void>::Factory factory = [this, force] { return refreshQuietly(force); };
  QCoro::Task<void> loading = load_.run(std::move(factory));
  co_await std::move(loading);
}

// A failed refresh leaves lastFetch_ alone, so the next load may try again without waiting out the
// interval.
QCoro::Task<void> OfficialCampusMapStore::refreshQuietly(bool force) {
  try {
    co_await refreshOfficialCampusMap(force);
  } catch (const std::exception&) {
    // Left as it was: the store reports no failure.
  }
}

QCoro::Task<void> OfficialCampusMapStore::refreshOfficialCampusMap(bool force) {
  auto alive = alive_;
  co_await ensureRestored();
  if (!*alive || disposed_) co_return;
  // A map fetched 23 hours ago is kept; at exactly 24 hours it is fetched again. With no known
  // fetch time the download goes ahead.
  if (!force && lastFetch_ && clock_.now() - *lastFetch_ < kRefreshInterval) co_return;
  const QByteArray bytes = co_await downloadOfficialCampusMap();
  if (!*alive || disposed_) co_return;
  auto validate = [bytes] { validateOfficialMapImage(bytes); };
  QFuture<WorkerOutcome<void>> validating = startOnWorker(std::move(validate));
  WorkerOutcome<void> validated = co_await validating;
  if (!*alive || disposed_) co_return;
  // Rethrows a refusal from the worker, which ends the refresh before anything is written.
  takeOutcome(std::move(validated));
  if (directory_.isEmpty()) throw FileError(QStringLiteral("No application support folder"));
  const QString digest = sha256Hex(bytes);
  // When the digest is unchanged, storeMap keeps an existing image file and renews only the
  // pointer.
  const bool same = digest == currentDigest_;
  auto store = [directory = directory_, bytes, digest, same] { return storeMap(directory, bytes, digest, same); };
  QFuture<WorkerOutcome<QString>> storing = startOnWorker(std::move(store));
  WorkerOutcome<QString> stored = co_await storing;
  // Does not test disposed_ yet: the file is already written, so its path and time are still
  // recorded.
  if (!*alive) co_return;
  // Throws if the write failed, before lastFetch_ and the shown image change.
  currentPath_ = takeOutcome(std::move(stored));
  lastFetch_ = clock_.now();
  // The same image again only renews the fetch time, and no changed() is sent.
  if (disposed_ || digest == currentDigest_) co_return;
  imageBytes_ = bytes;
  currentDigest_ = digest;
  Q_EMIT changed();
}

QCoro::Task<QByteArray> OfficialCampusMapStore::downloadOfficialCampusMap() {
  if (imageUrl_.isEmpty()) throw OfficialMapError(QStringLiteral("Map unavailable"));
  // A handle of its own, so the client outlives the store if that goes away during the request.
  auto client = client_;
  HttpRequest request(QByteArrayLiteral("GET"), QUrl(imageUrl_));
  // A redirect thus arrives as a status other than 200 and is refused below.
  request.followRedirects = false;
  request.totalTimeout = totalTimeout_;
  std::unique_ptr<HttpResponse> response = co_await client->send(std::move(request));
  response->setChunkTimeout(stallTimeout_);
  // A missing length counts as 0 and passes here; readBodyLimited then enforces the limit on the
  // bytes that really arrive.
  const qint64 declared = response->contentLength().value_or(0);
  if (response->statusCode() != 200 || declared > kOfficialMapByteLimit) {
    response->abort();
    throw OfficialMapError(QStringLiteral("Map unavailable"));
  }
  try {
    // The co_await has to stand inside the try, or a failure while reading the body would pass the
    // handler by.
    co_return co_await readBodyLimited(*response, kOfficialMapByteLimit);
  } catch (const HttpError& error) {
    if (error.kind() == HttpError::Kind::bodyTooLarge) throw OfficialMapError(QStringLiteral("Map too large"));
    throw;
  }
}

// Answers a path to a real file and, unlike a load, lets failures reach the caller.
QCoro::Task<QString> OfficialCampusMapStore::exportOfficialCampusMap() {
  auto alive = alive_;
  co_await ensureRestored();
  if (!*alive) throw StateError(QStringLiteral("Map store gone"));
  // The file may have been removed since it was stored, so its presence is checked again before
  // the path is given out.
  if (!currentPath_.isEmpty() && QFileInfo::exists(currentPath_)) co_return currentPath_;
  auto write = [directory = directory_, shown = imageBytes_, fallback = fallbackImagePath()] {
    return writeBundledMap(directory, shown, fallback);
  };
  QFuture<WorkerOutcome<QString>> writing = startOnWorker(std::move(write));
  WorkerOutcome<QString> written = co_await writing;
  // Uses only locals after the second wait, so no further alive check is needed.
  co_return takeOutcome(std::move(written));
}

}  // namespace zota

#include "moc_official_campus_map_store.cpp"
