#pragma once

// The helper's one JSON model. A JsonValue is plain data: it owns its subtree, copies deeply and,
// when moved from, keeps its kind, flag and integer but gives up its text, items and members.
//
// Only the field that belongs to `kind` is meaningful; the others stay empty, false or 0. Object
// members are kept sorted by key as unsigned bytes (a key before its extensions), which is also the
// canonical writer's order; insertion order is not kept.
//
// Values that the reader builds nest at most kMaxJsonNesting levels, so the recursive copy,
// destruction and writing of them are bounded. Code that builds values by hand stays far below it.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::runtime::internal {

enum class JsonKind { Null, Boolean, Integer, String, Array, Object };

// Failure of the reader and of the accessors; carries only its message.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// std::less<> on std::string compares through char_traits<char>, which orders as unsigned char.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::string text;
    JsonArray items;
    JsonObject members;

    JsonValue() = default;
    JsonValue(const JsonValue&) = default;
    JsonValue& operator=(const JsonValue&) = default;
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue() = default;

    static JsonValue MakeNull();
    static JsonValue MakeBoolean(bool value);
    static JsonValue MakeInteger(std::int64_t value);
    static JsonValue MakeString(std::string value);
    static JsonValue MakeArray(JsonArray values);
    static JsonValue MakeObject(JsonObject values);

    // Accessors refer into this value. "Expected JSON <kind>." when the kind differs.
    const JsonValue& At(std::string_view key) const;  // also "Missing JSON key: <key>"
    const JsonValue* Find(std::string_view key) const;  // nullptr when absent
    const std::string& AsString() const;
    std::int64_t AsInteger() const;
    bool AsBoolean() const;
    const JsonArray& AsArray() const;
    const JsonObject& AsObject() const;

    friend bool operator==(const JsonValue& left, const JsonValue& right);
};

}  // namespace palisor::runtime::internal
