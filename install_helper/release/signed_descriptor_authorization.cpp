#include "install_helper/release/signed_descriptor_authorization.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/release/release_signature.h"

#include <exception>

namespace palisor::runtime::internal {

namespace {

struct CompatibleArtifact {
    std::string_view platform;
    std::string_view kind;
    std::string_view strategy;
    std::string_view provider;
};

constexpr CompatibleArtifact kCompatibleArtifacts[] = {
    {"windows", "zip", "directoryReplace", "platformDirectory"},
    {"windows", "innoInstaller", "verifiedInstallerHandoff", "windowsInno"},
    {"macos", "zip", "directoryReplace", "platformDirectory"},
    {"macos", "dmg", "directoryReplace", "platformDirectory"},
    {"macos", "pkgInstaller", "verifiedInstallerHandoff", "macosInstaller"},
    {"linux", "zip", "directoryReplace", "platformDirectory"},
};

bool IsDigestOf(std::string_view claimed, const std::string& digest)
{
    return claimed.size() == 64 && claimed == digest;
}

void AdmitByPolicy(const NativeInstallRequestV1& request, const palisor::helper::HelperPolicy& policy)
{
    if (request.policyId != policy.policyId || request.packageId != policy.applicationPackageId ||
        !policy.Allows(request.protocolVersion, request.target.targetClass, request.strategy, request.provider))
        ThrowAuthorizationError("sealed helper policy denied request");
}

void BindStageDescriptorAndRequest(const NativeInstallRequestV1& request, const ReleaseDescriptor& descriptor,
    std::string_view platform, const palisor::helper::StageProvenance& provenance,
    std::string_view expectedProvenanceSha256, const std::string& descriptorSha256, const std::string& nonceSha256)
{
    const InstallStageReference& stage = request.stage;
    const bool bound = MatchSha256HexPattern(descriptorSha256) && MatchSha256HexPattern(nonceSha256) &&
        MatchSha256HexPattern(expectedProvenanceSha256) && descriptor.platform == platform &&
        descriptor.packageId == request.packageId && provenance.packageId == request.packageId &&
        IsDigestOf(provenance.descriptorSha256, descriptorSha256) &&
        provenance.artifactSha256 == descriptor.artifact.sha256 && IsDigestOf(stage.ownershipNonce, nonceSha256) &&
        stage.provenanceSha256 == expectedProvenanceSha256 && stage.artifactSha256 == descriptor.artifact.sha256 &&
        stage.artifactLength == descriptor.artifact.length &&
        IsArtifactCompatible(platform, descriptor.artifact, request.strategy, request.provider);
    if (!bound)
        ThrowAuthorizationError("stage, descriptor, and request binding mismatch");
}

void BindSignedRequestFields(
    const NativeInstallRequestV1& request, const ReleaseDescriptor& descriptor, const std::string& descriptorSha256)
{
    const SignedDescriptorReference& signedDescriptor = request.signedDescriptor;
    const bool unchanged = descriptor.hasSignature && IsDigestOf(signedDescriptor.canonicalSha256, descriptorSha256) &&
        signedDescriptor.signatureAlgorithm == descriptor.signature.algorithm &&
        signedDescriptor.keyId == descriptor.signature.publicKeyId &&
        signedDescriptor.signatureBase64 == descriptor.signature.value &&
        request.desiredIdentity.version == descriptor.version &&
        request.desiredIdentity.buildNumber == (descriptor.hasBuildNumber ? descriptor.buildNumber : 0) &&
        IsDigestOf(request.desiredIdentity.packageIdentitySha256, descriptorSha256);
    if (!unchanged)
        ThrowAuthorizationError("signed descriptor request fields changed");
}

}  // namespace

std::string ReadCanonicalReleaseManifest(std::string_view bytes)
{
    std::string text(bytes);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (SerializeCanonicalJson(ParseStrictJson(text)) != text)
        ThrowAuthorizationError("release manifest is not canonical JSON");
    return text;
}

bool IsArtifactCompatible(
    std::string_view platform, const ReleaseArtifact& artifact, std::string_view strategy, std::string_view provider)
{
    for (const CompatibleArtifact& row : kCompatibleArtifacts)
        if (row.platform == platform && row.kind == artifact.kind && row.strategy == strategy && row.provider == provider)
            return true;
    return false;
}

ReleaseDescriptor VerifySignedReleaseDescriptor(const NativeInstallRequestV1& request,
    const palisor::helper::HelperPolicy& policy, std::string_view platform, std::string_view manifestBytes,
    const palisor::helper::StageProvenance& provenance, std::string_view expectedProvenanceSha256,
    const AuthorizationSha256& sha256)
{
    if (!sha256)
        ThrowAuthorizationError("authorization SHA-256 function is required");
    try {
        AdmitByPolicy(request, policy);
        const std::string manifest = ReadCanonicalReleaseManifest(manifestBytes);
        ReleaseDescriptor descriptor = ParseReleaseDescriptor(manifest);
        if (SerializeCanonicalJson(descriptor.normalizedDocument) != manifest)
            ThrowAuthorizationError("release descriptor normalization changed staged bytes");
        const std::string descriptorSha256 = sha256(manifest);
        const std::string nonceSha256 = sha256(provenance.nonce);
        BindStageDescriptorAndRequest(
            request, descriptor, platform, provenance, expectedProvenanceSha256, descriptorSha256, nonceSha256);
        BindSignedRequestFields(request, descriptor, descriptorSha256);
        const ReleaseKeyMap keys = BuildReleaseKeyMap(policy.releaseRootPublicKeys);
        if (!VerifyReleaseSignature(descriptor, keys))
            ThrowAuthorizationError("release descriptor signature rejected");
        return descriptor;
    } catch (const NativeInstallAuthorizationError&) {
        throw;
    } catch (const std::exception& error) {
        ThrowAuthorizationError(std::string("native install authorization failed: ") + error.what());
    }
}

}  // namespace palisor::runtime::internal
