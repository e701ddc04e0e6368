#include "install_helper/platform/emulated/emulated_directory_listing.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/directory_info.h"
#include "install_helper/platform/platform_types.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace palisor::helper::platform {

namespace {

// 100 ns ticks since 1601-01-01.
std::int64_t FileTimeOf(const struct statx_timestamp& time)
{
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    return (static_cast<std::int64_t>(time.tv_sec) + kEpochDifference) * 10000000LL + time.tv_nsec / 100;
}

void Put(std::span<std::uint8_t> record, std::size_t offset, const void* value, std::size_t size)
{
    std::memcpy(record.data() + offset, value, size);
}

}  // namespace

std::uint32_t ListedAttributesOf(const struct statx& stx, bool dots)
{
    const bool mountRoot = !dots && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    if (S_ISDIR(stx.stx_mode))
        return file::kAttributeDirectory | (mountRoot ? file::kAttributeReparsePoint : 0);
    if (S_ISREG(stx.stx_mode) && !mountRoot)
        return file::kAttributeNormal;
    return file::kAttributeReparsePoint;
}

namespace {

// A host name as Windows would hold it: UTF-8 decoded, stray bytes kept as lone surrogates.
std::u16string WindowsNameOf(std::string_view name)
{
    std::u16string out;
    for (std::size_t position = 0; position < name.size();) {
        char32_t scalar = 0;
        if (!palisor::runtime::internal::DecodeUtf8Scalar(name, position, scalar)) {
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(name[position])));
            ++position;
        } else if (scalar >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(scalar));
        }
    }
    return out;
}

}  // namespace

bool ListDirectoryOfFd(int directoryFd, std::vector<ListedEntry>& entries)
{
    entries.clear();
    const int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        const int error = errno;
        close(listFd);
        errno = error;
        return false;
    }
    std::vector<ListedEntry> dots;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        ListedEntry listed;
        listed.name = WindowsNameOf(name);
        struct statx stx {};
        if (statx(dirfd(dir), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
            continue;  // gone since readdir saw it
        listed.attributes = ListedAttributesOf(stx, name == "." || name == "..");
        listed.inode = stx.stx_ino;
        listed.endOfFile = S_ISREG(stx.stx_mode) ? static_cast<std::int64_t>(stx.stx_size) : 0;
        listed.creationTime = FileTimeOf(stx.stx_btime);
        listed.lastWriteTime = FileTimeOf(stx.stx_mtime);
        (name == "." || name == ".." ? dots : entries).push_back(std::move(listed));
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        errno = error;
        return false;
    }
    std::sort(dots.begin(), dots.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    entries.insert(entries.begin(), dots.begin(), dots.end());
    return true;
}

std::size_t FillIdBothDirectoryRecords(
    const std::vector<ListedEntry>& entries, std::size_t next, std::span<std::uint8_t> buffer)
{
    namespace di = directory_info;
    std::size_t offset = 0;
    std::size_t previous = 0;
    std::size_t written = 0;
    for (std::size_t i = next; i < entries.size(); ++i) {
        const ListedEntry& entry = entries[i];
        const std::uint32_t nameBytes = static_cast<std::uint32_t>(entry.name.size() * 2);
        const std::size_t size = di::kFileName + nameBytes;
        if (offset > buffer.size() || buffer.size() - offset < size)
            break;
        const std::span<std::uint8_t> record = buffer.subspan(offset, size);
        std::fill(record.begin(), record.end(), 0);
        const std::int64_t fileId = static_cast<std::int64_t>(entry.inode);
        Put(record, di::kCreationTime, &entry.creationTime, 8);
        Put(record, di::kLastWriteTime, &entry.lastWriteTime, 8);
        Put(record, di::kEndOfFile, &entry.endOfFile, 8);
        Put(record, di::kFileAttributes, &entry.attributes, 4);
        Put(record, di::kFileNameLength, &nameBytes, 4);
        Put(record, di::kFileId, &fileId, 8);
        Put(record, di::kFileName, entry.name.data(), nameBytes);
        if (written > 0) {
            const std::uint32_t distance = static_cast<std::uint32_t>(offset - previous);
            Put(buffer.subspan(previous), di::kNextEntryOffset, &distance, 4);
        }
        previous = offset;
        offset += (size + di::kAlignment - 1) / di::kAlignment * di::kAlignment;
        ++written;
    }
    return written;
}

}  // namespace palisor::helper::platform
