#include "app/lernio/course_pack/course_archive_builder.h"

#include "app/base/atomic_file.h"
#include "app/base/clock.h"
#include "app/base/instant.h"
#include "app/base/private_work_folder.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/url_origin.h"
#include "app/base/user_runtime_folder.h"
#include "app/base/worker.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_response.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <zip.h>

#include <chrono>

namespace zota {

namespace {

constexpr qsizetype kKeptBodyBytes = 8192;

const QString kCancelled = QStringLiteral("下载已取消。");
const QString kStoppedPacking = QStringLiteral("登录状态已变化，已停止打包。");
const QString kStoppedDownload = QStringLiteral("登录状态已变化，已停止下载。");
const QString kTooLarge = QStringLiteral("课程文件总大小超过 512 MB。");
const QString kLoginExpired = QStringLiteral("Lernio 登录状态已失效，请重新登录。");
const QString kPackFailed = QStringLiteral("课程文件打包失败，请稍后重试。");

// Socket, TLS and time-out failures of the transport may pass on a second try; the client's own refusals
// (closed, aborted) and limits never do.
bool isTransientTransportFailure(const HttpError& error) {
  switch (error.kind()) {
    case HttpError::Kind::connectTimeout:
    case HttpError::Kind::headTimeout:
    case HttpError::Kind::chunkTimeout:
    case HttpError::Kind::totalTimeout:
    case HttpError::Kind::tls:
    case HttpError::Kind::network:
      return true;
    default:
      return false;
  }
}

QString lowerMimeType(const QByteArray& contentType) {
  const qsizetype semicolon = contentType.indexOf(';');
  return QString::fromLatin1(semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

void removeIfExists(const QString& path) {
  if (!path.isEmpty() && QFileInfo::exists(path)) QFile::remove(path);
}

// One ZIP being written with libzip: entries name files on disk, which are read and compressed when the
// writer closes.
class ZipWriter {
 public:
  ~ZipWriter() { discard(); }

  void open(const QString& path) {
    int code = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive_) throw FileError(QStringLiteral("Cannot create the ZIP %1 (libzip %2)").arg(path).arg(code));
  }

  void add(const QString& entryName, const QString& filePath) {
    zip_source_t* source = zip_source_file(archive_, QFile::encodeName(filePath).constData(), 0, -1);
    if (!source) throw FileError(QStringLiteral("Cannot read %1 into the ZIP").arg(filePath));
    const zip_int64_t index = zip_file_add(archive_, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      throw FileError(QStringLiteral("Cannot add %1 to the ZIP").arg(entryName));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    const qint64 modified = QFileInfo(filePath).lastModified().toSecsSinceEpoch();
    if (zip_set_file_compression(archive_, entry, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive_, entry, static_cast<time_t>(modified), 0) != 0) {
      throw FileError(QStringLiteral("Cannot set up the ZIP entry %1").arg(entryName));
    }
  }

  // Hands the archive to the caller for a blocking close (on a worker); the writer forgets it.
  zip_t* release() {
    zip_t* archive = archive_;
    archive_ = nullptr;
    return archive;
  }

  void discard() {
    if (archive_) zip_discard(archive_);
    archive_ = nullptr;
  }

  bool isOpen() const { return archive_ != nullptr; }

 private:
  zip_t* archive_ = nullptr;
};

// Blocking: writes and compresses every entry, then the ZIP appears under its path.
void closeZip(zip_t* archive) {
  if (zip_close(archive) != 0) {
    const QString reason = QString::fromUtf8(zip_strerror(archive));
    zip_discard(archive);
    throw FileError(QStringLiteral("Cannot write the ZIP: %1").arg(reason));
  }
}

// Made outside the coroutines: g++ 12 destroys the captures of a lambda made inside one and moved out twice.
std::function<bool()> mayContinueCheck(std::shared_ptr<bool> alive, const bool* cancelled, std::function<bool()> isValid) {
  return [alive, cancelled, isValid] { return *alive && !*cancelled && isValid(); };
}

struct ProgressReport {
  const std::function<void(CourseArchiveProgress)>& onProgress;
  void operator()(int done, int total, const QString& fileName) const {
    if (onProgress) onProgress(CourseArchiveProgress{done, total, fileName});
  }
};

}  // namespace

CourseArchiveError::CourseArchiveError(QString message, bool abortAll, bool retryable,
                                       QList<CourseArchiveFailure> failures)
    : Error(std::move(message)), abortAll_(abortAll), retryable_(retryable), failures_(std::move(failures)) {}

QString archiveNamePart(const QString& text, const QString& fallback) { return sanitizeCourseFileName(text, fallback); }

QString archiveEntryName(const CourseFileEntry& entry, QSet<QString>& usedLowerCase) {
  const QString section = archiveNamePart(entry.sectionName, QStringLiteral("未分类章节"));
  const QString module = archiveNamePart(entry.modulePath, QStringLiteral("课程资料"));
  const QString file = sanitizeFileName(entry.fileName);
  const QString folder = section + QLatin1Char('/') + module + QLatin1Char('/');
  QString name = folder + file;
  if (usedLowerCase.contains(name.toLower())) {
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const bool split = dot > 0;
    const QString base = split ? file.left(dot) : file;
    const QString extension = split ? file.mid(dot) : QString();
    for (int n = 2;; ++n) {
      name = folder + base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension;
      if (!usedLowerCase.contains(name.toLower())) break;
    }
  }
  usedLowerCase.insert(name.toLower());
  return name;
}

bool looksLikeLoginPage(QByteArrayView bytes) {
  const QString text = QString::fromUtf8(bytes).toLower();
  static const QRegularExpression passwordField(QStringLiteral("type\\s*=\\s*(\"password\"|'password')"));
  if (text.contains(QLatin1String("<form")) && passwordField.match(text).hasMatch()) return true;
  return text.contains(QLatin1String("/login/index.php")) || text.contains(QStringLiteral("统一身份认证"));
}

bool looksLikeMarkup(QByteArrayView bytes) {
  qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n' ||
                               bytes[at] == '\f')) {
    ++at;
  }
  return at < bytes.size() && bytes[at] == '<';
}

QString courseArchiveSummary(int fileCount, const QStringList& fileNames, qint64 byteCount) {
  QStringList parts{QStringLiteral("设备端生成的课程 ZIP，包含 ") + QString::number(fileCount) + QStringLiteral(" 个文件，共 ") +
                    QString::number(byteCount) + QStringLiteral(" 字节。")};
  QStringList names;
  for (const QString& name : fileNames) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) names.append(trimmed);
  }
  if (!names.isEmpty()) parts.append(QStringLiteral("文件：") + names.mid(0, 24).join(QStringLiteral("、")));
  if (fileNames.size() > 24) {
    parts.append(QStringLiteral("另有 ") + QString::number(fileNames.size() - 24) + QStringLiteral(" 个文件未在摘要中列出。"));
  }
  return parts.join(QLatin1Char(' '));
}

