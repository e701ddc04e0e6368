#pragma once

// The binary SID structure as Windows lays it out (revision 1, the sub-authority count, the 48-bit
// identifier authority big-endian, then each 32-bit sub-authority little-endian) and its string
// form "S-1-<authority>-<sub>...". The emulated backend's SID calls work on these bytes, so the
// code above the seam handles the same bytes on both backends.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

inline constexpr std::size_t kMaximumSidSubAuthorities = 15;
inline constexpr std::size_t kMaximumSidBytes = 8 + 4 * kMaximumSidSubAuthorities;  // 68, SECURITY_MAX_SID_SIZE

// nullopt for anything that is not "S-1-" followed by an authority and 1 to 15 sub-authorities in
// decimal (an authority above 2^32 may also be written 0x followed by 12 hexadecimal digits).
std::optional<std::vector<std::uint8_t>> SidBytesFromText(std::string_view text);
// The length the structure claims, when `bytes` holds a whole structure of revision 1; else 0.
std::size_t ValidSidLength(std::span<const std::uint8_t> bytes);
// The string form of a valid SID; empty for an invalid one.
std::string SidTextFromBytes(std::span<const std::uint8_t> bytes);

}  // namespace palisor::helper::platform
