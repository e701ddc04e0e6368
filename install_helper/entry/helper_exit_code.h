#pragma once

// The helper's exit codes. They are Windows error codes and stay Windows values everywhere inside
// the process; only the very last step of the program maps them to what the host can carry
// (Linux keeps 8 bits, where 258 would read as 2, "helperUnavailable").

#include <cstdint>

namespace palisor::helper {

namespace exit_code {
inline constexpr std::uint32_t kSuccess = 0;             // ERROR_SUCCESS
inline constexpr std::uint32_t kHelperUnavailable = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kError = 5;               // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kBadArguments = 160;      // ERROR_BAD_ARGUMENTS
inline constexpr std::uint32_t kPipeTimeout = 258;       // WAIT_TIMEOUT
inline constexpr std::uint32_t kElevationRequired = 740; // ERROR_ELEVATION_REQUIRED
inline constexpr std::uint32_t kRetry = 1237;            // ERROR_RETRY
}  // namespace exit_code

struct HostExitCodeRow {
    std::uint32_t windowsCode;
    int hostStatus;
};

// The one table: identity on Windows; on an 8-bit host each code gets its own status. An unknown
// code maps to the status of kError.
int HostExitStatus(std::uint32_t windowsCode);
// Inverse, for tests and tools that read a child's status; nullopt-like -1 when unknown.
std::int64_t WindowsExitCodeOfHostStatus(int hostStatus);

}  // namespace palisor::helper
