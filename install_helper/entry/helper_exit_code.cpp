#include "install_helper/entry/helper_exit_code.h"

#include <array>

namespace palisor::helper {

namespace {
#ifdef _WIN32
constexpr std::array<HostExitCodeRow, 7> kHostExitCodes{{{0, 0}, {2, 2}, {5, 5}, {160, 160}, {258, 258}, {740, 740}, {1237, 1237}}};
#else
// 8-bit statuses: the low byte where it is unique; 258 & 0xFF would collide with 2.
constexpr std::array<HostExitCodeRow, 7> kHostExitCodes{{{0, 0}, {2, 2}, {5, 5}, {160, 160}, {258, 158}, {740, 228}, {1237, 213}}};
#endif
}  // namespace

int HostExitStatus(std::uint32_t windowsCode)
{
    for (const auto& row : kHostExitCodes)
        if (row.windowsCode == windowsCode)
            return row.hostStatus;
    return HostExitStatus(exit_code::kError);
}

std::int64_t WindowsExitCodeOfHostStatus(int hostStatus)
{
    for (const auto& row : kHostExitCodes)
        if (row.hostStatus == hostStatus)
            return row.windowsCode;
    return -1;
}

}  // namespace palisor::helper
