// Tolerant readers of the school systems' JSON answers, whose members change type from one deployment to
// the next.
#pragma once

#include "app/base/json_helpers.h"

#include <optional>

namespace zota {

// A bool as it is; a number: true unless 0; a text, trimmed and lower-cased: "true"/"1" true,
// "false"/"0" false; anything else none.
std::optional<bool> jsonFlag(const Json& value);
// A text trimmed; anything else the empty text.
QString jsonText(const Json& value);
// An object as it is; anything else an empty object.
Json jsonObject(const Json& value);
// The member of an object, or null when the value is not an object or lacks it.
const Json& jsonMember(const Json& object, std::string_view key);

}  // namespace zota
