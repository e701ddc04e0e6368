// The hand-over of a finished course ZIP to the assistant's resource library.
//
// saveArchiveToLibrary runs on the library's operation queue, after every earlier save or delete of that
// library. It checks the ZIP (1 byte to 512 MiB) and the library's limits (100 resources, 2 GiB with the
// ZIP), moves the ZIP into the account's library folder as "<id>_<file name>" and writes the manifest with
// the new record first. A refusal before the move leaves the ZIP where it was; a failed manifest write
// deletes the moved file, so the folder never holds a file its manifest does not list. Failures are the
// library's AssistantResourceError (its message is user-facing) or the file system's FileError. UI thread.
#pragma once

#include "app/assistant/resources/assistant_resource.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace zota {

class AssistantResourceLibrary;

inline constexpr qint64 kAssistantLibraryByteLimit = qint64(2) * 1024 * 1024 * 1024;  // 2 GiB
inline constexpr int kAssistantLibraryItemLimit = 100;

// The library must outlive the returned task.
QCoro::Task<AssistantResource> saveArchiveToLibrary(AssistantResourceLibrary* library, QString courseName,
                                                    int fileCount, QString zipFileName, QStringList fileNames,
                                                    QString zipPath, qint64 byteCount);

// The first 24 hex digits of SHA-256 over account, file name, microseconds and 16 random bytes (as hex),
// joined with U+0000.
QString newResourceId(const QString& account, const QString& fileName);

}  // namespace zota
