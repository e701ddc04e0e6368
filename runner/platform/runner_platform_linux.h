// Pieces of the Linux platform that tests reach directly.
#pragma once

#include <cstdint>
#include <optional>

namespace zota::runner {

// The portal's "color-scheme" as the "AppsUseLightTheme" value: 1 (prefer dark) → 0,
// 2 (prefer light) → 1; 0 (no preference) and anything else → unreadable.
std::optional<std::uint32_t> appsUseLightThemeForColorScheme(std::uint32_t colorScheme);

}  // namespace zota::runner
