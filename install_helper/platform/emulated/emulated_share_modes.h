#pragma once

// Windows share modes between the handles of every process that uses the emulated backend.
//
// Each file or folder handle that asks for read (FILE_READ_DATA, FILE_EXECUTE), write
// (FILE_WRITE_DATA, FILE_APPEND_DATA) or delete access holds an open file description of a lock
// file named after the object's identity, in the platform's shares folder. On it the handle keeps
// shared byte-range locks (OFD locks): one byte per access it holds and one per access it does not
// share. An open conflicts when it asks for an access that a holder does not share, or does not
// share an access that a holder has; it is decided under an exclusive lock of byte 0, so two opens
// cannot both pass. The locks go when the handle closes or its process dies, like the kernel's
// share access on Windows. A handle that asks only for attributes or SYNCHRONIZE takes part in
// nothing, as on Windows.
//
// The locks are advisory: a process that does not use the emulated backend is not stopped.

#include <cstdint>
#include <string>

namespace palisor::helper::platform {

class ShareModeLock {
public:
    enum class Result { Granted, SharingViolation, Unavailable };

    ShareModeLock() = default;
    ~ShareModeLock();
    ShareModeLock(ShareModeLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    ShareModeLock& operator=(ShareModeLock&& other) noexcept;
    ShareModeLock(const ShareModeLock&) = delete;
    ShareModeLock& operator=(const ShareModeLock&) = delete;

    // Takes the share access of one open of the object named `objectKey`; `grantedAccess` is the
    // handle's access with generic rights already mapped. Unavailable means the lock file could not
    // be opened (errno tells why); the open must then fail.
    static Result Acquire(const std::string& sharesFolder, const std::string& objectKey, std::uint32_t grantedAccess,
        std::uint32_t shareAccess, ShareModeLock& lock);

    // A second hold of the same share access (a duplicated handle): both refer to one open file
    // description, so the locks stay until the last of them closes. False when dup fails.
    bool Duplicate(ShareModeLock& copy) const;

private:
    int m_fd = -1;
};

}  // namespace palisor::helper::platform
