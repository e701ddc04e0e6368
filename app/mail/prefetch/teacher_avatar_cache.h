// TeacherAvatarCache: the portraits of the school's staff, beside school mail and on the teacher pages.
//
// loadPersonPhoto finds a mail sender's staff address, looks it up in the public directory for a trusted
// photo link and keeps the 96 px portrait under that address; loadStaffPhoto gives the photo of one link
// scaled to 96 or 320 px. Both answer from memory (48 images, in order of use), then from the folder
// "mail_teacher_avatars_v1" (fresh for 30 days; a stale file answers at once while a fresh copy loads),
// and only then from the network: HTTPS to the trusted staff hosts alone, every redirect checked, at most
// three, "Accept: image/*", an image type and at most 2 MiB. A sender the directories know without a photo
// is remembered for 2 hours. Equal loads that overlap share one; at most four lookups and downloads run at
// once, first come first served, and no load holds two permits. Every failure ends in the older copy or
// in none; nothing here reaches the user.
//
// One per process (instance()), created on first use; tests make their own. UI thread only, except the
// scaling, which runs on a worker.
#pragma once

#include "app/base/clock.h"
#include "app/base/errors.h"
#include "app/campus/directory/public_directory.h"
#include "app/mail/prefetch/staff_photo_links.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

namespace detail {
class AsyncLatch;
}
template <typename T>
class SingleFlight;
class HttpClient;
class HttpResponse;

// A failed portrait download; the text names the step.
class TeacherPortraitError : public Error {
 public:
  using Error::Error;
};

// What looking a sender up gave: a photo link, or none and whether the directories know the sender
// without a usable photo.
struct PortraitLookup {
  std::optional<QString> link;
  bool definitelyAbsent = false;
};

class TeacherAvatarCache : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMemoryEntries = 48;
  static constexpr int kPermits = 4;
  static constexpr qint64 kMaxPortraitBytes = 98'304;
  static constexpr int kMaxPortraitSide = 320;
  static constexpr qint64 kMaxDownloadBytes = 2'097'152;
  static constexpr std::chrono::hours kPhotoFreshFor{24 * 30};
  static constexpr std::chrono::hours kMarkerFreshFor{2};

  struct Options {
    QString folder;  // empty: applicationSupportFolder() + "/mail_teacher_avatars_v1"
    std::optional<StaffPhotoTrust> trust;                    // none: the build's
    PublicContactsDirectory* contacts = nullptr;             // null: the empty directory
    PublicDirectoryClientFactory directoryClient;            // empty: the empty directory's
    std::shared_ptr<HttpClient> client;                      // null: createHttpClient()
    Clock* clock = nullptr;                                  // null: systemClock()
    Sleeper* sleeper = nullptr;                              // null: systemSleeper() (retry pauses)
  };

  TeacherAvatarCache();
  explicit TeacherAvatarCache(Options options);
  ~TeacherAvatarCache() override;

  // The process's cache, looking senders up in the process's contacts directory and public directory.
  static TeacherAvatarCache& instance();

  QCoro::Task<std::optional<QByteArray>> loadPersonPhoto(QString sender);
  // Any size above 96 means 320.
  QCoro::Task<std::optional<QByteArray>> loadStaffPhoto(QString link, bool refresh = false, int size = 96);
  // Whether the link's 96 px photo is on disk, fresh and valid.
  QCoro::Task<bool> hasValidStoredPhoto(QString link);

  // Grows by one after every successful photo download; changed() follows.
  int changeCounter() const { return changeCounter_; }

  // The download limiter.
  QCoro::Task<void> acquirePhotoPermit();
  void releasePhotoPermit();

  // 1 to 98,304 bytes of a recognised format, each side 1 to 320 px (read from the header before
  // decoding), and the first frame decodes.
  static bool isValidPortrait(const QByteArray& bytes);

  QString photoFileFor(const QString& link, int size) const;
  QString portraitFileFor(const QString& address) const;
  QString markerFileFor(const QString& address) const;
  static QString memoryKeyFor(const QString& link, int size);
  const QString& folder() const { return folder_; }
  const StaffPhotoTrust& trust() const { return trust_; }

  // For tests: the memory's keys from least to most recently used, the loads under way, the limiter.
  QStringList memoryKeys() const;
  bool isIdle() const { return pending_.isEmpty() && heldPermits_ == 0; }
  int heldPermits() const { return heldPermits_; }
  int waitingForPermits() const { return int(permitWaiters_.size()); }

 signals:
  void changed(int changeCounter);

 private:
  using Photo = std::optional<QByteArray>;
  using PendingLoad = SingleFlight<Photo>;

  std::optional<QByteArray> takeFromMemory(const QString& key);
  void cachePhotoBytes(const QString& key, QByteArray bytes);
  using LoadFactory = std::function<QCoro::Task<Photo>()>;
  QCoro::Task<Photo> shareLoad(QString key, LoadFactory factory);
  static QCoro::Task<Photo> ready(Photo photo);

  QCoro::Task<Photo> staffPhotoLoad(QString link, bool refresh, int size, QString memoryKey);
  QCoro::Task<Photo> downloadAndScale(QString link, int size, QString memoryKey);
  Photo staffPhotoFallback(const QString& photoFile, const QString& memoryKey);
  void refreshInBackground(QString link, int size);

  QCoro::Task<Photo> personLoad(QString address);
  QCoro::Task<Photo> findAndKeepPortrait(QString address);
  Photo portraitFallback(const QString& address);
  QCoro::Task<PortraitLookup> lookUpPortrait(QString address);
  QCoro::Task<PortraitLookup> lookUpWithPermit(QString address);

  QCoro::Task<QByteArray> downloadPortrait(QString link);
  QCoro::Task<std::unique_ptr<HttpResponse>> sendPhotoRequest(QUrl url);
  QCoro::Task<std::unique_ptr<HttpResponse>> sendStaffPhotoRequest(QUrl url);

  bool isFresh(const QString& path, std::chrono::hours age) const;
  bool ensureFolder() const;
  void writeFileAtomically(const QString& target, const QByteArray& bytes) const;
  PublicDirectoryClient& directoryClient();

  QString folder_;
  StaffPhotoTrust trust_;
  PublicContactsDirectory* contacts_;
  PublicDirectoryClientFactory clientFactory_;
  std::unique_ptr<PublicDirectoryClient> directoryClient_;
  std::shared_ptr<HttpClient> client_;
  Clock& clock_;
  Sleeper& sleeper_;

  QList<QPair<QString, QByteArray>> memory_;
  QHash<QString, std::shared_ptr<PendingLoad>> pending_;
  int changeCounter_ = 0;
  int heldPermits_ = 0;
  std::deque<std::shared_ptr<detail::AsyncLatch>> permitWaiters_;
};

}  // namespace zota
