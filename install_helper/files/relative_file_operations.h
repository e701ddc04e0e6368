#pragma once

// Handle-relative file operations: the only way the helper touches the application folder.
//
// A directory handle is pinned once by the caller; names below it are opened one component at a
// time, each opened as itself (never through a reparse point) and proved by its identity to be
// neither a reparse point nor a hard-linked file. Renames and deletions act on the object behind a
// handle, whatever its name is by then. Every failure is a WindowsTransactionJournalError; handles
// opened inside an operation are closed on every path. The caller's handles are never closed.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/platform_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

// Refuses (Invalid, "alternateDataStreamRejected: expected one Windows path component") an empty
// name, "." and "..", any of \ / : * ? " < > |, and a trailing "." or space.
void ValidatePathComponent(std::u16string_view name);

// Opens `relativePath` below `directory`; the access, share, disposition, options, attributes and
// descriptor (SDDL, empty for none) apply to the last component. FILE_OPEN_REPARSE_POINT is always
// added.
OwnedHandle OpenRelativeNtFile(PlatformHandle directory, std::u16string_view relativePath,
    std::uint32_t desiredAccess, std::uint32_t shareAccess, std::uint32_t createDisposition,
    std::uint32_t createOptions, std::uint32_t fileAttributes, std::u16string_view securityDescriptorSddl = {});

// RtlNtStatusToDosError, or 5 when it is not available.
std::uint32_t NtStatusToWin32Error(platform::NtStatus status);

// False only when the name or a folder on the way is missing; a link or hard link still throws.
bool RelativeFileExists(PlatformHandle directory, std::u16string_view relativePath);

// The whole file, read in 4096-byte blocks; more than `limit` bytes is "relative file exceeds size
// limit".
std::string ReadBoundedRelativeFile(PlatformHandle directory, std::u16string_view relativePath, std::size_t limit);

// Deletes the object behind a handle opened with DELETE access (POSIX semantics when offered).
void DeleteByExactHandle(PlatformHandle handle);

// Renames the object behind `handle` (opened with DELETE) to `newName` inside `destinationDirectory`.
// Access denied by the classic form and then access denied, a sharing or a lock violation by the
// extended form is taken as transient: eight attempts in all, sleeping 100, 200, 400, 800, 1000,
// 1000 and 1000 ms between them through the platform's sleep.
void RenameByHandle(PlatformHandle handle, PlatformHandle destinationDirectory, std::u16string_view newName,
    bool replaceIfExists);

// Flushes a directory; invalid function, access denied, invalid handle and not supported are
// tolerated (not every file system flushes folders).
void FlushContainingDirectory(PlatformHandle directory);

// Flushes the whole local volume that holds `directory` (needs administrative rights).
void VolumeDurabilityBarrier(PlatformHandle directory);

}  // namespace palisor::helper
