#pragma once

// The messages after the install request: the ready, result and status messages the helper
// writes and the command it reads. Every writer first runs the validator its reader would apply
// and writes canonical JSON only; the command is accepted only in its own canonical form.
// Failures throw NativeInstallWireError whose message is the validation code; nothing is written
// or returned then. Whether a command's binding values equal the ready message's is the session's
// check, not this file's.

#include "install_helper/json/json_value.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace palisor::runtime::internal {

class NativeInstallWireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NativeInstallReadyV1 {
    std::int64_t protocolVersion = 0;
    std::string transactionId;
    std::string readyToken;
    std::string journalSha256;
    std::string helperEndpointIdentitySha256;
    std::int64_t expiresAtUnixMilliseconds = 0;
};

struct NativeInstallCommandV1 {
    std::string operation;
    std::int64_t protocolVersion = 0;
    std::string transactionId;
    std::string readyToken;
    std::string journalSha256;
    std::string helperEndpointIdentitySha256;
};

struct InstallTransactionResult {
    std::int64_t protocolVersion = 0;
    std::string transactionId;
    std::string resultCode;
    std::string verifiedOutcome;
    std::string journalSha256;
};

struct NativeInstallTransactionStatusV1 {
    std::int64_t protocolVersion = 0;
    std::string transactionId;
    std::string state;
    std::string resultCode;
    std::string journalSha256;
};

std::string WriteNativeInstallReady(const NativeInstallReadyV1& ready);
std::string WriteInstallTransactionResult(const InstallTransactionResult& result);
std::string WriteTransactionStatus(const NativeInstallTransactionStatusV1& status);

NativeInstallCommandV1 ParseNativeInstallCommand(std::string_view payload);

// Building blocks.
[[noreturn]] void RaiseWireError(const std::string& code);
JsonObject ParseCanonicalObject(std::string_view text);
void RequireExactMembers(const JsonObject& object, std::initializer_list<std::string_view> names);
void ValidateWireEnvelope(std::int64_t protocolVersion, std::string_view transactionId);
void ValidateNativeInstallReady(const NativeInstallReadyV1& ready);
void ValidateInstallTransactionResult(const InstallTransactionResult& result);
void ValidateTransactionStatus(const NativeInstallTransactionStatusV1& status);
void ValidateNativeInstallCommand(const NativeInstallCommandV1& command);

}  // namespace palisor::runtime::internal
