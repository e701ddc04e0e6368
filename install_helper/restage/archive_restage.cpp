/*
 * Turns a signed ZIP in a stage folder into an extracted tree under another directory, returned
 * through an owner that can also undo the work. Bytes go from the stage ZIP into a hashed copy,
 * from that copy through the ZIP reader into new files, and from those files into a seal that must
 * equal the one computed from the extraction's own inventory. Handles, names and identities gather
 * in one ArchiveRestage, whose destructor deletes what was made while armed is set. A caller that
 * keeps the tree must therefore run DiscardRetainedCopy before dropping the owner.
 */
#include "install_helper/restage/archive_restage.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/tree_deletion.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_reclaim.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/strict_zip_reader.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>
#include <map>
#include <vector>

namespace palisor::helper {

namespace ri = palisor::runtime::internal;
namespace pf = platform::file;
namespace ev = helper_event;

namespace {

constexpr std::uint32_t kStageFolderAccess = 0x100081;
constexpr std::uint32_t kStageZipAccess = 0x80100080;
constexpr std::uint32_t kRestageParentAccess = 0x1E01A7;
constexpr std::uint32_t kRetainedCopyAccess = 0xC01F0080;
constexpr std::uint32_t kCreatedDirectoryAccess = 0xC01F01A7;
constexpr std::uint32_t kCreatedFileAccess = 0xC01F0180;
constexpr std::uint32_t kReopenedRootAccess = 0x801300A1;
// Write is left out, so while a handle opened with this sharing is held, another open that asks to
// write the object's data fails; deletion stays shared.
constexpr std::uint32_t kShareReadDelete = pf::kShareRead | pf::kShareDelete;
// This is kDirectoryOptions with bit 0x2 added, used for the restage root alone; folders inside
// the root take the plain value and are flushed in the batch that ends the extraction.
constexpr std::uint32_t kWriteThroughDirectoryOptions = 0x23;
constexpr std::uint32_t kDirectoryOptions = 0x21;
constexpr std::uint32_t kCopyBlock = 65536;
// The largest signed 64-bit value, used as the ceiling for the running byte count of the copy.
constexpr std::uint64_t kCopyLengthLimit = 0x7FFFFFFFFFFFFFFF;

// Runs one step; when it throws, its event is written and the failure goes on unchanged.
template <typename Step>
decltype(auto) WithEvent(unsigned event, Step&& step)
{
    // The guard needs a name: an unnamed temporary would be destroyed before step() ran and could
    // not notice its failure.
    ReportEventIfUnwinding guard(event);
    return step();
}

// Without a hook this does nothing. A throwing hook clears armed before the exception leaves, so
// ~ArchiveRestage skips its deletions and only the handles are closed.
void RestageFaultPoint(ArchiveRestage& restage, int code)
{
    if (!restage.faultHook)
        return;
    try {
        restage.faultHook->OnFaultPoint(code);
    } catch (...) {
        restage.armed = false;  // leave every object as a crash at this point would
        throw;
    }
}

// Runs before anything is opened or created. Shape checks come first, then the descriptor is
// parsed and serialized again: text that parses but is spelled differently from the serializer's
// output is refused, so its digest is compared over one accepted byte form only. A zero
// artifactLength is refused as well.
void CheckRestageBinding(std::string_view transactionId, std::string_view packageId,
    std::string_view descriptorSha256, std::string_view artifactSha256, std::uint64_t artifactLength,
    std::string_view descriptorText, const ArchiveRestageLimits& limits)
{
    CheckArchiveRestageLimits(limits);
    if (!ri::MatchUuidV4Pattern(transactionId) || packageId.empty() || !ri::MatchSha256HexPattern(descriptorSha256) ||
        !ri::MatchSha256HexPattern(artifactSha256) || artifactLength == 0 || descriptorText.empty())
        ThrowArchiveRestageError("signed archive restage binding is invalid");
    if (ri::SerializeCanonicalJson(ri::ParseStrictJson(descriptorText)) != descriptorText ||
        Sha256HexOfText(descriptorText) != descriptorSha256)
        ThrowArchiveRestageError("signed archive restage binding is invalid");
}

// Ends the reader on every way out of the extraction.
struct ReaderEnd {
    // Held by reference, so the reader must be declared first and outlive this guard.
    // RestageSignedArchive builds the guard only after Init has succeeded.
    StrictZipReader& reader;
    ~ReaderEnd() { reader.End(); }
};

// Orders parents before their children, since a parent has fewer segments. For example "z" (1
// segment) sorts before "a/b" (2), which sorts before "a/b/c" (3); byte order only settles ties,
// which makes the sequence repeatable.
bool FewerSegmentsThenBytes(const ZipNameNode* left, const ZipNameNode* right)
{
    if (left->path.segments.size() != right->path.segments.size())
        return left->path.segments.size() < right->path.segments.size();
    return left->path.utf8Path < right->path.utf8Path;
}

// Copies the archive block by block while hashing the bytes in memory, then checks the result
// twice: the hash and count of what was read, and a fresh read of what the copy holds. Any
// mismatch throws and leaves the removal of the copy to the restage's destructor.
void CopyAndVerifyArchive(ArchiveRestage& restage, PlatformHandle stageZip, const FileIdentity& stageZipIdentity,
    std::string_view artifactSha256, std::uint64_t artifactLength)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const PlatformHandle copy = restage.retainedCopyHandle.PeekOwnedHandle();
    // The copy must begin at byte 0 whatever the handle's current position is, or both the digest
    // and the total would miss the start.
    if (!os.setFilePointer(stageZip, 0))
        ThrowArchiveRestageError("retained signed ZIP seek failed");
    Sha256Stream stream;
    std::vector<std::uint8_t> block(kCopyBlock);
    std::uint64_t total = 0;
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(stageZip, block.data(), kCopyBlock, read))
            ThrowArchiveRestageError("retained signed ZIP read failed");
        // A successful read of zero bytes is the end of the file and the only normal way out of
        // the loop.
        if (read == 0)
            break;
        std::uint32_t written = 0;
        if (!os.writeFile(copy, block.data(), read, written) || written != read)
            ThrowArchiveRestageError("protected signed ZIP copy failed");
        stream.Update(block.data(), read);
        // Tested by subtraction so the sum cannot wrap first: with read = 65536, a total above
        // 0x7FFFFFFFFFFEFFFF throws before the addition below is reached.
        if (total > kCopyLengthLimit - read)
            ThrowArchiveRestageError("protected signed ZIP copy length overflow");
        RestageFaultPoint(restage, restage_point::kBlockCopied);
        total += read;
    }
    const auto accepted = [&] {
        // Evaluated left to right, so the digest is finished only when the flush succeeded and the
        // length matches.
        if (!os.flushFileBuffers(copy) || total != artifactLength || stream.FinishHex() != artifactSha256)
            return false;
        try {
            // The stage ZIP must still be the object identified at the start, and the copy is
            // measured and hashed from its own handle, which catches stored bytes that differ from
            // the ones hashed in memory. A standard exception here counts as a mismatch, so the
            // caller gets one error for all these cases.
            return QueryMutationObjectIdentity(stageZip).Equals(stageZipIdentity) &&
                QueryFileLength(copy) == artifactLength && Sha256HexOfFile(copy) == artifactSha256;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!accepted())
        ThrowArchiveRestageError("protected signed ZIP digest or retained identity mismatch");
}

