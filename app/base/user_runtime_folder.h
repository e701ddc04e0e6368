// A per-user folder for small runtime files that other local processes look for (discovery files).
//
// On Linux the system temporary folder is shared by every user, so a fixed name there can be taken over
// by someone else first. userRuntimeFolder() answers XDG_RUNTIME_DIR when that is a private folder of
// ours, else "<temp>/zota-qx-<uid>", created with mode 0700 when missing. A folder counts as private
// when it is a real directory (not a link, which is never followed), owned by the effective user, and
// closed to group and others; a folder that fails the check is refused, never repaired. On Windows the
// temporary folder is already the user's own and is answered as it is.
//
// Returns an empty text when no private folder can be had. Blocking file-system calls; cheap.
#pragma once

#include <QString>

namespace zota {

QString userRuntimeFolder();

// Creates path (its parent must exist) as a private folder, or checks the one already there.
bool ensurePrivateFolder(const QString& path);

}  // namespace zota
