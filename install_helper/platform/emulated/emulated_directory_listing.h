#pragma once

// The emulated listing of a folder by handle: a snapshot of its entries taken when the listing
// (re)starts, handed out in FILE_ID_BOTH_DIR_INFO records as Windows fills them.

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
// first, as NTFS returns them. Names that are not UTF-8 cannot be named on the seam and are left
// out (a tree deletion then fails on the folder that still holds them). False with errno set.
bool ListDirectoryOfFd(int directoryFd, std::vector<ListedEntry>& entries);

// Writes records for entries[next], entries[next + 1], ... while they fit; returns how many.
std::size_t FillIdBothDirectoryRecords(
    const std::vector<ListedEntry>& entries, std::size_t next, std::span<std::uint8_t> buffer);

}  // namespace palisor::helper::platform
