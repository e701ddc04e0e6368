#include "install_helper/session/pipe_connection.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/platform/helper_platform.h"

#include <algorithm>

namespace palisor::helper {

using platform::CurrentPlatform;
namespace win32_error = platform::win32_error;
namespace access = platform::access;

std::u16string DeriveCallerPipeLocator(std::string_view nonce)
{
    if (!palisor::runtime::internal::IsRandomTokenText(nonce))
        throw NamedPipeTransportError("nonce must be 32-byte base64url");
    std::u16string locator(kCallerPipePrefix);
    for (char c : nonce)
        locator += static_cast<char16_t>(static_cast<unsigned char>(c));
    return locator;
}

OwnedHandle ConnectCallerPipe(std::u16string_view pipeName, std::uint32_t timeoutMilliseconds)
{
    auto& os = CurrentPlatform();
    const std::uint64_t start = os.tickCountMillis();
    auto elapsed = [&] { return os.tickCountMillis() - start; };
    while (elapsed() < timeoutMilliseconds) {
        const auto remaining = static_cast<std::uint32_t>(timeoutMilliseconds - elapsed());
        if (os.waitNamedPipe(pipeName, std::min<std::uint32_t>(remaining, 50))) {
            OwnedHandle pipe(os.openPipeClient(pipeName));
            if (pipe.IsValidHandle())
                return pipe;
        }
        const std::uint32_t error = os.getLastError();
        if (error != win32_error::kFileNotFound && error != win32_error::kAccessDenied &&
            error != win32_error::kSemTimeout && error != win32_error::kPipeBusy)
            throw NamedPipeTransportError("helper cannot connect to caller pipe");
        if (elapsed() >= timeoutMilliseconds)
            break;
        os.sleepMillis(std::min<std::uint32_t>(static_cast<std::uint32_t>(timeoutMilliseconds - elapsed()), 10));
    }
    return OwnedHandle();
}

namespace {

std::string QueryTokenSid(platform::PlatformHandle process, bool peer)
{
    auto& os = CurrentPlatform();
    const std::string prefix = peer ? "peer " : "";
    OwnedHandle token(os.openProcessToken(process, access::kTokenQuery));
    if (!token.IsValidHandle())
        throw NamedPipeTransportError(prefix + "OpenProcessToken failed");
    std::string sid;
    switch (os.queryTokenUserSid(token.PeekOwnedHandle(), sid)) {
    case platform::SidQueryFailure::None:
        return sid;
    case platform::SidQueryFailure::Size:
        throw NamedPipeTransportError(prefix + "TokenUser size failed");
    case platform::SidQueryFailure::Read:
        throw NamedPipeTransportError(prefix + "TokenUser failed");
    case platform::SidQueryFailure::Conversion:
        break;
    }
    throw NamedPipeTransportError(peer ? "peer SID conversion failed" : "caller SID conversion failed");
}

std::uint32_t RunPipeSession(std::u16string_view pipeName, std::string_view nonce, std::uint32_t timeoutMilliseconds,
    const PipeSessionRunner& runner, bool portable)
{
    if (!runner)
        throw NamedPipeTransportError(portable ? "portable session runner is required" : "one-shot session runner is required");
    if (DeriveCallerPipeLocator(nonce) != pipeName)
        throw NamedPipeTransportError("pipe locator is not nonce-derived");
    OwnedHandle pipe = ConnectCallerPipe(pipeName, timeoutMilliseconds);
    if (!pipe.IsValidHandle())
        return 258;
    auto& os = CurrentPlatform();
    std::uint32_t serverProcessId = 0;
    if (!os.getNamedPipeServerProcessId(pipe.PeekOwnedHandle(), serverProcessId))
        throw NamedPipeTransportError("pipe server PID unavailable");
    OwnedHandle server(os.openProcess(access::kSynchronize | access::kProcessQueryLimitedInformation, serverProcessId));
    if (portable) {
        const std::string ownSid = QueryCurrentUserSid();
        bool sameUser = false;
        if (server.IsValidHandle()) {
            try {
                sameUser = ownSid == QueryProcessUserSid(server.PeekOwnedHandle());
            } catch (const NamedPipeTransportError&) {
                sameUser = false;
            }
        }
        if (!sameUser)
            throw NamedPipeTransportError("portable caller process/token validation failed");
    } else {
        bool known = false;
        if (server.IsValidHandle()) {
            try {
                known = !QueryProcessUserSid(server.PeekOwnedHandle()).empty();
            } catch (const NamedPipeTransportError&) {
                known = false;
            }
        }
        if (!known)
            throw NamedPipeTransportError("caller process/token validation failed");
    }
    runner(pipe.PeekOwnedHandle(), serverProcessId, server.PeekOwnedHandle());
    return 0;
}

}  // namespace

std::uint32_t ProtectedPipeSession(std::u16string_view pipeName, std::string_view nonce,
    std::uint32_t timeoutMilliseconds, const PipeSessionRunner& runner)
{
    return RunPipeSession(pipeName, nonce, timeoutMilliseconds, runner, false);
}

std::uint32_t PortablePipeSession(std::u16string_view pipeName, std::string_view nonce,
    std::uint32_t timeoutMilliseconds, const PipeSessionRunner& runner)
{
    return RunPipeSession(pipeName, nonce, timeoutMilliseconds, runner, true);
}

std::string QueryCurrentUserSid()
{
    return QueryTokenSid(CurrentPlatform().currentProcess(), false);
}

std::string QueryProcessUserSid(PlatformHandle process)
{
    return QueryTokenSid(process, true);
}

}  // namespace palisor::helper
