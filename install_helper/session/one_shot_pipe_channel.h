#pragma once

// Length-prefixed frames over the caller's pipe, under absolute deadlines, aborted as soon as the
// caller process exits. A frame is a 4-byte big-endian length (1 to 1048576) and that many payload
// bytes; the channel never looks inside a payload. Reads use the channel's deadline or a given
// one; a write always gets 30 s of its own. Every transfer waits on its I/O and the caller process
// at once, and an abandoned transfer is cancelled and settled before its error is raised, so the
// buffer it wrote into is never released under a pending I/O.
// Both handles are borrowed. Failures are WindowsOneShotTransportError.

#include "install_helper/platform/platform_types.h"
#include "install_helper/session/native_install_interfaces.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace palisor::helper {

class WindowsOneShotTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t kMaximumFrameLength = 1048576;
inline constexpr std::int64_t kFrameWriteMilliseconds = 30000;

// min(deadline - now, 4294967294), never the infinite wait; "one-shot pipe deadline expired" when
// the deadline has passed.
std::uint32_t RemainingMilliseconds(std::int64_t deadlineUnixMilliseconds);
void CheckFrameLength(std::uint64_t length);

enum class TransferDirection { In, Out };
void OneShotPipeTransfer(platform::PlatformHandle pipe, platform::PlatformHandle callerProcess,
    TransferDirection direction, std::uint8_t* buffer, std::size_t byteCount, std::int64_t deadlineUnixMilliseconds);

// "windows:" and the creation time as 16 lower-case hex digits.
std::string FormatProcessStartIdentity(std::uint64_t creationTime);

class WindowsOneShotPipeChannel final : public palisor::runtime::internal::NativeInstallWireChannelV1 {
public:
    WindowsOneShotPipeChannel(platform::PlatformHandle pipe, platform::PlatformHandle callerProcess,
        std::int64_t deadlineUnixMilliseconds);

    std::string Read() override;
    std::string Read(std::int64_t deadlineUnixMilliseconds) override;
    void Write(const std::string& payload) override;

private:
    platform::PlatformHandle m_pipe;
    platform::PlatformHandle m_callerProcess;
    std::int64_t m_deadline;
};

}  // namespace palisor::helper
