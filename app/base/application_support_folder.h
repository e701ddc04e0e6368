// The per-user folder where the app keeps its own files (encrypted records, caches, lock files):
// QStandardPaths' AppDataLocation, created when missing. Empty when the platform gives none.
#pragma once

#include <QString>

namespace zota {

QString applicationSupportFolder();

}  // namespace zota
