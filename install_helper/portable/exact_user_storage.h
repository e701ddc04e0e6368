#pragma once

// Exact-user storage: folders and files under the user's local application data folder that only
// that user and LocalSystem can reach. Every object is created with its final descriptor in the
// create call itself and read back at once; every later open is followed by the same read-back.
// Failures are WindowsPortableUserStorageError ("portable exact-user storage: ..."); the errors of
// the handle-relative file operations pass through unchanged.

#include "install_helper/files/owned_handle.h"
#include "install_helper/portable/portable_recovery_identity.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper {

class WindowsPortableUserStorageError : public std::runtime_error {
public:
    explicit WindowsPortableUserStorageError(std::string_view text);
};

struct DaclEntryView {
    std::u16string sid;
    std::uint32_t mask = 0;
    std::uint8_t flags = 0;
    bool allowed = true;
};

inline constexpr std::uint32_t kExactUserMask = 0x001F01FF;  // FILE_ALL_ACCESS

// The local application data folder, walked from its drive root one plain folder at a time and
// proved to be the folder the shell names; the handle may list and add folders. `finalPath`
// receives the lexically normal final path ("\\?\" kept).
OwnedHandle OpenLocalAppDataRoot(std::u16string* finalPath = nullptr);

std::u16string BuildExactUserSddl(std::u16string_view userSidText, bool folder);
SidBytes SidFromString(std::u16string_view sidText);

OwnedHandle CreateExactUserDirectory(PlatformHandle parent, std::u16string_view name, std::uint32_t access,
    std::uint32_t share, std::uint32_t options, std::uint32_t attributes, const SidBytes& userSid,
    std::u16string_view userSidText);
OwnedHandle CreateExactUserFile(PlatformHandle parent, std::u16string_view name, std::uint32_t access,
    std::uint32_t share, std::uint32_t options, std::uint32_t attributes, const SidBytes& userSid,
    std::u16string_view userSidText);

void ReadBackExactUserSecurity(PlatformHandle object, const SidBytes& userSid, bool folder);
void CheckExactUserDacl(std::u16string_view user, std::u16string_view owner, std::u16string_view group,
    bool daclProtected, std::uint32_t expectedMask, std::uint8_t expectedFlags, const std::vector<DaclEntryView>& entries);

}  // namespace palisor::helper
