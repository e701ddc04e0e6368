#pragma once

// The helper's only log: 47 fixed events under one event source of the Windows event log. Every
// component writes through ReportHelperEvent, naming the row by its index (event ID - 1000). The
// source is registered and deregistered around each event; nothing about the log can fail a
// caller: an invalid index, a missing log or a failed write all end silently.

#include <array>
#include <cstdint>
#include <exception>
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

// Reports its event when the scope it guards is left by an exception (more exceptions in flight
// than when it was made); the owner may change the event as its steps advance.
class ReportEventIfUnwinding {
public:
    explicit ReportEventIfUnwinding(unsigned index) noexcept
        : m_index(index), m_uncaught(std::uncaught_exceptions())
    {
    }
    ~ReportEventIfUnwinding()
    {
        if (std::uncaught_exceptions() > m_uncaught)
            ReportHelperEvent(m_index);
    }
    ReportEventIfUnwinding(const ReportEventIfUnwinding&) = delete;
    ReportEventIfUnwinding& operator=(const ReportEventIfUnwinding&) = delete;

    void SetEvent(unsigned index) noexcept { m_index = index; }

private:
    unsigned m_index;
    int m_uncaught;
};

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
// The directory swap and its roll-back (1004 to 1015), and the failures of its checks.
inline constexpr unsigned kBackupStart = 4;
inline constexpr unsigned kBackupSuccess = 5;
inline constexpr unsigned kBackupFailure = 6;
inline constexpr unsigned kMoveStart = 7;
inline constexpr unsigned kMoveSuccess = 8;
inline constexpr unsigned kMoveFailure = 9;
inline constexpr unsigned kRollbackStart = 10;
inline constexpr unsigned kRollbackSuccess = 11;
inline constexpr unsigned kRollbackFailure = 12;
inline constexpr unsigned kCleanupStart = 13;
inline constexpr unsigned kCleanupSuccess = 14;
inline constexpr unsigned kCleanupFailure = 15;
inline constexpr unsigned kPortableStageAuthorizationFailure = 29;
inline constexpr unsigned kPortableTargetRequestFailure = 30;
inline constexpr unsigned kPortableParentMutationAuthorityFailure = 34;
// The restage and the relaunch.
inline constexpr unsigned kRelaunchAttempt = 16;
inline constexpr unsigned kPortableTargetMarkerFailure = 35;
inline constexpr unsigned kPortableDirectoryHandleFailure = 36;
inline constexpr unsigned kPortableSecurityDescriptorFailure = 37;
inline constexpr unsigned kPortableCallerTokenFailure = 38;
inline constexpr unsigned kPortableStageProvenanceFailure = 42;
inline constexpr unsigned kPortableStageManifestFailure = 43;
inline constexpr unsigned kPortableStageRequestBindingFailure = 44;
inline constexpr unsigned kPortableStageRestageFailure = 45;
}  // namespace helper_event

}  // namespace palisor::helper
