#pragma once

// The helper's only log: 47 fixed events under one event source of the Windows event log. Every
// component writes through ReportHelperEvent, naming the row by its index (event ID - 1000). The
// source is registered and deregistered around each event; nothing about the log can fail a
// caller: an invalid index, a missing log or a failed write all end silently.

#include <array>
#include <cstdint>
#include <string_view>

namespace palisor::helper {

inline constexpr std::u16string_view kHelperEventSourceName = u"Palisor.InstallHelper.ProtocolV1";

struct HelperEventRow {
    std::uint32_t eventId;
    std::uint16_t type;  // 4 information, 1 error
    std::u16string_view text;
};

inline constexpr std::size_t kHelperEventCount = 47;
const std::array<HelperEventRow, kHelperEventCount>& HelperEventTable();

void ReportHelperEvent(unsigned index) noexcept;

// Indices the entry, the session and the pipe write.
namespace helper_event {
inline constexpr unsigned kHelperScheduled = 0;
inline constexpr unsigned kWaitingForParentProcess = 1;
inline constexpr unsigned kParentProcessExited = 2;
inline constexpr unsigned kPortableBootstrapFailure = 17;
inline constexpr unsigned kPortableRecoveryHostFailure = 18;
inline constexpr unsigned kPortableSessionFailure = 19;
inline constexpr unsigned kPortablePreparationFailure = 25;
inline constexpr unsigned kPortableStagePayloadIdentityFailure = 46;
}  // namespace helper_event

}  // namespace palisor::helper
