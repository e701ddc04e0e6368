// Lenient JSON writers for records sent to the back end: they never fail. A text with an unpaired surrogate
// gets U+FFFD in its place; an instant is written as ISO 8601 in UTC with milliseconds.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QStringList>
#include <QStringView>

namespace zota {

Json jsonOf(QStringView text);
Json jsonOf(Instant instant);
Json jsonOf(const QStringList& texts);

}  // namespace zota
