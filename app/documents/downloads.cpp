#include "app/documents/downloads.h"

#include "app/base/atomic_file.h"
#include "app/base/private_work_folder.h"
#include "app/base/user_runtime_folder.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/url_origin.h"
#include "app/documents/download_folder.h"
#include "app/documents/download_naming.h"
#include "app/documents/fetch_file.h"
#include "app/documents/open_with_system.h"
#include "app/net/session_access.h"
#include "app/ui/notices/toast.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrlQuery>

namespace zota {

namespace {

const QString kDownloadFolderPrefix = QStringLiteral("zota-desktop-download-");

void showOpenFailure(const QPointer<QWidget>& host) {
  if (host) showToast(host, QStringLiteral("无法打开这个文件。"), ZotaToastKind::warning);
}

// The closures below are made in plain functions: g++ 12 destroys the captures of a lambda made inside a
// coroutine and moved out twice.
std::function<bool()> stillWantedPredicate(QPointer<QWidget> host, QPointer<SessionAccess> session,
                                           std::function<bool()> isActive, std::function<bool()> isCurrent) {
  return [host, session, isActive, isCurrent] { return host && (!isActive || isActive()) && session && isCurrent(); };
}

std::function<void()> openSavedFileAction(QPointer<QWidget> host, plugins::UrlLauncherService* launcher, QString path) {
  return [host, launcher, path] {
    try {
      openFileWithSystem(launcher, path);
    } catch (...) {
      showOpenFailure(host);
    }
  };
}

std::function<bool()> hostMounted(QPointer<QWidget> host) {
  return [host] { return !host.isNull(); };
}

}  // namespace

QString downloadWorkFolder(const DownloadServices& services) {
  const QString folder = services.workFolder ? services.workFolder() : privateWorkFolder();
  if (folder.isEmpty()) throw StateError(QStringLiteral("Work folder unavailable"));
  return folder;
}

bool isAllowedDownloadSource(const QUrl& url, const QString& cookieHeader, const QString& cookieOrigin) {
  if (!url.isValid() || !isHttpUrl(url) || !url.userInfo().isEmpty()) return false;
  return cookieHeader.isEmpty() || isSameWebOrigin(url.toString(), cookieOrigin);
}

QCoro::Task<void> downloadToDownloadFolder(QPointer<QWidget> host, QPointer<SessionAccess> session,
                                           DownloadServices services, QString fileName, std::function<bool()> isActive,
                                           QString url) {
  if (!session) co_return;
  const std::function<bool()> isCurrent = session->currencyCheck();
  if (!isCurrent) co_return;
  const std::function<bool()> stillWanted = stillWantedPredicate(host, session, isActive, isCurrent);
  if (!stillWanted()) co_return;
  showToast(host, QStringLiteral("正在下载文件…"));

  std::optional<QString> savedPath;
  bool failed = false;
  QString temporaryFolder;
  try {
    auto opening = session->openLernioWebSession();
    const WebViewPolicy web = co_await std::move(opening);
    if (!stillWanted()) co_return;
    QString cookieHeader;
    QString cookieOrigin;
    if (isSameWebOrigin(url, web.baseUrl)) {
      cookieHeader = webCookieHeader(web.cookies);
      cookieOrigin = web.baseUrl;
    }
    const QUrl source(url.trimmed());
    if (!isAllowedDownloadSource(source, cookieHeader, cookieOrigin)) {
      throw FormatError(QStringLiteral("Invalid download source"));
    }
    temporaryFolder = createTemporaryFolder(downloadWorkFolder(services), kDownloadFolderPrefix);
    auto fetching = fetchFileToFolder(services, source, cookieHeader, cookieOrigin, sanitizeFileName(fileName),
                                      temporaryFolder, kDownloadSizeLimit, stillWanted);
    const QString fetched = co_await std::move(fetching);
    auto saving = saveIntoDownloadFolder(services, QFileInfo(fetched).fileName(), stillWanted, fetched,
                                         DesktopDownloadPurpose::single);
    savedPath = co_await std::move(saving);
  } catch (...) {
    failed = true;
  }
  removeFolderTree(temporaryFolder);

  if (!stillWanted()) co_return;
  if (failed) {
    showToast(host, QStringLiteral("文件下载失败，请检查网络和下载位置后重试。"), ZotaToastKind::warning);
    co_return;
  }
  if (!savedPath) {
    hideToast(host, true);
    co_return;
  }
  ToastOptions options;
  options.kind = ZotaToastKind::success;
  options.actionLabel = QStringLiteral("打开");
  const QString saved = *savedPath;
  options.onAction = openSavedFileAction(host, services.launcher, saved);
  showToast(host, QStringLiteral("文件已保存到下载位置：") + QFileInfo(saved).fileName(), options);
}

QString linkedFileName(const QString& url, const QString& linkText, const QString& mimeType) {
  QString name = linkText.trimmed();
  if (name.isEmpty()) {
    const QUrl parsed(url);
    if (parsed.isValid()) name = parsed.fileName();
  }
  if (name.isEmpty()) name = QStringLiteral("attachment");
  return resolveDownloadFileName(mimeType, name, QString());
}

QCoro::Task<void> downloadLinkedFile(QPointer<QWidget> host, QPointer<SessionAccess> session,
                                     DownloadServices services, std::shared_ptr<bool> busy, QString url,
                                     QString linkText, QString mimeType) {
  if (busy && *busy) co_return;
  if (busy) *busy = true;
  const QString name = linkedFileName(url, linkText, mimeType);
  std::exception_ptr failure;
  try {
    const std::function<bool()> mounted = hostMounted(host);
    auto downloading = downloadToDownloadFolder(host, session, services, name, mounted, url);
    co_await std::move(downloading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (busy) *busy = false;
  if (failure) std::rethrow_exception(failure);
}

QString previewCacheFolder(const DownloadServices& services) {
  return QDir(downloadWorkFolder(services)).filePath(QStringLiteral("zota-file-preview"));
}

void sweepPreviewCache(const QString& cacheFolder, const QDateTime& now) {
  const QDir cache(cacheFolder);
  if (!cache.exists()) throw FileError(QStringLiteral("Cannot list %1").arg(cacheFolder));
  const QDateTime limit = now.addSecs(-24 * 3600);
  const QFileInfoList entries = cache.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir()) continue;
    if (entry.lastModified() < limit) removeFolderTree(entry.filePath());
  }
}

QCoro::Task<QString> fetchForPreview(DownloadServices services, QString url, QString cookieHeader, QString cookieOrigin,
                                     QString fileName, std::function<bool()> isActive) {
  const QUrl source(url.trimmed());
  if (!isAllowedDownloadSource(source, cookieHeader, cookieOrigin)) {
    throw FormatError(QStringLiteral("Invalid preview source"));
  }
  const QString cache = previewCacheFolder(services);
  if (!ensurePrivateFolder(cache)) throw FileError(QStringLiteral("Cannot create %1").arg(cache));
  sweepPreviewCache(cache, QDateTime::currentDateTimeUtc());
  const QString folder = createTemporaryFolder(cache, QStringLiteral("file-"));
  std::exception_ptr failure;
  QString path;
  try {
    auto fetching = fetchFileToFolder(services, source, cookieHeader, cookieOrigin, sanitizeFileName(fileName), folder,
                                      kPreviewSizeLimit, isActive);
    path = co_await std::move(fetching);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    removeFolderTree(folder);
    std::rethrow_exception(failure);
  }
  co_return path;
}

QString folderModuleFileUrl(const QString& siteBase, const QString& fileUrl) {
  const QString trimmed = fileUrl.trimmed();
  if (trimmed.isEmpty()) return QString();
  QString base = siteBase;
  while (base.endsWith(u'/')) base.chop(1);
  QString absolute = trimmed;
  if (QUrl(trimmed).isRelative()) {
    absolute = trimmed.startsWith(u'/') ? base + trimmed : base + QLatin1Char('/') + trimmed;
  }
  QUrl url(absolute);
  QString path = url.path(QUrl::FullyEncoded);
  const QString webservice = QStringLiteral("/webservice/pluginfile.php");
  const qsizetype at = path.indexOf(webservice);
  if (at >= 0) {
    path.replace(at, webservice.size(), QStringLiteral("/pluginfile.php"));
    url.setPath(path, QUrl::TolerantMode);
  }
  if (url.hasQuery()) {
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("token"));
    if (query.isEmpty()) {
      url.setQuery(QString());
    } else {
      url.setQuery(query);
    }
  }
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace zota
