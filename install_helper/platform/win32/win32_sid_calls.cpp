// The SID, account and known-folder calls of the Win32 backend.

#include "install_helper/platform/win32/win32_platform.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

namespace palisor::helper::platform {
namespace {

// The Win32 SID functions take a non-const pointer. The cast is acceptable because the calls made
// with it in this file only read the SID.
PSID Sid(std::span<const std::uint8_t> bytes)
{
    return const_cast<PSID>(static_cast<const void*>(bytes.data()));
}

// IsValidSid reads the structure's own length: the bytes must hold at least the header and that.
bool Holds(std::span<const std::uint8_t> bytes)
{
    // The order of the tests matters: byte 1, the sub-authority count, is read only once eight
    // bytes are known to exist, and IsValidSid runs last. A count of 5 requires 8 + 4 * 5 = 28
    // bytes.
    return bytes.size() >= 8 && bytes.size() >= 8 + 4 * static_cast<std::size_t>(bytes[1]) && IsValidSid(Sid(bytes));
}

// A value outside the enumeration also ends at the Windows folder, because the final return stands
// after the switch.
const KNOWNFOLDERID& Win32KnownFolderId(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::ProgramFiles:
        return FOLDERID_ProgramFiles;
    case KnownFolder::ProgramFilesX86:
        return FOLDERID_ProgramFilesX86;
    case KnownFolder::LocalAppData:
        return FOLDERID_LocalAppData;
    case KnownFolder::Windows:
        break;
    }
    return FOLDERID_Windows;
}

}  // namespace

bool Win32Platform::convertStringSidToSid(std::u16string_view text, std::vector<std::uint8_t>& sid)
{
    const std::wstring wide(text.begin(), text.end());
    PSID converted = nullptr;
    if (!ConvertStringSidToSidW(wide.c_str(), &converted) || !converted)
        return false;
    const DWORD length = GetLengthSid(converted);
    // The converted SID lives in memory allocated by the system, so it is copied out before
    // LocalFree. On failure `sid` keeps its old content.
    sid.assign(static_cast<const std::uint8_t*>(converted), static_cast<const std::uint8_t*>(converted) + length);
    LocalFree(converted);
    return true;
}

bool Win32Platform::convertSidToStringSid(std::span<const std::uint8_t> sid, std::u16string& text)
{
    if (!Holds(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    LPWSTR converted = nullptr;
    if (!ConvertSidToStringSidW(Sid(sid), &converted))
        return false;
    // wchar_t is 16 bits on Windows, so the text is taken over unit by unit up to its terminator.
    text.assign(reinterpret_cast<const char16_t*>(converted));
    LocalFree(converted);
    return true;
}

bool Win32Platform::isValidSid(std::span<const std::uint8_t> sid)
{
    return Holds(sid);
}

std::uint32_t Win32Platform::getLengthSid(std::span<const std::uint8_t> sid)
{
    return Holds(sid) ? GetLengthSid(Sid(sid)) : 0;
}

bool Win32Platform::copySid(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source)
{
    if (!Holds(source)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    return CopySid(static_cast<DWORD>(destination.size()), destination.data(), Sid(source)) != FALSE;
}

bool Win32Platform::equalSid(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right)
{
    // False has two meanings, malformed input or two different SIDs. ERROR_INVALID_SID is set here
    // for the first.
    if (!Holds(left) || !Holds(right)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    return EqualSid(Sid(left), Sid(right)) != FALSE;
}

bool Win32Platform::createLocalSystemSid(std::uint8_t* buffer, std::uint32_t& size)
{
    DWORD bytes = size;
    const bool made = CreateWellKnownSid(WinLocalSystemSid, nullptr, buffer, &bytes) != FALSE;
    // Written back on failure too, so a caller with a short buffer learns the size it needs.
    size = bytes;
    return made;
}

bool Win32Platform::getTokenUserSid(PlatformHandle token, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& returned)
{
    DWORD size = 0;
    // This first call is expected to fail: it is made with no buffer to learn the size. A size
    // still 0 means the token could not be queried at all.
    GetTokenInformation(reinterpret_cast<HANDLE>(token), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return false;
    std::vector<std::uint8_t> information(size, 0);
    if (!GetTokenInformation(reinterpret_cast<HANDLE>(token), TokenUser, information.data(), size, &size))
        return false;
    // The SID pointer points into `information`, so that vector must live until the copy below is
    // done.
    const PSID user = reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid;
    if (!user || !IsValidSid(user)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    // Set before the capacity test, which is what lets a caller allocate and try again.
    returned = GetLengthSid(user);
    if (!buffer || capacity < returned) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, user, returned);
    return true;
}

bool Win32Platform::lookupAccountSid(std::span<const std::uint8_t> sid, char16_t* name, std::uint32_t& nameLength,
    char16_t* domain, std::uint32_t& domainLength)
{
    if (!Holds(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    // Both lengths are in-out counts of characters and are passed back whatever the outcome, so a
    // failed call can still report the sizes needed.
    DWORD nameChars = nameLength;
    DWORD domainChars = domainLength;
    SID_NAME_USE use{};
    const bool found = LookupAccountSidW(nullptr, Sid(sid), reinterpret_cast<LPWSTR>(name), &nameChars,
                           reinterpret_cast<LPWSTR>(domain), &domainChars, &use) != FALSE;
    nameLength = nameChars;
    domainLength = domainChars;
    return found;
}

std::optional<std::u16string> Win32Platform::knownFolderPathWithFlags(KnownFolder folder, std::uint32_t flags)
{
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(Win32KnownFolderId(folder), flags, nullptr, &path))) {
        // SHGetKnownFolderPath asks its caller to free the pointer even on failure; freeing null
        // does nothing.
        CoTaskMemFree(path);
        return std::nullopt;
    }
    std::u16string out(reinterpret_cast<const char16_t*>(path));
    CoTaskMemFree(path);
    return out;
}

}  // namespace palisor::helper::platform