QString archiveWorkFolder(const QString& privateFolder) {
  const QString work = privateFolder.isEmpty() ? privateWorkFolder() : privateFolder;
  if (work.isEmpty()) throw StateError(QStringLiteral("Work folder unavailable"));
  const QString folder = joinDownloadPath(work, QStringLiteral("zota-mail-attachments"));
  if (!ensurePrivateFolder(folder)) throw StateError(QStringLiteral("Work folder unavailable"));
  return folder;
}

QString courseArchiveCacheKey(const CourseFileEntry& entry) {
  return entry.url + QLatin1Char('\n') + QString::number(entry.size);
}

// --- Downloader ---

CourseFileDownloader::CourseFileDownloader(CourseArchiveOptions options) : options_(std::move(options)) {}

CourseFileDownloader::~CourseFileDownloader() {
  if (client_) client_->close();
}

void CourseFileDownloader::cancel() {
  cancelled_ = true;
  if (client_) client_->close();
}

HttpClient& CourseFileDownloader::client() {
  if (!client_) client_ = createHttpClient(6, options_.tls);
  return *client_;
}

// --- Builder ---

CourseArchiveBuilder::CourseArchiveBuilder(bool tolerant, CourseArchiveOptions options)
    : tolerant_(tolerant), downloader_(std::move(options)) {}

