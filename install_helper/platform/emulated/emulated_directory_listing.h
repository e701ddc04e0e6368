#pragma once

// The emulated listing of a folder by handle: a snapshot of its entries taken when the listing
// (re)starts, handed out in FILE_ID_BOTH_DIR_INFO records as Windows fills them.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace palisor::helper::platform {

struct ListedEntry {
    std::u16string name;
    std::uint32_t attributes = 0;
    std::uint64_t inode = 0;
    std::int64_t endOfFile = 0;
    std::int64_t creationTime = 0;   // FILETIME counts
    std::int64_t lastWriteTime = 0;
};

// Lists the folder behind `directoryFd` through the folder itself (its own "." entry), never by a
// path, so a folder renamed or replaced meanwhile cannot be listed in its place. "." and ".." come
// first, as NTFS returns them. Links, mount points and objects that are neither file nor folder
// (FIFOs, sockets, devices: a Windows folder holds none) carry the reparse-point attribute, so
// nothing above the seam opens them as files. Bytes of a name that are not UTF-8 become lone
// surrogates (U+DC80 to U+DCFF), as a Windows name can hold unpaired surrogates; such a name cannot
// be opened through the seam, so a walk that meets one fails on it. False with errno set.
bool ListDirectoryOfFd(int directoryFd, std::vector<ListedEntry>& entries);

// The attributes a listing reports for an object (`dots`: for the "." and ".." entries, which are
// never mount points of their own).
std::uint32_t ListedAttributesOf(const struct statx& object, bool dots = false);

// Writes records for entries[next], entries[next + 1], ... while they fit; returns how many.
std::size_t FillIdBothDirectoryRecords(
    const std::vector<ListedEntry>& entries, std::size_t next, std::span<std::uint8_t> buffer);

}  // namespace palisor::helper::platform
