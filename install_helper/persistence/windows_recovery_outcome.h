#pragma once

// How a recovered transaction ended: the new folder under the target name, or the old one.

#include <cstdint>

namespace palisor::helper {

enum class WindowsRecoveryOutcome : std::int32_t { NewTarget = 0, OldTarget = 1 };

}  // namespace palisor::helper
