/*
 * Keeps named events as small files, where a shared flock, not the file's presence, says whether
 * an event exists. Create and open turn the name into a path, then try to join the current
 * holders; the descriptor stored behind the state byte decides what the token may do. Both return
 * a locked file descriptor, and keeping it open is what keeps the event alive. Setting and
 * querying touch just the first byte through that descriptor.
 */
#include "install_helper/platform/emulated/emulated_named_event.h"

#include "install_helper/platform/platform_types.h"
#include "install_helper/platform/security_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace palisor::helper::platform {

namespace {

constexpr GenericMapping kEventGenericMapping{0x20001, 0x20002, 0x120000, 0x1F0003};
constexpr std::uint32_t kEventAllAccess = 0x1F0003;

// Makes the folders on the way without looking at mkdir's result: for a local name the lstat below
// decides, for a global one the later open of the event file fails. "Local\ready" under euid 1000
// ends in events/local/1000/ready.
bool EventPath(const std::string& root, std::string_view name, std::string& path, std::uint32_t& error)
{
    const bool global = name.starts_with(kGlobalObjectPrefix);
    if (!global && !name.starts_with(kLocalObjectPrefix)) {
        error = win32_error::kInvalidName;
        return false;
    }
    const std::string_view leaf = name.substr(global ? kGlobalObjectPrefix.size() : kLocalObjectPrefix.size());
    // The length 3 makes the NUL part of the searched set. A leaf of 240 bytes leaves room for the
    // private ".<pid>.new" name: 240 + 1 + 7 + 4 = 252, below the usual limit of 255.
    if (leaf.empty() || leaf.size() > 240 || leaf == "." || leaf == ".." ||
        leaf.find_first_of(std::string_view("\\/\0", 3)) != std::string_view::npos) {
        error = win32_error::kInvalidName;
        return false;
    }
    const std::string base = root + "/.platform/events";
    mkdir(base.c_str(), 0755);
    std::string folder;
    if (global) {
        folder = base + "/global";
        mkdir(folder.c_str(), 0755);
    } else {
        const std::string local = base + "/local";
        // The umask cuts mkdir's mode, so whoever made the folder sets the sticky, world-writable
        // mode again; other users need it to add their own folder.
        if (mkdir(local.c_str(), 01777) == 0)
            chmod(local.c_str(), 01777);
        folder = local + "/" + std::to_string(geteuid());
        mkdir(folder.c_str(), 0700);
        struct stat st {};
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) {
            error = win32_error::kAccessDenied;
            return false;
        }
    }
    path = folder + "/" + std::string(leaf);
    return true;
}

// Opens an existing event file and joins its holders; -1 when there is none (or only a file its
// holders left behind).
int JoinExisting(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    // Nobody holding it: the event is gone; its file is only a leftover.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_SH) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads at explicit offsets, so the descriptor's file position stays put, and skips the two bytes
// before the SDDL text. Text that does not parse grants nothing.
bool Granted(int fd, const std::vector<std::string>& tokenSids, std::uint32_t desiredAccess)
{
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0 && text.size() < 65536;)
        text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() < 2)
        return false;
    const std::optional<SecurityDescriptor> descriptor = ParseSddl(std::string_view(text).substr(2));
    if (!descriptor)
        return false;
    const std::uint32_t wanted = MapGenericMask(desiredAccess, kEventGenericMapping);
    // No wanted bit may be missing: granted 0x20001 against wanted 0x1F0003 is a refusal.
    return (EvaluateMaximumAllowed(*descriptor, tokenSids, kEventGenericMapping) & wanted) == wanted;
}

}  // namespace

int CreateEmulatedNamedEvent(const std::string& root, std::string_view name, std::string_view sddl,
    const std::vector<std::string>& tokenSids, bool& alreadyExisted, std::uint32_t& error)
{
    alreadyExisted = false;
    std::string path;
    if (!EventPath(root, name, path, error))
        return -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (const int existing = JoinExisting(path); existing >= 0) {
            if (!Granted(existing, tokenSids, kEventAllAccess)) {
                close(existing);
                error = win32_error::kAccessDenied;
                return -1;
            }
            alreadyExisted = true;
            return existing;
        }
        // A new event: made whole under a private name, held, then moved into place. A leftover
        // file of an event that ended is replaced; a live one makes the move fail and is joined.
        const std::string side = path + "." + std::to_string(getpid()) + ".new";
        const int fd = open(side.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = win32_error::kAccessDenied;
            return -1;
        }
        // The default descriptor names the token's first SID, so `tokenSids` must not be empty
        // when no SDDL is given.
        const std::string given = sddl.empty() ? "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + tokenSids.front() + ")" : std::string(sddl);
        const std::string content = "0\n" + given;
        // The shared lock is taken before the rename, so the event already has a holder when its
        // name appears; without it a joiner would take the file for a leftover.
        if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) || flock(fd, LOCK_SH) != 0) {
            close(fd);
            unlink(side.c_str());
            error = win32_error::kAccessDenied;
            return -1;
        }
        if (syscall(SYS_renameat2, AT_FDCWD, side.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return fd;
        close(fd);
        unlink(side.c_str());
        // Another event holds the name, or a leftover: drop the leftover and look again.
        const int probe = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (probe >= 0) {
            if (flock(probe, LOCK_EX | LOCK_NB) == 0)
                unlink(path.c_str());
            close(probe);
        }
    }
    error = win32_error::kAccessDenied;
    return -1;
}

int OpenEmulatedNamedEvent(const std::string& root, std::string_view name, std::uint32_t desiredAccess,
    const std::vector<std::string>& tokenSids, std::uint32_t& error)
{
    std::string path;
    if (!EventPath(root, name, path, error))
        return -1;
    const int fd = JoinExisting(path);
    if (fd < 0) {
        error = win32_error::kFileNotFound;
        return -1;
    }
    if (!Granted(fd, tokenSids, desiredAccess)) {
        close(fd);
        error = win32_error::kAccessDenied;
        return -1;
    }
    return fd;
}

// Nothing here writes '0' back, so an event stays signalled for as long as it exists.
bool SetEmulatedNamedEvent(int fd)
{
    const char signalled = '1';
    return pwrite(fd, &signalled, 1, 0) == 1 && fdatasync(fd) == 0;
}

// A failed or empty read counts as not signalled.
bool IsEmulatedNamedEventSignalled(int fd)
{
    char state = 0;
    return pread(fd, &state, 1, 0) == 1 && state == '1';
}

}  // namespace palisor::helper::platform
