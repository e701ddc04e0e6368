// The one cleaning of file names that come from outside (servers, mail attachments, manifests) before a
// name touches the disk: only the last path piece survives, and characters that Windows refuses in a file
// name become "_".
#pragma once

#include <QString>

namespace zota {

// Trims, keeps the piece after the last "/" or "\" (trimmed again), replaces : * ? " < > | and the control
// characters U+0000..U+001F by "_"; an empty result, "." or ".." gives "attachment.bin".
QString sanitizeFileName(const QString& name);

}  // namespace zota
