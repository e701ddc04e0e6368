// The fetch of one file over HTTP(S) into a folder: the one place a download touches the network.
//
// fetchFileToFolder makes its own HTTP client (createHttpClient) and DownloadGuard, follows up to six
// redirects itself (never from https to http, never to a URL with user information), sends the cookie
// header only to the cookie origin, streams the body into "<target>.part-<microseconds>" with a flush per
// piece and a sync to disk before the part file is renamed to a free name in the folder. It returns the
// written file's path. Failures: PlatformActionError with the download codes, StateError "Download
// cancelled", FileError; nothing of the part file is left behind after any of them. A body cut short of its
// Content-Length is incomplete_download (Qt reports the early close as a network error, not a short end).
//
// The services are copied; their pointers must outlive the call. UI thread.
#pragma once

#include "app/documents/download_services.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace zota {

inline constexpr qint64 kDownloadSizeLimit = qint64(1) << 30;         // 1 GiB
inline constexpr qint64 kPreviewSizeLimit = qint64(64) * 1024 * 1024;  // 64 MiB

QCoro::Task<QString> fetchFileToFolder(DownloadServices services, QUrl url, QString cookieHeader, QString cookieOrigin,
                                       QString fileName, QString folder, qint64 maxBytes = kDownloadSizeLimit,
                                       std::function<bool()> isActive = {});

// The part file's name for a target path: the target's name, ".part-" and 16 digits of microseconds.
QString downloadPartPath(const QString& targetPath, qint64 microsecondsSinceEpoch);

// Test seam of crash tests: called after each piece of the body is written and flushed.
void setFetchChunkHookForTesting(std::function<void(qint64 receivedBytes)> hook);

}  // namespace zota
