// Strict conversions between the wide (UTF-16) texts of the Windows APIs and the UTF-8 texts the app
// receives. One converter for the whole runner.
#pragma once

#include <string>
#include <string_view>

namespace zota::runner {

// UTF-16 to UTF-8. Null, an empty text and a text that is not valid UTF-16 (an unpaired surrogate)
// all give an empty text: a half-converted text is never handed on.
std::string toUtf8(const char16_t* text);
std::string toUtf8(std::u16string_view text);

// UTF-8 bytes (as POSIX hands us arguments) to UTF-16. A byte that does not start a valid UTF-8
// sequence becomes the lone surrogate 0xDC00 + byte (0xDC80…0xDCFF) and decoding goes on with the
// next byte, so nothing is lost silently and toUtf8 later refuses the whole text.
std::u16string utf16FromUtf8Bytes(std::string_view bytes);

}  // namespace zota::runner
