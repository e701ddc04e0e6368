#pragma once

// The payload seal: one SHA-256 over the canonical description of a whole payload tree (every
// folder, every file with its length and content digest) bound to the package, the release
// descriptor digest and the artifact digest. Reading the tree is bounded in depth, entries, sizes
// and path lengths; every name must pass the ZIP entry path rule; links, hard-linked files and named
// streams fail; every object opened stays open in the caller's list (a folder after its contents,
// the root last) so the tree cannot change behind the reader. Nothing is written.

#include "install_helper/files/owned_handle.h"
#include "install_helper/release/stage_inventory.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper {

struct PayloadSeal {
    StageInventory inventory;  // sorted by path as unsigned bytes
    std::string sealSha256;
};

using RetainedHandleList = std::vector<OwnedHandle>;

inline constexpr std::uint64_t kPayloadSealLimitBound = 0x4000000;

PayloadSeal SealPayloadAt(PlatformHandle parent, std::u16string_view name, std::string_view packageId,
    std::string_view descriptorSha256, std::string_view artifactSha256, RetainedHandleList* retained);

PayloadSeal SealPayloadTree(PlatformHandle root, std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, RetainedHandleList* retained, std::uint64_t cumulativePathLimit,
    std::uint64_t sealByteLimit, std::uint32_t shareMode);

void TraverseActivatedPayload(PlatformHandle folder, std::string_view relativePath, StageInventory& inventory,
    RetainedHandleList& retained, int depth, std::uint64_t& totalSize, std::uint64_t* cumulativePath,
    std::uint64_t cumulativePathLimit, std::uint32_t shareMode);

PayloadSeal ComputePayloadSeal(std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, StageInventory inventory, std::uint64_t sealByteLimit);

// A bound on the document's length, failing as soon as it passes the limit.
std::uint64_t EstimatePayloadSealSize(std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, const StageInventory& inventory, std::uint64_t sealByteLimit);
void AddQuotedJsonSize(std::uint64_t& total, std::string_view text, std::uint64_t limit);
std::string BuildPayloadSealDocument(std::string_view packageId, std::string_view descriptorSha256,
    std::string_view artifactSha256, const StageInventory& sortedInventory);

}  // namespace palisor::helper
