// The page artwork: decorative pictures behind a few page headers, published by the back end and kept on
// disk named by their SHA-256.
//
// One service per process (instance(), created on first use, never disposed). ensureArtworkLoaded reads
// the stored manifest "next.json" and its images from disk once (start-up awaits it, so the first frame
// already shows them) and never fails. A refresh downloads a newer set in the background and prepares it
// for the next start: what is shown is fixed by the start-up load and never changes later. At most one
// refresh runs at a time; it awaits the start-up load first. Every file is written to a temporary name,
// flushed and renamed, so an interrupted refresh leaves "next.json" as it was.
//
// Pictures are decoded by the start-up load, off the UI thread, once per image and no larger than needed to
// cover the largest screen; every view of a slot shares that one decoded image. Only PNG and JPEG are
// accepted: the digest ties the bytes to the server, not to a format, so any other kind is refused like a
// wrong digest.
//
// Files: <application data>/page-backdrops-v1/<sha256 of the manifest URL>/ with "next.json" and
// "<sha256>.image". Tests construct their own instance with a fake back end, a scratch folder and a client
// trusting the test CA, and let every task finish before destroying it. UI thread only.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/single_flight.h"
#include "app/net/http_client.h"
#include "app/ui/artwork/page_artwork_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zota {

// Why an artwork step failed ("Invalid artwork source", "Artwork too large", ...). Never shown.
class ArtworkError : public Error {
 public:
  using Error::Error;
};

struct ArtworkSlot {
  QString key;            // "directory/light"
  QString fallbackAsset;  // "assets/qx_life/header-campus.png"
};
// The six slots and their fallback asset images, in table order.
const std::vector<ArtworkSlot>& artworkFallbackAssets();

inline constexpr qint64 artworkManifestLimit = 16384;
inline constexpr qint64 artworkImageLimit = 5242880;

// Validates a manifest (the back end's answer or the stored file) and gives the decoded object.
Json parseArtworkManifest(QByteArrayView bytes);
// A trial decode at 1920 pixels wide; refuses images over 16000000 pixels and formats other than PNG and JPEG.
void checkArtworkDecodes(const QByteArray& bytes);
// PNG or JPEG bytes decoded at the smallest size that still covers `displaySize`, never enlarged; the same
// refusals as checkArtworkDecodes. Thread-safe.
QImage decodeArtwork(const QByteArray& bytes, QSize displaySize);
// The bytes of "<digest>.image" in the folder, when they match the digest and decode.
QByteArray verifyArtworkFile(const QString& folder, const QString& digest);
// The start-up form of verifyArtworkFile: the digest is checked and the picture decoded for display, once.
QImage loadArtworkFile(const QString& folder, const QString& digest, QSize displaySize);
// The pixel size of the largest screen (physical pixels, widest and tallest apart); 1920 x 1080 when the
// process has no screen. UI thread only.
QSize largestDisplaySize();


class PageBackdropService : public PageArtworkSource {
  Q_OBJECT

 public:
  struct Options {
    QString backEndBaseUrl;           // checked with requireHttpsBaseUrl; default SYNC_SERVICE_BASE_URL
    QString applicationDataFolder;    // default: the per-user application data folder
    std::shared_ptr<HttpClient> client;  // default: createHttpClient()
    QString assetsFolder;             // where the fallback assets live; default <program>/data/assets
    QSize displaySize;                // what a decoded picture must cover; default largestDisplaySize()
    std::chrono::milliseconds fetchTimeout{12000};  // one whole artwork fetch
  };

  // The process's instance; it installs itself as the default page artwork source.
  static PageBackdropService& instance();

  explicit PageBackdropService(Options options, QObject* parent = nullptr);
  ~PageBackdropService() override;

  // The shared first load from disk; later calls wait for the same load. Never fails.
  QCoro::Task<void> ensureArtworkLoaded();
  // Once per process: the load, then a refresh. Later calls wait for the same run. Start-up and every
  // backdrop view start it without waiting (the run goes on when the returned task is dropped).
  QCoro::Task<void> startPageArtwork();
  // The running refresh, or a new one. Never fails.
  QCoro::Task<void> requestArtworkRefresh();
  bool isRefreshRunning() const { return refresh_.isRunning(); }

  // What the start-up load found: the decoded picture and "opacity" of a displayed slot. Slots showing
  // one image share one decoded copy.
  std::optional<QImage> slotImage(const QString& slotKey) const;
  std::optional<double> opacity(const QString& slotKey) const override;
  // The picture views show for a slot key. The start-up load decodes the fallbacks its slots need; one asked
  // for before that load is decoded here, once.
  ArtworkPicture picture(const QString& slotKey) override;
  // startPageArtwork without waiting.
  void startArtworkInBackground() override;
  qint64 displayedVersion() const { return displayedVersion_; }
  // The stored manifest's version when there is one, else the displayed version.
  qint64 currentArtworkVersion() const;
  bool hasStoredManifest() const { return storedManifest_.has_value(); }

  // Empty when the base URL setting is invalid (then nothing is ever loaded or fetched).
  QString artworkManifestUrl() const { return manifestUrl_; }
  QString artworkCacheDirectory() const { return cacheDirectory_; }
  // The fallback asset image file of a slot key; empty for an unknown key.
  QString fallbackImagePath(const QString& slotKey) const;

 private:
  QCoro::Task<void> restoreArtwork();
  QCoro::Task<void> refreshArtwork();
  QCoro::Task<void> runRefreshSteps();
  QCoro::Task<QByteArray> fetchArtworkBytes(QUrl url, qint64 limit);
  void cleanUp();

  QString manifestUrl_;
  QString cacheDirectory_;
  QString assetsFolder_;
  std::shared_ptr<HttpClient> client_;
  std::chrono::milliseconds fetchTimeout_;

  Json displayedSlots_ = Json::object();
  QSize displaySize_;
  std::map<QString, QImage> slotImages_;
  std::map<QString, QImage> fallbackImages_;  // by asset path
  qint64 displayedVersion_ = 0;
  std::optional<Json> storedManifest_;

  struct Once;
  std::shared_ptr<Once> load_;
  std::shared_ptr<Once> start_;
  SingleFlight<void> refresh_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
