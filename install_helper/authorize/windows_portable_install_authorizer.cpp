/*
 * Authorizes a same-user directory replacement and records where a refused request failed.
 * Authorize walks through request, caller, target and stage checks, then goes back to the target
 * to adopt the identity marker before it restages the archive and builds the transaction. Scoped
 * guards shadow this path: one spans the whole call, one is retargeted as the phase changes, and
 * short-lived ones cover single steps. Since locals are destroyed in reverse order, a failure is
 * reported from the narrowest guard to the widest.
 */
#include "install_helper/authorize/windows_portable_install_authorizer.h"

#include "install_helper/common/sha256.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/release/signed_descriptor_authorization.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

// Event indices (event ID - 1000) of the portable authorization's guards.
namespace portable_event {
// Example: a descriptor that fails verification leaves through guards 44, 29 and 24, which gives
// events 1044, 1029 and 1024 in that order.
inline constexpr unsigned kAuthorizationFailure = 24;
inline constexpr unsigned kPreparationFailure = 25;
inline constexpr unsigned kRequestPhase = 26;
inline constexpr unsigned kCallerPhase = 27;
inline constexpr unsigned kTargetPhase = 28;
inline constexpr unsigned kStagePhase = 29;
inline constexpr unsigned kTargetRequest = 30;
inline constexpr unsigned kTargetMarker = 35;
inline constexpr unsigned kStageProvenance = 42;
inline constexpr unsigned kStageManifest = 43;
inline constexpr unsigned kStageRequestBinding = 44;
inline constexpr unsigned kStageRestage = 45;
inline constexpr unsigned kStagePayloadIdentity = 46;
}  // namespace portable_event

}  // namespace

WindowsPortableInstallAuthorizer::WindowsPortableInstallAuthorizer(const HelperPolicy& policy,
    const PortableRecoverySource& recoverySource, PlatformHandle callerProcess, InstallAuthorizationSteps steps)
    : m_policy(policy), m_recoverySource(recoverySource), m_callerProcess(callerProcess), m_steps(std::move(steps))
{
    // The recovery source must agree with the policy on policy ID, package and helper digest,
    // since the finished transaction is created from both. The checks read the members, which are
    // this object's own copies; the process handle is merely borrowed.
    if (!m_policy.portable || callerProcess == platform::kNullHandle || callerProcess == platform::kInvalidHandleValue ||
        m_recoverySource.policyId != m_policy.policyId ||
        m_recoverySource.applicationPackageId != m_policy.applicationPackageId ||
        m_recoverySource.helperSha256 != m_policy.helperSha256)
        rt::ThrowAuthorizationError("portable named-pipe caller or policy is invalid");
}

std::string WindowsPortableInstallAuthorizer::HelperEndpointIdentity() const
{
    return m_policy.helperSha256;
}

