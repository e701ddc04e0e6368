#include "install_helper/platform/sid_bytes.h"

#include <cstdio>

namespace palisor::helper::platform {
namespace {

bool ParseDecimal(std::string_view text, std::uint64_t limit, std::uint64_t& value)
{
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

bool ParseHex(std::string_view text, std::uint64_t& value)
{
    if (text.size() != 12)
        return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SidBytesFromText(std::string_view text)
{
    if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text.substr(1, 3) != "-1-")
        return std::nullopt;
    text.remove_prefix(4);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() < 2 || parts.size() > kMaximumSidSubAuthorities + 1)
        return std::nullopt;
    std::uint64_t authority = 0;
    const std::string_view first = parts[0];
    if (first.size() > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        if (!ParseHex(first.substr(2), authority))
            return std::nullopt;
    } else if (!ParseDecimal(first, 0xFFFFFFFFull, authority)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes{1, static_cast<std::uint8_t>(parts.size() - 1)};
    for (int shift = 40; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(authority >> shift));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::uint64_t sub = 0;
        if (!ParseDecimal(parts[i], 0xFFFFFFFFull, sub))
            return std::nullopt;
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(sub >> shift));
    }
    return bytes;
}

std::size_t ValidSidLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 8 || bytes[0] != 1 || bytes[1] > kMaximumSidSubAuthorities)
        return 0;
    const std::size_t length = 8 + 4 * static_cast<std::size_t>(bytes[1]);
    return bytes.size() >= length ? length : 0;
}

std::string SidTextFromBytes(std::span<const std::uint8_t> bytes)
{
    const std::size_t length = ValidSidLength(bytes);
    if (length == 0)
        return {};
    std::uint64_t authority = 0;
    for (std::size_t i = 2; i < 8; ++i)
        authority = (authority << 8) | bytes[i];
    std::string text = "S-1-";
    if (authority >= 0x100000000ull) {
        char hex[20];
        std::snprintf(hex, sizeof hex, "0x%012llX", static_cast<unsigned long long>(authority));
        text += hex;
    } else {
        text += std::to_string(authority);
    }
    for (std::size_t i = 8; i < length; i += 4) {
        const std::uint32_t sub = static_cast<std::uint32_t>(bytes[i]) | (static_cast<std::uint32_t>(bytes[i + 1]) << 8) |
            (static_cast<std::uint32_t>(bytes[i + 2]) << 16) | (static_cast<std::uint32_t>(bytes[i + 3]) << 24);
        text += '-' + std::to_string(sub);
    }
    return text;
}

}  // namespace palisor::helper::platform
