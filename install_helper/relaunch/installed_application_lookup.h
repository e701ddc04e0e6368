#pragma once

// Which uninstall record names an installation folder: a record under the machine's Uninstall key
// (64-bit view, then 32-bit view) whose "InstallLocation" is the folder and whose
// "PalisorPackageId" names the package, from a key the requesting user cannot have written. The
// answer is a binding text naming view, record key, folder and package; with several candidates the
// smallest in byte order, so the same folder always gives the same text. Registry failures make a
// candidate (or a view) count as absent and never raise.

#include "install_helper/files/owned_handle.h"

#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

inline constexpr char16_t kUninstallKeyPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Caller mode (`protectedMode` off) needs the caller's process: a record its user may write is
// skipped. Protected mode accepts only keys owned and writable by trusted accounts alone.
std::optional<std::string> FindUninstallRecord(std::u16string_view installFolder, std::string_view packageId,
    PlatformHandle callerProcess, bool protectedMode);
std::optional<std::string> FindUninstallRecordDefault(
    std::u16string_view installFolder, std::string_view packageId, PlatformHandle callerProcess);
std::optional<std::string> FindProtectedUninstallRecord(std::u16string_view installFolder, std::string_view packageId);

// A REG_SZ value of 2 to 65536 bytes ending in its only NUL, read with NtQueryValueKey; nothing
// for anything else.
std::optional<std::u16string> QueryRegistryStringValue(PlatformHandle key, std::u16string_view valueName);
bool IsUninstallKeyProtected(PlatformHandle key);
// True (refuse) also whenever it cannot be decided.
bool IsKeyWritableByCaller(PlatformHandle key, PlatformHandle callerProcess);

void AppendLengthPrefixed(std::string& binding, std::string_view text);
std::optional<std::string> TryWideToUtf8(std::u16string_view text);

}  // namespace palisor::helper
