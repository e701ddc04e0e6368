#pragma once

// The helper policy document ("palisor_helper_policy.json"): which package the helper serves, the
// signers it trusts, the target classes, install roots and strategies a request may use, and the
// release-root keys. ParseHelperPolicy checks the document alone; sealing, the Windows rules and
// the conversion into the loaded policy belong to the sealed policy loading.
//
// Validation stops at the first failure, in a fixed order, and throws HelperPolicyError whose
// message is the code (for example "missingField:policyId" or "duplicateInstallRoot"). Any JSON
// fault, a wrong JSON type included, is "invalidPolicyJson". Memory exhaustion passes through.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::runtime::internal {

class HelperPolicyError : public std::runtime_error {
public:
    explicit HelperPolicyError(const std::string& code) : std::runtime_error(code), m_code(code) {}
    const std::string& code() const { return m_code; }

private:
    std::string m_code;
};

struct PolicySigner {
    std::string kind;
    std::string value;
};

struct ReleaseRootPublicKey {
    std::string keyId;
    std::string algorithm;
    std::string publicKeyBase64;
};

struct AllowedStrategy {
    std::string strategy;
    std::string provider;
};

struct HelperPolicyDocument {
    std::int64_t policyVersion = 0;
    std::string policyId;
    std::string applicationPackageId;
    std::string helperServiceId;
    PolicySigner allowedApplicationSigner;
    PolicySigner allowedHelperSigner;
    std::vector<std::string> allowedTargetClasses;
    std::vector<std::string> allowedInstallRoots;  // UTF-8, as written
    std::vector<ReleaseRootPublicKey> releaseRootPublicKeys;
    std::vector<AllowedStrategy> allowedStrategies;
    std::int64_t minimumHelperProtocolVersion = 0;
    std::string canonicalText;  // canonical JSON of the whole document
    std::string policySha256;   // of canonicalText, lower-case hexadecimal
};

HelperPolicyDocument ParseHelperPolicy(
    std::string_view policyText, std::string_view expectedPackageId, std::int64_t minimumPolicyVersion);

}  // namespace palisor::runtime::internal
