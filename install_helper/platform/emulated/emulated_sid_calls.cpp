// The emulated SID, account and local application data calls (see emulated_platform.h for the SID
// mapping): SIDs are the Windows bytes (sid_bytes.h); accounts come from the passwd and group
// databases with one fixed machine name as their domain; LocalAppData is a per-user folder below
// drive C, made on demand one plain folder at a time.

#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/sid_bytes.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace palisor::helper::platform {
namespace {

namespace rt = palisor::runtime::internal;

// Answers SID, account-name and local application data calls for the emulated machine. SID
// arguments are checked or converted first, and account lookups then match the text form against
// fixed accounts or extract a uid or gid for the system databases. The folder calls derive one
// component list from a uid and use it both to create directories below `m_rootFd` and to spell
// the Windows path, so the two agree. The UTF conversions at the top return an empty string for
// malformed text, which callers cannot tell from empty input.
std::string Narrow(std::u16string_view text)
{
    std::string out;
    return rt::Utf16ToUtf8(text, out) == rt::UtfStatus::Ok ? out : std::string();
}

std::u16string Wide(std::string_view text)
{
    std::u16string out;
    return rt::Utf8ToUtf16(text, out) == rt::UtfStatus::Ok ? out : std::u16string();
}

// getpwuid_r returns 0 with a null result when the uid has no entry, so both are tested. The name
// points into the local buffer and must be copied out before returning. An entry too large for the
// buffer also gives nullopt.
std::optional<std::string> PasswdName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name[0])
        return std::nullopt;
    return std::string(found->pw_name);
}

// Works like PasswdName, but the buffer must also hold the group's member list, not just its name.
std::optional<std::string> GroupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->gr_name[0])
        return std::nullopt;
    return std::string(found->gr_name);
}

