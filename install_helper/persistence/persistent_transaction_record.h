#pragma once

// PersistentTransactionRecord: what survives the helper about one install transaction, and its one
// accepted byte form (canonical JSON of exactly sixteen members, 1 to 1048576 bytes).
//
// Every write and every read applies the same rules: the member rules, then the outcome binding
// (the verified outcome follows the install state), the relaunch binding (a relaunch is attempted
// only after a final outcome) and the journal binding (the embedded journal names this transaction,
// its executor and its target). A document that fails any of them is refused, never repaired.

#include "install_helper/json/json_value.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace palisor::helper {

struct PersistentTransactionRecord {
    std::int64_t schemaVersion = 3;
    std::string transactionId;
    std::string policyId;
    std::string packageId;
    std::string helperEndpointIdentitySha256;
    std::uint64_t executorProcessId = 0;
    std::int64_t executorProcessStartIdentity = 0;
    std::uint64_t callerProcessId = 0;
    std::int64_t callerProcessStartIdentity = 0;
    std::string recoveryReadyNonce;
    std::u16string targetPathHint;
    std::string recordState;
    std::string verifiedOutcome;
    std::string relaunchState;
    std::string journalCanonical;
    std::string journalSha256;
};

inline constexpr std::size_t kMaxPersistentRecordBytes = 0x100000;

// Record states in the order of the state machine; the last three are terminal.
inline constexpr std::string_view kRecordStates[] = {"preparing", "prepared", "commitAccepted", "cancelling",
    "completedCleanupPending", "rolledBackCleanupPending", "completed", "rolledBack", "manualActionRequired"};
inline constexpr std::string_view kRelaunchStates[] = {
    "notRequested", "launchPending", "launchAttempting", "launched", "launchFailed"};
bool IsKnownRecordState(std::string_view state);
bool IsTerminalRecordState(std::string_view state);
bool IsKnownRelaunchState(std::string_view state);

// The two cross-member rules on their own (the portable rules reuse them with their own text).
bool HoldsOutcomeBinding(std::string_view recordState, std::string_view verifiedOutcome);
bool HoldsRelaunchBinding(std::string_view recordState, std::string_view relaunchState);

// "transaction ID is invalid" unless `text` is a lowercase version-4 UUID.
void CheckTransactionId(std::string_view text);
// "persistent transaction record fields are invalid" unless the object's member names are exactly
// `names` (the resolver claim parser uses the same text).
void RequireExactMembers(const palisor::runtime::internal::JsonValue& object, std::initializer_list<std::string_view> names);

// A Windows process ID of the record or the claim: 1 to 2^32 - 1.
bool ProcessIdInRange(std::uint64_t id);
// The process ID member `name`; a negative value reads as 0, which no range test passes.
std::uint64_t ProcessIdMember(const palisor::runtime::internal::JsonValue& object, std::string_view name);

// Strict conversions; nothing is replaced.
std::u16string PersistentUtf8ToWide(std::string_view text);
std::string PersistentWideToUtf8(std::u16string_view path);
// Absolute, lexically normal and with a final component; "persistent target path hint is invalid".
std::u16string ParseTargetPathHint(std::string_view text);
// The same shape test without raising (the writer's and the portable validator's rule).
bool IsValidTargetPathHint(std::u16string_view path);

std::string SerializePersistentRecord(const PersistentTransactionRecord& record);
PersistentTransactionRecord ParsePersistentRecord(std::string_view text);

}  // namespace palisor::helper
