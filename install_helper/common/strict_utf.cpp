#include "install_helper/common/strict_utf.h"

namespace palisor::runtime::internal {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool DecodeUtf8Scalar(std::string_view text, std::size_t& position, char32_t& scalar)
{
    const std::size_t size = text.size();
    if (position >= size)
        return false;
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        scalar = lead;
        ++position;
        return true;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;  // 0x80-0xC1 and 0xF5-0xFF never start a sequence
    }
    if (size - position < length)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[position + i]);
        if (!isContinuation(byte))
            return false;
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return false;
    scalar = value;
    position += length;
    return true;
}

void AppendUtf8(std::string& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

UtfStatus CountUtf8Scalars(std::string_view text, std::size_t& count)
{
    std::size_t position = 0;
    std::size_t scalars = 0;
    char32_t scalar;
    while (position < text.size()) {
        // ASCII runs dominate real documents; skip them without the full decoder.
        if (static_cast<unsigned char>(text[position]) < 0x80) {
            ++position;
        } else if (!DecodeUtf8Scalar(text, position, scalar)) {
            return UtfStatus::Malformed;
        }
        ++scalars;
    }
    count = scalars;
    return UtfStatus::Ok;
}

bool IsStrictUtf8(std::string_view text)
{
    std::size_t count;
    return CountUtf8Scalars(text, count) == UtfStatus::Ok;
}

UtfStatus Utf8ToUtf16(std::string_view text, std::u16string& out)
{
    std::u16string result;
    result.reserve(text.size());
    std::size_t position = 0;
    char32_t scalar;
    while (position < text.size()) {
        if (!DecodeUtf8Scalar(text, position, scalar)) {
            out.clear();
            return UtfStatus::Malformed;
        }
        if (scalar < 0x10000) {
            result.push_back(static_cast<char16_t>(scalar));
        } else {
            const char32_t offset = scalar - 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    out = std::move(result);
    return UtfStatus::Ok;
}

UtfStatus Utf16ToUtf8(std::u16string_view text, std::string& out)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t scalar = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                out.clear();
                return UtfStatus::Malformed;
            }
            scalar = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.clear();
            return UtfStatus::Malformed;
        }
        AppendUtf8(result, scalar);
    }
    out = std::move(result);
    return UtfStatus::Ok;
}

}  // namespace palisor::runtime::internal
