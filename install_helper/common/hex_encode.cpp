#include "install_helper/common/hex_encode.h"

namespace palisor::runtime::internal {

std::string HexEncodeLower(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string HexEncodeLower(std::string_view bytes)
{
    return HexEncodeLower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace palisor::runtime::internal
