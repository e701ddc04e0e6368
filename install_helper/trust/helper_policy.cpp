#include "install_helper/trust/helper_policy.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/trust/helper_trust_errors.h"

#include <algorithm>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

bool IsLowerHex64(std::string_view text)
{
    return text.size() == 64 &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool HelperPolicy::Allows(std::int64_t protocolVersion, std::string_view targetClass, std::string_view strategy,
    std::string_view provider) const
{
    if (protocolVersion != 1 || minimumHelperProtocolVersion > protocolVersion)
        return false;
    if (std::find(allowedTargetClasses.begin(), allowedTargetClasses.end(), targetClass) == allowedTargetClasses.end())
        return false;
    return std::any_of(allowedStrategies.begin(), allowedStrategies.end(),
        [&](const rt::AllowedStrategy& allowed) { return allowed.strategy == strategy && allowed.provider == provider; });
}

HelperPolicy LoadSealedHelperPolicy(std::string_view policyBytes, std::string_view expectedPolicySha256,
    std::string_view expectedPackageId, std::string_view helperSha256)
{
    const rt::HelperPolicyDocument document = rt::ParseHelperPolicy(policyBytes, expectedPackageId, 1);
    if (document.canonicalText != policyBytes || document.policySha256 != expectedPolicySha256)
        throw WindowsHelperPolicyError(1, "sealed policy digest does not match canonical policy");

    HelperPolicy policy;
    for (const std::string& root : document.allowedInstallRoots) {
        std::u16string wide;
        if (rt::Utf8ToUtf16(root, wide) != rt::UtfStatus::Ok || wide.empty())
            throw WindowsHelperPolicyError(0, "invalid UTF-8 install root");
        policy.installRoots.push_back(std::move(wide));
    }
    policy.policyId = document.policyId;
    policy.applicationPackageId = document.applicationPackageId;
    policy.helperServiceId = document.helperServiceId;
    policy.applicationSignerKind = document.allowedApplicationSigner.kind;
    policy.applicationSignerValue = document.allowedApplicationSigner.value;
    policy.helperSignerKind = document.allowedHelperSigner.kind;
    policy.helperSignerValue = document.allowedHelperSigner.value;
    policy.helperSha256 = std::string(helperSha256);
    policy.allowedTargetClasses = document.allowedTargetClasses;
    policy.releaseRootPublicKeys = document.releaseRootPublicKeys;
    policy.allowedStrategies = document.allowedStrategies;
    policy.minimumHelperProtocolVersion = document.minimumHelperProtocolVersion;

    if (policy.policyId.empty() || policy.applicationPackageId.empty() || policy.helperServiceId.empty() ||
        policy.applicationSignerValue.empty() || policy.helperSignerValue.empty() || !IsLowerHex64(policy.helperSha256) ||
        policy.allowedTargetClasses.empty() || policy.releaseRootPublicKeys.empty() ||
        policy.allowedStrategies.empty() || policy.minimumHelperProtocolVersion != 1)
        throw WindowsHelperPolicyError(0, "Windows privileged policy requires exact publishers and helper digest");

    if (policy.installRoots.empty()) {
        const bool portableShape = policy.applicationSignerKind == "sha256" && policy.helperSignerKind == "sha256" &&
            IsLowerHex64(policy.applicationSignerValue) && IsLowerHex64(policy.helperSignerValue) &&
            policy.helperSignerValue == policy.helperSha256 && policy.allowedTargetClasses.size() == 1 &&
            policy.allowedTargetClasses[0] == "sameUserWritable" &&
            std::all_of(policy.allowedStrategies.begin(), policy.allowedStrategies.end(), [](const rt::AllowedStrategy& s) {
                return (s.strategy == "directoryReplace" && s.provider == "platformDirectory") ||
                    (s.strategy == "singleFileReplace" && s.provider == "platformFile");
            });
        if (!portableShape)
            throw WindowsHelperPolicyError(2, "portableElevationRejected");
        policy.portable = true;
        return policy;
    }
    if (policy.applicationSignerKind != "authenticodePublisher" || policy.helperSignerKind != "authenticodePublisher")
        throw WindowsHelperPolicyError(2, "portableElevationRejected");
    for (const std::u16string& root : policy.installRoots)
        if (root.size() < 4 || root[1] != u':' || (root[2] != u'\\' && root[2] != u'/'))
            throw WindowsHelperPolicyError(0, "install roots must be fixed absolute Windows paths");
    policy.portable = false;
    return policy;
}

}  // namespace palisor::helper
