#pragma once

// The staged inventory: every folder and file below a stage root, listed by path through the
// platform's find-first/next, each file hashed through an open handle. The entry type is shared
// with the archive restage and the payload seal.
//
// The listing refuses reparse points anywhere below the root (links, junctions, mount points) and
// a tree deeper or larger than the payload seal allows for the installed tree (StageBounds). Files are hashed in 64 KiB blocks, never
// held whole. Every failure is an exception; nothing is cached and nothing is written.

#include "install_helper/common/sha256.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper {

struct StageInventoryEntry {
    std::string path;    // UTF-8, "/"-separated, relative to the root
    std::string kind;    // "file", "directory" or "symlink"
    std::uint64_t length = 0;
    std::string sha256;  // lower-case hexadecimal, files only
    std::string target;  // links only

    friend bool operator==(const StageInventoryEntry&, const StageInventoryEntry&) = default;
};

using StageInventory = std::vector<StageInventoryEntry>;

// Maps a byte text to the 32 bytes of its SHA-256 (the authorizers pass Sha256Bytes).
using StageHasher = std::function<palisor::runtime::internal::Sha256Digest(std::string_view)>;

// How deep and how large a stage may be: the payload seal's bounds on the installed tree.
struct StageBounds {
    int maximumDepth = 256;  // a folder is entered only at this depth or less; the root is 0
    std::size_t maximumEntries = 100000;
};
inline constexpr std::string_view kStageProvenanceMarkerName = ".palisor_stage_provenance.json";

// Same size and pairwise equal entries in list order.
bool InventoriesEqual(const StageInventory& left, const StageInventory& right);

// The inventory sorted by path in unsigned byte order. std::invalid_argument "Stage SHA-256 is
// required." without a hasher.
StageInventory BuildStageInventory(
    std::u16string_view stageRoot, const StageHasher& hasher, const StageBounds& bounds = {});

// Appends one folder's entries (a folder before its contents) and recurses; `depth` is the
// folder's own depth. The root's marker file is skipped; a file of that name deeper down is not.
// std::runtime_error "Staged update tree exceeds its bounds." past the bounds.
void EnumerateStagedTree(std::u16string_view stageRoot, std::u16string_view relativeWide,
    std::string_view relativeUtf8, const StageHasher& hasher, StageInventory& inventory, int depth = 0,
    const StageBounds& bounds = {});

// A real folder (no reparse point) made absolute and lexically normal, without a trailing
// separator unless only the root is left.
std::u16string CanonicalizeRealDirectory(std::u16string_view path, std::string_view label);

// All bytes of a small staged file (the marker), opened without following a reparse point.
std::string ReadStagedFile(std::u16string_view path);

// The byte count and SHA-256 of a staged file, read through one handle in 64 KiB blocks.
struct StagedFileDigest {
    std::uint64_t length = 0;
    palisor::runtime::internal::Sha256Digest sha256{};
};
StagedFileDigest HashStagedFile(std::u16string_view path);

}  // namespace palisor::helper
