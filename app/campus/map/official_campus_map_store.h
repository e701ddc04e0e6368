// The university's published campus map: one JPEG on its public website, kept on disk verified and named
// by its SHA-256, refreshed at most once a day, with the app's own drawing of the campus as the fallback.
//
// One store per process (instance(), created on first use). Every load and export first waits for the
// one restore from disk of this process. A load is shared by all callers while it runs, whatever their
// force flag; it refreshes only when forced or when the last fetch lies 24 hours back or more. The store
// never reports failures: a bad stored file, a refusing server, a redirect, an oversized or undecodable
// image, a time-out or a file error leave the image shown as it was. `changed` is emitted whenever the
// shown image changes.
//
// Files in <application support>/official-campus-map-v1: "<digest>.jpg" (each written to ".tmp", flushed
// and renamed), "current" (the digest; its modification time is the last fetch) and "bundled-map.jpg"
// (written for a save-as when no stored image exists). The image is written before the pointer, so a
// crash between the two leaves the old pointer and one extra image file. Tests construct their own store
// with a fake host, a scratch folder and a client trusting the test CA, and let every task finish
// before destroying it. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/errors.h"
#include "app/base/single_flight.h"
#include "app/net/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zota {

// Why a map step failed ("Map unavailable", "Map too large", "Invalid map image", "Map dimensions"). Never
// shown.
class OfficialMapError : public Error {
 public:
  using Error::Error;
};

inline constexpr qint64 kOfficialMapByteLimit = 16'777'216;
inline constexpr qint64 kOfficialMapPixelLimit = 40'000'000;
inline constexpr int kOfficialMapTrialWidth = 1400;

// JPEG start and end markers, the header's size against the pixel limit before any decoding, then a decode
// of the first frame scaled to 1400 px wide. Raises OfficialMapError, or FormatError when the decoder
// fails. Blocking and thread-safe: run it on a worker.
void validateOfficialMapImage(const QByteArray& bytes);

class OfficialCampusMapStore : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString imageUrl;                    // checked as an https URL; default ZOTA_OFFICIAL_CAMPUS_MAP_URL
    QString applicationSupportFolder;    // default: applicationSupportFolder()
    std::shared_ptr<HttpClient> client;  // default: createHttpClient()
    QString assetsFolder;                // where "campus/official-map.jpg" lies; default <program>/data/assets
    Clock* clock = nullptr;              // default: systemClock()
    std::chrono::milliseconds totalTimeout{20000};
    std::chrono::milliseconds stallTimeout{12000};
  };

  static OfficialCampusMapStore& instance();

  explicit OfficialCampusMapStore(Options options, QObject* parent = nullptr);
  ~OfficialCampusMapStore() override;

  // Completes when the load is done; never fails.
  QCoro::Task<void> loadOfficialCampusMap(bool force = false);
  // A file holding the image shown: the stored image file, else "bundled-map.jpg" written from the image
  // in memory or the fallback asset. Raises FileError when it cannot be written.
  QCoro::Task<QString> exportOfficialCampusMap();
  // Nothing is applied or notified afterwards; the client is closed.
  void dispose();

  bool isLoadRunning() const { return load_.isRunning(); }
  // The verified image shown, or none (views then show the fallback asset).
  const std::optional<QByteArray>& imageBytes() const { return imageBytes_; }
  QString currentDigest() const { return currentDigest_; }
  QString currentPath() const { return currentPath_; }
  std::optional<Instant> lastFetch() const { return lastFetch_; }
  // Empty when there is no application support folder.
  QString officialCampusMapDirectory() const { return directory_; }
  QString fallbackImagePath() const;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> ensureRestored();
  QCoro::Task<void> restoreOfficialCampusMap();
  QCoro::Task<void> refreshQuietly(bool force);
  QCoro::Task<void> refreshOfficialCampusMap(bool force);
  QCoro::Task<QByteArray> downloadOfficialCampusMap();

  QString imageUrl_;
  QString directory_;
  QString assetsFolder_;
  std::shared_ptr<HttpClient> client_;
  Clock& clock_;
  std::chrono::milliseconds totalTimeout_;
  std::chrono::milliseconds stallTimeout_;

  std::optional<QByteArray> imageBytes_;
  QString currentPath_;
  QString currentDigest_;
  std::optional<Instant> lastFetch_;
  bool restored_ = false;
  bool disposed_ = false;
  SingleFlight<void> restore_;
  SingleFlight<void> load_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
