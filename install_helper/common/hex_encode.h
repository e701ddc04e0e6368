#pragma once

// HexEncodeLower: the helper's one byte-to-hexadecimal writer. Two characters per byte, high
// nibble first, from "0123456789abcdef"; digests, file ids and identities all go through it so that
// every comparison sees the same lower-case text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace palisor::runtime::internal {

std::string HexEncodeLower(std::span<const std::uint8_t> bytes);
std::string HexEncodeLower(std::string_view bytes);

}  // namespace palisor::runtime::internal
