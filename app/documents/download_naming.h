// How a download is named on disk: the name from the server's Content-Disposition or the link, the
// extension its content type implies, a free name in the target folder, and the names derived from it.
//
// Names are cut to what the file system takes: 255 bytes per name on Linux (UTF-8), 255 UTF-16 units on
// Windows. A derived name (a part file, " (2)", a collision suffix) that would pass it loses characters at
// the end of its stem, never in the middle of a character; the extension stays. Pure functions except
// uniqueDownloadTarget, which looks at the folder.
#pragma once

#include <QString>

namespace zota {

// The name to store for a response: a filename* parameter (percent-encoded UTF-8), else a quoted filename,
// else a bare filename, else fallbackName; cleaned by sanitizeFileName; then given the content type's
// extension when it lacks one or ends in .php, .asp, .aspx or .bin.
QString resolveDownloadFileName(const QString& contentType, const QString& fallbackName,
                                const QString& contentDisposition);

// The extension (with its dot) of a known media type, else empty. Parameters after ";" are ignored.
QString downloadExtensionForContentType(const QString& contentType);

// A path in `folder` where nothing exists yet: the name itself, else stem (2) ext ... stem (999) ext.
// PlatformActionError download_destination_unavailable when all are taken.
QString uniqueDownloadTarget(const QString& folder, const QString& name);

// stem + tail, with the stem cut at a character boundary as far as needed for the whole to fit one file
// name; when the tail alone is too long, the tail is cut instead.
QString fitFileName(const QString& stem, const QString& tail);
// The length of a name as the file system counts it (bytes on Linux, UTF-16 units on Windows).
qsizetype fileNameLength(const QString& name);
inline constexpr qsizetype kMaximumFileNameLength = 255;

// `name` split at its last dot: with `dotMayEndName` false, a dot that is first or last does not split.
struct SplitFileName {
  QString stem;
  QString extension;  // with its dot, or empty
};
SplitFileName splitFileName(const QString& name, bool dotMayEndName);

// The name, lower-cased, ends in ".html" or ".htm".
bool isHtmlFileName(const QString& name);

// Something (file, folder, link, even a dangling one) is at the path.
bool pathIsTaken(const QString& path);

}  // namespace zota
