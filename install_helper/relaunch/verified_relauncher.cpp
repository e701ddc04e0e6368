#include "install_helper/relaunch/verified_relauncher.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/relaunch/windows_relaunch_error.h"
#include "install_helper/trust/verified_file_identity.h"
#include "install_helper/trust/windows_path.h"

#include <filesystem>
#include <system_error>

namespace palisor::helper {

namespace pf = platform::file;
namespace pa = platform::access;

namespace {

constexpr std::uint32_t kParentAccess = 0x100081;

// The name after the last separator that follows the root ("C:\", "\\?\C:\").
std::u16string FolderName(std::u16string_view normal)
{
    std::size_t root = 0;
    if (normal.substr(0, 4) == u"\\\\?\\")
        root = 4;
    if (normal.size() >= root + 3 && normal[root + 1] == u':')
        root += 3;
    const std::size_t last = normal.find_last_of(u"\\/");
    if (last == std::u16string_view::npos || last + 1 < root)
        return std::u16string(normal.substr(root));
    return std::u16string(normal.substr(last + 1));
}

}  // namespace

OwnedHandle OpenApplicationParent(std::u16string_view path)
{
    OwnedHandle handle(platform::CurrentPlatform().createFile(path, kParentAccess,
        pf::kShareRead | pf::kShareWrite | pf::kShareDelete, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!handle.IsValidHandle())
        ThrowRelaunchError("application parent unavailable");
    const FileIdentity identity = QueryMutationObjectIdentity(handle.PeekOwnedHandle());
    if (!identity.directory || (identity.attributes & pf::kAttributeReparsePoint))
        ThrowRelaunchError("application parent is not authoritative");
    return handle;
}

void VerifiedRelauncher::Relaunch(std::u16string_view folderPath)
{
    const std::u16string normal = LexicallyNormalWindowsPath(AbsoluteWindowsPath(folderPath));
    const OwnedHandle parent = OpenApplicationParent(ParentWindowsPath(normal));
    const std::u16string name = FolderName(normal);

    const ExpectedPayloadIdentity observed = m_verifier.Verify(parent.PeekOwnedHandle(), name);
    if (!observed.Equals(m_expected))
        ThrowRelaunchError("activated payload identity mismatch");

    const OwnedHandle executable = OpenRelativeNtFile(parent.PeekOwnedHandle(),
        name + u"\\" + m_expected.executableRelativePath, pa::kFileReadContent, pf::kShareRead | pf::kShareDelete,
        pf::kNtFileOpen, pf::kNtSynchronousFile, pf::kAttributeNormal);
    const std::u16string finalPath = BoundedFinalPath(executable.PeekOwnedHandle());
    if (finalPath.empty())
        ThrowRelaunchError("verified executable final path unavailable");
    const VerifiedFileIdentity captured = CaptureFixedFileIdentity(finalPath);
    if (!captured.trusted || captured.publisher != PayloadUtf8ToWide(m_expected.authenticodePublisher) ||
        captured.sha256 != m_expected.executableSha256 || !StillSameVerifiedFile(finalPath, captured))
        ThrowRelaunchError("executable Authenticode proof mismatch");

    ReportHelperEvent(helper_event::kRelaunchAttempt);
    m_launcher.Launch(finalPath);
}

}  // namespace palisor::helper
