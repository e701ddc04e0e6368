#pragma once

// A process is named by its ID together with its start identity (its creation time as a FILETIME
// count): a process whose ID now has another start identity is another process.

#include "install_helper/files/owned_handle.h"

#include <cstdint>

namespace palisor::helper {

// "owner process handle is invalid" for a null handle, "owner process start identity unavailable"
// when the creation time cannot be read (both WindowsFileTransactionError, Invalid).
std::int64_t ProcessStartIdentity(PlatformHandle process);
// Opens the process for limited queries first ("owner process cannot be retained" when it cannot
// be opened); the handle is closed on every path.
std::int64_t ProcessStartIdentityById(std::uint32_t processId);

}  // namespace palisor::helper
