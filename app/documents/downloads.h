// The user-facing downloads: a file from the course platform or a school page into the download folder,
// a link of a course page, and the fetch of a file for an inline preview.
//
// downloadToDownloadFolder takes the session's currency check first; the download goes on only while the
// host widget exists, the caller's predicate holds and the session is still the one it started in (the
// "still wanted" predicate that every step passes on), and it ends silently as soon as one of them fails.
// The course platform's cookies go only to the course platform's own origin. The file is fetched into a
// private temporary folder of the work folder, copied into the download folder by saveIntoDownloadFolder
// and the temporary folder is removed, whatever happened. Success, failure and the opening of the saved
// file are told by toasts; the function itself never fails.
//
// fetchForPreview keeps fetched files in "zota-file-preview" below the work folder and sweeps folders
// older than 24 hours at each fetch. UI thread.
#pragma once

#include "app/documents/download_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace zota {

class SessionAccess;

QCoro::Task<void> downloadToDownloadFolder(QPointer<QWidget> host, QPointer<SessionAccess> session,
                                           DownloadServices services, QString fileName, std::function<bool()> isActive,
                                           QString url);

// A link of a course page or the in-app browser. While `busy` is set (a previous call of the same host
// runs) nothing happens; else it is set for the call and cleared at its end, also on failure.
QCoro::Task<void> downloadLinkedFile(QPointer<QWidget> host, QPointer<SessionAccess> session,
                                     DownloadServices services, std::shared_ptr<bool> busy, QString url,
                                     QString linkText, QString mimeType);
// The name a link is stored under before the response names it.
QString linkedFileName(const QString& url, const QString& linkText, const QString& mimeType);

// Checks the URL and fetches it into a new folder of the preview cache (64 MiB at most); the file's path.
// FormatError "Invalid preview source" for a URL that may not be fetched.
QCoro::Task<QString> fetchForPreview(DownloadServices services, QString url, QString cookieHeader, QString cookieOrigin,
                                     QString fileName, std::function<bool()> isActive);
// Deletes the preview cache's folders last changed more than 24 hours before `now`.
void sweepPreviewCache(const QString& cacheFolder, const QDateTime& now);
QString previewCacheFolder(const DownloadServices& services);

// A URL a download may start from: absolute http(s) with a host and no user information, and of the
// cookie origin when cookies go with it.
bool isAllowedDownloadSource(const QUrl& url, const QString& cookieHeader, const QString& cookieOrigin);

// The address of one file of a folder module as the course web page opens it: made absolute against the
// site base, "/webservice/pluginfile.php" as "/pluginfile.php", the "token" parameter removed. Empty for
// an empty URL.
QString folderModuleFileUrl(const QString& siteBase, const QString& fileUrl);

}  // namespace zota
