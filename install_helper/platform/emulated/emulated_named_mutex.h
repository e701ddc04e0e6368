#pragma once

// Named mutexes of the emulated machine: one lock file per name, held with flock, so a holder that
// dies lets go at once, as a Windows mutex is released when its owner ends.
//   <root>/.platform/mutexes/global/<name>        "Global\<name>"; the folder belongs to root, so
//                                                 only root creates Global mutexes
//   <root>/.platform/mutexes/local/<uid>/<name>   "Local\<name>" of the user with that euid
// Beside each lock file "<name>.security" keeps the descriptor given at creation (the first
// creator's, published whole by link); an opener must be granted MUTEX_ALL_ACCESS by it, as
// CreateMutexW of an existing mutex asks for.
// The owner writes its process ID into the lock file and empties it on release: a taker that finds
// it filled knows the last owner ended without releasing, the "abandoned" answer of Windows.
// Ownership is per handle, not per thread: a second handle of the same process waits like any
// other process (the helper never takes one mutex twice).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

// The lock file descriptor of the named mutex, created when missing; -1 and `error` (a Win32 code)
// on failure: 123 for a name without "Global\" or "Local\" or with a separator, 5 when the
// descriptor does not grant the token full access or the folder is not the caller's.
int OpenEmulatedNamedMutex(const std::string& root, std::string_view name, std::string_view sddl,
    const std::vector<std::string>& tokenSids, std::uint32_t& error);

// Takes the mutex within `timeoutMilliseconds` (0xFFFFFFFF: no limit): the wait results of
// WaitForSingleObject (kObject0, kAbandoned, kTimeout, kFailed).
std::uint32_t AcquireEmulatedNamedMutex(int fd, std::uint32_t timeoutMilliseconds);
bool ReleaseEmulatedNamedMutex(int fd);

}  // namespace palisor::helper::platform
