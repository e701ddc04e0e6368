/*
 * Moves a transaction record through its install and relaunch states and guards the claim of the
 * process that resolves it. The forward path is preparing, prepared, commitAccepted,
 * completedCleanupPending, completed; cancelling leads instead to rolledBackCleanupPending and
 * rolledBack. Transitions load the record through ReadRecord, which checks its bindings, and store
 * it through ReplaceRecord, which validates it again. The policy's portable flag picks the backend
 * once, in the constructor. Claims add a mutex named by the record, so the record is read before
 * the mutex is taken and once more after.
 */
#include "install_helper/persistence/windows_persistent_transaction_store.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
using platform::CurrentPlatform;

namespace {

// Given to ReportHelperEvent when the portable factory throws; the platform log then shows event
// ID 1022.
constexpr unsigned kPortableRecoveryStorageFailure = 22;
constexpr std::uint32_t kReadRights = pa::kKeyQueryValue;
// Replacing a record and handling a resolver claim need the set right as well; plain reads ask for
// query only.
constexpr std::uint32_t kWriteRights = pa::kKeyQueryValue | pa::kKeySetValue;

}  // namespace

// Binds the store to one policy and opens its index. The index may stay absent when createIndex is
// false, so the methods test for it before use instead of relying on construction.
WindowsPersistentTransactionStore::WindowsPersistentTransactionStore(const HelperPolicy& policy,
    PlatformHandle callerProcess, bool createIndex, const PortableTransactionStoreFactory& portableFactory)
    : m_callerProcess(callerProcess),
      m_portable(policy.portable),
      m_policyId(policy.policyId),
      m_packageId(policy.applicationPackageId),
      // The authorizer's endpoint identity is the digest of the helper the policy is sealed to.
      m_helperEndpointIdentity(policy.helperSha256)
{
    if (m_portable) {
        // A portable policy returns here without an index and never falls through to the registry.
        if (!portableFactory)
            return;
        try {
            m_portableIndex = portableFactory(policy, callerProcess, createIndex);
        } catch (...) {
            // The event is logged and the same exception goes on, so the creator of the store
            // still sees the factory's own error.
            ReportHelperEvent(kPortableRecoveryStorageFailure);
            throw;
        }
        return;
    }
    m_indexKey = OpenProtectedTransactionIndex(policy, callerProcess, createIndex);
}

// Returns nullopt when the index, the transaction's key or the record value is missing, and throws
// when a value exists but is malformed or bound to something else. The transitions rely on this
// difference: absence gets their own message, damage keeps the message from here.
std::optional<PersistentTransactionRecord> WindowsPersistentTransactionStore::ReadRecord(const std::string& transactionId)
{
    // Checked first because the ID goes on to name the key or the portable entry.
    CheckTransactionId(transactionId);
    std::optional<std::string> text;
    if (m_portable) {
        if (!m_portableIndex)
            return std::nullopt;
        text = m_portableIndex->ReadRecord(transactionId);
    } else {
        if (!m_indexKey.isOpen())
            return std::nullopt;
        const std::optional<TransactionKey> key = OpenTransactionKey(m_indexKey.handle(), transactionId, m_callerProcess, kReadRights);
        if (!key)
            return std::nullopt;
        text = ReadPersistentRecordValue(key->handle());
    }
    if (!text)
        return std::nullopt;
    PersistentTransactionRecord record = ParsePersistentRecord(*text);
    // A record can be well formed and still sit in the wrong place. Comparing its own ID with the
    // one asked for catches a record stored under another transaction's key.
    if (record.transactionId != transactionId || record.policyId != m_policyId || record.packageId != m_packageId)
        ThrowPersistentRecoveryError("persistent transaction index binding changed");
    if (record.helperEndpointIdentitySha256 != m_helperEndpointIdentity)
        ThrowPersistentRecoveryError("persistent transaction helper endpoint binding changed");
    return record;
}

