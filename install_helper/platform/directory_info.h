#pragma once

// FILE_ID_BOTH_DIR_INFO as the x64 kernel lays it out, the record that a directory listing by
// handle returns on every backend. Records follow one another in the caller's buffer, each starting
// on an 8-byte boundary; NextEntryOffset is the distance to the next record, 0 for the last.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace palisor::helper::platform::directory_info {

inline constexpr std::size_t kNextEntryOffset = 0;   // ULONG
inline constexpr std::size_t kCreationTime = 8;      // LARGE_INTEGER (FILETIME count)
inline constexpr std::size_t kLastWriteTime = 24;    // LARGE_INTEGER
inline constexpr std::size_t kEndOfFile = 40;        // LARGE_INTEGER
inline constexpr std::size_t kFileAttributes = 56;   // ULONG
inline constexpr std::size_t kFileNameLength = 60;   // ULONG, in bytes
inline constexpr std::size_t kFileId = 96;           // LARGE_INTEGER
inline constexpr std::size_t kFileName = 104;        // WCHAR[], no terminator
inline constexpr std::size_t kAlignment = 8;
// The caller's buffer of one listing call: room for many records.
inline constexpr std::size_t kListingBufferBytes = 65536;

// GetFileInformationByHandleEx classes.
inline constexpr std::uint32_t kFileIdBothDirectoryInfo = 10;
inline constexpr std::uint32_t kFileIdBothDirectoryRestartInfo = 11;

// One record as read back; `valid` is false when the record does not fit the bytes it claims.
struct Entry {
    bool valid = false;
    std::uint32_t nextEntryOffset = 0;
    std::uint32_t fileAttributes = 0;
    std::int64_t fileId = 0;
    std::u16string fileName;
};

inline std::uint32_t ReadUint32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The record at `offset`, checked against the buffer's end.
inline Entry ReadEntry(std::span<const std::uint8_t> buffer, std::size_t offset)
{
    Entry entry;
    if (offset > buffer.size() || buffer.size() - offset < kFileName)
        return entry;
    const std::span<const std::uint8_t> record = buffer.subspan(offset);
    const std::uint32_t nameBytes = ReadUint32(record, kFileNameLength);
    if (nameBytes % 2 != 0 || record.size() - kFileName < nameBytes)
        return entry;
    entry.nextEntryOffset = ReadUint32(record, kNextEntryOffset);
    entry.fileAttributes = ReadUint32(record, kFileAttributes);
    std::memcpy(&entry.fileId, record.data() + kFileId, 8);
    entry.fileName.resize(nameBytes / 2);
    std::memcpy(entry.fileName.data(), record.data() + kFileName, nameBytes);
    entry.valid = true;
    return entry;
}

}  // namespace palisor::helper::platform::directory_info
