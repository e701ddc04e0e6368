// PublicDirectoryHttpCache: the process's HTTP client for the back end's three public directory endpoints.
//
// A plain public GET of one of them is answered at once from the copy held in memory or, after a start,
// from the file copy ("<support folder>/public-directory-v1/<SHA-256 of the URL>.json"), and the copy is
// refreshed in the background when this run has not downloaded it for 300 s. Without a copy the caller
// waits for the download and gets its answer, whatever its status. Every other request passes straight to
// the inner client. At most one download per URL is in flight: callers, revalidations and forced fetches
// join it.
//
// A download is a GET without the caller's headers, redirects not followed, 15 s in all, at most 4 MiB
// (FormatError "Directory too large" as soon as more arrives); a 200 whose strict UTF-8 JSON is not an
// object with an "items" or "organizations" array fails with FormatError "Invalid directory". Only good
// 200 bodies are kept: 64 in memory, 64 files, the oldest going first; `revision` rises when a download
// brings a body that differs from the copy it replaces. A request with a copy never fails because of the
// network, and file-system failures never reach a caller. Answers are whole bodies: every directory
// caller reads them entire. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/single_flight.h"
#include "app/net/http_client.h"
#include "app/net/http_response.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace zota {

class PublicDirectoryHttpCache : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxBodyBytes = 4'194'304;
  static constexpr int kMaxEntries = 64;

  struct Options {
    std::shared_ptr<HttpClient> inner;       // null: createHttpClient() with its defaults
    std::function<QString()> supportFolder;  // empty: applicationSupportFolder(), asked for each path
    Clock* clock = nullptr;                  // null: systemClock()
    std::chrono::milliseconds downloadTimeout{15'000};
  };

  PublicDirectoryHttpCache();
  explicit PublicDirectoryHttpCache(Options options, QObject* parent = nullptr);
  ~PublicDirectoryHttpCache() override;

  // The one instance of the process, made on first use; it is never closed.
  static PublicDirectoryHttpCache& shared();

  static bool isCacheableDirectoryRequest(const HttpRequest& request);

  QCoro::Task<HttpResult> send(HttpRequest request);
  // A network download of the URL, joined with one already in flight.
  QCoro::Task<HttpResult> fetchDirectoryJson(QString url);
  // A download that bypasses the copies; ArgumentError "Not a public directory URL" for any other URL.
  QCoro::Task<HttpResult> forceFetchDirectoryUrl(QUrl url);

  int revision() const { return revision_; }
  int memoryEntryCount() const { return int(entries_.size()); }
  int downloadsInFlight() const { return int(inFlight_.size()); }
  // Where the copy of a URL is kept on disk.
  QString filePathFor(const QString& url) const;

 Q_SIGNALS:
  void revisionChanged(int revision);

 private:
  struct Copy {
    HttpResult response;
  };

  QCoro::Task<HttpResult> runDownload(QString url);
  QCoro::Task<HttpResult> downloadDirectoryJson(QString url);
  QCoro::Task<void> revalidate(QString url);
  bool loadFileCopy(const QString& url);
  void trimMemory();
  void storeCopy(const QString& url, const HttpResult& response);
  void storeFile(const QString& url, const QByteArray& body) const;
  QString folderPath() const;

  std::shared_ptr<HttpClient> inner_;
  std::function<QString()> supportFolder_;
  Clock* clock_;
  std::chrono::milliseconds downloadTimeout_;
  std::map<QString, std::shared_ptr<SingleFlight<HttpResult>>> inFlight_;
  QHash<QString, Copy> entries_;
  QStringList order_;  // keys of entries_, oldest first
  QHash<QString, SteadyInstant> fetchedAt_;
  int revision_ = 0;
};

}  // namespace zota
