#include "install_helper/json/json_value.h"

namespace palisor::runtime::internal {

JsonValue::JsonValue(JsonValue&& other) noexcept
    : kind(other.kind)
    , boolean(other.boolean)
    , integer(other.integer)
    , text(std::move(other.text))
    , items(std::move(other.items))
    , members(std::move(other.members))
{
    // The moved-from state is part of the contract, not left to the library.
    other.text.clear();
    other.items.clear();
    other.members.clear();
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    if (this != &other) {
        kind = other.kind;
        boolean = other.boolean;
        integer = other.integer;
        text = std::move(other.text);
        items = std::move(other.items);
        members = std::move(other.members);
        other.text.clear();
        other.items.clear();
        other.members.clear();
    }
    return *this;
}

JsonValue JsonValue::MakeNull() { return JsonValue(); }

JsonValue JsonValue::MakeBoolean(bool value)
{
    JsonValue result;
    result.kind = JsonKind::Boolean;
    result.boolean = value;
    return result;
}

JsonValue JsonValue::MakeInteger(std::int64_t value)
{
    JsonValue result;
    result.kind = JsonKind::Integer;
    result.integer = value;
    return result;
}

JsonValue JsonValue::MakeString(std::string value)
{
    JsonValue result;
    result.kind = JsonKind::String;
    result.text = std::move(value);
    return result;
}

JsonValue JsonValue::MakeArray(JsonArray values)
{
    JsonValue result;
    result.kind = JsonKind::Array;
    result.items = std::move(values);
    return result;
}

JsonValue JsonValue::MakeObject(JsonObject values)
{
    JsonValue result;
    result.kind = JsonKind::Object;
    result.members = std::move(values);
    return result;
}

const JsonValue& JsonValue::At(std::string_view key) const
{
    const JsonValue* member = Find(key);
    if (member == nullptr)
        throw JsonError("Missing JSON key: " + std::string(key));
    return *member;
}

const JsonValue* JsonValue::Find(std::string_view key) const
{
    const auto found = AsObject().find(key);
    return found == members.end() ? nullptr : &found->second;
}

const std::string& JsonValue::AsString() const
{
    if (kind != JsonKind::String)
        throw JsonError("Expected JSON string.");
    return text;
}

std::int64_t JsonValue::AsInteger() const
{
    if (kind != JsonKind::Integer)
        throw JsonError("Expected JSON integer.");
    return integer;
}

bool JsonValue::AsBoolean() const
{
    if (kind != JsonKind::Boolean)
        throw JsonError("Expected JSON boolean.");
    return boolean;
}

const JsonArray& JsonValue::AsArray() const
{
    if (kind != JsonKind::Array)
        throw JsonError("Expected JSON array.");
    return items;
}

const JsonObject& JsonValue::AsObject() const
{
    if (kind != JsonKind::Object)
        throw JsonError("Expected JSON object.");
    return members;
}

bool operator==(const JsonValue& left, const JsonValue& right)
{
    if (left.kind != right.kind)
        return false;
    switch (left.kind) {
    case JsonKind::Null:
        return true;
    case JsonKind::Boolean:
        return left.boolean == right.boolean;
    case JsonKind::Integer:
        return left.integer == right.integer;
    case JsonKind::String:
        return left.text == right.text;
    case JsonKind::Array:
        return left.items == right.items;
    case JsonKind::Object:
        return left.members == right.members;
    }
    return false;
}

}  // namespace palisor::runtime::internal
