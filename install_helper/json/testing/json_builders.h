#pragma once

// Short builders of JSON values for tests that write documents inline.

#include "install_helper/json/json_value.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace palisor::runtime::internal::testing {

inline JsonValue str(std::string text) { return JsonValue::MakeString(std::move(text)); }
inline JsonValue num(std::int64_t value) { return JsonValue::MakeInteger(value); }
inline JsonValue array(std::vector<JsonValue> items) { return JsonValue::MakeArray(std::move(items)); }

inline JsonValue object(std::initializer_list<std::pair<std::string, JsonValue>> members)
{
    JsonObject map;
    for (const auto& [key, value] : members)
        map.emplace(key, value);
    return JsonValue::MakeObject(std::move(map));
}

}  // namespace palisor::runtime::internal::testing
