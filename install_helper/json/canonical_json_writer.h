#pragma once

// SerializeCanonicalJson: the one byte-exact text of a value. Digests and signatures are taken
// over this text, and stored documents are accepted only when they already equal it, so it must
// never change: no white space, members in unsigned byte order of their keys, integers in plain
// decimal, and in strings only these escapes: the quote and the backslash behind a backslash,
// 0x08 0x09 0x0A 0x0C 0x0D as b t n f r behind a backslash, other bytes below 0x20 as u00xx with
// lower-case hexadecimal digits. Every other byte (non-ASCII, 0x7F, invalid UTF-8 too) is written
// unchanged. Never fails.

#include "install_helper/json/json_value.h"

#include <string>

namespace palisor::runtime::internal {

std::string SerializeCanonicalJson(const JsonValue& value);

// Appends to an existing text, for writers that build larger outputs.
void AppendCanonicalJson(std::string& out, const JsonValue& value);

}  // namespace palisor::runtime::internal
