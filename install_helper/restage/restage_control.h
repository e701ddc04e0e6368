#pragma once

// The restage's names, its nonce and its control record. The record is written durably before the
// restage creates anything else in the restage parent, so that a restage of the same transaction
// interrupted by a crash is found and reclaimed; it is canonical JSON with exactly seven members,
// and a reader refuses anything but that exact text.

#include "install_helper/files/owned_handle.h"
#include "install_helper/restage/restage_security.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

std::u16string RestageControlName(std::string_view transactionId);  // ".palisor-<id>.restage.json"
std::u16string RetainedArchiveName(std::string_view nonce);          // ".palisor-restage-<nonce>.zip"
std::u16string RestageRootName(std::string_view nonce);              // "palisor_stage_<nonce>"

// A lowercase UUID version 4 text from the platform's GUID generator.
std::string NewRestageNonce();

struct RestageControlRecord {
    std::string transactionId;
    std::string nonce;
    std::string packageId;
    std::string descriptorSha256;
    std::string artifactSha256;
    std::string authority;

    friend bool operator==(const RestageControlRecord&, const RestageControlRecord&) = default;
};

inline constexpr std::size_t kRestageControlSizeLimit = 65536;

std::string SerializeRestageControl(const RestageControlRecord& record);
// "restage control record is not canonical schema v1" / "restage control authority binding is
// invalid"; the JSON reader's own errors pass.
RestageControlRecord ParseRestageControl(std::string_view text);

// Fault points of the control write: 0 after the candidate is created, 1 after it is written and
// flushed, 2 after the rename.
namespace restage_control_point {
inline constexpr int kCandidateCreated = 0;
inline constexpr int kCandidateFlushed = 1;
inline constexpr int kRecordRenamed = 2;
}  // namespace restage_control_point

// Writes the record through a ".next" candidate (exclusive, write-through, the restage descriptor),
// renames it into place and flushes the folder. Returns the record's handle, open without sharing.
// A failure after the candidate exists deletes whatever the handle holds by then.
OwnedHandle WriteRestageControl(PlatformHandle parent, const RestageControlRecord& record, RestageAuthority authority,
    PlatformHandle callerProcess, const RestageSecurityDescriptor& descriptor, WindowsTransactionFaultInjector* faultHook);

struct RestageControlReading {
    OwnedHandle handle;  // no sharing; kept for the deletion
    RestageControlRecord record;
};

// None when the transaction has no record.
std::optional<RestageControlReading> ReadRestageControl(
    PlatformHandle parent, std::string_view transactionId, RestageAuthority authority, PlatformHandle callerProcess);

}  // namespace palisor::helper
