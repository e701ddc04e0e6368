#include "install_helper/portable/portable_endpoint_location.h"

#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/tree_deletion.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/windows_path.h"

#include <vector>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pf = platform::file;

namespace {

constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kModulePathCapacity = 0x8000;

std::u16string AdjacentPolicyPath(std::u16string_view executableFinalPath)
{
    return JoinWindowsPath(ParentWindowsPath(executableFinalPath), kStablePolicyName);
}

bool SameSource(const PortableRecoverySource& a, const PortableRecoverySource& b)
{
    return a.kind == b.kind && a.policyId == b.policyId && a.applicationPackageId == b.applicationPackageId &&
        a.userSid == b.userSid && a.endpointBinding == b.endpointBinding && a.helperSha256 == b.helperSha256 &&
        a.policySha256 == b.policySha256 && IsSamePath(a.localAppDataRoot, b.localAppDataRoot) &&
        IsSamePath(a.endpointDirectory, b.endpointDirectory) && IsSamePath(a.stableHelperPath, b.stableHelperPath) &&
        IsSamePath(a.stablePolicyPath, b.stablePolicyPath);
}

bool SameExecutable(const VerifiedFileIdentity& located, const std::u16string& locatedPath, const VerifiedFileIdentity& verified)
{
    return located.trusted && verified.trusted && IsSamePath(locatedPath, verified.finalPath) &&
        located.sha256 == verified.sha256 && located.protectedLocation == verified.protectedLocation &&
        located.volumeSerialNumber == verified.volumeSerialNumber && located.fileId == verified.fileId &&
        IsSamePath(located.finalPath, verified.finalPath);
}

void EnsureStableCopies(PlatformHandle endpointDirectory, const PortableRecoverySource& source, const SidBytes& userSid,
    const HelperPolicy& policy, std::string_view policyBytes, const VerifiedFileIdentity& runningExecutable)
{
    EnsureStablePolicyCopy(endpointDirectory, userSid, source.userSid, policyBytes);
    EnsureStableHelperCopy(endpointDirectory, source, userSid, source.userSid, policy, runningExecutable);
}

}  // namespace

