#pragma once

// The journal's strict conversions, over the helper's one UTF converter. Empty texts are refused
// too: nothing the journal stores may be empty.

#include <string>
#include <string_view>

namespace palisor::helper {

// "invalid journal UTF-8" (Invalid) for an empty or ill-formed input.
std::u16string DecodeUtf8Strict(std::string_view bytes);
// "invalid Windows Unicode path" (Invalid) for an empty text or an unpaired surrogate.
std::string EncodeUtf8Strict(std::u16string_view text);

}  // namespace palisor::helper
