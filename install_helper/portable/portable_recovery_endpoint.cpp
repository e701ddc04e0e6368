#include "install_helper/portable/portable_recovery_endpoint.h"

#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/trust/windows_path.h"

#include <array>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pf = platform::file;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kCreateFolderAccess = 0x130087;
constexpr std::uint32_t kOpenFolderAccess = 0x120081;
constexpr std::uint32_t kReadOnlyOpenAccess = 0x80120080;
constexpr std::uint32_t kReadOnlyOpenFlags = 0x00200080;  // FILE_FLAG_OPEN_REPARSE_POINT, FILE_ATTRIBUTE_NORMAL
constexpr std::uint32_t kStableFileAccess = 0xC0000000;

bool ValidLeaf(std::u16string_view name)
{
    return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

struct DerivedPaths {
    std::u16string endpointDirectory;
    std::u16string stableHelperPath;
    std::u16string stablePolicyPath;
};

DerivedPaths DerivePaths(std::u16string_view root, std::string_view binding, std::string_view helperSha256)
{
    DerivedPaths paths;
    paths.endpointDirectory = JoinWindowsPath(
        JoinWindowsPath(JoinWindowsPath(root, kRecoveryHostFolderName), RecoveryUtf8ToWide(binding)),
        RecoveryUtf8ToWide(helperSha256));
    paths.stableHelperPath = JoinWindowsPath(paths.endpointDirectory, kStableHelperName);
    paths.stablePolicyPath = JoinWindowsPath(paths.endpointDirectory, kStablePolicyName);
    return paths;
}

bool IsLexicallyNormal(std::u16string_view path)
{
    return IsSamePath(path, LexicallyNormalWindowsPath(path));
}

OwnedHandle OpenExistingEndpointDirectory(
    PlatformHandle parent, std::u16string_view name, const SidBytes& userSid, std::uint32_t access)
{
    OwnedHandle directory =
        OpenRelativeNtFile(parent, name, access, 7, pf::kNtFileOpen, pf::kNtSynchronousFolder, pf::kAttributeHidden);
    CheckEndpointDirectory(directory.PeekOwnedHandle(), userSid);
    return directory;
}

EndpointFileHandle OpenExistingEndpointFile(
    PlatformHandle directory, std::u16string_view name, std::uint32_t access, const SidBytes& userSid)
{
    EndpointFileHandle file;
    file.handle = OpenEndpointFile(directory, name, access);
    ReadBackExactUserSecurity(file.handle.PeekOwnedHandle(), userSid, false);
    return file;
}

}  // namespace

std::string EndpointBindingMaterial(std::string_view policyId, std::string_view applicationPackageId,
    std::string_view helperSha256, std::string_view policySha256, std::u16string_view userSid)
{
    std::string material = "portable-recovery-host-v1\n";
    for (std::string_view part : {policyId, applicationPackageId, helperSha256, policySha256}) {
        material += part;
        material += '\n';
    }
    material += RecoveryWideToUtf8(userSid);
    return material;
}

std::string EndpointBindingSha256(std::string_view policyId, std::string_view applicationPackageId,
    std::string_view helperSha256, std::string_view policySha256, std::u16string_view userSid)
{
    return rt::Sha256Hex(EndpointBindingMaterial(policyId, applicationPackageId, helperSha256, policySha256, userSid));
}

PortableRecoverySource BuildPortableRecoverySource(std::u16string_view localAppDataRoot, const HelperPolicy& policy,
    std::string_view helperSha256, std::string_view policySha256, std::u16string_view userSid)
{
    const SidBytes sid = ParseSidText(userSid);
    if (!policy.portable || !IsAbsoluteWindowsPath(localAppDataRoot) || !IsLexicallyNormal(localAppDataRoot) ||
        !IsSha256Hex(helperSha256) || helperSha256 != policy.helperSha256 || !IsSha256Hex(policySha256) ||
        IsLocalSystemSid(sid))
        ThrowPortableRecoveryHostError("portable recovery endpoint authority is invalid");
    PortableRecoverySource source;
    source.kind = 1;
    source.policyId = policy.policyId;
    source.applicationPackageId = policy.applicationPackageId;
    source.userSid = userSid;
    source.endpointBinding =
        EndpointBindingSha256(policy.policyId, policy.applicationPackageId, helperSha256, policySha256, userSid);
    source.helperSha256 = helperSha256;
    source.policySha256 = policySha256;
    source.localAppDataRoot = localAppDataRoot;
    DerivedPaths paths = DerivePaths(localAppDataRoot, source.endpointBinding, helperSha256);
    source.endpointDirectory = std::move(paths.endpointDirectory);
    source.stableHelperPath = std::move(paths.stableHelperPath);
    source.stablePolicyPath = std::move(paths.stablePolicyPath);
    source.Validate();
    return source;
}