PortableRecoverySource PreparePortableRecoverySource(
    const HelperPolicy& policy, const VerifiedFileIdentity& runningExecutable, PlatformHandle callerProcess)
{
    StageFailureEvent failure;

    // Stage 0: the caller and this process are the same, non-elevated user.
    const ProcessIdentity own = CurrentProcessIdentity();
    const SidBytes callerSid = portable_recovery::QueryProcessUserSid(callerProcess);
    std::u16string callerSidText;
    if (!SidTextOfBytes(callerSid, callerSidText))
        ThrowPortableRecoveryHostError("portable recovery SID conversion failed");
    RequireExactNonElevatedUser(callerSidText, own.userSidText, own.elevated, own.localSystem);
    if (!policy.portable || !SidsEqual(callerSid, own.userSid))
        ThrowPortableRecoveryHostError("portable recovery caller is another user");
    failure.SetStage(1);

    // Stage 1: the running helper and the policy beside it.
    VerifyHelperExecutable(runningExecutable, policy, false);
    if (!StillSameVerifiedFile(runningExecutable.finalPath, runningExecutable))
        ThrowPortableRecoveryHostError("portable recovery source helper identity changed");
    std::u16string policyFinalPath;
    const std::string policyBytes = ReadPortablePolicyFile(AdjacentPolicyPath(runningExecutable.finalPath), &policyFinalPath);
    if (!IsSamePath(ParentWindowsPath(runningExecutable.finalPath), ParentWindowsPath(policyFinalPath)) ||
        !EqualsIgnoringCase(WindowsFileName(policyFinalPath), kStablePolicyName))
        ThrowPortableRecoveryHostError("portable recovery source policy is not adjacent");
    if (!HelperPolicyEquals(ParseStableRecoveryPolicy(policyBytes, runningExecutable.sha256), policy))
        ThrowPortableRecoveryHostError("portable recovery source policy binding changed");
    failure.SetStage(2);

    // Stage 2: where the endpoint lies, and whether this helper already runs from it.
    std::u16string localAppDataPath;
    OwnedHandle localAppData = OpenLocalAppDataRoot(&localAppDataPath);
    PortableRecoverySource source = BuildPortableRecoverySource(
        localAppDataPath, policy, runningExecutable.sha256, rt::Sha256Hex(policyBytes), own.userSidText);
    const EndpointPlacement placement = source.ClassifyCurrentPaths(runningExecutable.finalPath, policyFinalPath);
    if (placement == EndpointPlacement::Overlapping)
        ThrowPortableRecoveryHostError("portable recovery stable host overlaps the current application");
    if (placement == EndpointPlacement::RunningFromEndpoint) {
        failure.SetStage(3);
        const PortableHelperLocation located = LocateCurrentPortableHelper();
        if (!HelperPolicyEquals(policy, located.policy) || IndexBindingSha256(located.policy) != IndexBindingSha256(policy) ||
            !SameSource(located.source, source) || !SameExecutable(located.executable, located.executablePath, runningExecutable))
            ThrowPortableRecoveryHostError("portable recovery stable source binding changed");
        return located.source;
    }
    bool existed = false;
    EndpointDirectoryHandles handles =
        OpenStableEndpointDirectories(localAppData.PeekOwnedHandle(), source, own.userSid, true, &existed);
    if (!handles.endpointDirectory.IsValidHandle())
        ThrowPortableRecoveryHostError("portable recovery stable endpoint is unavailable");
    failure.SetStage(3);

    // Stage 3: the stable copies; an endpoint found damaged is rebuilt, one just made is left for
    // the next preparation to rebuild.
    try {
        EnsureStableCopies(handles.endpointDirectory.PeekOwnedHandle(), source, own.userSid, policy, policyBytes, runningExecutable);
    } catch (const std::exception&) {
        if (!existed)
            throw;
        QuarantineAndRebuildEndpoint(handles.endpointDirectory, handles.bindingDirectory.PeekOwnedHandle(), source,
            own.userSid, policy, policyBytes, runningExecutable);
    }
    const std::string stableBytes = ReadPortablePolicyFile(source.stablePolicyPath);
    if (stableBytes != policyBytes || rt::Sha256Hex(stableBytes) != source.policySha256)
        ThrowPortableRecoveryHostError("portable recovery stable policy digest changed");
    return source;
}

void QuarantineAndRebuildEndpoint(OwnedHandle& endpoint, PlatformHandle bindingDirectory,
    const PortableRecoverySource& source, const SidBytes& userSid, const HelperPolicy& policy,
    std::string_view policyBytes, const VerifiedFileIdentity& runningExecutable)
{
    const FileIdentity old = QueryMutationObjectIdentity(endpoint.PeekOwnedHandle());
    const std::u16string quarantine = RecoveryUtf8ToWide(source.helperSha256 + ".incomplete-" + GenerateReadyToken());
    RenameByHandle(endpoint.PeekOwnedHandle(), bindingDirectory, quarantine, false);
    FlushContainingDirectory(bindingDirectory);
    endpoint.CloseOwnedHandle();
    endpoint = OpenOrCreateEndpointDirectory(
        bindingDirectory, RecoveryUtf8ToWide(source.helperSha256), userSid, source.userSid, true);
    EnsureStableCopies(endpoint.PeekOwnedHandle(), source, userSid, policy, policyBytes, runningExecutable);
    DeleteIdentifiedTree(bindingDirectory, quarantine, old);
}

