#pragma once

// The portable recovery code's small decisions about users, paths and texts: whether this process
// is the exact, non-elevated user it must serve, account names, containment of paths, a handle's
// final path, digest and bounded content, and the digest and token forms. Every refusal is a
// WindowsPortableRecoveryHostError. SIDs are the binary structure's bytes (the platform seam's
// SID calls); SID texts are UTF-16.

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/owned_handle.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper {

class WindowsPortableRecoveryHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowPortableRecoveryHostError(const std::string& message);

using SidBytes = std::vector<std::uint8_t>;

struct ProcessIdentity {
    SidBytes userSid;
    std::u16string userSidText;
    bool elevated = false;
    bool localSystem = false;
};

// Writes 1020 + stage when the scope is left by an exception; the owner moves the stage (0 to 3).
class StageFailureEvent {
public:
    StageFailureEvent() noexcept : m_guard(kFirstStageEvent) {}
    void SetStage(unsigned stage) noexcept { m_guard.SetEvent(kFirstStageEvent + stage); }

private:
    static constexpr unsigned kFirstStageEvent = 20;  // 1020
    ReportEventIfUnwinding m_guard;
};

// The steps of reading a process's token user, shared by this code and the portable index, each of
// which raises its own text for the step that failed.
enum class ProcessSidFailure { None, Token, Size, Read, Invalid, Copy };
ProcessSidFailure ReadProcessUserSid(PlatformHandle process, SidBytes& sid);
// ConvertStringSidToSidW and the copy: Invalid (empty, refused or invalid) or Copy.
enum class SidTextFailure { None, Invalid, Copy };
SidTextFailure SidBytesOfText(std::u16string_view text, SidBytes& sid);
// ConvertSidToStringSidW after IsValidSid; false on failure.
bool SidTextOfBytes(const SidBytes& sid, std::u16string& text);
// EqualSid of two SIDs (false when either is invalid).
bool SidsEqual(const SidBytes& left, const SidBytes& right);

ProcessIdentity CurrentProcessIdentity();
// In a namespace of its own: the pipe session's QueryProcessUserSid answers the text form.
namespace portable_recovery {
SidBytes QueryProcessUserSid(PlatformHandle process);
}
SidBytes ParseSidText(std::u16string_view sidText);
bool IsLocalSystemSid(const SidBytes& sid);
void RequireExactNonElevatedUser(
    std::u16string_view expectedSidText, std::u16string_view actualSidText, bool actualElevated, bool actualLocalSystem);
std::u16string AccountNameForSid(std::u16string_view sidText);
bool AccountMatchesSid(std::u16string_view account, std::u16string_view sidText);
// Equal lengths and equal lower case unit by unit: A to Z, and every other unit through the
// platform's invariant lower case (never the C library's, whose answer depends on the locale).
bool EqualsIgnoringCase(std::u16string_view left, std::u16string_view right);

std::u16string RecoveryUtf8ToWide(std::string_view text);
std::string RecoveryWideToUtf8(std::u16string_view text);

// Same place, or strictly inside under the path-comparison key; a normalized outer path ending in
// "\" (a drive root) contains only itself.
bool PathIsSameOrInside(std::u16string_view inner, std::u16string_view outer);

std::u16string FinalPathOfHandle(PlatformHandle file);
std::string Sha256OfHandle(PlatformHandle file);
std::string ReadBoundedHandle(PlatformHandle file, std::size_t limit);

bool IsBase64Url32(std::string_view text);
bool IsSha256Hex(std::string_view text);

}  // namespace palisor::helper