std::unique_ptr<rt::NativeInstallPreparedTransactionV1> WindowsPortableInstallAuthorizer::Authorize(
    const rt::NativeInstallRequestV1& request)
{
    namespace ev = portable_event;
    // Guards report on the way out of a failure: the innermost step first, then its phase, then this.
    const ReportEventIfUnwinding outer(ev::kAuthorizationFailure);
    // Not const, unlike the outer guard, because SetEvent moves it to the next phase. It must be
    // moved before a phase's first check, or a failure there is reported under the previous phase.
    ReportEventIfUnwinding phase(ev::kRequestPhase);
    // The target class is fixed here as well as looked up in the policy, so even a policy that
    // allows more cannot widen this authorizer beyond same-user directory replacement.
    if (request.target.targetClass != "sameUserWritable" || request.strategy != "directoryReplace" ||
        request.provider != "platformDirectory" ||
        !m_policy.Allows(request.protocolVersion, request.target.targetClass, request.strategy, request.provider))
        rt::ThrowAuthorizationError("portable Windows provider exceeds same-user directory authority");
    ReportHelperEvent(3);
    const std::u16string target = CanonicalDirectoryPath(request.target.pathHint, "target path");
    const std::u16string stage = CanonicalDirectoryPath(request.stage.pathHint, "stage path");
    if (IsSameOrInsidePath(stage, target) || IsSameOrInsidePath(target, stage))
        rt::ThrowAuthorizationError("stage and target paths overlap");
    // Needs the canonical paths from above and still counts as the request phase, so a refusal
    // here reports 1026 and then 1024.
    m_recoverySource.CheckRecoveryHostOutsideMutationRoots(target, stage);

    phase.SetEvent(ev::kCallerPhase);
    BindNamedPipeCaller(m_callerProcess, target, request, m_policy);

    phase.SetEvent(ev::kTargetPhase);
    {
        // Passed by pointer and not const, which lets the check move it to a more precise event;
        // the marker check below does the same.
        ReportEventIfUnwinding inner(ev::kTargetRequest);
        CheckInstalledTarget(target, request, m_policy, m_callerProcess, &inner);
    }

    phase.SetEvent(ev::kStagePhase);
    // Declared outside the block because the descriptor check and the marker adoption need it
    // after the block's guard is gone.
    StageProvenance provenance;
    {
        const ReportEventIfUnwinding inner(ev::kStageProvenance);
        provenance = VerifyStageAgainstProvenance(stage, request.stage.provenanceSha256, rt::Sha256Bytes);
    }
    std::string manifest;
    {
        const ReportEventIfUnwinding inner(ev::kStageManifest);
        manifest = ReadHelperMetadataFile(JoinWindowsPath(stage, kReleaseManifestName), kReleaseManifestByteLimit);
    }
    std::string artifactKind;
    {
        const ReportEventIfUnwinding inner(ev::kStageRequestBinding);
        // Only the artifact kind is kept; the rest of the descriptor is discarded when the
        // statement ends.
        artifactKind = rt::VerifySignedReleaseDescriptor(request, m_policy, "windows", manifest, provenance,
            request.stage.provenanceSha256, AuthorizationSha256Hex).artifact.kind;
    }
    // Outside the inner guard, so a wrong kind reports just the phase and the outer event: 1029,
    // then 1024.
    if (artifactKind != "zip")
        rt::ThrowAuthorizationError("portable directory replacement requires a signed Windows ZIP");

    // The phase returns to the target because the adoption takes the verified stage provenance and
    // so cannot run with the earlier target checks. This differs from the elevated authorizer,
    // which checks the marker before it looks at the stage.
    phase.SetEvent(ev::kTargetPhase);
    {
        ReportEventIfUnwinding inner(ev::kTargetMarker);
        if (!m_steps.adoptPortableInstallIdentityMarker)
            ThrowStepUnavailable("install identity marker adoption");
        m_steps.adoptPortableInstallIdentityMarker(target, stage, request.packageId, request.target.identityProofSha256,
            request.transactionId, provenance);
        if (!m_steps.checkInstalledIdentityMarker)
            ThrowStepUnavailable("install identity marker check");
        // Must follow the adoption, which may have just put the marker into the target that this
        // check examines.
        m_steps.checkInstalledIdentityMarker(target, request, m_policy, m_callerProcess, &inner);
    }

    // Without this switch back, a failed restage would be reported as a target failure, 1028
    // instead of 1029.
    phase.SetEvent(ev::kStagePhase);
    AuthorizedDirectoryReplace authorized;
    {
        const ReportEventIfUnwinding inner(ev::kStageRestage);
        authorized.restage = RestageSignedArchive(stage, ParentWindowsPath(target), request.transactionId,
            request.packageId, request.signedDescriptor.canonicalSha256, request.stage.artifactSha256,
            static_cast<std::uint64_t>(request.stage.artifactLength), manifest, RestageAuthority::PortableExactCaller,
            m_callerProcess, kArchiveRestageHardBounds, nullptr);
    }
    {
        const ReportEventIfUnwinding inner(ev::kStagePayloadIdentity);
        authorized.expected = BuildExpectedPayloadIdentity(request, ArchiveRestage::Inventory(authorized.restage).entries,
            ArchiveRestage::PayloadSealSha256(authorized.restage), m_policy);
    }
    authorized.targetPath = target;
    authorized.transactionId = request.transactionId;
    authorized.policy = m_policy;
    authorized.callerProcess = m_callerProcess;
    // Declared last and so destroyed first: a transaction that cannot be created reports 1025,
    // then 1029 for the phase still set, then 1024.
    const ReportEventIfUnwinding construction(ev::kPreparationFailure);
    if (!m_steps.createPortableTransaction)
        ThrowStepUnavailable("prepared directory transaction");
    return m_steps.createPortableTransaction(std::move(authorized), m_recoverySource);
}

}  // namespace palisor::helper
