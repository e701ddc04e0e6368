#pragma once

// HelperPolicy: the sealed helper policy the helper acts on, loaded from the bytes found beside the
// helper. Loading checks the seal (canonical bytes with the expected digest), binds the helper
// digest the caller vouches for and applies the Windows rules that tell a privileged policy (with
// install roots) from a portable one (without). A copyable value.

#include "install_helper/json/helper_policy_document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper {

struct HelperPolicy {
    std::string policyId;
    std::string applicationPackageId;
    std::string helperServiceId;
    std::string applicationSignerKind;
    std::string applicationSignerValue;
    std::string helperSignerKind;
    std::string helperSignerValue;
    std::string helperSha256;
    bool portable = false;
    std::vector<std::u16string> installRoots;
    std::vector<std::string> allowedTargetClasses;
    std::vector<palisor::runtime::internal::ReleaseRootPublicKey> releaseRootPublicKeys;
    std::vector<palisor::runtime::internal::AllowedStrategy> allowedStrategies;
    std::int64_t minimumHelperProtocolVersion = 0;

    // Never fails.
    bool Allows(std::int64_t protocolVersion, std::string_view targetClass, std::string_view strategy,
        std::string_view provider) const;
};

// Throws WindowsHelperPolicyError (kinds 0 to 2) or the document's HelperPolicyError.
HelperPolicy LoadSealedHelperPolicy(std::string_view policyBytes, std::string_view expectedPolicySha256,
    std::string_view expectedPackageId, std::string_view helperSha256);

}  // namespace palisor::helper