void PortableRecoverySource::Validate() const
{
    const SidBytes sid = ParseSidText(userSid);
    if (kind != 1 || policyId.empty() || applicationPackageId.empty() || IsLocalSystemSid(sid) ||
        !IsSha256Hex(endpointBinding) || !IsSha256Hex(helperSha256) || !IsSha256Hex(policySha256) ||
        !IsAbsoluteWindowsPath(localAppDataRoot))
        ThrowPortableRecoveryHostError("portable recovery endpoint authority is invalid");
    const std::string binding = EndpointBindingSha256(policyId, applicationPackageId, helperSha256, policySha256, userSid);
    const DerivedPaths paths = DerivePaths(localAppDataRoot, binding, helperSha256);
    if (binding != endpointBinding || !IsSamePath(endpointDirectory, paths.endpointDirectory) ||
        !IsSamePath(stableHelperPath, paths.stableHelperPath) || !IsSamePath(stablePolicyPath, paths.stablePolicyPath))
        ThrowPortableRecoveryHostError("portable recovery endpoint path binding changed");
}

EndpointPlacement PortableRecoverySource::ClassifyCurrentPaths(
    std::u16string_view executablePath, std::u16string_view policyPath) const
{
    Validate();
    if (!IsAbsoluteWindowsPath(executablePath) || !IsAbsoluteWindowsPath(policyPath) ||
        !EqualsIgnoringCase(WindowsFileName(executablePath), kStableHelperName) ||
        !EqualsIgnoringCase(WindowsFileName(policyPath), kStablePolicyName) ||
        !IsSamePath(ParentWindowsPath(executablePath), ParentWindowsPath(policyPath)))
        return EndpointPlacement::Overlapping;
    const bool helperIsStable = IsSamePath(executablePath, stableHelperPath);
    const bool policyIsStable = IsSamePath(policyPath, stablePolicyPath);
    if (helperIsStable && policyIsStable)
        return EndpointPlacement::RunningFromEndpoint;
    if (helperIsStable || policyIsStable)
        return EndpointPlacement::Overlapping;
    const std::u16string parent = ParentWindowsPath(executablePath);
    if (PathIsSameOrInside(endpointDirectory, parent) || PathIsSameOrInside(parent, endpointDirectory))
        return EndpointPlacement::Overlapping;
    return EndpointPlacement::Separate;
}

void PortableRecoverySource::CheckRecoveryHostOutsideMutationRoots(
    std::u16string_view targetPath, std::u16string_view stagePath) const
{
    Validate();
    if (!IsAbsoluteWindowsPath(targetPath) || !IsAbsoluteWindowsPath(stagePath) ||
        PathIsSameOrInside(endpointDirectory, targetPath) || PathIsSameOrInside(targetPath, endpointDirectory) ||
        PathIsSameOrInside(endpointDirectory, stagePath) || PathIsSameOrInside(stagePath, endpointDirectory))
        ThrowPortableRecoveryHostError("portable recovery host overlaps a mutation root");
}

