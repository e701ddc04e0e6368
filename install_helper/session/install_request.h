#pragma once

// The install request: the first frame of a pipe session, which transaction to run, for which
// package, with which strategy, into which target, from which staged and signed release, on
// behalf of which process. ParseInstallRequest checks form only (JSON, members, types, bounds,
// the contract's text forms, sets and strategy tables, caller package agreement); whether the
// request may run is the authorizer's decision on the parsed record.
//
// The text must be strict UTF-8 and canonical JSON. The first broken rule, in a fixed order of
// precedence, ends the parse with a NativeInstallProtocolError carrying exactly one code; no
// partial record survives. Memory failures pass through as the standard error.

#include "install_helper/json/json_value.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace palisor::runtime::internal {

class NativeInstallProtocolError : public std::runtime_error {
public:
    explicit NativeInstallProtocolError(const std::string& code) : std::runtime_error(code), m_code(code) {}
    const std::string& code() const { return m_code; }

private:
    std::string m_code;
};

struct InstallTargetReference {
    std::string targetClass;  // "class" on the wire
    std::string pathHint;
    std::string targetNameHint;
    std::string executableRelativePath;
    std::string identityProofSha256;
};

struct InstallIdentity {
    std::string version;
    std::int64_t buildNumber = 0;
    std::string packageIdentitySha256;
};

struct InstallStageReference {
    std::string pathHint;
    std::string ownershipNonce;
    std::string provenanceSha256;
    std::string artifactSha256;
    std::int64_t artifactLength = 0;
};

struct SignedDescriptorReference {
    std::string canonicalSha256;
    std::string signatureAlgorithm;
    std::string keyId;
    std::string signatureBase64;
};

struct InstallCallerIdentity {
    std::int64_t processId = 0;  // 1 to 4294967295
    std::string processStartIdentity;
    std::string executableSha256;
    std::string packageId;
    std::string signerIdentity;
};

struct DiagnosticsDestination {
    bool present = false;
    std::string kind;
    std::string stream;
};

struct NativeInstallRequestV1 {
    std::int64_t schemaVersion = 0;
    std::int64_t protocolVersion = 0;
    std::string transactionId;
    std::string policyId;
    std::string packageId;
    std::string strategy;
    std::string provider;
    InstallTargetReference target;
    InstallIdentity currentIdentity;
    InstallIdentity desiredIdentity;
    InstallStageReference stage;
    SignedDescriptorReference signedDescriptor;
    InstallCallerIdentity caller;
    std::string requestNonce;
    DiagnosticsDestination diagnosticsDestination;
};

// Takes the frame payload exactly as received.
NativeInstallRequestV1 ParseInstallRequest(std::string_view payload);

// Building blocks of ParseInstallRequest. Each takes the member it reads (nullptr when absent) and
// the member's dotted path, and throws NativeInstallProtocolError on the first broken rule; an
// absent member fails like one of the wrong kind.
std::string JoinFieldPath(std::string_view prefix, std::string_view name);
std::size_t CountUtf8CodePoints(std::string_view text);  // "invalidJson" when not strict UTF-8
void RequireFieldSet(const JsonObject& object, std::initializer_list<std::string_view> required,
    std::initializer_list<std::string_view> optional, std::string_view prefix);
std::int64_t ReadBoundedInteger(const JsonValue* member, const std::string& path, std::int64_t minimum,
    std::int64_t maximum);
std::string ReadNonBlankText(const JsonValue* member, const std::string& path, std::size_t limit);
std::string ReadContractIdentifier(const JsonValue* member, const std::string& path, const std::string& code);
// An empty `code` means "invalidSha256:" and the path.
std::string ReadSha256Text(const JsonValue* member, const std::string& path, const std::string& code = {});
std::string ReadTargetNameHint(const JsonValue* member);
std::string ReadExecutableRelativePath(const JsonValue* member);
InstallTargetReference ReadTargetReference(const JsonValue* member, std::string_view strategy);
InstallIdentity ReadInstallIdentity(const JsonValue* member, std::string_view name);
InstallStageReference ReadStageReference(const JsonValue* member);
SignedDescriptorReference ReadSignedDescriptorReference(const JsonValue* member);
InstallCallerIdentity ReadCallerIdentity(const JsonValue* member, std::string_view packageId);
DiagnosticsDestination ReadDiagnosticsDestination(const JsonValue* member);

}  // namespace palisor::runtime::internal