// Finds the open handle under which a path's last segment is created. A path without a parent goes
// under the root; any other parent must already be in the map, spelled exactly the same, or the
// extraction stops. The returned handle is borrowed and must not be closed.
PlatformHandle CreatedParent(const ArchiveRestage& restage, const std::map<std::u16string, std::size_t>& created,
    std::u16string_view windowsPath)
{
    const std::u16string parent = WindowsParentPath(windowsPath);
    if (parent.empty())
        return restage.rootHandle.PeekOwnedHandle();
    const auto found = created.find(parent);
    if (found == created.end())
        ThrowArchiveRestageError("ZIP parent directory missing");
    return restage.retainedHandles[found->second].PeekOwnedHandle();
}

// Steps of the extraction: folders (shallow first), then files in central-directory order, each
// created with the descriptor and checked, files inflated and hashed as they are written; then
// all of them flushed in one batch.
StageInventory ExtractPlannedTree(ArchiveRestage& restage, StrictZipReader& reader,
    const std::vector<ZipExtractionEntry>& plan, const ZipNameMap& names, RestageAuthority authority,
    PlatformHandle callerProcess, const RestageSecurityDescriptor& descriptor)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    StageInventory inventory;
    // Maps a folder's Windows path to its index in retainedHandles. An index survives the
    // reallocation that push_back can cause, where a pointer to an element would not, but it
    // relies on the list only being appended to during extraction.
    std::map<std::u16string, std::size_t> created;

    std::vector<const ZipNameNode*> folders;
    for (const auto& [key, node] : names)
        if (node.isDirectory)
            folders.push_back(&node);
    // CreatedParent needs each folder's parent to be in the map already, so the shallow-first
    // order is a requirement here.
    std::sort(folders.begin(), folders.end(), FewerSegmentsThenBytes);
    for (const ZipNameNode* folder : folders) {
        const std::u16string& path = folder->path.windowsPath;
        const PlatformHandle parent = CreatedParent(restage, created, path);
        OwnedHandle handle = WithEvent(ev::kPortableSecurityDescriptorFailure, [&] {
            return OpenRelativeNtFile(parent, WindowsLeafName(path), kCreatedDirectoryAccess, kShareReadDelete,
                pf::kNtFileCreate, kDirectoryOptions, pf::kAttributeNormal, descriptor.Sddl());
        });
        RestageFaultPoint(restage, restage_point::kDirectoryCreated);
        WithEvent(ev::kPortableSecurityDescriptorFailure,
            [&] { CheckRestageSecurity(handle.PeekOwnedHandle(), authority, callerProcess); });
        RejectAlternateDataStreams(handle.PeekOwnedHandle());
        if (!QueryMutationObjectIdentity(handle.PeekOwnedHandle()).directory)
            ThrowArchiveRestageError("helper-created ZIP directory identity changed");
        // The push comes before the emplace because the index is taken as size() - 1: with an
        // empty list the first folder gets 0, the next 1.
        restage.retainedHandles.push_back(std::move(handle));
        created.emplace(path, restage.retainedHandles.size() - 1);
        inventory.push_back(StageInventoryEntry{folder->path.utf8Path, "directory", 0, {}, {}});
    }

    for (const ZipExtractionEntry& entry : plan) {
        // Folders were made above from the name map alone, so directory entries of the plan have
        // nothing left to do.
        if (entry.isDirectory)
            continue;
        const std::u16string& path = entry.path.windowsPath;
        const PlatformHandle parent = CreatedParent(restage, created, path);
        OwnedHandle handle = WithEvent(ev::kPortableSecurityDescriptorFailure, [&] {
            return OpenRelativeNtFile(parent, WindowsLeafName(path), kCreatedFileAccess, kShareReadDelete,
                pf::kNtFileCreate, pf::kNtSynchronousFile, pf::kAttributeNormal, descriptor.Sddl());
        });
        RestageFaultPoint(restage, restage_point::kFileCreated);
        WithEvent(ev::kPortableSecurityDescriptorFailure,
            [&] { CheckRestageSecurity(handle.PeekOwnedHandle(), authority, callerProcess); });
        Sha256Stream digest;
        // The writer points at digest and borrows the file handle, so both must stay alive and in
        // place until ExtractToCallback returns.
        ExtractedEntryWriter writer{handle.PeekOwnedHandle(), 0, &digest};
        const bool extracted = reader.ExtractToCallback(entry.fileIndex, &WriteExtractedEntry, &writer);
        // Three separate views of the size must agree: the reader's own verdict, the bytes counted
        // by the callback, and the length the file system reports. An entry planned at 10 bytes
        // that wrote 9 fails on the second test.
        if (!extracted || writer.written != entry.uncompressedSize ||
            QueryFileLength(handle.PeekOwnedHandle()) != entry.uncompressedSize)
            ThrowArchiveRestageError("protected ZIP extraction failed");
        RejectAlternateDataStreams(handle.PeekOwnedHandle());
        const FileIdentity identity = QueryMutationObjectIdentity(handle.PeekOwnedHandle());
        // One link means that the file has no second name through which its content could be
        // reached or changed.
        if (identity.directory || identity.numberOfLinks != 1)
            ThrowArchiveRestageError("helper-created ZIP file identity changed");
        inventory.push_back(StageInventoryEntry{entry.path.utf8Path, "file", entry.uncompressedSize, digest.FinishHex(), {}});
        // Moved only after the last use of handle in this round. The list keeps the file open,
        // which the batch flush after the loop depends on.
        restage.retainedHandles.push_back(std::move(handle));
        RestageFaultPoint(restage, restage_point::kFileExtracted);
    }
    // Every file and folder is written before any is flushed: one batch the disk can order as it
    // likes, in place of one wait per object. Nothing counts as staged before it returns.
    std::vector<PlatformHandle> written;
    written.reserve(restage.retainedHandles.size());
    for (const OwnedHandle& handle : restage.retainedHandles)
        written.push_back(handle.PeekOwnedHandle());
    if (!os.flushFileBuffersBatch(written.data(), written.size()))
        ThrowArchiveRestageError("protected ZIP extraction failed");
    return inventory;
}

