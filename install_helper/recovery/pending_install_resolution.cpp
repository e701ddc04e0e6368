#include "install_helper/recovery/pending_install_resolution.h"

#include "install_helper/persistence/protected_transaction_index.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/portable_record_rules.h"
#include "install_helper/recovery/at_most_once_relaunch.h"
#include "install_helper/recovery/recovered_application_relaunch.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/verified_file_identity.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>

namespace palisor::helper {

using platform::CurrentPlatform;

namespace {

TransactionStatus Status(const std::string& transactionId, std::string state, std::string code, std::string digest)
{
    TransactionStatus status;
    status.protocolVersion = 1;
    status.transactionId = transactionId;
    status.state = std::move(state);
    status.resultCode = std::move(code);
    status.journalSha256 = std::move(digest);
    return status;
}

TransactionStatus JournalCorrupt(const std::string& transactionId)
{
    return Status(transactionId, "manualActionRequired", "journalCorrupt", kZeroDigest);
}

TransactionStatus Unavailable(const std::string& transactionId)
{
    return Status(transactionId, "manualActionRequired", "helperUnavailable", kZeroDigest);
}

TransactionStatus QueryRecord(RecoveryContext& context, const std::string& transactionId)
{
    const std::optional<PersistentTransactionRecord> record = EnsurePersistentStore(context).ReadRecord(transactionId);
    if (!record)
        return Unavailable(transactionId);
    CheckRecoveryCallerIsTransactionApplication(context, *record);
    const std::string& state = record->recordState;
    const std::string& digest = record->journalSha256;
    if (state == "completed" || state == "rolledBack")
        return TerminalTransactionStatus(*record);
    if (state == "manualActionRequired")
        return Status(transactionId, "manualActionRequired", "manualActionRequired", digest);
    if (state == "completedCleanupPending")
        return Status(transactionId, "targetActivated", "recoveryRequired", digest);
    if (state == "rolledBackCleanupPending")
        return Status(transactionId, "prepared", "recoveryRequired", digest);
    const std::optional<TransactionJournalRecord> durable = ReadBoundDurableJournal(*record);
    if (!durable)
        return Status(transactionId, "prepared", "recoveryRequired", digest);
    switch (durable->state) {
    case JournalState::ManualActionRequired:
        return Status(transactionId, "manualActionRequired", "manualActionRequired", digest);
    case JournalState::Prepared:
        return Status(transactionId, "prepared", "recoveryRequired", digest);
    case JournalState::BackupCreated:
        return Status(transactionId, "backupCreated", "recoveryRequired", digest);
    default:
        return Status(transactionId, "targetActivated", "recoveryRequired", digest);
    }
}

}  // namespace

void CheckRecoveryCallerSigner(const RecoveryContext& context)
{
    if (!OwnedHandle::IsValidHandleValue(context.callerProcess))
        ThrowPersistentRecoveryError("recovery caller process is invalid");
    bool accepted = false;
    try {
        const std::u16string path = QueryProcessImagePath(context.callerProcess);
        const VerifiedFileIdentity identity = CaptureFixedFileIdentity(path);
        accepted = MatchesApplicationSigner(identity, context.policy) && StillSameVerifiedFile(path, identity);
    } catch (const std::exception&) {
        accepted = false;
    }
    if (!accepted)
        ThrowPersistentRecoveryError("recovery caller Authenticode identity is rejected");
}

void CheckRecoveryCallerIsTransactionApplication(const RecoveryContext& context, const PersistentTransactionRecord& record)
{
    const std::u16string path = QueryProcessImagePath(context.callerProcess);
    const VerifiedFileIdentity identity = CaptureFixedFileIdentity(path);
    const bool stillSame = StillSameVerifiedFile(path, identity);
    if (context.policy.portable) {
        if (ClassifyPortableRecoveryCaller(context.policy, record.transactionId, SerializePersistentRecord(record),
                identity, path, stillSame) == 2)
            ThrowPersistentRecoveryError("portable recovery caller is not a frozen transaction generation");
        return;
    }
    const TransactionJournalRecord journal = ParseTransactionJournal(record.journalCanonical);
    const std::u16string expected = JoinWindowsPath(record.targetPathHint, journal.expectedPayloadIdentity.executableRelativePath);
    if (!MatchesApplicationSigner(identity, context.policy) ||
        NormalizePathForComparison(expected) != NormalizePathForComparison(identity.finalPath) || !stillSame)
        ThrowPersistentRecoveryError("recovery caller is not the transaction application");
}

TransactionStatus TerminalTransactionStatus(const PersistentTransactionRecord& record)
{
    SerializePersistentRecord(record);
    if (record.recordState != "completed" && record.recordState != "rolledBack")
        ThrowPersistentRecoveryError("persistent transaction is not terminal");
    const bool relaunchDecided = record.relaunchState == "launched" || record.relaunchState == "notRequested";
    return Status(record.transactionId, record.recordState, relaunchDecided ? record.recordState : "relaunchFailure",
        record.journalSha256);
}

TransactionStatus StatusFromRecoveryAttempt(const WindowsPersistentRecoveryAttempt& attempt)
{
    const std::string& code = attempt.result.resultCode;
    std::string state = "prepared";
    if (code == "completed")
        state = "completed";
    else if (code == "rolledBack")
        state = "rolledBack";
    else if (code == "manualActionRequired" || code == "helperUnavailable")
        state = "manualActionRequired";
    return Status(attempt.result.transactionId, state, code, attempt.result.journalSha256);
}

WindowsPersistentRecoveryAttempt CoordinatePendingRecovery(const std::function<WindowsPersistentRecoveryAttempt()>& attempt,
    const std::function<bool()>& keepWaiting, const std::function<bool()>& relaunchClaim)
{
    if (!attempt || !keepWaiting || !relaunchClaim)
        ThrowPersistentRecoveryError("pending recovery coordination dependency is unavailable");
    WindowsPersistentRecoveryAttempt current = attempt();
    while (current.flag) {
        if (current.result.resultCode != "recoveryRequired")
            ThrowPersistentRecoveryError("active recovery owner returned a terminal result");
        if (!keepWaiting()) {
            current.flag = false;
            return current;
        }
        current = attempt();
    }
    current.flag = IsFinalOutcome(current.result) && relaunchClaim();
    return current;
}

TransactionStatus QueryPersistentTransaction(RecoveryContext& context, const std::string& transactionId)
{
    CheckTransactionId(transactionId);
    if (!context.policy.portable)
        CheckRecoveryCallerSigner(context);
    try {
        return QueryRecord(context, transactionId);
    } catch (const std::exception&) {
        return JournalCorrupt(transactionId);
    }
}

TransactionStatus ResolvePendingInstallAfterExit(RecoveryContext& context, const std::string& transactionId,
    const std::function<void(const TransactionStatus&)>& acknowledge, WindowsProcessLauncher& launcher)
{
    if (!acknowledge)
        ThrowPersistentRecoveryError("pending recovery acknowledgement is unavailable");
    TransactionStatus status = QueryPersistentTransaction(context, transactionId);
    platform::HelperPlatform& os = CurrentPlatform();
    std::optional<PersistentTransactionRecord> record;
    std::optional<ResolverClaim> claim;
    if (status.resultCode == "recoveryRequired") {
        try {
            WindowsPersistentTransactionStore& store = EnsurePersistentStore(context);
            const std::optional<PersistentTransactionRecord> first = store.ReadRecord(transactionId);
            if (!first) {
                status = Unavailable(transactionId);
            } else {
                CheckRecoveryCallerIsTransactionApplication(context, *first);
                store.RequestRelaunch(transactionId);
                record = store.ReadRecord(transactionId);
                if (!record)
                    ThrowPersistentRecoveryError("pending recovery relaunch state is unavailable");
                const std::uint32_t ownId = os.currentProcessId();
                const std::uint32_t callerId = os.getProcessId(context.callerProcess);
                const std::int64_t ownStart = ProcessStartIdentity(os.currentProcess());
                const std::int64_t callerStart = ProcessStartIdentity(context.callerProcess);
                if (ownId == 0 || callerId == 0 || ownStart <= 0 || callerStart <= 0)
                    ThrowPersistentRecoveryError("pending recovery resolver identity is unavailable");
                ResolverClaim wanted;
                wanted.transactionId = transactionId;
                wanted.resolverProcessId = ownId;
                wanted.resolverProcessStartIdentity = ownStart;
                wanted.callerProcessId = callerId;
                wanted.callerProcessStartIdentity = callerStart;
                wanted.claimNonce = GenerateReadyToken();
                wanted.state = "claimed";
                if (store.ClaimResolver(wanted) == 2)
                    ThrowPersistentRecoveryError("pending recovery relaunch claim is already consumed");
                claim = wanted;
            }
        } catch (const std::exception&) {
            status = JournalCorrupt(transactionId);
            record.reset();
            claim.reset();
        }
    }
    acknowledge(status);
    if (status.resultCode != "recoveryRequired")
        return status;
    if (!record || !claim || os.waitForSingleObject(context.callerProcess, 0) != platform::wait::kObject0)
        ThrowPersistentRecoveryError("pending recovery caller did not exit after acknowledgement");

    context.store = std::make_unique<WindowsPersistentTransactionStore>(
        context.policy, platform::kInvalidHandleValue, false, context.portableFactory);
    WindowsPersistentTransactionStore& store = *context.store;
    const std::uint64_t start = os.tickCountMillis();
    const WindowsPersistentRecoveryAttempt attempt = CoordinatePendingRecovery(
        [&] {
            WindowsPersistentRecoveryAttempt one;
            one.result = RecoverPersistentTransaction(context, transactionId, &one.flag);
            return one;
        },
        [&] {
            const std::uint64_t elapsed = os.tickCountMillis() - start;
            if (elapsed >= kPendingRecoveryCoordinationMilliseconds)
                return false;
            os.sleepMillis(static_cast<std::uint32_t>(
                std::min<std::uint64_t>(kPendingRecoveryCoordinationMilliseconds - elapsed, kPendingRecoveryRetryMilliseconds)));
            return true;
        },
        [&] { return store.ClaimResolver(*claim) == 0 && store.ConsumeResolverClaim(*claim); });
    status = StatusFromRecoveryAttempt(attempt);
    if (attempt.flag) {
        try {
            const PersistentTransactionRecord relaunchRecord = *record;
            const int launched = RunCoordinatedRelaunch(store, transactionId,
                [&] { RelaunchRecoveredApplication(relaunchRecord, attempt.result, context.policy, launcher); });
            if (launched != 1)
                status.resultCode = "relaunchFailure";
        } catch (const std::exception&) {
            status.resultCode = "relaunchFailure";
        }
    }
    try {
        const std::optional<PersistentTransactionRecord> after = store.ReadRecord(transactionId);
        if (after && (after->recordState == "completed" || after->recordState == "rolledBack"))
            return TerminalTransactionStatus(*after);
    } catch (const std::exception&) {
        status.resultCode = "relaunchFailure";
    }
    return status;
}

}  // namespace palisor::helper
