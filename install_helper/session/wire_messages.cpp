#include "install_helper/session/wire_messages.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"

#include <algorithm>

namespace palisor::runtime::internal {

namespace {

std::string writeObject(std::initializer_list<std::pair<const std::string, JsonValue>> members)
{
    return SerializeCanonicalJson(JsonValue::MakeObject(JsonObject(members)));
}

}  // namespace

void RaiseWireError(const std::string& code) { throw NativeInstallWireError(code); }

void ValidateWireEnvelope(std::int64_t protocolVersion, std::string_view transactionId)
{
    if (protocolVersion != 1)
        RaiseWireError("unsupportedProtocolVersion");
    if (!IsWireTransactionId(transactionId))
        RaiseWireError("invalidTransactionId");
}

void ValidateNativeInstallReady(const NativeInstallReadyV1& ready)
{
    ValidateWireEnvelope(ready.protocolVersion, ready.transactionId);
    if (!IsRandomTokenText(ready.readyToken))
        RaiseWireError("invalidReadyToken");
    if (!IsSha256Text(ready.journalSha256))
        RaiseWireError("invalidJournalSha256");
    if (!IsSha256Text(ready.helperEndpointIdentitySha256))
        RaiseWireError("invalidHelperEndpointIdentitySha256");
    if (ready.expiresAtUnixMilliseconds < 0)
        RaiseWireError("invalidExpiry");
}

void ValidateInstallTransactionResult(const InstallTransactionResult& result)
{
    ValidateWireEnvelope(result.protocolVersion, result.transactionId);
    if (!NativeInstallResultCode.contains(result.resultCode) || !VerifiedOutcome.contains(result.verifiedOutcome)
        || !IsSha256Text(result.journalSha256))
        RaiseWireError("invalidRecoveryResult");
    if ((result.resultCode == "completed" && result.verifiedOutcome != "newTarget")
        || (result.resultCode == "rolledBack" && result.verifiedOutcome != "oldTarget"))
        RaiseWireError("inconsistentRecoveryResult");
}

void ValidateTransactionStatus(const NativeInstallTransactionStatusV1& status)
{
    ValidateWireEnvelope(status.protocolVersion, status.transactionId);
    if (!JournalState.contains(status.state) || !NativeInstallResultCode.contains(status.resultCode)
        || !IsSha256Text(status.journalSha256))
        RaiseWireError("invalidTransactionStatus");
    if ((status.resultCode == "completed" && status.state != "completed")
        || (status.resultCode == "rolledBack" && status.state != "rolledBack"))
        RaiseWireError("inconsistentTransactionStatus");
}

void ValidateNativeInstallCommand(const NativeInstallCommandV1& command)
{
    ValidateWireEnvelope(command.protocolVersion, command.transactionId);
    if (!CommandOperation.contains(command.operation))
        RaiseWireError("unsupportedOperation");
    if (!IsRandomTokenText(command.readyToken) || !IsSha256Text(command.journalSha256)
        || !IsSha256Text(command.helperEndpointIdentitySha256))
        RaiseWireError("invalidCommandBinding");
}

std::string WriteNativeInstallReady(const NativeInstallReadyV1& ready)
{
    ValidateNativeInstallReady(ready);
    return writeObject({
        {"expiresAtUnixMilliseconds", JsonValue::MakeInteger(ready.expiresAtUnixMilliseconds)},
        {"helperEndpointIdentitySha256", JsonValue::MakeString(ready.helperEndpointIdentitySha256)},
        {"journalSha256", JsonValue::MakeString(ready.journalSha256)},
        {"protocolVersion", JsonValue::MakeInteger(ready.protocolVersion)},
        {"readyToken", JsonValue::MakeString(ready.readyToken)},
        {"transactionId", JsonValue::MakeString(ready.transactionId)},
    });
}

std::string WriteInstallTransactionResult(const InstallTransactionResult& result)
{
    ValidateInstallTransactionResult(result);
    return writeObject({
        {"journalSha256", JsonValue::MakeString(result.journalSha256)},
        {"protocolVersion", JsonValue::MakeInteger(result.protocolVersion)},
        {"resultCode", JsonValue::MakeString(result.resultCode)},
        {"transactionId", JsonValue::MakeString(result.transactionId)},
        {"verifiedOutcome", JsonValue::MakeString(result.verifiedOutcome)},
    });
}

std::string WriteTransactionStatus(const NativeInstallTransactionStatusV1& status)
{
    ValidateTransactionStatus(status);
    return writeObject({
        {"journalSha256", JsonValue::MakeString(status.journalSha256)},
        {"protocolVersion", JsonValue::MakeInteger(status.protocolVersion)},
        {"resultCode", JsonValue::MakeString(status.resultCode)},
        {"state", JsonValue::MakeString(status.state)},
        {"transactionId", JsonValue::MakeString(status.transactionId)},
    });
}

JsonObject ParseCanonicalObject(std::string_view text)
{
    try {
        JsonValue value = ParseStrictJson(text);
        if (SerializeCanonicalJson(value) != text)
            RaiseWireError("nonCanonicalJson");
        value.AsObject();
        return std::move(value.members);
    } catch (const JsonError&) {
        // A repeated key lands here too: in a command it is plain invalid JSON.
        RaiseWireError("invalidJson");
    }
}

void RequireExactMembers(const JsonObject& object, std::initializer_list<std::string_view> names)
{
    if (object.size() != names.size()
        || std::any_of(names.begin(), names.end(), [&](std::string_view name) { return object.find(name) == object.end(); }))
        RaiseWireError("unknownOrMissingField");
}

NativeInstallCommandV1 ParseNativeInstallCommand(std::string_view payload)
{
    const JsonObject members = ParseCanonicalObject(payload);
    RequireExactMembers(members,
        {"operation", "protocolVersion", "transactionId", "readyToken", "journalSha256", "helperEndpointIdentitySha256"});
    NativeInstallCommandV1 command;
    try {
        command.operation = members.at("operation").AsString();
        command.protocolVersion = members.at("protocolVersion").AsInteger();
        command.transactionId = members.at("transactionId").AsString();
        command.readyToken = members.at("readyToken").AsString();
        command.journalSha256 = members.at("journalSha256").AsString();
        command.helperEndpointIdentitySha256 = members.at("helperEndpointIdentitySha256").AsString();
    } catch (const JsonError&) {
        RaiseWireError("invalidCommand");
    }
    ValidateNativeInstallCommand(command);
    return command;
}

}  // namespace palisor::runtime::internal
