// The per-user work folder for files the app fetches or unpacks before the user sees them (downloads in
// flight, the preview cache, unpacked course packs, mail attachments).
//
// It lies below the per-user cache location, not in the shared system temporary folder (anyone can plant
// names there on Linux) nor in XDG_RUNTIME_DIR (a small tmpfs that a 1 GiB download would fill). The folder
// is made with mode 0700 and checked like userRuntimeFolder's: a real directory, owned by us, closed to
// others; a link is never followed and a folder that fails the check is refused, not repaired.
//
// Blocking file-system calls; cheap. Thread-safe.
#pragma once

#include <QString>

namespace zota {

// "<cache location>/work", created when missing; empty when no private folder can be had.
QString privateWorkFolder();

// A new folder inside `parent` named prefix + a random suffix (as mkdtemp makes it: mode 0700, never an
// existing name). Raises FileError.
QString createTemporaryFolder(const QString& parent, const QString& prefix);

// Deletes the folder with its contents; a link inside is removed, never followed. Failures are ignored.
void removeFolderTree(const QString& path);

}  // namespace zota