// Adds a record for a new transaction. Both branches serialize before they store anything, and
// serializing throws on an inconsistent record.
void WindowsPersistentTransactionStore::CreateRecord(const PersistentTransactionRecord& record)
{
    CheckTransactionId(record.transactionId);
    if (m_portable) {
        if (!m_portableIndex)
            ThrowPersistentRecoveryError("portable persistent transaction index is unavailable");
        m_portableIndex->CreateRecord(record.transactionId, SerializePersistentRecord(record));
        return;
    }
    if (!m_indexKey.isOpen())
        ThrowPersistentRecoveryError("persistent transaction index is unavailable");
    // Validated whole before the key exists, so an invalid record never leaves a key behind.
    SerializePersistentRecord(record);
    const TransactionKey key = CreateTransactionKey(m_indexKey.handle(), record.transactionId, m_callerProcess);
    WritePersistentRecordValue(key.handle(), record);
    // The flush comes last so that it covers the new key and its value. A throw here happens after
    // the value was written, so it does not mean that no record exists.
    if (CurrentPlatform().regFlushKey(m_indexKey.handle()) != 0)
        ThrowPersistentRecoveryError("persistent transaction claim flush failed");
}

// Overwrites an existing record and never creates one: in the registry, a transaction without a
// key is refused. It does not compare old and new states; that is left to the transitions.
void WindowsPersistentTransactionStore::ReplaceRecord(const PersistentTransactionRecord& record)
{
    if (m_portable) {
        if (!m_portableIndex)
            ThrowPersistentRecoveryError("portable persistent transaction index is unavailable");
        m_portableIndex->UpdateRecord(record.transactionId, SerializePersistentRecord(record));
        return;
    }
    if (!m_indexKey.isOpen())
        ThrowPersistentRecoveryError("persistent transaction index is unavailable");
    // Called for its checks only, the text is dropped. An invalid record throws here before the
    // key is opened for writing.
    SerializePersistentRecord(record);
    const std::optional<TransactionKey> key =
        OpenTransactionKey(m_indexKey.handle(), record.transactionId, m_callerProcess, kWriteRights);
    if (!key)
        ThrowPersistentRecoveryError("persistent transaction claim is unavailable");
    WritePersistentRecordValue(key->handle(), record);
}

// --- transitions -------------------------------------------------------------------------------

void WindowsPersistentTransactionStore::BeginPreparing(const std::string& transactionId, std::u16string_view targetPath,
    const std::string& journalText, std::uint32_t executorProcessId, std::int64_t executorStartIdentity,
    std::uint32_t callerProcessId, std::int64_t callerStartIdentity, const std::string& recoveryReadyNonce)
{
    CheckTransactionId(transactionId);
    // A process is identified by its ID together with its start identity, because IDs are reused.
    // Zero IDs and start identities of zero or less are refused, so executor 1 with start 1 passes
    // while a caller 777 with start 0 does not.
    if (executorProcessId == 0 || callerProcessId == 0 || executorStartIdentity <= 0 || callerStartIdentity <= 0 ||
        !rt::IsRandomTokenText(recoveryReadyNonce))
        ThrowPersistentRecoveryError("persistent transaction process identities are invalid");
    PersistentTransactionRecord record;
    record.transactionId = transactionId;
    record.policyId = m_policyId;
    record.packageId = m_packageId;
    record.helperEndpointIdentitySha256 = m_helperEndpointIdentity;
    record.executorProcessId = executorProcessId;
    record.executorProcessStartIdentity = executorStartIdentity;
    record.callerProcessId = callerProcessId;
    record.callerProcessStartIdentity = callerStartIdentity;
    record.recoveryReadyNonce = recoveryReadyNonce;
    // Made absolute first and then normalized as text.
    record.targetPathHint = LexicallyNormalWindowsPath(AbsoluteWindowsPath(targetPath));
    // The starting triple is preparing, none, notRequested. The later transitions compare these
    // exact strings.
    record.recordState = "preparing";
    record.verifiedOutcome = "none";
    record.relaunchState = "notRequested";
    record.journalCanonical = journalText;
    // Journal and digest are stored together so that MarkPrepared can check both against the text
    // it is given.
    record.journalSha256 = rt::Sha256Hex(journalText);
    CreateRecord(record);
}

// Confirms that the journal now prepared is byte for byte the one recorded by BeginPreparing. A
// second call is refused, since the state is then "prepared" and no longer "preparing".
void WindowsPersistentTransactionStore::MarkPrepared(const std::string& transactionId, const std::string& preparedJournalText)
{
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record || record->recordState != "preparing")
        ThrowPersistentRecoveryError("persistent transaction is not preparing");
    if (record->journalCanonical != preparedJournalText || rt::Sha256Hex(preparedJournalText) != record->journalSha256)
        ThrowPersistentRecoveryError("persistent prepared journal binding changed");
    record->recordState = "prepared";
    ReplaceRecord(*record);
}

