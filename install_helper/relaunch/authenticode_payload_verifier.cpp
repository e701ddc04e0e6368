#include "install_helper/relaunch/authenticode_payload_verifier.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/files/file_content_digest.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/relaunch/windows_relaunch_error.h"
#include "install_helper/trust/verified_file_identity.h"

#include <algorithm>

namespace palisor::helper {

namespace ri = palisor::runtime::internal;
namespace pf = platform::file;
namespace pa = platform::access;

namespace {

constexpr std::uint32_t kFinalPathBuffer = 32768;

}  // namespace

std::string PayloadFileSha256(PlatformHandle file)
{
    std::string hex;
    switch (Sha256HexOfHandle(file, hex)) {
    case FileDigestFailure::None:
        return hex;
    case FileDigestFailure::Seek:
        ThrowRelaunchError("payload SHA-256 seek failed");
    case FileDigestFailure::Read:
        break;
    }
    ThrowRelaunchError("payload SHA-256 read failed");
}

std::u16string PayloadUtf8ToWide(std::string_view text)
{
    std::u16string wide;
    if (text.empty() || ri::Utf8ToUtf16(text, wide) != ri::UtfStatus::Ok)
        ThrowRelaunchError("invalid payload UTF-8");
    return wide;
}

std::string PayloadWideToUtf8(std::u16string_view text)
{
    std::string narrow;
    if (text.empty() || ri::Utf16ToUtf8(text, narrow) != ri::UtfStatus::Ok)
        ThrowRelaunchError("invalid payload UTF-16");
    return narrow;
}

void CheckExecutableRelativePath(std::string_view path)
{
    const auto rejected = [] { ThrowRelaunchError("stage provenance path rejected"); };
    if (path.empty() || path.front() == '/' || path.back() == '/' ||
        path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        rejected();
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || component.back() == '.' ||
            component.back() == ' ')
            rejected();
        start = end + 1;
    }
}

std::u16string BoundedFinalPath(PlatformHandle file)
{
    std::u16string path;
    if (platform::QueryFinalPathName(platform::CurrentPlatform(), file, path, kFinalPathBuffer) !=
            platform::FinalPathStatus::ok ||
        path.empty())
        return {};
    return path;
}

AuthenticodeWindowsPayloadVerifier::~AuthenticodeWindowsPayloadVerifier()
{
    ReleaseHandles();
}

void AuthenticodeWindowsPayloadVerifier::ReleaseHandles()
{
    m_retained.clear();
}

ExpectedPayloadIdentity AuthenticodeWindowsPayloadVerifier::Verify(PlatformHandle parent, std::u16string_view name)
{
    std::string executable = PayloadWideToUtf8(m_expected.executableRelativePath);
    std::replace(executable.begin(), executable.end(), '\\', '/');
    CheckExecutableRelativePath(executable);

    // A fresh list: a failure below closes it and leaves the handles of the last success alone.
    RetainedHandleList local;
    const PayloadSeal seal = SealPayloadAt(
        parent, name, m_expected.packageId, m_expected.packageIdentitySha256, m_expected.artifactSha256, &local);
    if (seal.sealSha256 != m_expected.payloadSealSha256)
        ThrowRelaunchError("helper payload seal mismatch");
    const auto entry = std::find_if(seal.inventory.begin(), seal.inventory.end(),
        [&](const StageInventoryEntry& item) { return item.path == executable && item.kind == "file"; });
    if (entry == seal.inventory.end())
        ThrowRelaunchError("signed executable missing from payload seal");

    OwnedHandle file = OpenRelativeNtFile(parent, std::u16string(name) + u"\\" + m_expected.executableRelativePath,
        pa::kFileReadContent, pf::kShareRead | pf::kShareDelete, pf::kNtFileOpen, pf::kNtSynchronousFile,
        pf::kAttributeNormal);
    const FileIdentity identity = QueryMutationObjectIdentity(file.PeekOwnedHandle());
    const std::string digest = PayloadFileSha256(file.PeekOwnedHandle());
    const std::u16string finalPath = BoundedFinalPath(file.PeekOwnedHandle());
    if (finalPath.empty())
        ThrowRelaunchError("payload final path unavailable");

    const VerifiedFileIdentity captured = CaptureFixedFileIdentity(finalPath);
    if (!captured.trusted || captured.publisher != PayloadUtf8ToWide(m_expected.authenticodePublisher) ||
        captured.sha256 != digest || captured.sha256 != entry->sha256 ||
        captured.volumeSerialNumber != identity.volumeSerial || captured.fileId != identity.fileId ||
        !StillSameVerifiedFile(finalPath, captured))
        ThrowRelaunchError("payload Authenticode identity mismatch");

    ExpectedPayloadIdentity observed = m_expected;
    observed.executableSha256 = digest;
    observed.payloadSealSha256 = seal.sealSha256;
    if (!observed.Equals(m_expected))
        ThrowRelaunchError("payload package/provenance identity mismatch");

    local.push_back(std::move(file));
    m_retained = std::move(local);
    return observed;
}

}  // namespace palisor::helper
