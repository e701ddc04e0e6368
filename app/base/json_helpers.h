// Helpers over nlohmann::ordered_json, the app's JSON value (key order kept, integers stay integers).
//
// Readers tell an integer from a real number: 1 is an integer, 1.0 is not, even though it is integral.
// Member readers treat an absent member and a null member alike as "none"; a member of another type raises
// FormatError "Invalid JSON member: <key>" (callers that must report a format's own message catch it).
// This header pulls in nlohmann/json.hpp: include it only where JSON is handled.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zota {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects parseJson accepts ([[]] is 2). Copying, comparing and writing
// a value recurse once per level, so a deeper document from outside could exhaust the stack.
inline constexpr int kJsonNestingLimit = 256;

// The one reader of JSON from outside (wire, file, store). Strict UTF-8 check, then parse; raises
// FormatError "Invalid JSON", also for nesting deeper than kJsonNestingLimit (refused while parsing,
// before the deep value exists).
Json parseJson(QByteArrayView bytes);
// Compact UTF-8 text.
QByteArray toJsonBytes(const Json& value);

// Conversions between JSON's UTF-8 strings and QString, strict in both directions (FormatError).
QString qStringOf(const std::string& utf8);
std::string utf8Of(QStringView text);

// An integer-typed number (not a real number, however integral).
bool isJsonInteger(const Json& value);
// The integer when it is integer-typed and fits in 64 signed bits.
std::optional<qint64> jsonInt64(const Json& value);
// The integer a number stands for, compared by value: an integer-typed number, or a real number without a
// fraction (1.0 is 1); none for a fraction, a non-number or a value outside 64 signed bits.
std::optional<qint64> jsonWholeNumber(const Json& value);

// Optional members: none when absent or null. The value must be an object (FormatError otherwise).
std::optional<qint64> optionalInt(const Json& object, std::string_view key);
std::optional<double> optionalNumber(const Json& object, std::string_view key);  // any number
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<QString> optionalText(const Json& object, std::string_view key);
std::optional<QStringList> optionalTextList(const Json& object, std::string_view key);
const Json* optionalObject(const Json& object, std::string_view key);
const Json* optionalArray(const Json& object, std::string_view key);

// Lenient text: the value trimmed when it is a string, else "" (any other type, null, absent).
QString stringOrEmpty(const Json& value);
// The same for a member of an object; "" when the value is not an object.
QString stringOrEmpty(const Json& object, std::string_view key);

// Required members: absent or null raises FormatError like a wrong type.
qint64 requireInt(const Json& object, std::string_view key);
double requireNumber(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
QString requireText(const Json& object, std::string_view key);
const Json& requireObject(const Json& object, std::string_view key);
const Json& requireArray(const Json& object, std::string_view key);

// Deep equality of decoded values: objects by keys and values regardless of key order, arrays by position,
// numbers by numeric value (1 equals 1.0), texts by content, booleans and null by themselves.
bool jsonDeepEquals(const Json& a, const Json& b);

}  // namespace zota
