#pragma once

// The helper's end of the updater plug-in's named pipe. The helper is the pipe CLIENT: it accepts
// only the pipe whose name derives from the nonce on its command line, connects within a deadline
// (busy, missing or denied pipes are retried), learns which process serves the pipe, checks that
// process's user and lends the open pipe and the server process to a session runner. The session
// owns both handles and closes them on every path; the runner must not keep them.
// Failures are NamedPipeTransportError; running out of time is not an error (258).

#include "install_helper/files/owned_handle.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace palisor::helper {

class NamedPipeTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::u16string_view kCallerPipePrefix = u"\\\\.\\pipe\\palisor-";

// The pipe, the server's process ID and a handle to the server process (SYNCHRONIZE and
// PROCESS_QUERY_LIMITED_INFORMATION), all borrowed.
using PipeSessionRunner = std::function<void(PlatformHandle pipe, std::uint32_t serverProcessId, PlatformHandle serverProcess)>;

std::u16string DeriveCallerPipeLocator(std::string_view nonce);

// An open overlapped pipe handle, or an empty one when the timeout ran out.
OwnedHandle ConnectCallerPipe(std::u16string_view pipeName, std::uint32_t timeoutMilliseconds);

// 0 when the runner ran and returned, 258 when the pipe could not be opened in time.
std::uint32_t ProtectedPipeSession(std::u16string_view pipeName, std::string_view nonce,
    std::uint32_t timeoutMilliseconds, const PipeSessionRunner& runner);
std::uint32_t PortablePipeSession(std::u16string_view pipeName, std::string_view nonce,
    std::uint32_t timeoutMilliseconds, const PipeSessionRunner& runner);

// The token user SID ("S-1-...") of this process or of `process`.
std::string QueryCurrentUserSid();
std::string QueryProcessUserSid(PlatformHandle process);

}  // namespace palisor::helper