CourseArchiveBuilder::~CourseArchiveBuilder() {
  *alive_ = false;
  downloader_.cancel();
  if (!active_) clearArchiveCache();
}

void CourseArchiveBuilder::cancelArchiveBuild() {
  cancelled_ = true;
  downloader_.cancel();
  if (!active_) clearArchiveCache();
}

void CourseArchiveBuilder::resetArchiveBuild() {
  if (active_) throw StateError(QStringLiteral("Cannot reset an active archive build."));
  clearArchiveCache();
}

void CourseArchiveBuilder::clearArchiveCache() {
  const std::optional<QString> folder = cacheFolder_;
  cacheFolder_.reset();
  cache_.clear();
  cacheValidity_ = nullptr;
  if (folder && QFileInfo::exists(*folder)) removeFolderTree(*folder);
}

QCoro::Task<CourseArchiveResult> CourseArchiveBuilder::build(QString courseName, QString siteBaseUrl, QString workFolder,
                                                             QString cookieHeader, QList<CourseFileEntry> entries,
                                                             std::function<void(CourseArchiveProgress)> onProgress,
                                                             std::function<bool()> isValid) {
  if (cancelled_ || active_) throw CourseArchiveError(kCancelled);
  const QUrl baseUrl(siteBaseUrl.trimmed(), QUrl::StrictMode);
  if (!baseUrl.isValid() || baseUrl.scheme().toLower() != QLatin1String("https") || baseUrl.host().isEmpty() ||
      !baseUrl.userInfo().isEmpty()) {
    throw CourseArchiveError(QStringLiteral("Lernio 下载地址无效。"));
  }
  if (cookieHeader.trimmed().isEmpty()) throw CourseArchiveError(QStringLiteral("Lernio 下载会话无效。"));
  if (entries.isEmpty()) throw CourseArchiveError(QStringLiteral("没有可打包的课程文件。"));
  QList<QUrl> fileUrls;
  for (const CourseFileEntry& entry : entries) {
    const QUrl url(entry.url.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !isSameOriginWithoutUserInfo(url, baseUrl)) {
      throw CourseArchiveError(QStringLiteral("课程文件的下载地址不安全。"));
    }
    fileUrls.append(url);
  }

  active_ = true;
  const std::shared_ptr<bool> alive = alive_;
  const QString buildFolder = QDir(workFolder).filePath(QStringLiteral("course_archives/") + QString::number(nowMicroseconds()));
  const QString baseName = archiveNamePart(courseName, QStringLiteral("课程课件"));
  const QString partialPath = buildFolder + QLatin1Char('/') + baseName + QStringLiteral(".zip.partial");
  QString finalPath = buildFolder + QLatin1Char('/') + baseName + QStringLiteral(".zip");
  const ProgressReport report{onProgress};

  ZipWriter zip;
  std::exception_ptr failure;
  CourseArchiveResult result;
  // The builder may be gone when a failure lands; its downloads are then removed through this copy.
  QString ownCacheFolder;
  try {
    if (cancelled_ || !isValid()) throw CourseArchiveError(kCancelled);
    if (cacheValidity_ && !cacheValidity_()) clearArchiveCache();
    QSet<QString> wantedKeys;
    for (const CourseFileEntry& entry : entries) wantedKeys.insert(courseArchiveCacheKey(entry));
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (wantedKeys.contains(it->first)) {
        ++it;
        continue;
      }
      removeIfExists(it->second.path);
      it = cache_.erase(it);
    }
    if (!QDir().mkpath(buildFolder)) throw FileError(QStringLiteral("Cannot create %1").arg(buildFolder));
    if (!cacheFolder_) {
      const QString files = buildFolder + QStringLiteral("/files");
      if (!QDir().mkpath(files)) throw FileError(QStringLiteral("Cannot create %1").arg(files));
      cacheFolder_ = files;
    }
    if (!cacheValidity_) cacheValidity_ = isValid;
    ownCacheFolder = *cacheFolder_;
    zip.open(partialPath);

    const std::function<bool()> mayContinue = mayContinueCheck(alive, &cancelled_, isValid);
    const int total = int(entries.size());
    qint64 byteTotal = 0;
    QSet<QString> usedNames;
    QList<CourseArchiveFailure> failures;
    QStringList included;
    int counted = 0;
    for (int i = 0; i < total; ++i) {
      const CourseFileEntry& entry = entries.at(i);
      if (cancelled_ || !isValid()) throw CourseArchiveError(kStoppedPacking);
      report(i, total, entry.fileName);
      const QString key = courseArchiveCacheKey(entry);
      QString file;
      qint64 bytes = 0;
      const auto cached = cache_.find(key);
      if (cached != cache_.end() && QFileInfo::exists(cached->second.path)) {
        file = cached->second.path;
        bytes = cached->second.byteCount;
      } else {
        file = *cacheFolder_ + QLatin1Char('/') + QString::number(nowMicroseconds()) + QLatin1Char('-') +
               QString::number(i) + QStringLiteral(".download");
        std::optional<CourseArchiveError> fileFailure;
        try {
          QCoro::Task<qint64> fetching = downloadWithRetry(cookieHeader, file, baseUrl,
                                                            kCourseArchiveByteLimit - byteTotal, mayContinue, fileUrls.at(i));
          bytes = co_await std::move(fetching);
        } catch (const CourseArchiveError& error) {
          if (!*alive) throw;
          if (!tolerant_ || error.abortAll() || cancelled_ || !isValid()) throw;
          fileFailure = error;
        }
        if (!*alive) throw CourseArchiveError(kCancelled);
        if (fileFailure) {
          removeIfExists(file);
          failures.append(CourseArchiveFailure{entry, fileFailure->text()});
          report(i + 1, total, entry.fileName);
          continue;
        }
      }
      cache_[key] = CachedFile{file, bytes};
      byteTotal += bytes;
      if (byteTotal > kCourseArchiveByteLimit) throw CourseArchiveError(kTooLarge);
      zip.add(archiveEntryName(entry, usedNames), file);
      included.append(entry.fileName);
      report(i + 1, total, entry.fileName);
      ++counted;
    }

    if (cancelled_ || !isValid()) throw CourseArchiveError(kStoppedPacking);
    if (counted == 0) {
      throw CourseArchiveError(QStringLiteral("没有文件下载成功，请重试失败项。"), false, false, failures);
    }
    zip_t* archive = zip.release();
    QFuture<WorkerOutcome<void>> closing = startOnWorker([archive] { closeZip(archive); });
    WorkerOutcome<void> closed = co_await closing;
    takeOutcome(std::move(closed));
    if (!*alive) throw CourseArchiveError(kCancelled);
    if (cancelled_ || !isValid()) throw CourseArchiveError(kStoppedPacking);
    if (!failures.isEmpty()) finalPath = buildFolder + QLatin1Char('/') + baseName + QStringLiteral("-partial.zip");
    if (!QFile::rename(partialPath, finalPath)) throw FileError(QStringLiteral("Cannot rename %1").arg(partialPath));
    if (cancelled_ || !isValid()) {
      QFile::remove(finalPath);
      throw CourseArchiveError(kStoppedPacking);
    }
    result.path = finalPath;
    result.fileName = QFileInfo(finalPath).fileName();
    result.fileCount = counted;
    result.byteCount = byteTotal;
    result.failures = failures;
    result.includedNames = included;
    removeIfExists(partialPath);
    const bool keepCache = tolerant_ && !failures.isEmpty() && !cancelled_ && isValid();
    if (!keepCache) clearArchiveCache();
    active_ = false;
  } catch (const CourseArchiveError&) {
    failure = std::current_exception();
  } catch (...) {
    failure = std::make_exception_ptr(CourseArchiveError(kPackFailed));
  }
  if (failure) {
    zip.discard();
    removeIfExists(partialPath);
    if (*alive) {
      clearArchiveCache();
      active_ = false;
    } else if (!ownCacheFolder.isEmpty() && QFileInfo::exists(ownCacheFolder)) {
      removeFolderTree(ownCacheFolder);
    }
    std::rethrow_exception(failure);
  }
  co_return result;
}