std::string ReadPortablePolicyFile(std::u16string_view path, std::u16string* finalPath)
{
    OwnedHandle file(CurrentPlatform().createFile(path, kReadOnlyOpenAccess, 5, pf::kOpenExisting, kReadOnlyOpenFlags));
    if (!file.IsValidHandle())
        ThrowPortableRecoveryHostError("portable recovery policy cannot open");
    const FileIdentity identity = QueryMutationObjectIdentity(file.PeekOwnedHandle());
    if (identity.directory || (identity.attributes & pf::kAttributeReparsePoint) || identity.numberOfLinks != 1)
        ThrowPortableRecoveryHostError("portable recovery policy is not a plain single-link file");
    std::string bytes = ReadBoundedHandle(file.PeekOwnedHandle(), kPortablePolicyByteLimit);
    if (bytes.empty())
        ThrowPortableRecoveryHostError("portable recovery policy is empty");
    if (rt::SerializeCanonicalJson(rt::ParseStrictJson(bytes)) != bytes)
        ThrowPortableRecoveryHostError("portable recovery policy is not canonical JSON");
    if (finalPath)
        *finalPath = LexicallyNormalWindowsPath(FinalPathOfHandle(file.PeekOwnedHandle()));
    return bytes;
}

HelperPolicy ParseStableRecoveryPolicy(std::string_view bytes, std::string_view helperSha256)
{
    try {
        const rt::JsonValue document = rt::ParseStrictJson(bytes);
        const std::string packageId = document.At("applicationPackageId").AsString();
        HelperPolicy policy = LoadSealedHelperPolicy(bytes, rt::Sha256Hex(bytes), packageId, helperSha256);
        if (!policy.portable)
            ThrowPortableRecoveryHostError("stable recovery policy is not portable");
        return policy;
    } catch (const WindowsPortableRecoveryHostError&) {
        throw;
    } catch (const std::exception&) {
        ThrowPortableRecoveryHostError("stable recovery policy is invalid");
    }
}

bool HelperPolicyEquals(const HelperPolicy& left, const HelperPolicy& right)
{
    if (left.policyId != right.policyId || left.applicationPackageId != right.applicationPackageId ||
        left.helperServiceId != right.helperServiceId || left.applicationSignerKind != right.applicationSignerKind ||
        left.applicationSignerValue != right.applicationSignerValue || left.helperSignerKind != right.helperSignerKind ||
        left.helperSignerValue != right.helperSignerValue || left.helperSha256 != right.helperSha256)
        return false;
    if (left.installRoots != right.installRoots || left.allowedTargetClasses != right.allowedTargetClasses ||
        left.minimumHelperProtocolVersion != right.minimumHelperProtocolVersion)
        return false;
    if (left.releaseRootPublicKeys.size() != right.releaseRootPublicKeys.size() ||
        left.allowedStrategies.size() != right.allowedStrategies.size())
        return false;
    for (std::size_t i = 0; i < left.releaseRootPublicKeys.size(); ++i) {
        const auto& a = left.releaseRootPublicKeys[i];
        const auto& b = right.releaseRootPublicKeys[i];
        if (a.keyId != b.keyId || a.algorithm != b.algorithm || a.publicKeyBase64 != b.publicKeyBase64)
            return false;
    }
    for (std::size_t i = 0; i < left.allowedStrategies.size(); ++i)
        if (left.allowedStrategies[i].strategy != right.allowedStrategies[i].strategy ||
            left.allowedStrategies[i].provider != right.allowedStrategies[i].provider)
            return false;
    return true;
}

void RetainedHelperMatches(const VerifiedFileIdentity& verified, const FileIdentity& identity, std::string_view sha256,
    std::u16string_view finalPath)
{
    if (!IsSha256Hex(verified.sha256) || identity.directory || (identity.attributes & pf::kAttributeReparsePoint) ||
        identity.numberOfLinks != 1 || identity.volumeSerial != verified.volumeSerialNumber ||
        identity.fileId != verified.fileId || sha256 != verified.sha256 || !IsSamePath(finalPath, verified.finalPath))
        ThrowPortableRecoveryHostError("portable recovery retained helper handle identity changed");
}

void CheckEndpointDirectory(PlatformHandle directory, const SidBytes& userSid)
{
    const FileIdentity identity = QueryMutationObjectIdentity(directory);
    if (!identity.directory || (identity.attributes & pf::kAttributeReparsePoint))
        ThrowPortableRecoveryHostError("portable recovery component is not a plain directory");
    ReadBackExactUserSecurity(directory, userSid, true);
}

