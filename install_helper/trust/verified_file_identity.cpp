#include "install_helper/trust/verified_file_identity.h"

#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/files/file_content_digest.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/windows_path.h"

#include <vector>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
namespace pf = platform::file;
using platform::CurrentPlatform;

namespace {

[[noreturn]] void FailTrust(std::string_view message)
{
    throw WindowsHelperTrustError(std::string(message));
}

constexpr std::uint32_t kLocationWriteMask = 0xD0146;

}  // namespace

std::string FileSha256Hex(PlatformHandle file)
{
    std::string hex;
    if (Sha256HexOfHandle(file, hex) != FileDigestFailure::None)
        FailTrust("helper SHA-256 failed");
    return hex;
}

std::u16string FinalHelperPath(PlatformHandle file)
{
    std::u16string path;
    switch (platform::QueryFinalPathName(CurrentPlatform(), file, path)) {
    case platform::FinalPathStatus::ok:
        return path;
    case platform::FinalPathStatus::unavailable:
        FailTrust("final helper path failed");
    case platform::FinalPathStatus::changed:
        break;
    }
    FailTrust("final helper path changed");
}

VerifiedFileIdentity CaptureFixedFileIdentity(std::u16string_view path)
{
    platform::HelperPlatform& os = CurrentPlatform();
    OwnedHandle file(os.createFile(path, pa::kGenericRead | pa::kReadControl, pf::kShareRead | pf::kShareDelete,
        pf::kOpenExisting, pf::kFlagOpenReparsePoint | pf::kAttributeNormal));
    if (!file.IsValidHandle())
        FailTrust("cannot open fixed helper executable");
    VerifiedFileIdentity identity;
    identity.finalPath = FinalHelperPath(file.PeekOwnedHandle());
    platform::FileIdInfo idInfo;
    if (!os.getFileIdInfo(file.PeekOwnedHandle(), idInfo))
        FailTrust("GetFileInformationByHandleEx failed");
    identity.volumeSerialNumber = idInfo.volumeSerialNumber;
    identity.fileId = idInfo.fileId;
    identity.sha256 = FileSha256Hex(file.PeekOwnedHandle());
    // Trust and signer come from one verification of the open file, so a rename between two
    // reads cannot pair one file's trust with another file's name.
    const platform::SignatureVerdict verdict = os.verifyFileSignature(file.PeekOwnedHandle(), identity.finalPath);
    identity.trusted = verdict.trusted;
    identity.publisher = verdict.trusted ? verdict.signerName : std::u16string();
    identity.protectedLocation = IsProtectedInstallLocation(identity.finalPath);
    if (!StillSameVerifiedFile(path, identity))
        FailTrust("helper replaced during verification");
    return identity;
}

bool StillSameVerifiedFile(std::u16string_view path, const VerifiedFileIdentity& identity)
{
    platform::HelperPlatform& os = CurrentPlatform();
    OwnedHandle file(os.createFile(path, pa::kGenericRead | pa::kFileReadAttributes,
        pf::kShareRead | pf::kShareWrite | pf::kShareDelete, pf::kOpenExisting,
        pf::kFlagOpenReparsePoint | pf::kAttributeNormal));
    if (!file.IsValidHandle())
        return false;
    try {
        platform::FileIdInfo idInfo;
        if (!os.getFileIdInfo(file.PeekOwnedHandle(), idInfo))
            FailTrust("GetFileInformationByHandleEx failed");
        if (idInfo.volumeSerialNumber != identity.volumeSerialNumber || idInfo.fileId != identity.fileId)
            return false;
        if (FileSha256Hex(file.PeekOwnedHandle()) != identity.sha256)
            return false;
        return NormalizePathForComparison(FinalHelperPath(file.PeekOwnedHandle())) ==
            NormalizePathForComparison(identity.finalPath);
    } catch (const WindowsHelperTrustError&) {
        return false;
    }
}

void VerifyHelperExecutable(const VerifiedFileIdentity& identity, const HelperPolicy& policy, bool elevated)
{
    if (!identity.trusted)
        FailTrust("unsigned or untrusted helper");
    if (identity.sha256 != policy.helperSha256)
        FailTrust("helper digest mismatch");
    if (policy.portable) {
        if (elevated || policy.helperSignerKind != "sha256" || policy.helperSignerValue != identity.sha256 ||
            !policy.installRoots.empty())
            FailTrust("portable helper cannot acquire elevation authority");
        return;
    }
    std::u16string publisher;
    if (rt::Utf8ToUtf16(policy.helperSignerValue, publisher) != rt::UtfStatus::Ok || publisher.empty())
        FailTrust("invalid publisher UTF-8");
    if (identity.publisher != publisher)
        FailTrust("helper Authenticode publisher mismatch");
    if (elevated && !identity.protectedLocation)
        FailTrust("helper is in a user-writable location");
    for (const std::u16string& root : policy.installRoots)
        if (IsStrictlyInsidePath(identity.finalPath, root))
            return;
    FailTrust("helper is outside sealed install roots");
}

bool IsProtectedInstallLocation(std::u16string_view finalPath)
{
    platform::HelperPlatform& os = CurrentPlatform();
    bool inside = false;
    for (platform::KnownFolder folder :
        {platform::KnownFolder::ProgramFiles, platform::KnownFolder::ProgramFilesX86, platform::KnownFolder::Windows}) {
        const std::optional<std::u16string> path = os.knownFolderPath(folder);
        if (path && IsStrictlyInsidePath(finalPath, *path))
            inside = true;
    }
    if (!inside)
        return false;
    return !IsWritableByCurrentToken(ParentWindowsPath(finalPath));
}

bool IsWritableByCurrentToken(std::u16string_view directoryPath)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const std::optional<platform::SecurityDescriptor> descriptor = os.getNamedFileSecurityInfo(directoryPath);
    if (!descriptor)
        return true;
    OwnedHandle token(os.openProcessToken(os.currentProcess(), 0x0008 | 0x0002));
    if (!token.IsValidHandle())
        return true;
    OwnedHandle impersonation(os.duplicateImpersonationToken(token.PeekOwnedHandle()));
    if (!impersonation.IsValidHandle())
        return true;
    const std::optional<std::uint32_t> granted = os.accessCheckMaximumAllowed(
        *descriptor, impersonation.PeekOwnedHandle(), platform::kFileGenericMapping, 116);
    return !granted || (*granted & kLocationWriteMask) != 0;
}

}  // namespace palisor::helper
