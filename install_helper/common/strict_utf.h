#pragma once

// The one strict UTF-8 / UTF-16 converter of the helper.
//
// Strict means: no overlong forms, no encoded surrogates (D800-DFFF), nothing above U+10FFFF, no
// truncated sequences and, in UTF-16, no unpaired surrogate. Nothing is ever replaced by U+FFFD.
// The functions report a status instead of throwing, because every caller fails with its own text
// or code; on Malformed the output argument is left empty. UTF-16 texts are char16_t on every
// platform (wchar_t is 32 bits outside Windows).

#include <cstddef>
#include <string>
#include <string_view>

namespace palisor::runtime::internal {

enum class UtfStatus { Ok, Malformed };

// Decodes the scalar value that starts at `position` and moves `position` past it. Returns false,
// leaving `position` unchanged, when the bytes there are not one well-formed UTF-8 sequence.
bool DecodeUtf8Scalar(std::string_view text, std::size_t& position, char32_t& scalar);

// Appends the UTF-8 form of a scalar value (the caller guarantees it is not a surrogate and at
// most U+10FFFF).
void AppendUtf8(std::string& out, char32_t scalar);

// Counts the scalar values of a strict UTF-8 text; an empty text counts 0.
UtfStatus CountUtf8Scalars(std::string_view text, std::size_t& count);

bool IsStrictUtf8(std::string_view text);

UtfStatus Utf8ToUtf16(std::string_view text, std::u16string& out);
UtfStatus Utf16ToUtf8(std::u16string_view text, std::string& out);

// The UTF-16 form of a text the caller has already checked to be ASCII (identifiers, nonces).
inline std::u16string WidenAscii(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace palisor::runtime::internal
