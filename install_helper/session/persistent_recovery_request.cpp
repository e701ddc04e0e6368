#include "install_helper/session/persistent_recovery_request.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/session/pipe_connection.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

bool IsPersistentRecoveryRequest(std::string_view frame)
{
    const rt::JsonValue value = rt::ParseStrictJson(frame);
    return value.AsObject().contains("operation");
}

PersistentRecoveryRequest ParsePersistentRecoveryRequest(std::string_view frame)
{
    try {
        const rt::JsonValue value = rt::ParseStrictJson(frame);
        if (rt::SerializeCanonicalJson(value) != frame)
            throw NamedPipeTransportError("persistent recovery request is not canonical JSON");
        const rt::JsonObject& members = value.AsObject();
        static constexpr std::string_view kNames[] = {
            "operation", "packageId", "policyId", "protocolVersion", "requestNonce", "transactionId"};
        if (members.size() != std::size(kNames))
            throw NamedPipeTransportError("persistent recovery request fields are invalid");
        for (std::string_view name : kNames)
            if (!members.contains(std::string(name)))
                throw NamedPipeTransportError("persistent recovery request fields are invalid");
        PersistentRecoveryRequest request;
        request.operation = value.At("operation").AsString();
        request.protocolVersion = value.At("protocolVersion").AsInteger();
        request.policyId = value.At("policyId").AsString();
        request.packageId = value.At("packageId").AsString();
        request.transactionId = value.At("transactionId").AsString();
        request.requestNonce = value.At("requestNonce").AsString();
        const bool knownOperation = request.operation == "queryTransaction" ||
            request.operation == "recoverPendingInstall" || request.operation == "resolvePendingInstallAfterExit";
        if (!knownOperation || request.protocolVersion != 1 || request.policyId.empty() || request.packageId.empty() ||
            !rt::MatchUuidV4Pattern(request.transactionId) || !rt::IsRandomTokenText(request.requestNonce))
            throw NamedPipeTransportError("invalid persistent recovery request");
        return request;
    } catch (const NamedPipeTransportError&) {
        throw;
    } catch (const std::exception&) {
        throw NamedPipeTransportError("persistent recovery request is invalid");
    }
}

}  // namespace palisor::helper
