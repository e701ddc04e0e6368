/*
 * Turns text and JSON members of release documents into checked values: trimmed strings, semantic
 * versions, UTC instants and lists. The parsers share one digit reader, ParseDecimalComponent, and
 * report malformed input by throwing JsonError. Instants are stored as seconds since 1970 plus
 * microseconds, and the two calendar helpers convert between day numbers and dates in both
 * directions. The JSON accessors differ in how they treat a member that is absent, empty or blank.
 */
#include "install_helper/release/release_values.h"

#include <cstdio>
#include <limits>

namespace palisor::runtime::internal {

namespace {

// A fixed set of six ASCII characters, so the result does not depend on the locale and bytes above
// 127 are kept.
bool IsTrimmedAway(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void ThrowInvalidInstant()
{
    throw JsonError("Invalid ISO-8601 instant.");
}

bool IsLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; the caller has to test that first.
std::int64_t DaysInMonth(std::int64_t year, std::int64_t month)
{
    static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date, and back (eras of 400 years).
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. 1970-01-01 becomes month 10 of 1969, counting March as 0.
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: -1 gives
    // era -1 and year 399 of it.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Five months from March on have 153 days (31+30+31+30+31), and the formula spreads them
    // correctly: March gives 0, April 155 / 5 = 31.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468, so
    // subtracting that makes this date day 0.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would be 400, a year too many.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthPrime = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthPrime + 2) / 5 + 1;
    // Month 0 is March here, so 10 and 11 are January and February, for which the next line adds
    // the year taken off by the March count.
    month = monthPrime < 10 ? monthPrime + 3 : monthPrime - 9;
    year = yearOfEra + era * 400 + (month <= 2);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::string TrimWhitespace(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmedAway(text[begin]))
        ++begin;
    while (end > begin && IsTrimmedAway(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Empty pieces are kept: "a..b" gives "a", "" and "b". There is at least one piece even for empty
// text, so callers may read the first without a check.
std::vector<std::string> SplitText(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        pieces.emplace_back(text.substr(start, at - start));
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::int64_t ParseDecimalComponent(std::string_view text)
{
    if (text.empty())
        throw JsonError("Invalid semantic version component.");
    constexpr std::int64_t kMaximum = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            throw JsonError("Invalid semantic version component.");
        const int digit = c - '0';
        // Stops at the maximum instead of overflowing. At 922337203685477580 a digit 7 still fits
        // exactly, while 8 lowers the limit to 922337203685477579 and saturates. The loop goes on
        // after that, so a later non-digit is still refused.
        value = value > (kMaximum - digit) / 10 ? kMaximum : value * 10 + digit;
    }
    return value;
}

std::int64_t ParseDecimalField(std::string_view text, std::size_t position, std::size_t length)
{
    return ParseDecimalComponent(text.substr(position, length));
}

SemanticVersion ParseSemanticVersion(std::string_view text)
{
    SemanticVersion version;
    version.text = TrimWhitespace(text);
    if (version.text.empty())
        throw JsonError("Version must not be empty.");
    // Splitting at '+' comes first, so a dash in the build metadata does not start a prerelease:
    // "1.2.3+a-b" has none. The build part is kept only inside version.text.
    const std::vector<std::string> withBuild = SplitText(version.text, '+');
    if (withBuild.size() > 2)
        throw JsonError("Invalid version build metadata.");
    const std::string& main = withBuild[0];
    // The first dash ends the core, and later ones stay in the identifiers: "1.2.3-rc-1.2" gives
    // "rc-1" and "2". Without a dash, substr(0, npos) takes the whole text.
    const std::size_t dash = main.find('-');
    const std::vector<std::string> core = SplitText(std::string_view(main).substr(0, dash), '.');
    if (core.size() != 3)
        throw JsonError("Version needs three components.");
    version.major = ParseDecimalComponent(core[0]);
    version.minor = ParseDecimalComponent(core[1]);
    version.patch = ParseDecimalComponent(core[2]);
    if (dash != std::string::npos) {
        version.prerelease = SplitText(std::string_view(main).substr(dash + 1), '.');
        for (const std::string& identifier : version.prerelease)
            if (identifier.empty())
                throw JsonError("Empty prerelease identifier.");
    }
    return version;
}

UtcInstant ParseIsoInstant(std::string_view text)
{
    // The shortest form, such as "2024-01-02T03:04:05Z", has 20 characters. Testing the size first
    // makes the fixed positions below, up to text[19], valid to read.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        ThrowInvalidInstant();
    const std::int64_t year = ParseDecimalField(text, 0, 4);
    const std::int64_t month = ParseDecimalField(text, 5, 2);
    const std::int64_t day = ParseDecimalField(text, 8, 2);
    const std::int64_t hour = ParseDecimalField(text, 11, 2);
    const std::int64_t minute = ParseDecimalField(text, 14, 2);
    const std::int64_t second = ParseDecimalField(text, 17, 2);
    // The month is tested before DaysInMonth uses it as an index. A leap second (60) is refused.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        ThrowInvalidInstant();

    std::size_t position = 19;
    std::int32_t microseconds = 0;
    if (text[position] == '.') {
        ++position;
        const std::size_t first = position;
        while (position < text.size() && IsDigit(text[position]))
            ++position;
        if (position == first)
            ThrowInvalidInstant();
        // Digits past the sixth are accepted but dropped, not rounded: ".5" gives 500000 and
        // ".1234567" gives 123456.
        std::int32_t scale = 100000;
        for (std::size_t i = first; i < position && scale > 0; ++i, scale /= 10)
            microseconds += (text[i] - '0') * scale;
    }

    const std::string_view zone = text.substr(position);
    std::int64_t offset = 0;
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
            ThrowInvalidInstant();
        const std::int64_t offsetHours = ParseDecimalField(zone, 1, 2);
        const std::int64_t offsetMinutes = ParseDecimalField(zone, 4, 2);
        if (offsetHours > 23 || offsetMinutes > 59)
            ThrowInvalidInstant();
        // The offset is how far local time is ahead of UTC, so it is subtracted below: 12:00+02:00
        // gives 7200 and becomes 10:00 UTC.
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '+' ? 1 : -1);
    }
    UtcInstant instant;
    instant.seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    instant.microseconds = microseconds;
    return instant;
}

std::string FormatIsoInstant(const UtcInstant& instant)
{
    std::int64_t days = instant.seconds / 86400;
    std::int64_t secondOfDay = instant.seconds % 86400;
    // Before 1970 the remainder is negative. Second -1 gives day 0 and -1, corrected to day -1 and
    // 86399, which is 1969-12-31T23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    CivilFromDays(days, year, month, day);
    char text[128];
    const int hour = static_cast<int>(secondOfDay / 3600);
    const int minute = static_cast<int>(secondOfDay / 60 % 60);
    const int second = static_cast<int>(secondOfDay % 60);
    // Whole milliseconds are written with three digits and other values with six, so no stored
    // precision is lost: 500000 gives ".500" and 123456 gives ".123456".
    if (instant.microseconds % 1000 == 0)
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02d:%02d:%02d.%03dZ", static_cast<long long>(year),
            static_cast<long long>(month), static_cast<long long>(day), hour, minute, second,
            static_cast<int>(instant.microseconds / 1000));
    else
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02d:%02d:%02d.%06dZ", static_cast<long long>(year),
            static_cast<long long>(month), static_cast<long long>(day), hour, minute, second,
            static_cast<int>(instant.microseconds));
    return text;
}

// Does not trim, so a string of blanks passes here, while RequireTrimmedString refuses it.
std::string RequireNonEmptyString(const JsonValue& object, std::string_view key)
{
    const std::string& value = object.At(key).AsString();
    if (value.empty())
        throw JsonError("Empty JSON string: " + std::string(key));
    return value;
}

std::string RequireTrimmedString(const JsonValue& object, std::string_view key)
{
    std::string value = TrimWhitespace(object.At(key).AsString());
    if (value.empty())
        throw JsonError("Empty JSON string: " + std::string(key));
    return value;
}

// The caller cannot tell an absent member from an empty one. A member that is present still goes
// through AsString.
std::string OptionalStringOrEmpty(const JsonValue& object, std::string_view key)
{
    const JsonValue* member = object.Find(key);
    return member ? member->AsString() : std::string();
}

std::string OptionalString(const JsonValue& object, std::string_view key, std::string_view fallback)
{
    const JsonValue* member = object.Find(key);
    return member ? member->AsString() : std::string(fallback);
}

bool OptionalBoolean(const JsonValue& object, std::string_view key, bool fallback)
{
    const JsonValue* member = object.Find(key);
    return member ? member->AsBoolean() : fallback;
}

// An absent member gives an empty list. One entry that is not a string refuses the whole list,
// while empty strings are kept.
std::vector<std::string> OptionalStringList(const JsonValue& object, std::string_view key)
{
    const JsonValue* member = object.Find(key);
    std::vector<std::string> values;
    if (!member)
        return values;
    for (const JsonValue& item : member->AsArray()) {
        if (item.kind != JsonKind::String)
            throw JsonError("Unsupported string-list entry.");
        values.push_back(item.text);
    }
    return values;
}

}  // namespace palisor::runtime::internal
