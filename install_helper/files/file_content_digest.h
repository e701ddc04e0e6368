#pragma once

// The SHA-256 of an open file's whole content, read from its start through its own handle in
// 64 KiB blocks (never by name, never held whole). The one reader behind every component's file
// digest; each caller raises its own text for the step that failed.

#include "install_helper/files/owned_handle.h"

#include <string>

namespace palisor::helper {

enum class FileDigestFailure { None, Seek, Read };

// On success `hex` holds 64 lower-case hexadecimal characters; the file pointer is left at the end.
FileDigestFailure Sha256HexOfHandle(PlatformHandle file, std::string& hex);

}  // namespace palisor::helper