// Gives the accessors below one shared refusal of an empty owner, in place of a null dereference.
const ArchiveRestage& Present(const ArchiveRestageOwner& owner)
{
    if (!owner)
        ThrowArchiveRestageError("archive restage result is empty");
    return *owner;
}

}  // namespace

OwnedHandle OpenAbsoluteDirectory(std::u16string_view path, std::uint32_t access)
{
    // Backup semantics is what lets createFile open a directory at all. The reparse flag opens a
    // link or junction itself and does not follow it, so the checks below look at the object
    // actually named by the last path component.
    OwnedHandle handle(platform::CurrentPlatform().createFile(
        path, access, pf::kShareAll, pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!handle.IsValidHandle())
        ThrowArchiveRestageError("absolute directory open failed");
    if (!QueryMutationObjectIdentity(handle.PeekOwnedHandle()).directory)
        ThrowArchiveRestageError("absolute path is not a directory");
    RejectAlternateDataStreams(handle.PeekOwnedHandle());
    return handle;
}

// The order carries the cleanup: each object is stored in the owner as soon as it exists, so an
// exception at a later step unwinds into ~ArchiveRestage, which removes what has been recorded so
// far. Only the complete, sealed result is returned.
ArchiveRestageOwner RestageSignedArchive(std::u16string_view stagePath, std::u16string_view restageParentPath,
    std::string_view transactionId, std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, std::uint64_t artifactLength, std::string_view descriptorText,
    RestageAuthority authority, PlatformHandle callerProcess, const ArchiveRestageLimits& limits,
    WindowsTransactionFaultInjector* faultHook)
{
    WithEvent(ev::kPortableStageRequestBindingFailure, [&] {
        CheckRestageBinding(
            transactionId, packageId, descriptorSha256, artifactSha256, artifactLength, descriptorText, limits);
    });
    auto owner = std::make_unique<ArchiveRestage>();
    ArchiveRestage& restage = *owner;
    restage.faultHook = faultHook;

    const RestageSecurityDescriptor descriptor = WithEvent(ev::kPortableSecurityDescriptorFailure,
        [&] { return CreateRestageSecurityDescriptor(authority, callerProcess); });

    const std::u16string normalStage = LexicallyNormalWindowsPath(stagePath);
    const OwnedHandle stageFolder = WithEvent(
        ev::kPortableStageProvenanceFailure, [&] { return OpenAbsoluteDirectory(stagePath, kStageFolderAccess); });
    // The stage's parent, leaf name and identity are kept for DiscardRetainedCopy, which later
    // deletes the stage folder by name below this parent and needs the identity to recognise it.
    restage.stageParentHandle = WithEvent(ev::kPortableStageProvenanceFailure,
        [&] { return OpenAbsoluteDirectory(ParentWindowsPath(normalStage), kStageFolderAccess); });
    restage.stageLeafName = WindowsFileName(normalStage);
    restage.stageIdentity = QueryMutationObjectIdentity(stageFolder.PeekOwnedHandle());

    // Sharing read only keeps every writer, renamer and deleter of the signed ZIP out until we return.
    const OwnedHandle stageZip = WithEvent(ev::kPortableStageManifestFailure, [&] {
        return OpenRelativeNtFile(stageFolder.PeekOwnedHandle(), kStagedArtifactName, kStageZipAccess, pf::kShareRead,
            pf::kNtFileOpen, pf::kNtSynchronousFile, pf::kAttributeNormal);
    });
    const FileIdentity stageZipIdentity = WithEvent(ev::kPortableStageRequestBindingFailure, [&] {
        const FileIdentity identity = QueryMutationObjectIdentity(stageZip.PeekOwnedHandle());
        RejectAlternateDataStreams(stageZip.PeekOwnedHandle());
        // A wrong size is refused here, before anything is created under the restage parent;
        // CopyAndVerifyArchive counts the bytes again while reading.
        if (identity.directory || QueryFileLength(stageZip.PeekOwnedHandle()) != artifactLength)
            ThrowArchiveRestageError("retained signed ZIP length changed");
        return identity;
    });

    // From here on the destructor has work to do: it deletes nothing while parentHandle is not
    // valid.
    restage.parentHandle = WithEvent(ev::kPortableDirectoryHandleFailure,
        [&] { return OpenAbsoluteDirectory(restageParentPath, kRestageParentAccess); });
    const PlatformHandle parent = restage.parentHandle.PeekOwnedHandle();
    // Leftovers of earlier runs are dealt with before this run creates its own control record, so
    // the two cannot be confused.
    WithEvent(ev::kPortableTargetMarkerFailure, [&] {
        ReclaimPriorRestage(parent, transactionId, packageId, descriptorSha256, artifactSha256, authority,
            callerProcess, limits);
    });

    // One nonce goes into the control record and into the names of both the archive copy and the
    // root folder, which ties the three objects of a run together.
    const std::string nonce = NewRestageNonce();
    const RestageControlRecord record{std::string(transactionId), nonce, std::string(packageId),
        std::string(descriptorSha256), std::string(artifactSha256), std::string(RestageAuthorityText(authority))};
    // Written before the copy and the root exist, so an interruption after either is created still
    // finds a record carrying the nonce their names come from.
    restage.controlHandle = WithEvent(ev::kPortableTargetMarkerFailure,
        [&] { return WriteRestageControl(parent, record, authority, callerProcess, descriptor, faultHook); });

    // kNtFileCreate fails when the name is already taken, so an existing object is never adopted
    // as the copy. The same holds for the root, the folders and the files created later.
    restage.retainedCopyHandle = WithEvent(ev::kPortableSecurityDescriptorFailure, [&] {
        return OpenRelativeNtFile(parent, RetainedArchiveName(nonce), kRetainedCopyAccess, kShareReadDelete,
            pf::kNtFileCreate, pf::kNtSynchronousWriteThroughFile, pf::kAttributeHidden, descriptor.Sddl());
    });
    RestageFaultPoint(restage, restage_point::kRetainedCopyCreated);
    WithEvent(ev::kPortableSecurityDescriptorFailure,
        [&] { CheckRestageSecurity(restage.retainedCopyHandle.PeekOwnedHandle(), authority, callerProcess); });

    CopyAndVerifyArchive(restage, stageZip.PeekOwnedHandle(), stageZipIdentity, artifactSha256, artifactLength);
    RejectAlternateDataStreams(restage.retainedCopyHandle.PeekOwnedHandle());
    // Extraction reads the archive through this same handle, so it must stay open until the reader
    // has ended. Deleting this early leaves less to clean up if the extraction is interrupted.
    DeleteByExactHandle(restage.retainedCopyHandle.PeekOwnedHandle());  // the handle stays readable
    FlushContainingDirectory(parent);
    RestageFaultPoint(restage, restage_point::kCopyVerified);

    const std::u16string rootName = RestageRootName(nonce);
    restage.rootHandle = WithEvent(ev::kPortableSecurityDescriptorFailure, [&] {
        return OpenRelativeNtFile(parent, rootName, kCreatedDirectoryAccess, kShareReadDelete, pf::kNtFileCreate,
            kWriteThroughDirectoryOptions, pf::kAttributeHidden, descriptor.Sddl());
    });
    // Set only once the folder exists, because the destructor takes a non-empty rootName as the
    // sign that there is a tree to delete.
    restage.rootName = rootName;
    RestageFaultPoint(restage, restage_point::kRootCreated);
    restage.rootIdentity = QueryMutationObjectIdentity(restage.rootHandle.PeekOwnedHandle());
    WithEvent(ev::kPortableSecurityDescriptorFailure,
        [&] { CheckRestageSecurity(restage.rootHandle.PeekOwnedHandle(), authority, callerProcess); });
    restage.stagePath = JoinWindowsPath(restageParentPath, rootName);

    StrictZipReader reader;
    // The reader receives the raw handle as its callback context and reads the verified copy, not
    // the stage ZIP. It does not own the handle; the restage does.
    if (!reader.Init(&ReadRetainedArchive, reinterpret_cast<void*>(restage.retainedCopyHandle.PeekOwnedHandle()),
            artifactLength))
        ThrowArchiveRestageError("protected signed ZIP reader initialization failed");
    StageInventory inventory;
    {
        // This scope ends the reader, on success or exception, before the tree is flushed and
        // sealed. The name map lives as long as the extraction that points into it.
        ReaderEnd end{reader};
        ZipNameMap names;
        const std::vector<ZipExtractionEntry> plan = PlanZipExtraction(reader, limits, names);
        inventory = ExtractPlannedTree(restage, reader, plan, names, authority, callerProcess, descriptor);
    }
    FlushContainingDirectory(restage.rootHandle.PeekOwnedHandle());
    FlushContainingDirectory(parent);
    RestageFaultPoint(restage, restage_point::kExtractionFlushed);
    // The disk seal opens every object again and reads it back; holding the extraction's handles
    // through it as well would take twice the handles a release has objects.
    restage.retainedHandles.clear();

    // This seal covers what the extraction says it wrote, with digests taken while the bytes
    // passed through. It is the expected value for the disk seal below.
    const PayloadSeal extracted =
        ComputePayloadSeal(packageId, descriptorSha256, artifactSha256, std::move(inventory), limits.sealByteLimit);

    // The original root handle is still open at this point, so the folder found again by name can
    // be compared with the identity recorded at creation; a different folder under the same name
    // is refused.
    OwnedHandle reopened = OpenRelativeNtFile(parent, rootName, kReopenedRootAccess, pf::kShareAll, pf::kNtFileOpen,
        kDirectoryOptions, pf::kAttributeNormal);
    if (!QueryMutationObjectIdentity(reopened.PeekOwnedHandle()).Equals(restage.rootIdentity))
        ThrowArchiveRestageError("extracted payload root identity changed");
    // The disk seal reads every name, kind, length and content back: anything the extraction did
    // not write, anything missing or spelled otherwise by the file system changes the digest.
    RetainedHandleList sealHandles;
    const PayloadSeal onDisk = SealPayloadTree(reopened.PeekOwnedHandle(), packageId, descriptorSha256,
        artifactSha256, &sealHandles, limits.pathStorageLimit, limits.sealByteLimit, pf::kShareAll);
    if (onDisk.sealSha256 != extracted.sealSha256)
        ThrowArchiveRestageError("extracted payload differs from signed ZIP inventory");

    // The result takes over the handles opened by the seal, so the objects that were read back
    // stay open in the owner until DiscardRetainedCopy or destruction.
    restage.retainedHandles = std::move(sealHandles);
    restage.rootHandle = std::move(reopened);
    restage.provenance.nonce = nonce;
    restage.provenance.packageId = std::string(packageId);
    restage.provenance.descriptorSha256 = std::string(descriptorSha256);
    restage.provenance.artifactSha256 = std::string(artifactSha256);
    restage.provenance.entries = extracted.inventory;
    restage.provenance.markerSha256 = extracted.sealSha256;
    RestageFaultPoint(restage, restage_point::kRestageComplete);
    // Success does not clear armed. Dropping the owner now would still delete the tree, until
    // DiscardRetainedCopy has been called.
    return owner;
}

// Undoes an unfinished or abandoned restage. Each deletion has its own try block, so one failure
// does not stop the next, and no exception from it leaves the destructor, which would end the
// process. When armed is false or the parent was never opened, only the members' own destructors
// run.
ArchiveRestage::~ArchiveRestage()
{
    if (armed && parentHandle.IsValidHandle()) {
        // Handles inside the tree and on its root are closed before the tree is deleted, since an
        // open handle can keep an entry, and so its parent folder, from disappearing.
        retainedHandles.clear();
        rootHandle.CloseOwnedHandle();
        if (!rootName.empty()) {
            try {
                // The recorded identity goes along with the name, so that the deletion is tied to
                // the folder this run created and not just to whatever now bears its name.
                DeleteIdentifiedTree(parentHandle.PeekOwnedHandle(), rootName, rootIdentity);
            } catch (...) {
            }
        }
        if (retainedCopyHandle.IsValidHandle()) {
            try {
                DeleteByExactHandle(retainedCopyHandle.PeekOwnedHandle());
            } catch (...) {
            }
            retainedCopyHandle.CloseOwnedHandle();
        }
        // The control record goes last, so it is still there while the tree and the copy are being
        // removed. The parent is flushed afterwards to push the removals to disk.
        if (controlHandle.IsValidHandle()) {
            try {
                DeleteByExactHandle(controlHandle.PeekOwnedHandle());
            } catch (...) {
            }
            controlHandle.CloseOwnedHandle();
            try {
                FlushContainingDirectory(parentHandle.PeekOwnedHandle());
            } catch (...) {
            }
        }
    }
}

// Lends the handle without giving up ownership: it is valid only while the owner lives, and the
// caller must not close it. RootHandle follows the same rule.
PlatformHandle ArchiveRestage::ParentHandle(const ArchiveRestageOwner& owner)
{
    if (!owner || !owner->parentHandle.IsValidHandle())
        ThrowArchiveRestageError("archive restage parent authority is empty");
    return owner->parentHandle.PeekOwnedHandle();
}

PlatformHandle ArchiveRestage::RootHandle(const ArchiveRestageOwner& owner)
{
    if (!owner || !owner->rootHandle.IsValidHandle())
        ThrowArchiveRestageError("archive restage root authority is empty");
    return owner->rootHandle.PeekOwnedHandle();
}

// The reference points into the owner, so it dangles once the owner is destroyed; copy the text if
// it must last longer. The next two accessors behave alike.
const std::u16string& ArchiveRestage::StagePath(const ArchiveRestageOwner& owner)
{
    return Present(owner).stagePath;
}

const std::string& ArchiveRestage::PayloadSealSha256(const ArchiveRestageOwner& owner)
{
    return Present(owner).provenance.markerSha256;
}

const StageProvenance& ArchiveRestage::Inventory(const ArchiveRestageOwner& owner)
{
    return Present(owner).provenance;
}

// Commits the result: the extracted tree stays, while the control record and the source stage
// folder go. A failure on the control record reaches the caller; a failure on the stage folder is
// swallowed, because the new tree does not depend on it.
void ArchiveRestage::DiscardRetainedCopy(const ArchiveRestageOwner& owner)
{
    if (!owner)
        ThrowArchiveRestageError("archive restage result is empty");
    ArchiveRestage& restage = *owner;
    // Cleared before anything that can throw, so a failure further down can no longer make the
    // destructor delete the finished tree.
    restage.armed = false;
    RestageFaultPoint(restage, restage_point::kDiscardBegins);
    restage.retainedHandles.clear();
    if (restage.controlHandle.IsValidHandle()) {
        DeleteByExactHandle(restage.controlHandle.PeekOwnedHandle());
        restage.controlHandle.CloseOwnedHandle();
        FlushContainingDirectory(restage.parentHandle.PeekOwnedHandle());
    }
    if (restage.stageParentHandle.IsValidHandle() && !restage.stageLeafName.empty()) {
        // The whole stage folder goes, but only while it is the folder the restage read.
        try {
            DeleteIdentifiedTree(restage.stageParentHandle.PeekOwnedHandle(), restage.stageLeafName,
                restage.stageIdentity);
            FlushContainingDirectory(restage.stageParentHandle.PeekOwnedHandle());
        } catch (...) {
        }
        // Closed whether or not the deletion worked, so the stage folder gets one attempt and a
        // second call passes over this block.
        restage.stageParentHandle.CloseOwnedHandle();
    }
}

// Runs the destructor, so an owner that is still armed loses its tree here. The owner is empty
// afterwards, and a repeated call does nothing.
void DestroyArchiveRestage(ArchiveRestageOwner& owner)
{
    owner.reset();
}

}  // namespace palisor::helper
