/*
 * Authorizes a directory replacement by running a fixed chain of checks, where the first failure
 * throws and ends the request. Control goes from the request's form and paths to the calling
 * process, the installed target, the stage's provenance and the signed descriptor. Only then is
 * the signed archive restaged and its payload identity computed. The results are gathered in one
 * AuthorizedDirectoryReplace, which an injected step turns into the transaction handed back.
 */
#include "install_helper/authorize/windows_native_install_authorizer.h"

#include "install_helper/common/sha256.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/release/signed_descriptor_authorization.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

WindowsNativeInstallAuthorizer::WindowsNativeInstallAuthorizer(const HelperPolicy& policy,
    const HelperEndpointRecord& endpoint, PlatformHandle callerProcess, InstallAuthorizationSteps steps)
    : m_policy(policy), m_endpoint(endpoint), m_callerProcess(callerProcess), m_steps(std::move(steps))
{
    // A portable policy belongs to the other authorizer, so the mix-up is refused before a request
    // can arrive.
    if (m_policy.portable || callerProcess == platform::kNullHandle || callerProcess == platform::kInvalidHandleValue)
        rt::ThrowAuthorizationError("named-pipe caller process is invalid");
}

std::string WindowsNativeInstallAuthorizer::HelperEndpointIdentity() const
{
    return m_policy.helperSha256;
}

std::unique_ptr<rt::NativeInstallPreparedTransactionV1> WindowsNativeInstallAuthorizer::Authorize(
    const rt::NativeInstallRequestV1& request)
{
    if (request.strategy != "directoryReplace" || request.provider != "platformDirectory")
        rt::ThrowAuthorizationError("Windows provider transaction is not directory replacement");
    ReportHelperEvent(3);
    const std::u16string target = CanonicalDirectoryPath(request.target.pathHint, "target path");
    const std::u16string stage = CanonicalDirectoryPath(request.stage.pathHint, "stage path");
    // Tested both ways because either folder may contain the other: with target C:\A and stage
    // C:\A\s one call matches, with the two swapped the other does. Replacing one would otherwise
    // disturb the other.
    if (IsSameOrInsidePath(stage, target) || IsSameOrInsidePath(target, stage))
        rt::ThrowAuthorizationError("stage and target paths overlap");
    BindNamedPipeCaller(m_callerProcess, target, request, m_policy);
    CheckInstalledTarget(target, request, m_policy, m_callerProcess, nullptr);
    // Steps default to an empty set in the constructor, so each one is tested just before its use
    // and its absence ends the request as a refusal.
    if (!m_steps.checkInstalledIdentityMarker)
        ThrowStepUnavailable("install identity marker check");
    m_steps.checkInstalledIdentityMarker(target, request, m_policy, m_callerProcess, nullptr);

    const StageProvenance provenance = VerifyStageAgainstProvenance(stage, request.stage.provenanceSha256, rt::Sha256Bytes);
    // Read once and kept: the same string is verified below and then given to the restage, so both
    // work on identical bytes even if the file changes meanwhile.
    const std::string manifest = ReadHelperMetadataFile(JoinWindowsPath(stage, kReleaseManifestName), kReleaseManifestByteLimit);
    const rt::ReleaseDescriptor descriptor = rt::VerifySignedReleaseDescriptor(
        request, m_policy, "windows", manifest, provenance, request.stage.provenanceSha256, AuthorizationSha256Hex);
    if (descriptor.artifact.kind != "zip")
        rt::ThrowAuthorizationError("directory replacement requires a signed Windows ZIP descriptor");

    AuthorizedDirectoryReplace authorized;
    // Runs after the checks above because it writes to disk. It receives the target's parent
    // folder and the digest and length the request names for the artifact.
    authorized.restage = RestageSignedArchive(stage, ParentWindowsPath(target), request.transactionId, request.packageId,
        request.signedDescriptor.canonicalSha256, request.stage.artifactSha256,
        static_cast<std::uint64_t>(request.stage.artifactLength), manifest, RestageAuthority::InstallerProtected,
        m_callerProcess, kArchiveRestageHardBounds, nullptr);
    // The expected identity is built from the restaged copy's inventory and seal, not from the
    // stage folder.
    authorized.expected = BuildExpectedPayloadIdentity(request, ArchiveRestage::Inventory(authorized.restage).entries,
        ArchiveRestage::PayloadSealSha256(authorized.restage), m_policy);
    authorized.targetPath = target;
    authorized.transactionId = request.transactionId;
    authorized.policy = m_policy;
    authorized.callerProcess = m_callerProcess;
    if (!m_steps.createProtectedTransaction)
        ThrowStepUnavailable("prepared directory transaction");
    // The authorization is moved out, so the restage it holds passes to the step and must not be
    // used here afterwards.
    return m_steps.createProtectedTransaction(std::move(authorized), m_endpoint);
}

}  // namespace palisor::helper
