#pragma once

// FileIdentity: how the helper recognises a file-system object again, taken from an open handle.
// Only the volume, the 128-bit file ID and the directory flag take part in a comparison.

#include "install_helper/files/owned_handle.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

struct FileIdentity {
    std::uint64_t volumeSerial = 0;
    std::array<std::uint8_t, 16> fileId{};
    std::uint32_t attributes = 0;
    std::uint32_t numberOfLinks = 0;
    bool directory = false;

    bool Equals(const FileIdentity& other) const
    {
        return volumeSerial == other.volumeSerial && fileId == other.fileId && directory == other.directory;
    }
};

// The identity of an object that may be mutated: refuses a reparse point ("reparse-point identity
// rejected") and a file with more than one link ("hard-linked mutation object rejected"), both
// UnsafeObject; a failed query is Io "file identity query failed".
FileIdentity QueryMutationObjectIdentity(PlatformHandle handle);

// 32 lower-case hexadecimal digits in byte order, and back (either case; "invalid journal file ID").
std::string FormatFileId(const std::array<std::uint8_t, 16>& fileId);
std::array<std::uint8_t, 16> ParseJournalFileId(std::string_view text);

}  // namespace palisor::helper
