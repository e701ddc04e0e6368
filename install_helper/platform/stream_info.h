#pragma once

// FILE_STREAM_INFO as GetFileInformationByHandleEx(FileStreamInfo) lays it out on every backend.
// Records follow one another in the caller's buffer, each on an 8-byte boundary; NextEntryOffset is
// the distance to the next record, 0 for the last. Names are UTF-16 without a terminator, in the
// form "::$DATA" (the unnamed stream) or ":name:$DATA".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace palisor::helper::platform::stream_info {

inline constexpr std::size_t kNextEntryOffset = 0;       // ULONG
inline constexpr std::size_t kStreamNameLength = 4;      // ULONG, in bytes
inline constexpr std::size_t kStreamSize = 8;            // LARGE_INTEGER
inline constexpr std::size_t kStreamAllocationSize = 16; // LARGE_INTEGER
inline constexpr std::size_t kStreamName = 24;           // WCHAR[]
inline constexpr std::size_t kAlignment = 8;

inline constexpr std::uint32_t kErrorHandleEof = 38;

struct Entry {
    bool valid = false;
    std::uint32_t nextEntryOffset = 0;
    std::u16string streamName;
};

// The record at `offset`, checked against the buffer's end.
inline Entry ReadEntry(std::span<const std::uint8_t> buffer, std::size_t offset)
{
    Entry entry;
    if (offset > buffer.size() || buffer.size() - offset < kStreamName)
        return entry;
    std::uint32_t nameBytes = 0;
    std::memcpy(&entry.nextEntryOffset, buffer.data() + offset + kNextEntryOffset, 4);
    std::memcpy(&nameBytes, buffer.data() + offset + kStreamNameLength, 4);
    if (nameBytes % 2 != 0 || buffer.size() - offset - kStreamName < nameBytes)
        return entry;
    entry.streamName.resize(nameBytes / 2);
    std::memcpy(entry.streamName.data(), buffer.data() + offset + kStreamName, nameBytes);
    entry.valid = true;
    return entry;
}

}  // namespace palisor::helper::platform::stream_info
