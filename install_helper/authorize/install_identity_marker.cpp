#include "install_helper/authorize/install_identity_marker.h"

#include "install_helper/common/sha256.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/relaunch/installed_application_lookup.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
namespace pf = platform::file;

constexpr std::string_view kMarkerPath = ".palisor_install_identity.json";
constexpr unsigned kTargetMarkerEvent = 35;

[[noreturn]] void ThrowMarkerMismatch()
{
    rt::ThrowAuthorizationError("installed target identity marker mismatch");
}

void CheckMarkerBytes(std::string_view bytes, std::string_view packageId, std::string_view identityProofSha256)
{
    CheckIdentityMarkerContent(bytes, packageId);
    if (rt::Sha256Hex(bytes) != identityProofSha256)
        ThrowMarkerMismatch();
}

// The stage's marker must be the one entry of that path in the frozen inventory, with exactly
// the staged bytes: otherwise the caller could have put it there after the provenance was taken.
void CheckMarkerProvenanceBinding(const StageProvenance& provenance, std::string_view staged, std::string_view digest)
{
    std::size_t bound = 0;
    for (const StageInventoryEntry& entry : provenance.entries) {
        if (entry.path != kMarkerPath)
            continue;
        if (entry.kind != "file" || !entry.target.empty() || entry.length != staged.size() || entry.sha256 != digest)
            rt::ThrowAuthorizationError("staged install identity marker is not provenance-bound");
        ++bound;
    }
    if (bound != 1)
        rt::ThrowAuthorizationError("staged install identity marker is not uniquely provenance-bound");
}

