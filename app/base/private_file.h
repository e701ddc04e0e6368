// Small files that only the user may read (discovery and report files beside them), written without
// following a link planted at their name. Defined with the atomic writes (atomic_file.cpp), whose
// low-level write they share.
#pragma once

#include <QByteArray>
#include <QString>

namespace zota {

// Writes the bytes to a new file that only the user can read (mode 0600) and flushes them to disk. Fails
// when anything exists at the path, a link included (never followed). Raises FileError; a file it created
// is removed again.
void writeNewPrivateFile(const QString& path, const QByteArray& bytes);
// Writes the bytes to the file in place (not atomically), creating it with mode 0600 or emptying it first,
// and flushes them; a link at the path is never followed. Raises FileError.
void writePrivateFileInPlace(const QString& path, const QByteArray& bytes);

}  // namespace zota