// "S-1-22-1-<n>" / "S-1-22-2-<n>": the number, else nullopt.
std::optional<std::uint32_t> UnixId(const std::string& sid, std::string_view prefix)
{
    // A bare prefix with no digits after it is not an id.
    if (sid.rfind(prefix, 0) != 0 || sid.size() == prefix.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = prefix.size(); i < sid.size(); ++i) {
        // The range is tested before multiplying, so `value` is at most 0xFFFFFFFF here and the
        // next step cannot overflow 64 bits, however long the digit string is.
        if (sid[i] < '0' || sid[i] > '9' || value > 0xFFFFFFFFull)
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(sid[i] - '0');
    }
    // 4294967294 is the largest id accepted. 4294967295 is refused because it equals -1 as a uid_t
    // or gid_t, which POSIX calls reserve for "no id".
    return value > 0xFFFFFFFEull ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

// The Windows path of a uid's local application data folder and the depth below C: from which its
// folders belong to the user.
struct ProfileFolder {
    std::vector<std::string> components;  // below drive C
    // An index into `components`. With {"Users", name, "AppData", "Local"} and 1, Users is a
    // common folder and everything from the name down is the user's.
    std::size_t firstUserOwned;
};

std::optional<ProfileFolder> LocalAppDataOf(uid_t uid)
{
    // Root stands in for the Windows system account, whose own levels start at `systemprofile`,
    // index 3.
    if (uid == 0)
        return ProfileFolder{{"Windows", "System32", "config", "systemprofile", "AppData", "Local"}, 3};
    const std::optional<std::string> name = PasswdName(uid);
    // The account name becomes exactly one path component, so a separator, a colon or a dot name
    // would lead to a different folder and gives nullopt.
    if (!name || name->find_first_of("\\/:") != std::string::npos || *name == "." || *name == "..")
        return std::nullopt;
    return ProfileFolder{{"Users", *name, "AppData", "Local"}, 1};
}

std::u16string WindowsPathOf(const ProfileFolder& folder)
{
    std::string path = "C:";
    for (const std::string& component : folder.components)
        path += "\\" + component;
    return Wide(path);
}

// Makes the missing folders one at a time below the root's drive C, never through a link; the user's
// own levels get mode 0700 and, when `owner` is given (a root caller provisioning another user),
// that owner.
bool MakeProfileFolders(int rootFd, const ProfileFolder& folder, std::optional<uid_t> owner)
{
    // Drive C must already exist as a real directory; it is never created here. If it cannot be
    // opened, the loop is skipped and the result is false.
    int fd = openat(rootFd, "C", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (std::size_t i = 0; fd >= 0 && i < folder.components.size(); ++i) {
        const char* name = folder.components[i].c_str();
        const bool userOwned = i >= folder.firstUserOwned;
        // The process umask can narrow these modes further. An existing folder is accepted through
        // EEXIST and keeps its mode.
        const bool made = mkdirat(fd, name, userOwned ? 0700 : 0755) == 0;
        if (!made && errno != EEXIST) {
            close(fd);
            return false;
        }
        const int next = openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only folders made by this call change owner; existing ones and the common levels stay as
        // they are. The gid of -1 leaves the group unchanged.
        if (made && owner && userOwned)
            fchownat(fd, name, *owner, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW);
        close(fd);
        // Never made through a link or below a file: what exists stays for the caller to refuse.
        if (next < 0)
            return !made;
        fd = next;
    }
    if (fd >= 0)
        close(fd);
    // The descriptor is closed by now; its old value only tells whether drive C could be opened.
    return fd >= 0;
}

}  // namespace

bool EmulatedPlatform::convertStringSidToSid(std::u16string_view text, std::vector<std::uint8_t>& sid)
{
    // `sid` is written only after the text has parsed, so a failure leaves the caller's bytes
    // untouched.
    const std::optional<std::vector<std::uint8_t>> bytes = SidBytesFromText(Narrow(text));
    if (!bytes) {
        setLastError(win32_error::kInvalidSid);
        return false;
    }
    sid = *bytes;
    return true;
}

bool EmulatedPlatform::convertSidToStringSid(std::span<const std::uint8_t> sid, std::u16string& text)
{
    const std::string narrow = SidTextFromBytes(sid);
    if (narrow.empty()) {
        setLastError(win32_error::kInvalidSid);
        return false;
    }
    text = Wide(narrow);
    return true;
}

bool EmulatedPlatform::isValidSid(std::span<const std::uint8_t> sid)
{
    return ValidSidLength(sid) != 0;
}

std::uint32_t EmulatedPlatform::getLengthSid(std::span<const std::uint8_t> sid)
{
    // An invalid SID gives 0 and, unlike in the copying and comparing calls, no last error is set.
    return static_cast<std::uint32_t>(ValidSidLength(sid));
}

bool EmulatedPlatform::copySid(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source)
{
    const std::size_t length = ValidSidLength(source);
    if (length == 0) {
        setLastError(win32_error::kInvalidSid);
        return false;
    }
    if (destination.size() < length) {
        setLastError(win32_error::kInsufficientBuffer);
        return false;
    }
    std::memcpy(destination.data(), source.data(), length);
    return true;
}

bool EmulatedPlatform::equalSid(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right)
{
    const std::size_t length = ValidSidLength(left);
    if (length == 0 || ValidSidLength(right) == 0) {
        setLastError(win32_error::kInvalidSid);
        return false;
    }
    // False can mean "different" or "invalid", and the last error tells them apart, so it is
    // cleared for two valid SIDs.
    setLastError(win32_error::kSuccess);
    // Lengths are compared first, so memcmp never reads past the shorter SID.
    return length == ValidSidLength(right) && std::memcmp(left.data(), right.data(), length) == 0;
}

bool EmulatedPlatform::createLocalSystemSid(std::uint8_t* buffer, std::uint32_t& size)
{
    const std::vector<std::uint8_t> bytes = *SidBytesFromText(sid::kLocalSystem);
    // A null buffer or a small size turns the call into a size query: `size` receives the needed
    // count. S-1-5-18 has one subauthority, so that is 8 + 4 = 12 bytes.
    if (!buffer || size < bytes.size()) {
        size = static_cast<std::uint32_t>(bytes.size());
        setLastError(win32_error::kInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    size = static_cast<std::uint32_t>(bytes.size());
    return true;
}

bool EmulatedPlatform::getTokenUserSid(PlatformHandle token, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& returned)
{
    std::string text;
    if (queryTokenUserSid(token, text) != SidQueryFailure::None) {
        setLastError(win32_error::kInvalidHandle);
        return false;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = SidBytesFromText(text);
    if (!bytes) {
        setLastError(win32_error::kInvalidSid);
        return false;
    }
    // Set before the capacity check, so a first call with no buffer learns the size to allocate.
    returned = static_cast<std::uint32_t>(bytes->size());
    if (!buffer || capacity < bytes->size()) {
        setLastError(win32_error::kInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, bytes->data(), bytes->size());
    return true;
}

bool EmulatedPlatform::lookupAccountSid(std::span<const std::uint8_t> sidBytes, char16_t* name, std::uint32_t& nameLength,
    char16_t* domain, std::uint32_t& domainLength)
{
    const std::string text = SidTextFromBytes(sidBytes);
    if (text.empty()) {
        setLastError(win32_error::kInvalidSid);
        return false;
    }
    std::optional<std::string> account;
    std::string accountDomain = std::string(kEmulatedMachineName);
    if (text == sid::kLocalSystem) {
        account = "SYSTEM";
        accountDomain = "NT AUTHORITY";
    } else if (text == sid::kAdministrators) {
        account = "Administrators";
        accountDomain = "BUILTIN";
    } else if (const auto uid = UnixId(text, "S-1-22-1-")) {
        // A well-formed uid SID without a passwd entry leaves `account` empty and ends as
        // kNoneMapped, like a SID of an unknown form.
        account = PasswdName(*uid);
    } else if (const auto gid = UnixId(text, "S-1-22-2-")) {
        account = GroupName(*gid);
    }
    if (!account) {
        setLastError(win32_error::kNoneMapped);
        return false;
    }
    const std::u16string wideName = Wide(*account);
    const std::u16string wideDomain = Wide(accountDomain);
    // Lengths going in include the terminator. "SYSTEM" has 6 characters, so a `nameLength` of 6
    // is refused and 7 is reported; on success the caller gets 6 back. When either buffer is too
    // small, both needed lengths are reported and nothing is copied.
    if (!name || !domain || nameLength <= wideName.size() || domainLength <= wideDomain.size()) {
        nameLength = static_cast<std::uint32_t>(wideName.size() + 1);
        domainLength = static_cast<std::uint32_t>(wideDomain.size() + 1);
        setLastError(win32_error::kInsufficientBuffer);
        return false;
    }
    std::copy(wideName.begin(), wideName.end(), name);
    name[wideName.size()] = u'\0';
    std::copy(wideDomain.begin(), wideDomain.end(), domain);
    domain[wideDomain.size()] = u'\0';
    nameLength = static_cast<std::uint32_t>(wideName.size());
    domainLength = static_cast<std::uint32_t>(wideDomain.size());
    return true;
}

std::optional<std::u16string> EmulatedPlatform::knownFolderPathWithFlags(KnownFolder folder, std::uint32_t flags)
{
    const auto configured = m_knownFolders.find(folder);
    // A configured entry wins even for LocalAppData; any other folder without one has no path.
    if (configured != m_knownFolders.end() || folder != KnownFolder::LocalAppData)
        return configured == m_knownFolders.end() ? std::nullopt : configured->second;
    const std::optional<ProfileFolder> profile = LocalAppDataOf(geteuid());
    if (!profile)
        return std::nullopt;
    // No owner is passed because folders the process makes already belong to its effective uid.
    // Without the create flag the path is returned whether or not the folder exists.
    if ((flags & kKnownFolderFlagCreate) && !MakeProfileFolders(m_rootFd, *profile, std::nullopt))
        return std::nullopt;
    return WindowsPathOf(*profile);
}

bool EmulatedPlatform::provisionLocalAppData(uid_t uid)
{
    const std::optional<ProfileFolder> profile = LocalAppDataOf(uid);
    // Passes the uid as owner, since the caller may be root preparing another user's folders.
    return profile && MakeProfileFolders(m_rootFd, *profile, uid);
}

// Only computes the path: nothing is created or looked up on disk below the root.
std::optional<std::u16string> EmulatedPlatform::localAppDataPathOf(uid_t uid)
{
    const std::optional<ProfileFolder> profile = LocalAppDataOf(uid);
    return profile ? std::optional<std::u16string>(WindowsPathOf(*profile)) : std::nullopt;
}

}  // namespace palisor::helper::platform
