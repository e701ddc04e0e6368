#pragma once

// WindowsPersistentTransactionStore: the persistent records and resolver claims of one policy's
// transactions, for one prepared transaction, query or recovery run. The elevated helper keeps them
// in the protected registry index; a portable policy keeps them in the portable transaction index
// (files only the user can reach) behind WindowsPortableTransactionStore. Every transition reads
// the record, checks its guard and writes the whole record back; the install state and the relaunch
// state only move forward, and repeating a recorded transition writes nothing.

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/persistence/protected_transaction_index.h"
#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/persistence/windows_recovery_outcome.h"
#include "install_helper/trust/helper_policy.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

// The portable index's five operations on the exact documents (texts as the files hold them).
class WindowsPortableTransactionStore {
public:
    virtual ~WindowsPortableTransactionStore() = default;
    virtual void CreateRecord(const std::string& transactionId, const std::string& recordText) = 0;
    virtual std::optional<std::string> ReadRecord(const std::string& transactionId) = 0;
    virtual void UpdateRecord(const std::string& transactionId, const std::string& recordText) = 0;
    virtual std::optional<std::string> ReadResolverClaim(const std::string& transactionId) = 0;
    virtual void WriteResolverClaim(const std::string& transactionId, const std::string& claimText) = 0;
};

// Builds the portable index for a portable policy (policy, caller process, create flag). Without
// one a portable store has no index: reads find nothing and writes are refused.
using PortableTransactionStoreFactory = std::function<std::unique_ptr<WindowsPortableTransactionStore>(
    const HelperPolicy&, PlatformHandle, bool)>;

class WindowsPersistentTransactionStore {
public:
    WindowsPersistentTransactionStore(const HelperPolicy& policy, PlatformHandle callerProcess, bool createIndex,
        const PortableTransactionStoreFactory& portableFactory = {});
    WindowsPersistentTransactionStore(const WindowsPersistentTransactionStore&) = delete;
    WindowsPersistentTransactionStore& operator=(const WindowsPersistentTransactionStore&) = delete;

    bool portable() const { return m_portable; }
    const std::string& helperEndpointIdentity() const { return m_helperEndpointIdentity; }
    // Once the caller has exited it can no longer write the keys, and its token may be gone with it:
    // the keys are then opened without checking them against the caller.
    void ForgetCaller() { m_callerProcess = platform::kInvalidHandleValue; }
    // The claim mutex wait (30000 ms unless a test shortens it).
    void setClaimMutexWait(std::uint32_t milliseconds) { m_claimMutexWait = milliseconds; }

    std::optional<PersistentTransactionRecord> ReadRecord(const std::string& transactionId);
    void CreateRecord(const PersistentTransactionRecord& record);
    void ReplaceRecord(const PersistentTransactionRecord& record);

    // --- transitions ---------------------------------------------------------------------------
    void BeginPreparing(const std::string& transactionId, std::u16string_view targetPath, const std::string& journalText,
        std::uint32_t executorProcessId, std::int64_t executorStartIdentity, std::uint32_t callerProcessId,
        std::int64_t callerStartIdentity, const std::string& recoveryReadyNonce);
    void MarkPrepared(const std::string& transactionId, const std::string& preparedJournalText);
    void MarkCancelling(const std::string& transactionId);
    void MarkCommitAccepted(const std::string& transactionId);
    void MarkCleanupPending(const std::string& transactionId, std::string_view state, std::string_view outcome);
    void MarkTerminal(const std::string& transactionId, std::string_view state, std::string_view outcome);
    void RequestRelaunch(const std::string& transactionId);
    void MarkRelaunchAttempting(const std::string& transactionId);
    void MarkRelaunchOutcome(const std::string& transactionId, bool launched);

    // --- resolver claim --------------------------------------------------------------------------
    int ClaimResolver(const ResolverClaim& claim);
    bool ConsumeResolverClaim(const ResolverClaim& claim);

private:
    enum class ClaimRead { Found, NoKey };
    ClaimRead readStoredClaim(const std::string& transactionId, std::optional<TransactionKey>& key,
        std::optional<ResolverClaim>& stored, bool consuming);
    void writeClaim(const std::optional<TransactionKey>& key, const ResolverClaim& claim);

    TransactionKey m_indexKey;
    std::unique_ptr<WindowsPortableTransactionStore> m_portableIndex;
    PlatformHandle m_callerProcess = platform::kInvalidHandleValue;
    bool m_portable = false;
    std::string m_policyId;
    std::string m_packageId;
    std::string m_helperEndpointIdentity;
    std::uint32_t m_claimMutexWait = kResolverClaimMutexWaitMilliseconds;
};

// The recovery's outcome hooks for one transaction: NewTarget finishes it as "completed" (or
// "completedCleanupPending"), OldTarget as "rolledBack" (or "rolledBackCleanupPending"); any other
// value does nothing.
std::function<void(WindowsRecoveryOutcome)> ApplyTerminalOutcome(
    WindowsPersistentTransactionStore& store, const std::string& transactionId);
std::function<void(WindowsRecoveryOutcome)> ApplyCleanupPendingOutcome(
    WindowsPersistentTransactionStore& store, const std::string& transactionId);

}  // namespace palisor::helper
