#pragma once

// The signed archive restage: the helper's own copy of the staged signed ZIP in the restage parent
// (the installed folder's parent), proved byte for byte against the signed artifact digest, then
// extracted within the ZIP rules' bounds into a new hidden restage root, sealed as extracted and
// sealed again as read back from disk. The result, an ArchiveRestage, holds what the directory
// transaction needs (pinned parent and root, the root's path) and what the authorizer builds the
// expected payload identity from (the sorted inventory and the seal digest).
//
// Every object the restage creates carries the restage descriptor and is read back. The stage ZIP
// is shared for reading only while it is copied; the copy's name is deleted once it is verified,
// its handle stays open for reading. Any failure throws and removes everything the restage made;
// the stage folder is never modified by a failed restage. An ArchiveRestage destroyed while armed
// (not yet discarded) removes its restage root tree, the retained copy and the control record; a
// throwing fault hook disarms it first, so the objects stay on disk as a crash would leave them.
//
// Single-threaded. Other processes are kept out by share modes, descriptors and identity checks.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/release/stage_provenance.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/restage/restage_security.h"
#include "install_helper/restage/zip_entry_rules.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace palisor::helper {

// Fault points of the restage (the control write has 0 to 2 of its own).
namespace restage_point {
inline constexpr int kRetainedCopyCreated = 3;
inline constexpr int kBlockCopied = 4;
inline constexpr int kCopyVerified = 5;
inline constexpr int kRootCreated = 6;
inline constexpr int kDirectoryCreated = 7;
inline constexpr int kFileCreated = 8;
inline constexpr int kFileExtracted = 9;
inline constexpr int kExtractionFlushed = 10;
inline constexpr int kRestageComplete = 11;
inline constexpr int kDiscardBegins = 12;
}  // namespace restage_point

struct ArchiveRestage;
using ArchiveRestageOwner = std::unique_ptr<ArchiveRestage>;

struct ArchiveRestage {
    std::u16string stagePath;  // the restage root's full path
    std::u16string rootName;
    StageProvenance provenance;  // markerSha256 holds the payload seal digest
    OwnedHandle parentHandle;
    OwnedHandle rootHandle;
    OwnedHandle stageParentHandle;
    std::u16string stageLeafName;
    FileIdentity stageIdentity;
    OwnedHandle retainedCopyHandle;
    OwnedHandle controlHandle;
    FileIdentity rootIdentity;
    RetainedHandleList retainedHandles;
    WindowsTransactionFaultInjector* faultHook = nullptr;
    bool armed = true;

    ArchiveRestage() = default;
    ~ArchiveRestage();
    ArchiveRestage(const ArchiveRestage&) = delete;
    ArchiveRestage& operator=(const ArchiveRestage&) = delete;

    // "archive restage parent authority is empty" / "archive restage root authority is empty".
    static PlatformHandle ParentHandle(const ArchiveRestageOwner& owner);
    static PlatformHandle RootHandle(const ArchiveRestageOwner& owner);
    // "archive restage result is empty" without a restage.
    static const std::u16string& StagePath(const ArchiveRestageOwner& owner);
    static const std::string& PayloadSealSha256(const ArchiveRestageOwner& owner);
    static const StageProvenance& Inventory(const ArchiveRestageOwner& owner);
    // Disarms, closes the retained object handles, deletes the control record and removes the stage
    // folder if it is still the folder the restage read (that part's failure is ignored). The
    // restage root and its pinning handles stay: the directory transaction owns the root's future.
    static void DiscardRetainedCopy(const ArchiveRestageOwner& owner);
};

void DestroyArchiveRestage(ArchiveRestageOwner& owner);

// CreateFileW of a folder by absolute path, sharing everything, without following a reparse point;
// "absolute directory open failed" / "absolute path is not a directory"; no named stream.
OwnedHandle OpenAbsoluteDirectory(std::u16string_view path, std::uint32_t access);

ArchiveRestageOwner RestageSignedArchive(std::u16string_view stagePath, std::u16string_view restageParentPath,
    std::string_view transactionId, std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, std::uint64_t artifactLength, std::string_view descriptorText,
    RestageAuthority authority, PlatformHandle callerProcess, const ArchiveRestageLimits& limits,
    WindowsTransactionFaultInjector* faultHook);

// The stage folder's signed ZIP.
inline constexpr std::u16string_view kStagedArtifactName = u".palisor_artifact.zip";

}  // namespace palisor::helper
