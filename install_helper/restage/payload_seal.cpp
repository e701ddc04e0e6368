/*
 * Turns a payload folder, or an inventory already at hand, into one SHA-256 digest. SealPayloadAt
 * opens the folder and passes it to SealPayloadTree, whose walk by handle records path, kind,
 * length and file digest. ComputePayloadSeal then sorts the list, bounds its size and hashes a
 * canonical JSON document, so the order in which the disk lists names has no effect. The walk
 * moves its open handles into the caller's list, where they hold the sealed objects under the
 * chosen share mode until the caller lets them go.
 */
#include "install_helper/restage/payload_seal.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"
#include "install_helper/platform/directory_info.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/zip_entry_rules.h"

#include <algorithm>

namespace palisor::helper {

namespace ri = palisor::runtime::internal;
namespace pf = platform::file;
namespace di = platform::directory_info;

namespace {

// The limits are inclusive. The root has depth 0, so a folder at depth 256 is still listed and one
// at 257 is refused. A file may have 4 GiB and the whole tree 8 GiB.
constexpr int kMaximumDepth = 256;
constexpr std::size_t kMaximumEntries = 100000;
constexpr std::uint64_t kMaximumFileSize = 0x100000000;
constexpr std::uint64_t kMaximumTotalSize = 0x200000000;
constexpr std::uint32_t kRootAccess = 0x80120081;
constexpr std::uint32_t kEntryAccess = 0x80120080;

// Zero is refused, not taken as unlimited; the bound itself is allowed.
bool ValidLimit(std::uint64_t limit)
{
    return limit >= 1 && limit <= kPayloadSealLimitBound;
}

// A tree seal passes here twice: before the disk is read, and again in ComputePayloadSeal, which
// can also be called with an inventory directly.
void RequireSealInputs(std::string_view packageId, std::string_view descriptorSha256, std::string_view artifactSha256)
{
    if (packageId.empty() || !ri::MatchSha256HexPattern(descriptorSha256) || !ri::MatchSha256HexPattern(artifactSha256))
        ThrowArchiveRestageError("payload seal input is invalid");
}

// Compares by subtraction, so the sum cannot wrap; the first test keeps limit - add from going
// below zero. With a limit of 600 and a total of 512, adding 88 passes and 89 throws.
void AddSealBytes(std::uint64_t& total, std::uint64_t add, std::uint64_t limit)
{
    if (add > limit || total > limit - add)
        ThrowArchiveRestageError("payload seal byte limit exceeded");
    total += add;
}

// The order is part of the hashed text. It need not keep a folder next to its contents: "a",
// "a-b", "a/b" is sorted, because '-' is a lower byte than '/'.
bool ByPathBytes(const StageInventoryEntry& left, const StageInventoryEntry& right)
{
    return left.path < right.path;  // char_traits<char> orders as unsigned bytes
}

}  // namespace

PayloadSeal SealPayloadAt(PlatformHandle parent, std::u16string_view name, std::string_view packageId,
    std::string_view descriptorSha256, std::string_view artifactSha256, RetainedHandleList* retained)
{
    if (!OwnedHandle::IsValidHandleValue(parent) || name.empty())
        ThrowArchiveRestageError("payload seal input is invalid");
    // Write sharing is left out, so the open fails while someone has the folder open for writing,
    // and later writers are kept out. The directory option refuses a file of that name.
    OwnedHandle root = OpenRelativeNtFile(parent, name, kRootAccess, pf::kShareRead | pf::kShareDelete, pf::kNtFileOpen,
        pf::kNtDirectoryFile | pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
    PayloadSeal seal = SealPayloadTree(root.PeekOwnedHandle(), packageId, descriptorSha256, artifactSha256, retained,
        kPayloadSealLimitBound, kPayloadSealLimitBound, pf::kShareRead | pf::kShareDelete);
    // Reached only after SealPayloadTree has refused a null list. The root is added last, behind
    // the handles of its contents.
    retained->push_back(std::move(root));
    return seal;
}

PayloadSeal SealPayloadTree(PlatformHandle root, std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, RetainedHandleList* retained, std::uint64_t cumulativePathLimit,
    std::uint64_t sealByteLimit, std::uint32_t shareMode)
{
    if (!OwnedHandle::IsValidHandleValue(root) || !retained || !ValidLimit(cumulativePathLimit) ||
        !ValidLimit(sealByteLimit))
        ThrowArchiveRestageError("payload seal input is invalid");
    RequireSealInputs(packageId, descriptorSha256, artifactSha256);
    // The walk checks the entries it finds, so the root needs its own check.
    RejectAlternateDataStreams(root);
    StageInventory inventory;
    std::uint64_t totalSize = 0;
    std::uint64_t cumulativePath = 0;
    TraverseActivatedPayload(root, {}, inventory, *retained, 0, totalSize, &cumulativePath, cumulativePathLimit, shareMode);
    return ComputePayloadSeal(packageId, descriptorSha256, artifactSha256, std::move(inventory), sealByteLimit);
}

// Lists one folder and calls itself for subfolders. The inventory, the handle list and both totals
// are shared by the whole recursion, so the limits apply to the tree and not to one folder. After
// a throw the caller's list keeps the handles added so far.
void TraverseActivatedPayload(PlatformHandle folder, std::string_view relativePath, StageInventory& inventory,
    RetainedHandleList& retained, int depth, std::uint64_t& totalSize, std::uint64_t* cumulativePath,
    std::uint64_t cumulativePathLimit, std::uint32_t shareMode)
{
    if (depth > kMaximumDepth || inventory.size() >= kMaximumEntries)
        ThrowArchiveRestageError("activated payload traversal limit exceeded");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    std::vector<std::uint8_t> buffer(di::kListingBufferBytes);
    // The first call starts the listing and later calls continue it; passing true again would
    // return the same names without end.
    for (bool restart = true;; restart = false) {
        // Clears the records of the previous call, so that they cannot be read as part of a
        // shorter new listing.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!os.getFileIdBothDirectoryInfo(folder, restart, buffer)) {
            // This error is the normal end of a listing. Another error must throw, or a partial
            // tree would be sealed as if it were complete.
            if (os.getLastError() == platform::win32_error::kNoMoreFiles)
                break;
            ThrowArchiveRestageError("activated payload enumeration failed");
        }
        for (std::size_t offset = 0;;) {
            const di::Entry record = di::ReadEntry(buffer, offset);
            if (!record.valid)
                ThrowArchiveRestageError("activated payload enumeration failed");
            if (record.fileName != u"." && record.fileName != u"..") {
                const std::string name = Utf16ToUtf8(record.fileName);
                // Names on disk go through the same parser as ZIP entry names. It must yield
                // exactly one segment, as a listed name is a single component.
                const ZipPathRecord checked = ParseZipEntryPath(name, false, relativePath.empty());
                if (checked.segments.size() != 1)
                    ThrowArchiveRestageError("activated payload component is not canonical");
                // Leaves room for the slash before the joined string is built; the full length is
                // checked after it.
                if (relativePath.size() > kMaximumRelativePath - 1)
                    ThrowArchiveRestageError("activated payload path length limit exceeded");
                const std::string path =
                    relativePath.empty() ? checked.utf8Path : std::string(relativePath) + "/" + checked.utf8Path;
                if (path.size() > kMaximumRelativePath)
                    ThrowArchiveRestageError("activated payload path length limit exceeded");
                // Limits the sum of the full path lengths. With a limit of 10, "a" and "a/b" make
                // 4, and "a/b/c.txt" with 9 more is refused because 4 > 10 - 9.
                if (!cumulativePath || path.size() > cumulativePathLimit ||
                    *cumulativePath > cumulativePathLimit - path.size())
                    ThrowArchiveRestageError("activated payload cumulative path limit exceeded");
                *cumulativePath += path.size();

                // Opens one component relative to the folder handle already held, so a change of
                // name higher up cannot lead the walk elsewhere. File or folder is then decided
                // from the opened object, not from the listing.
                OwnedHandle entry = OpenRelativeNtFile(folder, checked.segments.front(), kEntryAccess, shareMode,
                    pf::kNtFileOpen, pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
                const FileIdentity identity = QueryMutationObjectIdentity(entry.PeekOwnedHandle());
                RejectAlternateDataStreams(entry.PeekOwnedHandle());
                if (identity.directory) {
                    inventory.push_back(StageInventoryEntry{path, "directory", 0, {}, {}});
                    TraverseActivatedPayload(entry.PeekOwnedHandle(), path, inventory, retained, depth + 1, totalSize,
                        cumulativePath, cumulativePathLimit, shareMode);
                } else {
                    const std::uint64_t length = QueryFileLength(entry.PeekOwnedHandle());
                    // Tested before hashing, so an oversized file is not read. Two files of 4 GiB
                    // fill the total: a further file of one byte is refused, an empty one still
                    // passes.
                    if (length > kMaximumFileSize || totalSize > kMaximumTotalSize - length)
                        ThrowArchiveRestageError("activated payload size limit exceeded");
                    totalSize += length;
                    inventory.push_back(
                        StageInventoryEntry{path, "file", length, Sha256HexOfFile(entry.PeekOwnedHandle()), {}});
                }
                // Moved only after the recursion, which still needs the handle. Contents therefore
                // stand before their folder in the list.
                retained.push_back(std::move(entry));
                if (inventory.size() > kMaximumEntries)
                    ThrowArchiveRestageError("activated payload entry limit exceeded");
            }
            if (record.nextEntryOffset == 0)
                break;
            offset += record.nextEntryOffset;
        }
    }
}

// Counts two quotes, six bytes for a control character, two for a quote or backslash, and one for
// other bytes. The text a"b counts 2 + 1 + 2 + 1 = 6.
void AddQuotedJsonSize(std::uint64_t& total, std::string_view text, std::uint64_t limit)
{
    AddSealBytes(total, 2, limit);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        AddSealBytes(total, byte < 0x20 ? 6 : (byte == '"' || byte == '\\') ? 2 : 1, limit);
    }
}

// Adds up a size without building the document. For package "p" the start is 512 + 3 + 66 + 66 =
// 647; a file "a.txt" adds 256 + 7 + 6 + 66 = 335, which makes 982.
std::uint64_t EstimatePayloadSealSize(std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, const StageInventory& inventory, std::uint64_t sealByteLimit)
{
    // The total starts at 512 without passing through AddSealBytes, so a smaller limit must be
    // refused here.
    if (sealByteLimit < 512)
        ThrowArchiveRestageError("payload seal byte limit exceeded");
    std::uint64_t total = 512;
    AddQuotedJsonSize(total, packageId, sealByteLimit);
    AddQuotedJsonSize(total, descriptorSha256, sealByteLimit);
    AddQuotedJsonSize(total, artifactSha256, sealByteLimit);
    for (const StageInventoryEntry& entry : inventory) {
        AddSealBytes(total, 256, sealByteLimit);
        AddQuotedJsonSize(total, entry.path, sealByteLimit);
        AddQuotedJsonSize(total, entry.kind, sealByteLimit);
        if (entry.kind == "file")
            AddQuotedJsonSize(total, entry.sha256, sealByteLimit);
    }
    return total;
}

// Writes the entries in the order given, so the caller must sort them first. A changed field name
// or value here changes the digest of the same payload.
std::string BuildPayloadSealDocument(std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, const StageInventory& sortedInventory)
{
    ri::JsonArray entries;
    entries.reserve(sortedInventory.size());
    for (const StageInventoryEntry& entry : sortedInventory) {
        ri::JsonObject item;
        item.emplace("kind", ri::JsonValue::MakeString(entry.kind));
        item.emplace("length", ri::JsonValue::MakeInteger(static_cast<std::int64_t>(entry.length)));
        item.emplace("path", ri::JsonValue::MakeString(entry.path));
        // A folder keeps its length of 0 but has no sha256 field.
        if (entry.kind == "file")
            item.emplace("sha256", ri::JsonValue::MakeString(entry.sha256));
        entries.push_back(ri::JsonValue::MakeObject(std::move(item)));
    }
    ri::JsonObject document;
    document.emplace("artifactSha256", ri::JsonValue::MakeString(std::string(artifactSha256)));
    document.emplace("descriptorSha256", ri::JsonValue::MakeString(std::string(descriptorSha256)));
    document.emplace("entries", ri::JsonValue::MakeArray(std::move(entries)));
    document.emplace("packageId", ri::JsonValue::MakeString(std::string(packageId)));
    document.emplace("schemaVersion", ri::JsonValue::MakeInteger(1));
    return ri::SerializeCanonicalJson(ri::JsonValue::MakeObject(std::move(document)));
}

// Takes the inventory by value, sorts that copy and returns it with the seal. An empty inventory
// is allowed and gives a digest over an empty entries array.
PayloadSeal ComputePayloadSeal(std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, StageInventory inventory, std::uint64_t sealByteLimit)
{
    RequireSealInputs(packageId, descriptorSha256, artifactSha256);
    std::sort(inventory.begin(), inventory.end(), ByPathBytes);
    // Called for its throw: an inventory that is too large is refused before the document takes up
    // memory. The real size is checked again below, since this figure is an estimate.
    EstimatePayloadSealSize(packageId, descriptorSha256, artifactSha256, inventory, sealByteLimit);
    const std::string document = BuildPayloadSealDocument(packageId, descriptorSha256, artifactSha256, inventory);
    if (document.size() > sealByteLimit)
        ThrowArchiveRestageError("payload seal byte limit exceeded");
    PayloadSeal seal;
    seal.inventory = std::move(inventory);
    seal.sealSha256 = Sha256HexOfText(document);
    return seal;
}

}  // namespace palisor::helper