// Turns a transaction towards rollback; it must run before MarkCleanupPending can record the old
// target. Only the install state changes, so a record that came from commitAccepted keeps its
// launchPending.
void WindowsPersistentTransactionStore::MarkCancelling(const std::string& transactionId)
{
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record)
        ThrowPersistentRecoveryError("persistent transaction is not cancellable");
    if (record->recordState == "cancelling")
        return;
    // Once a cleanup-pending or terminal state is recorded the outcome is settled, and cancelling
    // is refused.
    if (record->recordState != "preparing" && record->recordState != "prepared" && record->recordState != "commitAccepted")
        ThrowPersistentRecoveryError("persistent transaction is not cancellable");
    record->recordState = "cancelling";
    ReplaceRecord(*record);
}

// Accepts the commit and requests the relaunch in a single write. No stored record shows one
// without the other.
void WindowsPersistentTransactionStore::MarkCommitAccepted(const std::string& transactionId)
{
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record || record->recordState != "prepared" || record->journalCanonical.empty())
        ThrowPersistentRecoveryError("persistent transaction is not prepared");
    record->recordState = "commitAccepted";
    // Needed for the write to pass: the record check refuses "commitAccepted" together with
    // "notRequested".
    record->relaunchState = "launchPending";
    ReplaceRecord(*record);
}

// Records which target was verified while cleanup is still open. MarkTerminal later requires this
// step for both successful outcomes.
void WindowsPersistentTransactionStore::MarkCleanupPending(
    const std::string& transactionId, std::string_view state, std::string_view outcome)
{
    // State and outcome must match as a pair, and this is checked before the record is read. A
    // wrong pair is reported as such even for an unknown transaction.
    const bool completed = state == "completedCleanupPending" && outcome == "newTarget";
    const bool rolledBack = state == "rolledBackCleanupPending" && outcome == "oldTarget";
    if (!completed && !rolledBack)
        ThrowPersistentRecoveryError("persistent cleanup-pending state is invalid");
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record)
        ThrowPersistentRecoveryError("persistent transaction is unavailable");
    if (record->recordState == state && record->verifiedOutcome == outcome)
        return;
    // The new target is reachable only from commitAccepted and the old one only from cancelling. A
    // record still in "prepared" therefore fails for both.
    if (record->recordState != (completed ? "commitAccepted" : "cancelling"))
        ThrowPersistentRecoveryError("persistent cleanup-pending transition is invalid");
    record->recordState = std::string(state);
    record->verifiedOutcome = std::string(outcome);
    ReplaceRecord(*record);
}

// Closes the transaction. Repeating the recorded state and outcome is accepted silently, while a
// different terminal state is refused.
void WindowsPersistentTransactionStore::MarkTerminal(
    const std::string& transactionId, std::string_view state, std::string_view outcome)
{
    const bool completed = state == "completed" && outcome == "newTarget";
    const bool rolledBack = state == "rolledBack" && outcome == "oldTarget";
    const bool manual = state == "manualActionRequired" && outcome == "none";
    if (!completed && !rolledBack && !manual)
        ThrowPersistentRecoveryError("persistent terminal state is invalid");
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record)
        ThrowPersistentRecoveryError("persistent transaction is unavailable");
    if (IsTerminalRecordState(record->recordState)) {
        if (record->recordState == state && record->verifiedOutcome == outcome)
            return;
        ThrowPersistentRecoveryError("persistent terminal state is immutable");
    }
    // Neither test applies to manualActionRequired, so it can be entered from any state that is
    // not yet terminal, such as "preparing". The other two must pass through their own
    // cleanup-pending state.
    if ((completed && record->recordState != "completedCleanupPending") ||
        (rolledBack && record->recordState != "rolledBackCleanupPending"))
        ThrowPersistentRecoveryError("persistent terminal transition is invalid");
    record->recordState = std::string(state);
    record->verifiedOutcome = std::string(outcome);
    ReplaceRecord(*record);
}

