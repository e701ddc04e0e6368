// BackEndDirectoryClient: the public directory of the back end — the organisations, completed from the
// directory file among the assets, and paged teacher searches — sent through the process's
// PublicDirectoryHttpCache, so every client shares its copies and downloads. It holds no state besides its
// settings; each screen or service makes its own.
//
// The organisations never fail because of the network: no answer, a status other than 200 after the
// retries, or an answer that does not read gives the asset's organisations alone; only a broken asset
// fails. Teacher searches fail with PublicDirectoryException and its texts (stale only for 409); their
// arguments are checked before any request. Retries: three attempts, 300 ms and 900 ms apart, for 408,
// 425, 429, 5xx and transient failures; each attempt is limited to 12 s (organisations) or 15 s (teachers).
// UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/campus/directory/public_directory.h"
#include "app/campus/directory/public_directory_http_cache.h"
#include "app/net/http_response.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace zota {

// The directory file among the app's assets.
inline const QString kDirectoryAssetPath = QStringLiteral("server/app/data/zota_directory.json");
// The bytes of an asset of the folder, read once per process and path. Raises FileError.
QByteArray readDirectoryAssetText(const QString& assetsFolder);

// The named arguments of a teacher search.
struct DirectoryTeacherQuery {
  QString q;
  QString unit;
  QString snapshot_version;
  bool forceRefresh = false;
};

class BackEndDirectoryClient final : public PublicDirectoryClient {
 public:
  struct Options {
    PublicDirectoryHttpCache* cache = nullptr;  // null: the process's
    QString assetsFolder;                       // empty: the app's asset folder
    QString baseUrl;                            // empty: SYNC_SERVICE_BASE_URL
    Sleeper* sleeper = nullptr;                 // between retries; null: systemSleeper()
    Sleeper* attemptTimer = nullptr;            // times each attempt; null: systemSleeper()
    std::chrono::milliseconds organizationsAttemptLimit{12'000};
    std::chrono::milliseconds teacherAttemptLimit{15'000};
  };

  // Raises the base URL check's FormatError.
  BackEndDirectoryClient();
  explicit BackEndDirectoryClient(Options options);

  // A client with the app's own settings.
  static std::unique_ptr<BackEndDirectoryClient> loadSharedPublicDirectoryConfig();

  QCoro::Task<QList<DirectoryOrganization>> loadPublicOrganizations() override;
  QCoro::Task<QList<DirectoryOrganization>> loadOrganizations() override;
  QCoro::Task<DirectoryTeacherPage> loadTeacherPage(int limit, int offset, DirectoryTeacherQuery query = {});
  // The first page of matches.
  QCoro::Task<DirectoryTeacherPage> searchTeacherPage(int limit, QString q);
  QCoro::Task<QList<DirectoryPerson>> searchTeachers(QString query, int limit) override;

  QCoro::Task<HttpResult> publicDirectoryGet(QUrl url, HttpHeaders headers);
  static bool isRetryableStatus(const HttpResult& response);

  const QString& baseUrl() const { return baseUrl_; }
  const QString& assetsFolder() const { return assetsFolder_; }
  PublicDirectoryHttpCache& cache() const { return *cache_; }

 private:
  QCoro::Task<std::optional<HttpResult>> fetchOrganizationsAnswer();

  PublicDirectoryHttpCache* cache_;
  QString assetsFolder_;
  QString baseUrl_;
  Sleeper* sleeper_;
  Sleeper* attemptTimer_;
  std::chrono::milliseconds organizationsAttemptLimit_;
  std::chrono::milliseconds teacherAttemptLimit_;
};

// The teacher-search URL: base + path and "q", "unit", "snapshot_version" (each only when not empty),
// "offset" and "limit", in this order, every value percent-encoded.
QUrl teacherPageUrl(const QString& baseUrl, int limit, int offset, const DirectoryTeacherQuery& query);

// Completes an organisations answer from the asset document: every organisation without "sources" whose id
// the asset knows gets the asset's services and sources and those asset staff the answer lacks (never for
// "college-gs" and "research-ias", never a member taken from a web page). Raises FormatError when the
// asset is not an object with an "organizations" array.
Json completeOrganizationsFromAsset(Json answer, const Json& asset);

}  // namespace zota