// A temporary of this transaction can only be left by a run of it that died between creating and
// renaming it; FILE_CREATE would then refuse every retry. It is deleted through its own handle, and
// only as a plain file with one link (the relative open refuses links and hard links).
void DeleteLeftoverTemporary(PlatformHandle folder, std::u16string_view name)
{
    if (!RelativeFileExists(folder, name))
        return;
    const OwnedHandle leftover = OpenRelativeNtFile(folder, name, pa::kDelete | pa::kSynchronize | pa::kFileReadAttributes,
        0, pf::kNtFileOpen, pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
    DeleteByExactHandle(leftover.PeekOwnedHandle());
}

void DeleteTemporaryQuietly(PlatformHandle temporary)
{
    try {
        DeleteByExactHandle(temporary);
    } catch (const std::exception&) {
        // The temporary is hidden and named after the transaction; a retry removes it.
    }
}

bool MarkerExistsQuietly(PlatformHandle folder)
{
    try {
        return RelativeFileExists(folder, kInstallIdentityMarkerName);
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the staged marker into the open folder: temporary, one write, flush, rename without
// replacing, flush of the folder. Returns when the folder holds a marker (this one or a rival's).
void WriteMarker(PlatformHandle folder, std::string_view staged, std::string_view transactionId)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const std::u16string name =
        std::u16string(kInstallIdentityMarkerName) + u"." + WidenUtf8Field(transactionId, "transaction ID") + u".next";
    DeleteLeftoverTemporary(folder, name);
    OwnedHandle temporary = OpenRelativeNtFile(folder, name, pa::kGenericRead | pa::kGenericWrite | pa::kDelete | pa::kSynchronize,
        0, pf::kNtFileCreate, pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert | pf::kNtWriteThrough,
        pf::kAttributeHidden);
    std::uint32_t written = 0;
    const bool durable = os.writeFile(temporary.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(staged.data()),
                             static_cast<std::uint32_t>(staged.size()), written) &&
        written == staged.size() && os.flushFileBuffers(temporary.PeekOwnedHandle());
    if (!durable) {
        DeleteTemporaryQuietly(temporary.PeekOwnedHandle());
        rt::ThrowAuthorizationError("portable install identity marker write failed");
    }
    try {
        RenameByHandle(temporary.PeekOwnedHandle(), folder, kInstallIdentityMarkerName, false);
    } catch (const std::exception&) {
        // A rival adopter may have renamed its marker in first; then that one is verified.
        const bool rivalMarker = MarkerExistsQuietly(folder);
        DeleteTemporaryQuietly(temporary.PeekOwnedHandle());
        temporary.CloseOwnedHandle();
        os.flushFileBuffers(folder);
        if (!rivalMarker)
            throw;
        return;
    }
    temporary.CloseOwnedHandle();
    FlushContainingDirectory(folder);
}

}  // namespace

void CheckIdentityMarkerContent(std::string_view bytes, std::string_view packageId)
{
    const rt::JsonValue marker = rt::ParseStrictJson(bytes);
    if (marker.AsObject().size() != 2 || !marker.Find("packageId") || !marker.Find("schemaVersion"))
        ThrowMarkerMismatch();
    const std::int64_t schemaVersion = marker.At("schemaVersion").AsInteger();
    const std::string& markerPackageId = marker.At("packageId").AsString();
    // Only the canonical text is accepted, so that one identity has exactly one digest.
    if (schemaVersion != 1 || markerPackageId != packageId || rt::SerializeCanonicalJson(marker) != bytes)
        ThrowMarkerMismatch();
}

void VerifyInstalledIdentityMarkerAt(PlatformHandle root, std::string_view packageId, std::string_view identityProofSha256)
{
    CheckMarkerBytes(ReadBoundedRelativeFile(root, kInstallIdentityMarkerName, kInstallIdentityMarkerByteLimit), packageId,
        identityProofSha256);
}

void CheckInstalledIdentityMarker(std::u16string_view target, const rt::NativeInstallRequestV1& request,
    const HelperPolicy& policy, PlatformHandle callerProcess, ReportEventIfUnwinding* guard)
{
    if (!policy.portable) {
        // A record the caller could have written proves nothing; the lookup skips those.
        const std::optional<std::string> record = FindUninstallRecordDefault(target, request.packageId, callerProcess);
        if (record && rt::Sha256Hex(*record) == request.target.identityProofSha256)
            return;
    }
    if (guard)
        guard->SetEvent(kTargetMarkerEvent);
    const std::string bytes =
        ReadHelperMetadataFile(JoinWindowsPath(target, kInstallIdentityMarkerName), kInstallIdentityMarkerByteLimit);
    CheckMarkerBytes(bytes, request.packageId, request.target.identityProofSha256);
}

void AdoptPortableInstallIdentityMarker(std::u16string_view target, std::u16string_view stage, std::string_view packageId,
    std::string_view identityProofSha256, std::string_view transactionId, const StageProvenance& provenance)
{
    const std::string staged =
        ReadHelperMetadataFile(JoinWindowsPath(stage, kInstallIdentityMarkerName), kInstallIdentityMarkerByteLimit);
    CheckIdentityMarkerContent(staged, packageId);
    const std::string digest = rt::Sha256Hex(staged);
    if (digest != identityProofSha256)
        rt::ThrowAuthorizationError("staged install identity marker digest mismatch");
    CheckMarkerProvenanceBinding(provenance, staged, digest);

    platform::HelperPlatform& os = platform::CurrentPlatform();
    const OwnedHandle folder(os.createFile(target, pa::kGenericRead | pa::kGenericWrite | pa::kSynchronize | pa::kFileExecute,
        pf::kShareAll, pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!folder.IsValidHandle())
        rt::ThrowAuthorizationError("portable install root is unavailable for identity adoption");
    if (!QueryMutationObjectIdentity(folder.PeekOwnedHandle()).directory)
        rt::ThrowAuthorizationError("portable install root identity is not a directory");
    // A marker already there is never replaced: it must be the proven one.
    if (!RelativeFileExists(folder.PeekOwnedHandle(), kInstallIdentityMarkerName))
        WriteMarker(folder.PeekOwnedHandle(), staged, transactionId);
    VerifyInstalledIdentityMarkerAt(folder.PeekOwnedHandle(), packageId, identityProofSha256);
}

}  // namespace palisor::helper