QCoro::Task<qint64> CourseArchiveBuilder::downloadWithRetry(QString cookieHeader, QString targetPath, QUrl baseUrl,
                                                            qint64 budget, std::function<bool()> mayContinue,
                                                            QUrl fileUrl) {
  const std::shared_ptr<bool> alive = alive_;
  for (int attempt = 0;; ++attempt) {
    bool transient = false;
    std::exception_ptr failure;
    try {
      QCoro::Task<qint64> fetching = downloadCourseFile(cookieHeader, targetPath, baseUrl, budget, mayContinue, fileUrl);
      const qint64 written = co_await std::move(fetching);
      co_return written;
    } catch (const CourseArchiveError& error) {
      transient = error.retryable();
      failure = std::current_exception();
    } catch (const HttpError& error) {
      transient = isTransientTransportFailure(error);
      failure = transient ? std::make_exception_ptr(CourseArchiveError(QStringLiteral("文件下载暂时失败，请重试。")))
                          : std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) throw CourseArchiveError(kCancelled);
    if (!(transient && tolerant_ && attempt == 0 && mayContinue())) std::rethrow_exception(failure);
    Sleeper& sleeper = downloader_.options().sleeper ? *downloader_.options().sleeper : systemSleeper();
    QCoro::Task<void> waiting = sleeper.sleepFor(std::chrono::milliseconds(400));
    co_await std::move(waiting);
    if (!*alive) throw CourseArchiveError(kCancelled);
  }
}

