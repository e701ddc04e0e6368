#pragma once

// What to do with a transaction after its helper died: from the persistent record, the durable
// journal beside the target and the folders themselves, finish the replacement, undo it, release
// what is left over, wait for a live owner or answer that a person must look. Record states are
// written only through the store's transitions, folders are changed only by DirectoryRecovery, and
// the only other file effect is creating or deleting the target lock. Exclusion against a live
// owner (and a second recovery) is the lock opened without sharing: the loser sees Busy.
//
// Under a protected policy every folder flush is followed by the volume barrier; a portable
// recovery has no right to flush the volume and leaves it out, as its live transaction does.

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "install_helper/session/wire_messages.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/verified_file_identity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palisor::helper {

using InstallTransactionResult = palisor::runtime::internal::InstallTransactionResult;

// One recovery call's context: the policy, the named-pipe caller (none in the recovery modes) and
// the store, opened on first use without creating the index and destroyed with the context.
struct RecoveryContext {
    HelperPolicy policy;
    PlatformHandle callerProcess = platform::kInvalidHandleValue;
    std::unique_ptr<WindowsPersistentTransactionStore> store;
    PortableTransactionStoreFactory portableFactory;
};

WindowsPersistentTransactionStore& EnsurePersistentStore(RecoveryContext& context);

enum class TargetLockState : std::int32_t { Absent = 0, Held = 1, Busy = 2, Foreign = 3, Unusable = 4 };

struct TargetLockInspection {
    TargetLockState state = TargetLockState::Absent;
    OwnedHandle handle;  // open for read, write and delete without sharing, or none
    bool created = false;
};

enum class ObservedTopology : std::int32_t { None = 0, NewTarget = 1, OldTarget = 2 };

inline constexpr char kZeroDigest[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Throws only "transaction ID is invalid"; every other failure is a result.
InstallTransactionResult RecoverPersistentTransaction(
    RecoveryContext& context, const std::string& transactionId, bool* ownerActive = nullptr);

InstallTransactionResult RecoverInterruptedTransaction(
    RecoveryContext& context, const PersistentTransactionRecord& record, bool* ownerActive);
InstallTransactionResult ResolveFromObservedTopology(
    RecoveryContext& context, const PersistentTransactionRecord& record, bool* ownerActive);
InstallTransactionResult FinishCleanupPending(
    RecoveryContext& context, const PersistentTransactionRecord& record, bool* ownerActive);
InstallTransactionResult FinalizeTerminalRecord(RecoveryContext& context, const PersistentTransactionRecord& record);

// The durable journal bound to the record's copy: nothing when there is none.
std::optional<TransactionJournalRecord> ReadBoundDurableJournal(const PersistentTransactionRecord& record);

ObservedTopology ObserveTransactionTopology(
    const PersistentTransactionRecord& record, const HelperPolicy& policy, bool lockMayExist);

// `volumeBarrier`: flush the volume after each folder flush (protected policies).
TargetLockInspection InspectTargetLock(
    PlatformHandle parent, const TransactionFileSet& fileSet, bool createIfAbsent, bool volumeBarrier);

OwnedHandle OpenAuthoritativeTargetParent(std::u16string_view targetPathHint);
// The folder a target path hint names its parent: the text before its last run of separators, or
// the root.
std::u16string TargetParentPath(std::u16string_view targetPathHint);

bool ConfirmInstalledApplication(PlatformHandle parent, const TransactionJournalRecord& journal,
    const PersistentTransactionRecord& record, const HelperPolicy& policy);
bool VerifyPayloadIdentityAt(PlatformHandle directory, std::u16string_view name, const ExpectedPayloadIdentity& expected);
bool MatchesApplicationSigner(const VerifiedFileIdentity& identity, const HelperPolicy& policy);

// The live transaction's twin of the recovery: binds the four outcome hooks to the record, runs
// `afterCancelFinished` (removing the armed recovery host) after the roll-back is recorded, and,
// under a protected policy, the volume barrier after each folder flush. `stageReleased` is passed
// through.
DirectoryReplaceHooks BindLiveTransactionHooks(WindowsPersistentTransactionStore& store, const std::string& transactionId,
    bool protectedPolicy, std::function<void()> afterCancelFinished, std::function<void()> stageReleased);

}  // namespace palisor::helper