OwnedHandle OpenOrCreateEndpointDirectory(PlatformHandle parent, std::u16string_view name, const SidBytes& userSid,
    std::u16string_view userSidText, bool create)
{
    if (!ValidLeaf(name))
        ThrowPortableRecoveryHostError("portable recovery directory leaf is invalid");
    const std::uint32_t access = create ? kCreateFolderAccess : kOpenFolderAccess;
    if (RelativeFileExists(parent, name)) {
        try {
            return OpenExistingEndpointDirectory(parent, name, userSid, access);
        } catch (...) {
            if (!create || RelativeFileExists(parent, name))
                throw;
        }
    } else if (!create) {
        return OwnedHandle();
    }
    OwnedHandle created;
    try {
        created = CreateExactUserDirectory(
            parent, name, kCreateFolderAccess, 7, pf::kNtSynchronousFolder, pf::kAttributeHidden, userSid, userSidText);
    } catch (...) {
        // Another preparation made it meanwhile: check and take that one.
        if (!RelativeFileExists(parent, name))
            throw;
        return OpenExistingEndpointDirectory(parent, name, userSid, access);
    }
    CheckEndpointDirectory(created.PeekOwnedHandle(), userSid);
    FlushContainingDirectory(parent);
    return created;
}

OwnedHandle OpenEndpointFile(PlatformHandle directory, std::u16string_view name, std::uint32_t access)
{
    if (!ValidLeaf(name))
        ThrowPortableRecoveryHostError("portable recovery file leaf is invalid");
    return OpenRelativeNtFile(directory, name, access | 0x120080, 5, pf::kNtFileOpen, 0x60, pf::kAttributeNormal);
}

EndpointFileHandle OpenOrCreateEndpointFile(PlatformHandle directory, std::u16string_view name, std::uint32_t access,
    const SidBytes& userSid, std::u16string_view userSidText)
{
    if (!ValidLeaf(name))
        ThrowPortableRecoveryHostError("portable recovery file leaf is invalid");
    if (RelativeFileExists(directory, name)) {
        try {
            return OpenExistingEndpointFile(directory, name, access, userSid);
        } catch (...) {
            if (RelativeFileExists(directory, name))
                throw;
        }
    }
    EndpointFileHandle file;
    try {
        file.handle = CreateExactUserFile(
            directory, name, access | 0x1E0080, 5, 0x62, pf::kAttributeHidden, userSid, userSidText);
    } catch (...) {
        if (!RelativeFileExists(directory, name))
            throw;
        return OpenExistingEndpointFile(directory, name, access, userSid);
    }
    file.created = true;
    return file;
}

EndpointDirectoryHandles OpenStableEndpointDirectories(PlatformHandle localAppData, const PortableRecoverySource& source,
    const SidBytes& userSid, bool create, bool* endpointExisted)
{
    auto marker = [create](unsigned event) {
        if (!create)
            ReportHelperEvent(event);
    };
    EndpointDirectoryHandles handles;
    handles.hostFolder = OpenOrCreateEndpointDirectory(localAppData, kRecoveryHostFolderName, userSid, source.userSid, create);
    if (!handles.hostFolder.IsValidHandle())
        return handles;
    marker(37);
    handles.bindingDirectory = OpenOrCreateEndpointDirectory(handles.hostFolder.PeekOwnedHandle(),
        RecoveryUtf8ToWide(source.endpointBinding), userSid, source.userSid, create);
    if (!handles.bindingDirectory.IsValidHandle())
        return handles;
    marker(38);
    const std::u16string endpointName = RecoveryUtf8ToWide(source.helperSha256);
    marker(39);
    const bool existed = RelativeFileExists(handles.bindingDirectory.PeekOwnedHandle(), endpointName);
    if (endpointExisted)
        *endpointExisted = existed;
    marker(existed ? 40 : 41);
    handles.endpointDirectory = OpenOrCreateEndpointDirectory(
        handles.bindingDirectory.PeekOwnedHandle(), endpointName, userSid, source.userSid, create);
    if (handles.endpointDirectory.IsValidHandle())
        marker(42);
    return handles;
}

