// Atomic replacement of a file: after a crash the target holds either the old or the new bytes, never a mix.
//
// The bytes go to the caller-named temporary path (several formats fix it, e.g. "next.tmp" or the target
// followed by ".tmp"), which is flushed to disk, renamed over the target, and then the folder is flushed so
// the rename itself survives a power loss (best effort: once renamed, the write counts as done). Any failure throws FileError, removes the temporary file where
// it can, and leaves the old target untouched. Blocking: call it from a worker for anything large.
// Thread-safe for distinct targets; writers of one target must be serialised by the caller.
#pragma once

#include "app/base/errors.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zota {

// A file operation failed. The text is short English naming the step, the path and the system's reason.
class FileError : public Error {
 public:
  using Error::Error;
};

// renameOnly skips both flushes: after a power loss the target may hold the old bytes, the new ones, or be
// damaged (never a mix that reads as valid when the format checks itself). Only for data that is rebuilt
// when it is missing or damaged.
enum class AtomicWriteFlush { toDisk, renameOnly };

void replaceFileAtomically(const QString& targetPath, const QByteArray& bytes, const QString& temporaryPath,
                           AtomicWriteFlush flush = AtomicWriteFlush::toDisk);
// The usual form: the temporary sibling is the target followed by ".tmp".
void replaceFileAtomically(const QString& targetPath, const QByteArray& bytes);

struct FileReplacement {
  QString targetPath;
  QByteArray bytes;
  QString temporaryPath;
};
// Several files replaced as replaceFileAtomically does, with their flushes overlapping: every temporary
// file is written, then all are flushed to disk (the disk commits them together), then renamed in order,
// then each folder is flushed once. A crash leaves each target old or new. Stops at the first failure:
// the files before it are replaced, it and those after are not (their temporaries are removed). Returns
// how many were replaced.
// A writer that flushes its folders later (with its next files, or once it is idle) names the folders of
// its earlier renames, flushed right after these files are, and takes the folders of these renames in
// deferred instead of their flushes (then they report no folderSynced step).
struct FolderFlushes {
  QStringList earlier;
  QStringList* deferred = nullptr;
};
qsizetype replaceFilesAtomically(const QList<FileReplacement>& files, const FolderFlushes& folders = {});

// Moves a file to a name where nothing exists yet, in one step: false when something (file, folder or link)
// is already there, which stays untouched; no check-then-move race. Both paths lie on one file system.
// Raises FileError for any other failure.
bool moveFileWithoutReplacing(const QString& sourcePath, const QString& targetPath);
// Moves a file over the target in one step, replacing a file there (readers see the old or the new file,
// never neither). Both paths lie on one file system. Raises FileError.
void moveFileReplacing(const QString& sourcePath, const QString& targetPath);
// Flushes the folder's entries (a rename or a new name in it) to disk. Raises FileError.
void syncFolder(const QString& folderPath);
// The same, as a step after a rename: a failure is ignored, since the renamed file is in place already.
void syncFolderQuietly(const QString& folderPath);
// Flushes the open file's bytes to disk. Raises FileError.
void syncFileToDisk(QFileDevice& file);

// Test seam for crash and fault tests: called after each step of the process-wide write path.
enum class AtomicWriteStep { temporaryWritten, temporarySynced, renamed, folderSynced };
void setAtomicWriteStepHookForTesting(std::function<void(AtomicWriteStep)> hook);

}  // namespace zota