// Asks for a relaunch without requiring a finished install. Among the install states only
// manualActionRequired is refused here; the resulting combination must still pass the record check
// in ReplaceRecord.
void WindowsPersistentTransactionStore::RequestRelaunch(const std::string& transactionId)
{
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record || record->recordState == "manualActionRequired")
        ThrowPersistentRecoveryError("persistent transaction cannot request relaunch");
    if (record->relaunchState == "launchPending")
        return;
    // An attempt under way, launched and launchFailed all end here, so a relaunch cannot be
    // requested a second time.
    if (record->relaunchState != "notRequested")
        ThrowPersistentRecoveryError("persistent transaction relaunch is already decided");
    record->relaunchState = "launchPending";
    ReplaceRecord(*record);
}

// Records the attempt as a step of its own between the request and its result. Cleanup-pending
// states are not enough: the install must be completed or rolledBack.
void WindowsPersistentTransactionStore::MarkRelaunchAttempting(const std::string& transactionId)
{
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record || (record->recordState != "completed" && record->recordState != "rolledBack"))
        ThrowPersistentRecoveryError("persistent relaunch requires a terminal install outcome");
    if (record->relaunchState == "launchAttempting")
        return;
    if (record->relaunchState != "launchPending")
        ThrowPersistentRecoveryError("persistent relaunch attempt transition is invalid");
    record->relaunchState = "launchAttempting";
    ReplaceRecord(*record);
}

// Closes the attempt with its result, which cannot be changed afterwards. With "launched" stored,
// a call with true returns quietly, while a call with false finds neither its target nor
// launchAttempting and throws.
void WindowsPersistentTransactionStore::MarkRelaunchOutcome(const std::string& transactionId, bool launched)
{
    std::optional<PersistentTransactionRecord> record = ReadRecord(transactionId);
    if (!record || (record->recordState != "completed" && record->recordState != "rolledBack"))
        ThrowPersistentRecoveryError("persistent relaunch outcome requires a terminal install outcome");
    const std::string target = launched ? "launched" : "launchFailed";
    if (record->relaunchState == target)
        return;
    if (record->relaunchState != "launchAttempting")
        ThrowPersistentRecoveryError("persistent relaunch outcome transition is invalid");
    record->relaunchState = target;
    ReplaceRecord(*record);
}

// --- resolver claim ------------------------------------------------------------------------------

WindowsPersistentTransactionStore::ClaimRead WindowsPersistentTransactionStore::readStoredClaim(
    const std::string& transactionId, std::optional<TransactionKey>& key, std::optional<ResolverClaim>& stored,
    bool consuming)
{
    // The portable index is used without a null check. Callers get here only after ReadRecord
    // returned a record, which it cannot do without that index.
    if (m_portable) {
        const std::optional<std::string> text = m_portableIndex->ReadResolverClaim(transactionId);
        // Found with an empty stored claim means that the transaction is reachable but nobody has
        // claimed it yet.
        if (!text)
            return ClaimRead::Found;
        ResolverClaim claim = ParseResolverClaim(*text);
        if (claim.transactionId != transactionId) {
            // A consumer treats a claim for another transaction as not its own and gets false; a
            // claimant gets an error.
            if (consuming)
                return ClaimRead::NoKey;
            ThrowPersistentRecoveryError("persistent resolver claim binding changed");
        }
        stored = std::move(claim);
        return ClaimRead::Found;
    }
    // Opened with the set right at once because the callers hand this same key to writeClaim.
    key = OpenTransactionKey(m_indexKey.handle(), transactionId, m_callerProcess, kWriteRights);
    if (!key)
        return ClaimRead::NoKey;
    stored = ReadResolverClaimValue(key->handle(), transactionId);
    return ClaimRead::Found;
}

// Stores the claim in the active backend. Outside portable mode the key must hold a value, so call
// it only after readStoredClaim returned Found.
void WindowsPersistentTransactionStore::writeClaim(const std::optional<TransactionKey>& key, const ResolverClaim& claim)
{
    if (m_portable)
        m_portableIndex->WriteResolverClaim(claim.transactionId, SerializeResolverClaim(claim));
    else
        WriteResolverClaimValue(key->handle(), claim);
}