void EnsureStablePolicyCopy(
    PlatformHandle endpointDirectory, const SidBytes& userSid, std::u16string_view userSidText, std::string_view policyBytes)
{
    platform::HelperPlatform& os = CurrentPlatform();
    EndpointFileHandle file = OpenOrCreateEndpointFile(endpointDirectory, kStablePolicyName, kStableFileAccess, userSid, userSidText);
    const PlatformHandle handle = file.handle.PeekOwnedHandle();
    if (file.created) {
        if (!os.setFilePointer(handle, 0) || !os.setEndOfFile(handle))
            ThrowPortableRecoveryHostError("portable recovery destination initialization failed");
        std::size_t offset = 0;
        while (offset < policyBytes.size()) {
            const std::uint32_t piece =
                static_cast<std::uint32_t>(std::min<std::size_t>(policyBytes.size() - offset, 0xFFFFFFFFu));
            std::uint32_t written = 0;
            if (!os.writeFile(handle, reinterpret_cast<const std::uint8_t*>(policyBytes.data() + offset), piece, written) ||
                written != piece)
                ThrowPortableRecoveryHostError("portable recovery destination write failed");
            offset += piece;
        }
        if (!os.flushFileBuffers(handle))
            ThrowPortableRecoveryHostError("portable recovery destination flush failed");
        FlushContainingDirectory(endpointDirectory);
    }
    ReadBackExactUserSecurity(handle, userSid, false);
    if (ReadBoundedHandle(handle, kPortablePolicyByteLimit) != policyBytes)
        ThrowPortableRecoveryHostError("portable recovery stable policy readback changed");
}

void EnsureStableHelperCopy(PlatformHandle endpointDirectory, const PortableRecoverySource& source, const SidBytes& userSid,
    std::u16string_view userSidText, const HelperPolicy& policy, const VerifiedFileIdentity& verifiedSource)
{
    {
        EndpointFileHandle file =
            OpenOrCreateEndpointFile(endpointDirectory, kStableHelperName, kStableFileAccess, userSid, userSidText);
        if (file.created) {
            CopyVerifiedHelper(file.handle.PeekOwnedHandle(), verifiedSource);
            FlushContainingDirectory(endpointDirectory);
        }
        ReadBackExactUserSecurity(file.handle.PeekOwnedHandle(), userSid, false);
    }
    const VerifiedFileIdentity stable = CaptureFixedFileIdentity(source.stableHelperPath);
    VerifyHelperExecutable(stable, policy, false);
    if (stable.sha256 != source.helperSha256 || !IsSamePath(source.stableHelperPath, stable.finalPath) ||
        !StillSameVerifiedFile(source.stableHelperPath, stable))
        ThrowPortableRecoveryHostError("portable recovery stable helper readback changed");
}

void CopyVerifiedHelper(PlatformHandle destination, const VerifiedFileIdentity& verifiedSource)
{
    platform::HelperPlatform& os = CurrentPlatform();
    OwnedHandle source(
        os.createFile(verifiedSource.finalPath, kReadOnlyOpenAccess, 5, pf::kOpenExisting, kReadOnlyOpenFlags));
    if (!source.IsValidHandle() || !StillSameVerifiedFile(verifiedSource.finalPath, verifiedSource))
        ThrowPortableRecoveryHostError("portable recovery source helper identity changed");
    RetainedHelperMatches(verifiedSource, QueryMutationObjectIdentity(source.PeekOwnedHandle()),
        Sha256OfHandle(source.PeekOwnedHandle()), FinalPathOfHandle(source.PeekOwnedHandle()));
    if (!os.setFilePointer(source.PeekOwnedHandle(), 0) || !os.setFilePointer(destination, 0) || !os.setEndOfFile(destination))
        ThrowPortableRecoveryHostError("portable recovery helper copy initialization failed");
    std::array<std::uint8_t, 65536> block{};
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(source.PeekOwnedHandle(), block.data(), static_cast<std::uint32_t>(block.size()), read))
            ThrowPortableRecoveryHostError("portable recovery helper source read failed");
        if (read == 0)
            break;
        std::uint32_t written = 0;
        if (!os.writeFile(destination, block.data(), read, written) || written != read)
            ThrowPortableRecoveryHostError("portable recovery helper copy failed");
    }
    if (!os.flushFileBuffers(destination) || !StillSameVerifiedFile(verifiedSource.finalPath, verifiedSource))
        ThrowPortableRecoveryHostError("portable recovery helper copy was not stable");
}

}  // namespace palisor::helper
