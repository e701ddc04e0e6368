#pragma once

// The portable transaction index's own text helpers and error form: every refusal of the portable
// index and of its record and claim rules is a std::runtime_error "portable transaction index: "
// followed by its text.

#include <string>
#include <string_view>

namespace palisor::helper {

[[noreturn]] void ThrowPortableIndexError(std::string_view text);

// Strict conversions: "UTF-8 value is invalid" (an empty text too); "wide value is too long" /
// "wide value is invalid" (an empty text gives an empty one).
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
// 64 lowercase hexadecimal characters.
std::string IndexSha256Hex(std::string_view text);

}  // namespace palisor::helper