QCoro::Task<qint64> CourseArchiveBuilder::downloadCourseFile(QString cookieHeader, QString targetPath, QUrl baseUrl,
                                                             qint64 budget, std::function<bool()> mayContinue,
                                                             QUrl fileUrl) {
  if (downloader_.isCancelled()) throw CourseArchiveError(kCancelled);
  if (budget < 1) throw CourseArchiveError(kTooLarge, true);
  const std::shared_ptr<bool> alive = alive_;
  const CourseArchiveOptions options = downloader_.options();
  // A closed client (cancel) or a sign-out ends the wait with the client's own error; tell the user why.
  const auto stopped = [this, alive, &mayContinue]() -> std::optional<CourseArchiveError> {
    if (!*alive || downloader_.isCancelled()) return CourseArchiveError(kCancelled);
    if (!mayContinue()) return CourseArchiveError(kStoppedDownload);
    return std::nullopt;
  };

  QUrl current = fileUrl;
  int redirects = 0;
  QFile target;
  try {
    std::unique_ptr<HttpResponse> response;
    for (;;) {
      if (!mayContinue()) throw CourseArchiveError(kStoppedDownload);
      if (!isSameOriginWithoutUserInfo(current, baseUrl)) {
        throw CourseArchiveError(QStringLiteral("下载跳转离开了 Lernio，已阻止。"), true);
      }
      HttpRequest request(QByteArrayLiteral("GET"), current);
      request.followRedirects = false;
      request.headTimeout = options.headTimeout;
      request.setHeader("cookie", cookieHeader.toUtf8());
      request.setHeader("accept", "*/*");
      // Qt would otherwise ask for gzip and hand over decoded bytes; the budget counts what is stored.
      request.setHeader("Accept-Encoding", "identity");
      HttpClient& client = downloader_.client();
      QCoro::Task<std::unique_ptr<HttpResponse>> sending = client.send(request);
      response = co_await std::move(sending);
      if (std::optional<CourseArchiveError> stop = stopped()) throw *stop;
      const int status = response->statusCode();
      if (!isRedirectStatus(status)) break;
      const QByteArray location = response->header("location").trimmed();
      response.reset();  // the body of a redirect is not wanted
      if (location.isEmpty()) throw CourseArchiveError(QStringLiteral("课程文件下载跳转无效。"));
      if (redirects >= 5) throw CourseArchiveError(QStringLiteral("课程文件下载跳转过多。"));
      current = current.resolved(QUrl(QString::fromUtf8(location)));
      ++redirects;
    }

    const int status = response->statusCode();
    if (status != 200) {
      response.reset();
      if (status == 401 || status == 403) {
        throw CourseArchiveError(QStringLiteral("文件访问被拒绝，请检查登录状态或课程权限。"));
      }
      throw CourseArchiveError(QStringLiteral("文件暂时不可用，请稍后重试。"), false, status == 429 || status >= 500);
    }
    const std::optional<qint64> declared = response->contentLength();
    if (declared && *declared > budget) {
      response.reset();
      throw CourseArchiveError(kTooLarge, true);
    }
    response->setChunkTimeout(options.chunkTimeout);
    const QString mimeType = lowerMimeType(response->header("content-type"));
    if (mimeType == QLatin1String("text/html") || mimeType == QLatin1String("application/xhtml+xml")) {
      QByteArray head;
      while (head.size() < kKeptBodyBytes) {
        QCoro::Task<std::optional<QByteArray>> reading = response->readChunk();
        std::optional<QByteArray> piece = co_await std::move(reading);
        if (std::optional<CourseArchiveError> stop = stopped()) throw *stop;
        if (!piece) break;
        head.append(piece->left(kKeptBodyBytes - head.size()));
      }
      response.reset();
      if (looksLikeLoginPage(head)) throw CourseArchiveError(kLoginExpired);
      throw CourseArchiveError(QStringLiteral("文件链接返回了网页，无法作为课件下载。"));
    }

    target.setFileName(targetPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw FileError(QStringLiteral("Cannot create %1: %2").arg(targetPath, target.errorString()));
    }
    qint64 count = 0;
    QByteArray kept;
    for (;;) {
      QCoro::Task<std::optional<QByteArray>> reading = response->readChunk();
      std::optional<QByteArray> piece = co_await std::move(reading);
      if (std::optional<CourseArchiveError> stop = stopped()) throw *stop;
      if (!piece) break;
      count += piece->size();
      if (count > budget) throw CourseArchiveError(kTooLarge, true);
      if (kept.size() < kKeptBodyBytes) kept.append(piece->left(kKeptBodyBytes - kept.size()));
      if (target.write(*piece) != piece->size()) {
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(targetPath, target.errorString()));
      }
    }
    response.reset();
    if (!target.flush()) throw FileError(QStringLiteral("Cannot write %1: %2").arg(targetPath, target.errorString()));
    target.close();
    if (count == 0) throw CourseArchiveError(QStringLiteral("课程文件内容为空。"));
    // Only markup is tested: a text or PDF file may well mention the login page.
    if (looksLikeMarkup(kept) && looksLikeLoginPage(kept)) throw CourseArchiveError(kLoginExpired);
    co_return count;
  } catch (const HttpError&) {
    if (target.isOpen()) target.close();
    if (std::optional<CourseArchiveError> stop = stopped()) throw *stop;
    throw;
  } catch (...) {
    if (target.isOpen()) target.close();
    throw;
  }
}

}  // namespace zota
