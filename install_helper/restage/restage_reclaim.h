#pragma once

// Reclaiming what an interrupted restage of the same transaction left in the restage parent: a
// stale ".next" candidate, the control record, the retained copy and a partly extracted restage
// root. The record must name the same release under the same authority. The root's whole tree is
// collected and checked first (no sharing, the exact restage descriptor, no named stream, no link,
// no hard link, within the entry, depth, path and work limits); only then is anything deleted,
// children before their folders. A tree that breaks any rule is left untouched and the call fails.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/restage/restage_security.h"
#include "install_helper/restage/zip_entry_rules.h"

#include <string>
#include <string_view>

namespace palisor::helper {

struct ReclaimedObject {
    OwnedHandle handle;  // opened without sharing
    FileIdentity identity;
    std::uint64_t depth = 0;  // the root is 0
    std::string path;         // relative UTF-8, "/"-separated; empty for the root
};

void ReclaimPriorRestage(PlatformHandle parent, std::string_view transactionId, std::string_view packageId,
    std::string_view descriptorSha256, std::string_view artifactSha256, RestageAuthority authority,
    PlatformHandle callerProcess, const ArchiveRestageLimits& limits);

// Deletes one control-plane file below `parent` when it exists.
void DeleteRestageArtifact(
    PlatformHandle parent, std::u16string_view name, RestageAuthority authority, PlatformHandle callerProcess);

void RemovePartialRestageTree(PlatformHandle parent, OwnedHandle root, const FileIdentity& rootIdentity,
    RestageAuthority authority, PlatformHandle callerProcess, const ArchiveRestageLimits& limits);

}  // namespace palisor::helper
