// The course file pack: a chosen list of a course's files fetched with the course platform's cookie web
// session (never the web-service token, only from the site's own origin), streamed into cache files on disk
// and written into one ZIP under "section / activity / file name".
//
// CourseArchiveBuilder runs one build at a time. A strict builder fails the whole pack with the first file's
// failure; a tolerant one records per-file failures, retries a transient failure once after 400 ms, and
// produces "<name>-partial.zip" when some files are missing. Only a tolerant build that ended partial while
// its session stayed valid keeps its cache files, so the next build of the same selection fetches only the
// missing files; every other ending deletes them. The whole pack is limited to 512 MiB: checked before a
// download (the announced length), while it streams and after it.
//
// The session check `isValid` is asked before the first file, per redirect hop and per body chunk, after
// the last file, after the ZIP is closed and after its rename, so a sign-out stops the pack within one chunk
// and leaves neither a ZIP nor a ".partial" file behind. cancelArchiveBuild is final: it closes the
// downloader's HTTP client at once (aborting the request in flight) and the builder refuses later builds.
//
// Every failure reaches the caller as CourseArchiveError with its user-facing text. UI thread; the ZIP is
// compressed on a worker when it is closed.
#pragma once

#include "app/base/errors.h"
#include "app/lernio/course_data/course_files.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zota {

class HttpClient;
class Sleeper;

inline constexpr qint64 kCourseArchiveByteLimit = 536'870'912;  // 512 MiB

struct CourseArchiveProgress {
  int done = 0;
  int total = 0;
  QString fileName;
};

struct CourseArchiveFailure {
  CourseFileEntry entry;
  QString message;
};

class CourseArchiveError : public Error {
 public:
  explicit CourseArchiveError(QString message, bool abortAll = false, bool retryable = false,
                              QList<CourseArchiveFailure> failures = {});
  bool abortAll() const { return abortAll_; }
  bool retryable() const { return retryable_; }
  const QList<CourseArchiveFailure>& failures() const { return failures_; }

 private:
  bool abortAll_;
  bool retryable_;
  QList<CourseArchiveFailure> failures_;
};

struct CourseArchiveResult {
  QString path;
  QString fileName;
  int fileCount = 0;
  qint64 byteCount = 0;
  QList<CourseArchiveFailure> failures;
  QStringList includedNames;
};

// What tests change; the defaults are the product's.
struct CourseArchiveOptions {
  std::optional<QSslConfiguration> tls;  // empty: the platform's trust
  Sleeper* sleeper = nullptr;            // null: systemSleeper(); the wait before the retry
  std::chrono::milliseconds headTimeout{30'000};
  std::chrono::milliseconds chunkTimeout{30'000};
};

// A course name, section, activity or file name part inside the pack (sanitizeCourseFileName).
QString archiveNamePart(const QString& text, const QString& fallback);
// "section/activity/file"; a name already used (compared in lower case) gets " (n)" before its extension.
// The chosen name is added to `usedLowerCase`.
QString archiveEntryName(const CourseFileEntry& entry, QSet<QString>& usedLowerCase);
// True when the text holds "<form" with a password field, "/login/index.php" or "统一身份认证".
bool looksLikeLoginPage(QByteArrayView bytes);
// Bytes that begin with "<" after an optional UTF-8 byte order mark and white space.
bool looksLikeMarkup(QByteArrayView bytes);
// The summary handed to the resource library with the ZIP.
QString courseArchiveSummary(int fileCount, const QStringList& fileNames, qint64 byteCount);
// "zota-mail-attachments" (shared with mail attachments) in `privateFolder`, or in privateWorkFolder()
// when none is given, created as a private folder when missing. Raises StateError "Work folder unavailable".
QString archiveWorkFolder(const QString& privateFolder = QString());

class CourseFileDownloader {
 public:
  explicit CourseFileDownloader(CourseArchiveOptions options);
  ~CourseFileDownloader();

  bool isCancelled() const { return cancelled_; }
  void cancel();
  HttpClient& client();

  const CourseArchiveOptions& options() const { return options_; }

 private:
  CourseArchiveOptions options_;
  std::shared_ptr<HttpClient> client_;
  bool cancelled_ = false;
};

class CourseArchiveBuilder {
 public:
  explicit CourseArchiveBuilder(bool tolerant, CourseArchiveOptions options = {});
  ~CourseArchiveBuilder();
  CourseArchiveBuilder(const CourseArchiveBuilder&) = delete;
  CourseArchiveBuilder& operator=(const CourseArchiveBuilder&) = delete;

  bool isTolerant() const { return tolerant_; }
  bool isActive() const { return active_; }
  bool isCancelled() const { return cancelled_; }
  // The files fetched by earlier builds, by "url\nsize".
  int cachedFileCount() const { return int(cache_.size()); }
  const std::optional<QString>& cacheFolder() const { return cacheFolder_; }

  // The builder must outlive the returned task.
  QCoro::Task<CourseArchiveResult> build(QString courseName, QString siteBaseUrl, QString workFolder,
                                         QString cookieHeader, QList<CourseFileEntry> entries,
                                         std::function<void(CourseArchiveProgress)> onProgress,
                                         std::function<bool()> isValid);

  void cancelArchiveBuild();
  // StateError "Cannot reset an active archive build." while a build runs.
  void resetArchiveBuild();
  void clearArchiveCache();

 private:
  struct CachedFile {
    QString path;
    qint64 byteCount = 0;
  };

  QCoro::Task<qint64> downloadWithRetry(QString cookieHeader, QString targetPath, QUrl baseUrl, qint64 budget,
                                        std::function<bool()> mayContinue, QUrl fileUrl);
  QCoro::Task<qint64> downloadCourseFile(QString cookieHeader, QString targetPath, QUrl baseUrl, qint64 budget,
                                         std::function<bool()> mayContinue, QUrl fileUrl);

  bool tolerant_;
  CourseFileDownloader downloader_;
  std::map<QString, CachedFile> cache_;
  std::optional<QString> cacheFolder_;
  std::function<bool()> cacheValidity_;
  bool active_ = false;
  bool cancelled_ = false;
  // Alive while the builder is: coroutines check it after every wait.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The cache key of an entry: its url, a line feed and its size in decimal.
QString courseArchiveCacheKey(const CourseFileEntry& entry);

}  // namespace zota
