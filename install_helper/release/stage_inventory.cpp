#include "install_helper/release/stage_inventory.h"

#include "install_helper/common/hex_encode.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pf = platform::file;

namespace {

constexpr std::uint32_t kReadBlock = 64 * 1024;

[[noreturn]] void ThrowBounds()
{
    throw std::runtime_error("Staged update tree exceeds its bounds.");
}

// Closes a listing however the walk through it ends.
class FindListing {
public:
    explicit FindListing(PlatformHandle handle) : m_handle(handle) {}
    ~FindListing()
    {
        if (OwnedHandle::IsValidHandleValue(m_handle))
            platform::CurrentPlatform().findClose(m_handle);
    }
    FindListing(const FindListing&) = delete;
    FindListing& operator=(const FindListing&) = delete;
    PlatformHandle get() const { return m_handle; }

private:
    PlatformHandle m_handle;
};

// Opens a staged file for reading; a folder, a link or any other reparse point is not a file.
OwnedHandle OpenStagedFile(std::u16string_view path)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    OwnedHandle file(os.createFile(path, platform::access::kGenericRead, pf::kShareRead, pf::kOpenExisting,
        pf::kFlagOpenReparsePoint));
    platform::FileAttributeTagInfo tag;
    if (!file.IsValidHandle() || !os.getFileAttributeTagInfo(file.PeekOwnedHandle(), tag) ||
        (tag.fileAttributes & (pf::kAttributeDirectory | pf::kAttributeReparsePoint)))
        throw std::runtime_error("Unable to read staged file.");
    return file;
}

// Reads the next block; false at the end of the file.
bool ReadBlock(PlatformHandle file, std::array<std::uint8_t, kReadBlock>& block, std::uint32_t& count)
{
    if (!platform::CurrentPlatform().readFile(file, block.data(), kReadBlock, count))
        throw std::runtime_error("Unable to read staged file.");
    return count > 0;
}

}  // namespace

bool InventoriesEqual(const StageInventory& left, const StageInventory& right)
{
    return left == right;
}

StageInventory BuildStageInventory(std::u16string_view stageRoot, const StageHasher& hasher, const StageBounds& bounds)
{
    if (!hasher)
        throw std::invalid_argument("Stage SHA-256 is required.");
    StageInventory inventory;
    EnumerateStagedTree(stageRoot, {}, {}, hasher, inventory, 0, bounds);
    std::sort(inventory.begin(), inventory.end(),
        [](const StageInventoryEntry& a, const StageInventoryEntry& b) { return a.path < b.path; });
    return inventory;
}

void EnumerateStagedTree(std::u16string_view stageRoot, std::u16string_view relativeWide,
    std::string_view relativeUtf8, const StageHasher& hasher, StageInventory& inventory, int depth,
    const StageBounds& bounds)
{
    if (depth > bounds.maximumDepth)
        ThrowBounds();
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const std::u16string folder = relativeWide.empty() ? std::u16string(stageRoot) : JoinWindowsPath(stageRoot, relativeWide);
    platform::FindData found;
    const FindListing listing(os.findFirstFile(JoinWindowsPath(folder, u"*"), found));
    if (listing.get() == platform::kInvalidHandleValue) {
        if (os.getLastError() == platform::win32_error::kFileNotFound)
            return;
        throw std::runtime_error("Unable to enumerate staged directory.");
    }
    for (;;) {
        std::string name;
        if (rt::Utf16ToUtf8(found.fileName, name) != rt::UtfStatus::Ok)
            throw std::runtime_error("Invalid UTF-16 staged path.");
        if (name != "." && name != "..") {
            const std::string path = relativeUtf8.empty() ? name : std::string(relativeUtf8) + "/" + name;
            if (path != kStageProvenanceMarkerName) {
                if (found.fileAttributes & pf::kAttributeReparsePoint)
                    throw std::runtime_error("Staged reparse points are unsafe.");
                const std::u16string childWide =
                    relativeWide.empty() ? found.fileName : std::u16string(relativeWide) + u"\\" + found.fileName;
                if (found.fileAttributes & pf::kAttributeDirectory) {
                    inventory.push_back(StageInventoryEntry{path, "directory", 0, {}, {}});
                    if (inventory.size() > bounds.maximumEntries)
                        ThrowBounds();
                    EnumerateStagedTree(stageRoot, childWide, path, hasher, inventory, depth + 1, bounds);
                } else {
                    const StagedFileDigest digest = HashStagedFile(JoinWindowsPath(stageRoot, childWide));
                    inventory.push_back(StageInventoryEntry{path, "file", digest.length, rt::HexEncodeLower(digest.sha256), {}});
                    if (inventory.size() > bounds.maximumEntries)
                        ThrowBounds();
                }
            }
        }
        if (!os.findNextFile(listing.get(), found)) {
            // Only the end of the listing ends it: a listing cut short would hide staged files.
            if (os.getLastError() != platform::win32_error::kNoMoreFiles)
                throw std::runtime_error("Unable to enumerate staged directory.");
            return;
        }
    }
}

std::u16string CanonicalizeRealDirectory(std::u16string_view path, std::string_view label)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const std::uint32_t attributes = os.getFileAttributes(path);
    if (attributes == platform::kInvalidFileAttributes || !(attributes & pf::kAttributeDirectory) ||
        (attributes & pf::kAttributeReparsePoint))
        throw std::runtime_error(std::string(label) + " must be a real non-reparse directory.");
    const std::string unable = "Unable to canonicalize " + std::string(label) + ".";
    const std::uint32_t needed = os.getFullPathName(path, nullptr, 0);
    if (needed == 0)
        throw std::runtime_error(unable);
    std::u16string full(needed, u'\0');
    const std::uint32_t written = os.getFullPathName(path, full.data(), needed);
    if (written == 0 || written >= needed)
        throw std::runtime_error(unable);
    full.resize(written);
    std::u16string canonical = LexicallyNormalWindowsPath(full);
    if (canonical.empty())
        throw std::runtime_error(unable);
    return canonical;
}

std::string ReadStagedFile(std::u16string_view path)
{
    const OwnedHandle file = OpenStagedFile(path);
    std::array<std::uint8_t, kReadBlock> block;
    std::string bytes;
    for (std::uint32_t count = 0; ReadBlock(file.PeekOwnedHandle(), block, count);)
        bytes.append(reinterpret_cast<const char*>(block.data()), count);
    return bytes;
}

StagedFileDigest HashStagedFile(std::u16string_view path)
{
    const OwnedHandle file = OpenStagedFile(path);
    std::array<std::uint8_t, kReadBlock> block;
    rt::Sha256 hasher;
    StagedFileDigest digest;
    for (std::uint32_t count = 0; ReadBlock(file.PeekOwnedHandle(), block, count);) {
        hasher.update(std::string_view(reinterpret_cast<const char*>(block.data()), count));
        digest.length += count;
    }
    digest.sha256 = hasher.finish();
    return digest;
}

}  // namespace palisor::helper
