/*
 * Keeps named mutexes as lock files and uses flock for ownership. Opening checks the name, settles
 * which descriptor the mutex has, tests the token against it and returns an unlocked file
 * descriptor. Acquiring polls for the exclusive lock on that descriptor and writes the process ID
 * into the file; releasing empties the file and unlocks. The file's content therefore tells the
 * next taker how the last ownership ended.
 */
#include "install_helper/platform/emulated/emulated_named_mutex.h"

#include "install_helper/platform/platform_types.h"
#include "install_helper/platform/security_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace palisor::helper::platform {

namespace {

// The limit of 200 leaves room for the longest name built from a leaf,
// "<leaf>.security.<pid>.tmp": 200 + 9 + 1 + 7 + 4 = 221 bytes.
bool ValidLeafName(std::string_view leaf)
{
    if (leaf.empty() || leaf.size() > 200 || leaf == "." || leaf == "..")
        return false;
    for (char c : leaf)
        if (c == '\\' || c == '/' || c == '\0')
            return false;
    return true;
}

// The folder that holds the caller's names: the global one as it is, the local one made for the
// caller's euid (its own, mode 0700) when missing.
bool NameFolder(const std::string& root, bool global, std::string& folder, std::uint32_t& error)
{
    const std::string base = root + "/.platform/mutexes";
    mkdir(base.c_str(), 0755);
    if (global) {
        folder = base + "/global";
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            error = win32_error::kAccessDenied;
            return false;
        }
        return true;
    }
    const std::string local = base + "/local";
    if (mkdir(local.c_str(), 01777) == 0)
        chmod(local.c_str(), 01777);
    folder = local + "/" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    // lstat refuses a link put in the folder's place, and a folder of another owner or with group
    // or other bits is refused too.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) {
        error = win32_error::kAccessDenied;
        return false;
    }
    return true;
}

// A missing file and an empty one both give an empty text, which the caller takes as "no
// descriptor yet".
std::string ReadSecurity(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Publishes the creator's descriptor whole: written to a private file, then linked under the name
// (which fails when another creator was first).
void PublishSecurity(const std::string& path, std::string_view sddl)
{
    const std::string side = path + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    const bool written = write(fd, sddl.data(), sddl.size()) == static_cast<ssize_t>(sddl.size());
    close(fd);
    // A short write is not linked, so a cut descriptor does not get the name.
    if (written)
        link(side.c_str(), path.c_str());
    unlink(side.c_str());
}

}  // namespace

int OpenEmulatedNamedMutex(const std::string& root, std::string_view name, std::string_view sddl,
    const std::vector<std::string>& tokenSids, std::uint32_t& error)
{
    const bool global = name.starts_with(kGlobalObjectPrefix);
    if (!global && !name.starts_with(kLocalObjectPrefix)) {
        error = win32_error::kInvalidName;
        return -1;
    }
    const std::string_view leaf = name.substr(global ? kGlobalObjectPrefix.size() : kLocalObjectPrefix.size());
    if (!ValidLeafName(leaf)) {
        error = win32_error::kInvalidName;
        return -1;
    }
    std::string folder;
    if (!NameFolder(root, global, folder, error))
        return -1;
    const std::string path = folder + "/" + std::string(leaf);
    const std::string securityPath = path + ".security";
    // No descriptor given: the default one grants the creator's token everything.
    const std::string given = sddl.empty() ? "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + tokenSids.front() + ")" : std::string(sddl);
    if (ReadSecurity(securityPath).empty())
        PublishSecurity(securityPath, given);
    // Read back instead of using `given`: when another creator linked first, its descriptor
    // counts.
    const std::optional<SecurityDescriptor> descriptor = ParseSddl(ReadSecurity(securityPath));
    if (!descriptor) {
        error = win32_error::kAccessDenied;
        return -1;
    }
    const std::uint32_t granted = EvaluateMaximumAllowed(*descriptor, tokenSids, kMutexGenericMapping);
    // Checked before the open below, so a refused token does not create the lock file.
    if ((granted & access::kMutexAllAccess) != access::kMutexAllAccess) {
        error = win32_error::kAccessDenied;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        error = errno == ENOENT ? win32_error::kPathNotFound : win32_error::kAccessDenied;
    return fd;
}

// flock has no timeout, so the lock is tried every 2 ms. The time is checked after a try, which
// lets a timeout of 0 still take a free mutex.
std::uint32_t AcquireEmulatedNamedMutex(int fd, std::uint32_t timeoutMilliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return wait::kFailed;
        if (timeoutMilliseconds != wait::kInfinite &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMilliseconds))
            return wait::kTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    struct stat st {};
    // Has to be read before the truncation below wipes the last owner's ID.
    const bool abandoned = fstat(fd, &st) == 0 && st.st_size > 0;
    const std::string owner = std::to_string(getpid()) + "\n";
    // If the ID cannot be written the lock is given back, since a later taker could not tell that
    // this owner had died.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, owner.data(), owner.size(), 0) != static_cast<ssize_t>(owner.size())) {
        flock(fd, LOCK_UN);
        return wait::kFailed;
    }
    return abandoned ? wait::kAbandoned : wait::kObject0;
}

// Emptied while still locked: after the unlock a new owner could already have written its ID, and
// this would erase it.
bool ReleaseEmulatedNamedMutex(int fd)
{
    return ftruncate(fd, 0) == 0 && flock(fd, LOCK_UN) == 0;
}

}  // namespace palisor::helper::platform
