#pragma once

// A small SDDL reader and writer and the access evaluation of a descriptor, shared by the emulated
// backend (which stores descriptors as SDDL text and evaluates access itself) and by tests.
//
// Supported SDDL: "O:" and "G:" with SID text or the aliases SY BA BU AU WD; "D:" with the flags P,
// AI, AR and NO_ACCESS_CONTROL-free ACE lists; ACE types A, D, XA (callback allowed) and OA (object
// allowed, object GUIDs ignored); ACE flags OI CI NP IO ID; rights as 0x hex or the aliases GA GR
// GW GX FA FR FW FX KA KR KW KX, combinable ("KRKW"). Anything else fails to parse.

#include "install_helper/platform/platform_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

std::optional<SecurityDescriptor> ParseSddl(std::string_view sddl);
std::string FormatSddl(const SecurityDescriptor& descriptor);

// GENERIC_* bits replaced by the mapping's specific rights; other bits kept.
std::uint32_t MapGenericMask(std::uint32_t mask, const GenericMapping& mapping);

// What AccessCheck with MAXIMUM_ALLOWED grants a token holding `tokenSids`: a missing DACL grants
// everything, inherit-only ACEs are skipped, a denied right is never granted later, and the owner
// gets READ_CONTROL and WRITE_DAC. Callback and object ACEs are not evaluated.
std::uint32_t EvaluateMaximumAllowed(
    const SecurityDescriptor& descriptor, const std::vector<std::string>& tokenSids, const GenericMapping& mapping);

}  // namespace palisor::helper::platform
