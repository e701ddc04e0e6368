#include "install_helper/session/one_shot_pipe_channel.h"

#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/helper_platform.h"

#include <algorithm>
#include <limits>

namespace palisor::helper {

using platform::CurrentPlatform;
using platform::PlatformHandle;
namespace wait = platform::wait;

std::uint32_t RemainingMilliseconds(std::int64_t deadlineUnixMilliseconds)
{
    const std::int64_t now = CurrentPlatform().currentTimeMillis();
    if (now >= deadlineUnixMilliseconds)
        throw WindowsOneShotTransportError("one-shot pipe deadline expired");
    // Both are signed 64-bit milliseconds; the difference of a real deadline and a clock above the
    // epoch cannot overflow, but a clock before 1970 could, so it is taken unsigned.
    const std::uint64_t left = static_cast<std::uint64_t>(deadlineUnixMilliseconds) - static_cast<std::uint64_t>(now);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 4294967294u));
}

void CheckFrameLength(std::uint64_t length)
{
    if (length < 1 || length > kMaximumFrameLength)
        throw WindowsOneShotTransportError("invalid one-shot pipe frame length");
}

void OneShotPipeTransfer(PlatformHandle pipe, PlatformHandle callerProcess, TransferDirection direction,
    std::uint8_t* buffer, std::size_t byteCount, std::int64_t deadlineUnixMilliseconds)
{
    auto& os = CurrentPlatform();
    const bool out = direction == TransferDirection::Out;
    std::size_t moved = 0;
    while (moved < byteCount) {
        OwnedHandle event(os.createEvent());
        if (!event.IsValidHandle())
            throw WindowsOneShotTransportError("pipe event creation failed");
        platform::OverlappedIo io;
        io.event = event.PeekOwnedHandle();
        const auto remaining = static_cast<std::uint32_t>(
            std::min<std::size_t>(byteCount - moved, std::numeric_limits<std::uint32_t>::max()));
        const bool done = out ? os.writeFileOverlapped(pipe, buffer + moved, remaining, io)
                              : os.readFileOverlapped(pipe, buffer + moved, remaining, io);
        if (!done) {
            if (os.getLastError() != platform::win32_error::kIoPending)
                throw WindowsOneShotTransportError(out ? "one-shot pipe write failed" : "one-shot pipe read failed");
            // From here on the I/O owns the buffer until it settles; every exit below settles it.
            auto settle = [&] {
                os.cancelIoEx(pipe, io);
                os.waitForSingleObject(io.event, wait::kInfinite);
            };
            std::uint32_t milliseconds = 0;
            try {
                milliseconds = RemainingMilliseconds(deadlineUnixMilliseconds);
            } catch (const WindowsOneShotTransportError&) {
                settle();
                throw;
            }
            const PlatformHandle handles[] = {io.event, callerProcess};
            const std::uint32_t result = os.waitForMultipleObjects(handles, milliseconds);
            if (result != wait::kObject0) {
                settle();
                if (result == wait::kObject0 + 1)
                    throw WindowsOneShotTransportError("caller exited during one-shot pipe transfer");
                throw WindowsOneShotTransportError("one-shot pipe transfer timed out");
            }
        }
        std::uint32_t transferred = 0;
        if (!os.getOverlappedResult(pipe, io, transferred, false))
            throw WindowsOneShotTransportError(
                out ? "one-shot pipe write completion failed" : "one-shot pipe read completion failed");
        if (transferred == 0 || transferred > remaining)
            throw WindowsOneShotTransportError("one-shot pipe transfer made invalid progress");
        moved += transferred;
    }
}

std::string FormatProcessStartIdentity(std::uint64_t creationTime)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "windows:";
    for (int shift = 60; shift >= 0; shift -= 4)
        text += kDigits[(creationTime >> shift) & 0xF];
    return text;
}

WindowsOneShotPipeChannel::WindowsOneShotPipeChannel(
    PlatformHandle pipe, PlatformHandle callerProcess, std::int64_t deadlineUnixMilliseconds)
    : m_pipe(pipe), m_callerProcess(callerProcess), m_deadline(deadlineUnixMilliseconds)
{
    if (!OwnedHandle::IsValidHandleValue(pipe) || !OwnedHandle::IsValidHandleValue(callerProcess))
        throw WindowsOneShotTransportError("invalid one-shot pipe handles");
}

std::string WindowsOneShotPipeChannel::Read()
{
    return Read(m_deadline);
}

std::string WindowsOneShotPipeChannel::Read(std::int64_t deadlineUnixMilliseconds)
{
    std::uint8_t prefix[4];
    OneShotPipeTransfer(m_pipe, m_callerProcess, TransferDirection::In, prefix, 4, deadlineUnixMilliseconds);
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
        (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    CheckFrameLength(length);
    std::string payload(length, '\0');
    OneShotPipeTransfer(m_pipe, m_callerProcess, TransferDirection::In, reinterpret_cast<std::uint8_t*>(payload.data()),
        length, deadlineUnixMilliseconds);
    return payload;
}

void WindowsOneShotPipeChannel::Write(const std::string& payload)
{
    if (payload.size() > 4294967295u)
        throw WindowsOneShotTransportError("one-shot pipe frame is too large");
    CheckFrameLength(payload.size());
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(4 + payload.size());
    frame += static_cast<char>(length >> 24);
    frame += static_cast<char>((length >> 16) & 0xFF);
    frame += static_cast<char>((length >> 8) & 0xFF);
    frame += static_cast<char>(length & 0xFF);
    frame += payload;
    OneShotPipeTransfer(m_pipe, m_callerProcess, TransferDirection::Out, reinterpret_cast<std::uint8_t*>(frame.data()),
        frame.size(), CurrentPlatform().currentTimeMillis() + kFrameWriteMilliseconds);
}

}  // namespace palisor::helper
