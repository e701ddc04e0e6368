#include "install_helper/platform/emulated/emulated_share_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace palisor::helper::platform {

namespace {

// Byte 0 serialises decisions; then one byte per access class held and one per class not shared.
constexpr off_t kGateByte = 0;
constexpr off_t kHoldsByte[3] = {1, 2, 3};   // read, write, delete
constexpr off_t kDeniesByte[3] = {4, 5, 6};  // read, write, delete not shared

constexpr std::uint32_t kClassAccess[3] = {0x1 | 0x20, 0x2 | 0x4, 0x10000};
constexpr std::uint32_t kClassShare[3] = {0x1, 0x2, 0x4};

bool Lock(int fd, short type, off_t byte, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether another open file description holds a lock on the byte.
bool HeldByOthers(int fd, off_t byte)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = byte;
    probe.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// Lock files are shared by every uid that runs the helper; none is ever removed, since a process
// that opened the old file would no longer meet one that created a new one.
int OpenLockFile(const std::string& path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            errno = EACCES;  // something planted under the lock's name
            return -1;
        }
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

}  // namespace

ShareModeLock::~ShareModeLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

ShareModeLock& ShareModeLock::operator=(ShareModeLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool ShareModeLock::Duplicate(ShareModeLock& copy) const
{
    if (m_fd < 0) {
        copy = ShareModeLock();
        return true;
    }
    const int fd = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    copy = ShareModeLock();
    copy.m_fd = fd;
    return true;
}

ShareModeLock::Result ShareModeLock::Acquire(const std::string& sharesFolder, const std::string& objectKey,
    std::uint32_t grantedAccess, std::uint32_t shareAccess, ShareModeLock& lock)
{
    bool holds[3];
    bool anyAccess = false;
    for (int i = 0; i < 3; ++i) {
        holds[i] = (grantedAccess & kClassAccess[i]) != 0;
        anyAccess = anyAccess || holds[i];
    }
    if (!anyAccess)
        return Result::Granted;
    const int fd = OpenLockFile(sharesFolder + "/" + objectKey);
    if (fd < 0)
        return Result::Unavailable;
    if (!Lock(fd, F_WRLCK, kGateByte, true)) {
        const int error = errno;
        close(fd);
        errno = error;
        return Result::Unavailable;
    }
    bool conflict = false;
    for (int i = 0; i < 3 && !conflict; ++i) {
        const bool shares = (shareAccess & kClassShare[i]) != 0;
        conflict = (holds[i] && HeldByOthers(fd, kDeniesByte[i])) || (!shares && HeldByOthers(fd, kHoldsByte[i]));
    }
    bool ok = !conflict;
    for (int i = 0; i < 3 && ok; ++i) {
        if (holds[i])
            ok = Lock(fd, F_RDLCK, kHoldsByte[i], false);
        if (ok && !(shareAccess & kClassShare[i]))
            ok = Lock(fd, F_RDLCK, kDeniesByte[i], false);
    }
    Lock(fd, F_UNLCK, kGateByte, false);
    if (!ok) {
        close(fd);
        return conflict ? Result::SharingViolation : Result::Unavailable;
    }
    lock = ShareModeLock();
    lock.m_fd = fd;
    return Result::Granted;
}

}  // namespace palisor::helper::platform
