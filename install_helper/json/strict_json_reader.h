#pragma once

// ParseStrictJson: the reader of every document and message the helper accepts.
//
// The dialect is small on purpose: integers only (signed 64 bits), unique object keys, exactly one
// value with white space around it. The reader keeps one position, never backtracks and stops at
// the first fault; its messages are fixed texts that callers map to their own codes. A repeated
// key is reported only after the repeated member's value has been read, so a fault inside that
// value wins.
//
// No limit is put on text length: callers bound what they hand in. Nesting is bounded (see
// kMaxJsonNesting) so that a frame full of brackets cannot exhaust the stack.

#include "install_helper/json/json_value.h"

#include <string_view>

namespace palisor::runtime::internal {

// Real documents nest fewer than ten levels. The reader recurses once per level, and copying,
// destroying and writing a value recurse the same way, so the bound keeps all of them to a few
// hundred KiB of stack in the worst case (less than the 1 MiB a Windows main thread gets, also
// under sanitizers). Deeper input fails with kJsonNestingTooDeep.
inline constexpr int kMaxJsonNesting = 512;

// Deliberately not a "Duplicate JSON object key: " message, which callers treat specially.
inline constexpr std::string_view kJsonNestingTooDeep = "JSON nesting is too deep.";

inline constexpr std::string_view kJsonDuplicateKeyPrefix = "Duplicate JSON object key: ";

// Space, tab, LF, VT, FF and CR; nothing else, in particular no byte from 0x80.
constexpr bool IsJsonWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Throws JsonError; leaves nothing behind on failure.
JsonValue ParseStrictJson(std::string_view text);

}  // namespace palisor::runtime::internal
