#pragma once

// Named events of the emulated machine (manual reset), kept between processes as small files:
//   <root>/.platform/events/global/<name>       "Global\<name>" (the folder belongs to root)
//   <root>/.platform/events/local/<uid>/<name>  "Local\<name>" of the user with that euid
// A file holds the state byte ('0' or '1'), a line feed and the descriptor given at creation. Every
// open handle holds a shared flock on it, so an event whose last handle closed (or whose holders
// died) no longer exists, as on Windows: opening it fails, creating it makes a new one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

// CreateEventW with a name: a new event, or the existing one (`alreadyExisted`, when the token is
// granted EVENT_ALL_ACCESS by its descriptor). -1 and a Win32 `error` on failure.
int CreateEmulatedNamedEvent(const std::string& root, std::string_view name, std::string_view sddl,
    const std::vector<std::string>& tokenSids, bool& alreadyExisted, std::uint32_t& error);
// OpenEventW: 2 when no such event exists, 5 when the descriptor denies `desiredAccess`.
int OpenEmulatedNamedEvent(const std::string& root, std::string_view name, std::uint32_t desiredAccess,
    const std::vector<std::string>& tokenSids, std::uint32_t& error);
bool SetEmulatedNamedEvent(int fd);
bool IsEmulatedNamedEventSignalled(int fd);

}  // namespace palisor::helper::platform
