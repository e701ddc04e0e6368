#pragma once

// The stage provenance marker ".palisor_stage_provenance.json": the updater plug-in's statement of
// which release a stage folder holds (package, descriptor and artifact digests), the one-time
// nonce the folder is named for, and every staged file and folder with its length and digest.
//
// VerifyStageAgainstProvenance is what the authorizers call: the marker must have exactly the
// digest the request names, be stored in canonical JSON, be bound to the folder's name and list
// exactly what lies on disk. Every failure is an exception with a fixed English message (JSON
// faults are JsonError); nothing is cached or written.

#include "install_helper/json/json_value.h"
#include "install_helper/release/stage_inventory.h"

#include <string>
#include <string_view>

namespace palisor::helper {

struct StageProvenance {
    std::string nonce;
    std::string packageId;
    std::string descriptorSha256;
    std::string artifactSha256;
    StageInventory entries;  // in marker order
    // Exactly one of the two is filled: the marker's bytes (ReadStageProvenance) or their
    // lower-case hexadecimal SHA-256 (ReadBoundStageProvenance, VerifyStageAgainstProvenance).
    std::string markerBytes;
    std::string markerSha256;
};

StageProvenance VerifyStageAgainstProvenance(
    std::u16string_view stageRoot, std::string_view expectedMarkerSha256, const StageHasher& hasher);
StageProvenance ReadBoundStageProvenance(std::u16string_view stageRoot, const StageHasher& hasher);
StageProvenance ReadStageProvenance(std::u16string_view stageRoot);

// The record of a parsed marker and back; members the marker must not have are not looked at
// (the canonical comparison refuses them).
StageProvenance ParseStageProvenance(const palisor::runtime::internal::JsonValue& marker);
palisor::runtime::internal::JsonValue SerializeStageProvenance(const StageProvenance& provenance);

// The path rule of marker paths and link targets; std::runtime_error "Invalid <label>.".
void CheckPortableRelativePath(std::string_view text, std::string_view label);
bool IsLowercaseUuidV4(std::string_view text);

}  // namespace palisor::helper
