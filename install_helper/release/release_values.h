#pragma once

// The value readers of release descriptors: text trimming and splitting, decimal fields, semantic
// versions, ISO-8601 instants, and typed member readers over a JSON object. Every failure is a
// JsonError with a fixed English message; a member of the wrong JSON type fails with the
// accessor's own "Expected JSON ..." message and a missing one with "Missing JSON key: <key>".

#include "install_helper/json/json_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::runtime::internal {

// Space, tab, line feed, vertical tab, form feed and carriage return; nothing else.
std::string TrimWhitespace(std::string_view text);
// Pieces cut at every occurrence, empty pieces kept; an empty text gives one empty piece.
std::vector<std::string> SplitText(std::string_view text, char separator);

// Only the digits 0 to 9, at least one; no upper bound (larger values saturate).
std::int64_t ParseDecimalComponent(std::string_view text);
std::int64_t ParseDecimalField(std::string_view text, std::size_t position, std::size_t length);

struct SemanticVersion {
    std::string text;  // trimmed
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::vector<std::string> prerelease;
};
SemanticVersion ParseSemanticVersion(std::string_view text);

// Whole seconds since 1970-01-01T00:00:00Z (proleptic Gregorian) and microseconds 0 to 999999.
struct UtcInstant {
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
};
// "YYYY-MM-DDTHH:MM:SS", optional "." and digits (beyond six ignored), then "Z" or "+HH:MM"/"-HH:MM".
UtcInstant ParseIsoInstant(std::string_view text);
// UTC with milliseconds when the microseconds are whole milliseconds, else microseconds.
std::string FormatIsoInstant(const UtcInstant& instant);

std::string RequireNonEmptyString(const JsonValue& object, std::string_view key);
std::string RequireTrimmedString(const JsonValue& object, std::string_view key);
std::string OptionalStringOrEmpty(const JsonValue& object, std::string_view key);
std::string OptionalString(const JsonValue& object, std::string_view key, std::string_view fallback);
bool OptionalBoolean(const JsonValue& object, std::string_view key, bool fallback);
std::vector<std::string> OptionalStringList(const JsonValue& object, std::string_view key);

}  // namespace palisor::runtime::internal
