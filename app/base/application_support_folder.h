// The per-user folders of the app, the one place that asks QStandardPaths for them.
//
// Every per-user folder is named after the product, not after the program file: applyProductNames sets
// the application and organisation names to "ZOTA.QX" once at start, before the application object
// exists, so a renamed or wrapped program finds the same preferences, artwork and sealed records.
#pragma once

#include <QString>

namespace zota {

// "ZOTA.QX".
QString productName();
// Sets the application and organisation names to productName(). Call once, first thing in the process.
void applyProductNames();

// The folder where the app keeps its own files (encrypted records, caches, lock files): the application
// data location, created when missing. Empty when the platform gives none.
QString applicationSupportFolder();
// The user's Documents folder; empty when the platform gives none.
QString documentsFolder();

}  // namespace zota
