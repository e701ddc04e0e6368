// The order of a folder listing. The value names are written into the cache's page keys.
#pragma once

#include "app/base/enum_text.h"

namespace zota {

enum class MailSortOrder { newestFirst, oldestFirst };
constexpr auto zotaEnumInfo(MailSortOrder) { return EnumInfo<2>{"MailSortOrder", {"newestFirst", "oldestFirst"}}; }

}  // namespace zota
