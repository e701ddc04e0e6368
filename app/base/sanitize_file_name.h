// The cleaning of file names that come from outside (servers, mail attachments, manifests) before a name
// touches the disk: only the last path piece survives, and characters that Windows refuses in a file name
// become "_". Course packs name their folders and files by their own rule, below.
#pragma once

#include <QString>

namespace zota {

// Trims, keeps the piece after the last "/" or "\" (trimmed again), replaces : * ? " < > | and the control
// characters U+0000..U+001F by "_"; an empty result, "." or ".." gives "attachment.bin".
QString sanitizeFileName(const QString& name);

// The one table of characters a file name of ours never holds: : * ? " < > | and U+0000..U+001F, and
// U+007F as well when `includeDelete` is set. Each becomes "_".
bool isReservedFileNameCharacter(QChar character, bool includeDelete = false);
QString replaceReservedFileNameCharacters(QString name, bool includeDelete = false);

// A course's folder or file name inside a course pack: control characters, '"' and < > : / \ | ? * become
// spaces, white space runs one space, trimmed, leading and trailing dots and spaces removed; an empty
// result, "." or ".." gives the fallback; then cut to 80 UTF-16 code units.
QString sanitizeCourseFileName(const QString& name, const QString& fallback);

// The folder, the platform's separator unless the folder already ends with it, and the file name.
QString joinDownloadPath(const QString& folder, const QString& fileName);

}  // namespace zota