// Decides whether this resolver may go on: 0 grants the claim, 1 means another live resolver holds
// it, 2 means it was already consumed.
int WindowsPersistentTransactionStore::ClaimResolver(const ResolverClaim& claim)
{
    SerializeResolverClaim(claim);
    const std::optional<PersistentTransactionRecord> record = ReadRecord(claim.transactionId);
    if (!record)
        ThrowPersistentRecoveryError("persistent resolver transaction is unavailable");
    // The mutex depends on the record, hence the read before it. It stays in scope to the end of
    // the method so that reading, deciding and writing the claim happen as one step.
    const ResolverClaimMutex mutex = AcquireResolverClaimMutex(*record, m_portable, m_claimMutexWait);
    const std::optional<PersistentTransactionRecord> again = ReadRecord(claim.transactionId);
    // The record may have changed during the wait. A different nonce means that the mutex was
    // taken for an earlier record.
    if (!again || again->recoveryReadyNonce != record->recoveryReadyNonce)
        ThrowPersistentRecoveryError("persistent resolver transaction binding changed");
    std::optional<TransactionKey> key;
    std::optional<ResolverClaim> stored;
    if (readStoredClaim(claim.transactionId, key, stored, false) == ClaimRead::NoKey)
        ThrowPersistentRecoveryError("persistent resolver transaction claim is unavailable");
    // The process lookup is done only when a different claim is still in state "claimed". Without
    // a claim, with the same claim or with a consumed one, alive stays false.
    const bool alive = stored && stored->state == "claimed" && !stored->Equals(claim) && IsResolverAlive(*stored);
    const int decision = DecideResolverClaim(stored, claim, alive);
    // Repeating the same granted claim returns 0 without a write.
    if (decision == 0 && (!stored || !stored->Equals(claim)))
        writeClaim(key, claim);
    return decision;
}

// Uses up a claim and returns true for that one success. Cases where ClaimResolver throws for a
// missing or changed record give false here, but a malformed claim or record still throws.
bool WindowsPersistentTransactionStore::ConsumeResolverClaim(const ResolverClaim& claim)
{
    SerializeResolverClaim(claim);
    const std::optional<PersistentTransactionRecord> record = ReadRecord(claim.transactionId);
    if (!record)
        return false;
    const ResolverClaimMutex mutex = AcquireResolverClaimMutex(*record, m_portable, m_claimMutexWait);
    const std::optional<PersistentTransactionRecord> again = ReadRecord(claim.transactionId);
    if (!again || again->recoveryReadyNonce != record->recoveryReadyNonce)
        return false;
    std::optional<TransactionKey> key;
    std::optional<ResolverClaim> stored;
    if (readStoredClaim(claim.transactionId, key, stored, true) == ClaimRead::NoKey)
        return false;
    // Only the exact claim on record can be consumed, and only while it is "claimed". A second
    // call therefore returns false.
    if (!stored || !stored->Equals(claim) || stored->state != "claimed")
        return false;
    ResolverClaim consumed = claim;
    // The claim is overwritten and not deleted. The consumed value is what makes later
    // ClaimResolver calls return 2.
    consumed.state = "consumed";
    writeClaim(key, consumed);
    return true;
}

// The returned function keeps a reference to the store but its own copy of the ID, so the store
// must outlive it. Run it after the cleanup-pending hook, or MarkTerminal refuses the transition.
std::function<void(WindowsRecoveryOutcome)> ApplyTerminalOutcome(
    WindowsPersistentTransactionStore& store, const std::string& transactionId)
{
    return [&store, transactionId](WindowsRecoveryOutcome outcome) {
        if (outcome == WindowsRecoveryOutcome::NewTarget)
            store.MarkTerminal(transactionId, "completed", "newTarget");
        else if (outcome == WindowsRecoveryOutcome::OldTarget)
            store.MarkTerminal(transactionId, "rolledBack", "oldTarget");
    };
}

// Holds the store by reference as well. It expects commitAccepted for the new target and
// cancelling for the old one.
std::function<void(WindowsRecoveryOutcome)> ApplyCleanupPendingOutcome(
    WindowsPersistentTransactionStore& store, const std::string& transactionId)
{
    return [&store, transactionId](WindowsRecoveryOutcome outcome) {
        if (outcome == WindowsRecoveryOutcome::NewTarget)
            store.MarkCleanupPending(transactionId, "completedCleanupPending", "newTarget");
        else if (outcome == WindowsRecoveryOutcome::OldTarget)
            store.MarkCleanupPending(transactionId, "rolledBackCleanupPending", "oldTarget");
    };
}

}  // namespace palisor::helper