PortableHelperLocation LocateCurrentPortableHelper()
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const ProcessIdentity own = CurrentProcessIdentity();
    RequireExactNonElevatedUser(own.userSidText, own.userSidText, own.elevated, own.localSystem);
    ReportHelperEvent(32);

    std::vector<char16_t> buffer(kModulePathCapacity);
    const std::uint32_t length = os.getModuleFileName(buffer.data(), kModulePathCapacity);
    if (length == 0 || length > 0x7FFF)
        ThrowPortableRecoveryHostError("portable recovery current executable path is unavailable");
    PortableHelperLocation location;
    location.executablePath.assign(buffer.data(), length);
    ReportHelperEvent(33);

    location.executable = CaptureFixedFileIdentity(location.executablePath);
    ReportHelperEvent(34);

    const std::u16string policyPath = AdjacentPolicyPath(location.executable.finalPath);
    const std::string policyBytes = ReadPortablePolicyFile(policyPath);
    ReportHelperEvent(35);

    location.policy = ParseStableRecoveryPolicy(policyBytes, location.executable.sha256);
    VerifyHelperExecutable(location.executable, location.policy, false);
    if (!StillSameVerifiedFile(location.executablePath, location.executable))
        ThrowPortableRecoveryHostError("portable recovery stable helper identity changed");
    ReportHelperEvent(36);

    std::u16string localAppDataPath;
    OwnedHandle localAppData = OpenLocalAppDataRoot(&localAppDataPath);
    location.source = BuildPortableRecoverySource(
        localAppDataPath, location.policy, location.executable.sha256, rt::Sha256Hex(policyBytes), own.userSidText);
    if (!IsSamePath(location.source.stableHelperPath, location.executable.finalPath) ||
        !IsSamePath(location.source.stablePolicyPath, policyPath))
        ThrowPortableRecoveryHostError("portable recovery process is outside the stable endpoint");

    EndpointDirectoryHandles handles =
        OpenStableEndpointDirectories(localAppData.PeekOwnedHandle(), location.source, own.userSid, false);
    if (!handles.hostFolder.IsValidHandle() || !handles.bindingDirectory.IsValidHandle() ||
        !handles.endpointDirectory.IsValidHandle())
        ThrowPortableRecoveryHostError("portable recovery stable endpoint is unavailable");

    const OwnedHandle stableHelper = OpenEndpointFile(handles.endpointDirectory.PeekOwnedHandle(), kStableHelperName, kGenericRead);
    const OwnedHandle stablePolicy = OpenEndpointFile(handles.endpointDirectory.PeekOwnedHandle(), kStablePolicyName, kGenericRead);
    ReportHelperEvent(43);

    ReadBackExactUserSecurity(stableHelper.PeekOwnedHandle(), own.userSid, false);
    ReadBackExactUserSecurity(stablePolicy.PeekOwnedHandle(), own.userSid, false);
    RetainedHelperMatches(location.executable, QueryMutationObjectIdentity(stableHelper.PeekOwnedHandle()),
        Sha256OfHandle(stableHelper.PeekOwnedHandle()), FinalPathOfHandle(stableHelper.PeekOwnedHandle()));
    ReportHelperEvent(44);

    const FileIdentity policyIdentity = QueryMutationObjectIdentity(stablePolicy.PeekOwnedHandle());
    if (policyIdentity.directory || (policyIdentity.attributes & pf::kAttributeReparsePoint) ||
        policyIdentity.numberOfLinks != 1 ||
        ReadBoundedHandle(stablePolicy.PeekOwnedHandle(), kPortablePolicyByteLimit) != policyBytes ||
        !IsSamePath(FinalPathOfHandle(stablePolicy.PeekOwnedHandle()), location.source.stablePolicyPath))
        ThrowPortableRecoveryHostError("portable recovery stable endpoint readback changed");
    ReportHelperEvent(45);
    return location;
}

void CheckHostPolicyMatchesTransaction(const HelperPolicy& policy)
{
    if (!HelperPolicyEquals(LocateCurrentPortableHelper().policy, policy))
        ThrowPortableRecoveryHostError("portable recovery host policy differs from the transaction policy");
}

}  // namespace palisor::helper
