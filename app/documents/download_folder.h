// The download folder of each purpose and the one safe way to place a file in it.
//
// The setting is one preference per purpose, "desktop_download_directory_v1_" + purpose name, holding an
// absolute folder path; none or empty means the user's Downloads folder.
//
// saveIntoDownloadFolder copies the source into a hidden ".zota-download-XXXXXX" folder inside the
// destination, syncs it to disk and makes it visible by one move that never replaces anything
// (renameat2 RENAME_NOREPLACE), then syncs the folder. After a failure or a crash the download folder shows
// nothing or the whole file under its final name; the hidden folder is removed at the end of every call
// (only a crash can leave one behind, hidden, as on Windows). Of two copies of one name at the same time
// the second gets the hidden folder's suffix, or fails with "Download destination already exists". The
// copy itself runs on a worker; the caller's predicate is asked on the UI thread between the steps.
//
// Errors (short English state and format errors that callers replace by their own message):
// "Invalid filename", "Download directory unavailable", "Download too large", "Incomplete copy",
// "Download destination already exists", "System Downloads unavailable", "Directory unavailable",
// "Directory was not saved", "Directory was not reset"; FileError for the platform's file failures.
// UI thread.
#pragma once

#include "app/base/worker.h"
#include "app/documents/download_services.h"
#include "app/documents/platform_action_error.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zota {

inline constexpr qint64 kDownloadFolderCopyLimit = qint64(1) << 30;  // 1 GiB

// "desktop_download_directory_v1_single" / "..._archive".
QString downloadFolderPreferenceKey(DesktopDownloadPurpose purpose);

// The stored folder, else the system Downloads folder; StateError "System Downloads unavailable".
QString downloadFolderFor(const DownloadServices& services, DesktopDownloadPurpose purpose);
// The folder dialog, opened in the folder in effect when that exists; none when cancelled. The chosen
// folder is stored for the purpose.
QCoro::Task<std::optional<QString>> pickDownloadFolder(DownloadServices services, DesktopDownloadPurpose purpose);
// Removes the stored folder; returns the folder in effect afterwards.
QCoro::Task<QString> resetDownloadFolder(DownloadServices services, DesktopDownloadPurpose purpose);

// The last piece of the name after "/" and "\", with : * ? " < > | and U+0000..U+001F, U+007F as "_",
// trimmed; FormatError "Invalid filename" when that leaves "", "." or "..".
QString downloadFolderFileName(const QString& fileName);

// Copies sourcePath into the purpose's download folder; the final path, or none when isActive answered
// false on the way (nothing is left in the folder then).
QCoro::Task<std::optional<QString>> saveIntoDownloadFolder(DownloadServices services, QString fileName,
                                                           std::function<bool()> isActive, QString sourcePath,
                                                           DesktopDownloadPurpose purpose = DesktopDownloadPurpose::single);

// Copies the source to a new file at targetPath, flushes it to disk and checks its length; StateError
// "Download too large" above kDownloadFolderCopyLimit, "Incomplete copy", FileError. Blocking.
void copyFileDurably(const QString& sourcePath, const QString& targetPath);
// The same on a worker, built outside any coroutine.
QFuture<WorkerOutcome<void>> startDurableCopy(QString sourcePath, QString targetPath);

// Test seam of crash tests: the steps of the copy, in order.
enum class DownloadCopyStep { written, synced, renamed, folderSynced };
void setDownloadCopyStepHookForTesting(std::function<void(DownloadCopyStep)> hook);

}  // namespace zota
