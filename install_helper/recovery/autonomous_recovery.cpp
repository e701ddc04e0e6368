#include "install_helper/recovery/autonomous_recovery.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/persistence/protected_transaction_index.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/recovery/at_most_once_relaunch.h"
#include "install_helper/recovery/recovered_application_relaunch.h"
#include "install_helper/relaunch/windows_relaunch_error.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/verified_file_identity.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace pa = platform::access;
using platform::CurrentPlatform;

namespace {

// Progress markers of the recovery run (the event table's ids 1042 to 1045).
constexpr unsigned kRecoveryStarted = 42;
constexpr unsigned kRecoveryStoreOpened = 43;
constexpr unsigned kRecoveryRecordRead = 44;
constexpr unsigned kRecoveryProcessesEnded = 45;

}  // namespace

int RelaunchStateCode(std::string_view relaunchState)
{
    if (relaunchState == "notRequested")
        return 0;
    if (relaunchState == "launchPending")
        return 1;
    if (relaunchState == "launched")
        return 2;
    if (relaunchState == "launchAttempting" || relaunchState == "launchFailed")
        return 3;
    ThrowPersistentRecoveryError("persistent terminal relaunch state is invalid");
}

void CheckAutonomousRecoveryProcess(const RecoveryContext& context)
{
    platform::HelperPlatform& os = CurrentPlatform();
    OwnedHandle token(os.openProcessToken(os.currentProcess(), pa::kTokenQuery));
    if (!token.IsValidHandle())
        ThrowPersistentRecoveryError("autonomous recovery process token is unavailable");
    std::string user;
    if (os.queryTokenUserSid(token.PeekOwnedHandle(), user) != platform::SidQueryFailure::None || user.empty())
        ThrowPersistentRecoveryError("autonomous recovery process identity is unavailable");
    const std::optional<bool> elevated = os.queryTokenElevation(token.PeekOwnedHandle());
    if (!elevated)
        ThrowPersistentRecoveryError("autonomous recovery elevation state is unavailable");
    const bool localSystem = user == platform::sid::kLocalSystem;
    if (context.policy.portable) {
        CheckHostPolicyMatchesTransaction(context.policy);
        if (localSystem || *elevated)
            ThrowPersistentRecoveryError("portable autonomous recovery host authority is rejected");
        return;
    }
    if (!localSystem)
        ThrowPersistentRecoveryError("protected autonomous recovery requires LocalSystem");
    const std::u16string path = QueryProcessImagePath(os.currentProcess());
    VerifiedFileIdentity helper = CaptureFixedFileIdentity(path);
    // LocalSystem may write every folder, so the token's location test would refuse any helper:
    // the protected descriptors of the helper and its folder stand in for it, as when it was located.
    if (helper.trusted) {
        OpenProtectedAnchor(ParentWindowsPath(helper.finalPath), true, std::nullopt, "protected helper parent");
        OpenProtectedAnchor(helper.finalPath, false, std::nullopt, "protected helper executable");
        helper.protectedLocation = true;
    }
    VerifyHelperExecutable(helper, context.policy, true);
    if (!StillSameVerifiedFile(path, helper))
        ThrowPersistentRecoveryError("autonomous recovery helper identity changed");
}

std::unique_ptr<WindowsProcessLauncher> WaitForTransactionProcesses(
    const PersistentTransactionRecord& record, const RecoveryReadinessCallback& readiness)
{
    if (!readiness)
        ThrowPersistentRecoveryError("autonomous recovery readiness signal is unavailable");
    OwnedHandle executor = OpenIdentifiedProcess(
        static_cast<std::uint32_t>(record.executorProcessId), record.executorProcessStartIdentity, "executor");
    OwnedHandle caller = OpenIdentifiedProcess(
        static_cast<std::uint32_t>(record.callerProcessId), record.callerProcessStartIdentity, "caller");
    std::unique_ptr<WindowsProcessLauncher> launcher;
    if (caller.IsValidHandle()) {
        try {
            launcher = std::make_unique<CallerTokenWindowsLauncher>(caller.PeekOwnedHandle());
        } catch (const std::exception&) {
        }
    }
    readiness(record.recoveryReadyNonce);
    platform::HelperPlatform& os = CurrentPlatform();
    if (executor.IsValidHandle() &&
        os.waitForSingleObject(executor.PeekOwnedHandle(), platform::wait::kInfinite) != platform::wait::kObject0)
        ThrowPersistentRecoveryError("persistent transaction executor wait failed");
    if (caller.IsValidHandle() &&
        os.waitForSingleObject(caller.PeekOwnedHandle(), platform::wait::kInfinite) != platform::wait::kObject0)
        ThrowPersistentRecoveryError("persistent transaction caller wait failed");
    return launcher;
}

InstallTransactionResult RecoverCurrentTransaction(
    RecoveryContext& context, const std::string& transactionId, const RecoveryReadinessCallback& readiness)
{
    CheckTransactionId(transactionId);
    CheckAutonomousRecoveryProcess(context);
    return RunCurrentTransactionRecovery(context, transactionId, readiness);
}

InstallTransactionResult RunCurrentTransactionRecovery(
    RecoveryContext& context, const std::string& transactionId, const RecoveryReadinessCallback& readiness)
{
    CheckTransactionId(transactionId);
    ReportHelperEvent(kRecoveryStarted);
    WindowsPersistentTransactionStore& store = EnsurePersistentStore(context);
    ReportHelperEvent(kRecoveryStoreOpened);
    const std::optional<PersistentTransactionRecord> record = store.ReadRecord(transactionId);
    ReportHelperEvent(kRecoveryRecordRead);
    if (!record) {
        InstallTransactionResult absent;
        absent.protocolVersion = 1;
        absent.transactionId = transactionId;
        absent.resultCode = "helperUnavailable";
        absent.verifiedOutcome = "none";
        absent.journalSha256 = kZeroDigest;
        return absent;
    }
    const std::unique_ptr<WindowsProcessLauncher> launcher = WaitForTransactionProcesses(*record, readiness);
    ReportHelperEvent(kRecoveryProcessesEnded);

    InstallTransactionResult result = RecoverPersistentTransaction(context, transactionId);
    if (!IsFinalOutcome(result))
        return result;
    const std::optional<PersistentTransactionRecord> current = store.ReadRecord(transactionId);
    if (!current)
        return result;
    const int relaunch = RelaunchStateCode(current->relaunchState);
    if (relaunch == 0 || relaunch == 2)
        return result;
    if (relaunch == 3) {
        result.resultCode = "relaunchFailure";
        return result;
    }

    try {
        platform::HelperPlatform& os = CurrentPlatform();
        const std::int64_t ownStart = ProcessStartIdentity(os.currentProcess());
        if (ownStart < 1)
            ThrowPersistentRecoveryError("autonomous relaunch resolver identity is unavailable");
        ResolverClaim claim;
        claim.transactionId = transactionId;
        claim.resolverProcessId = os.currentProcessId();
        claim.resolverProcessStartIdentity = ownStart;
        claim.callerProcessId = current->callerProcessId;
        claim.callerProcessStartIdentity = current->callerProcessStartIdentity;
        claim.claimNonce = GenerateReadyToken();
        claim.state = "claimed";
        const int claimed = store.ClaimResolver(claim);
        if (claimed == 1) {
            result.resultCode = "recoveryRequired";
            return result;
        }
        if (claimed == 2) {
            const std::optional<PersistentTransactionRecord> after = store.ReadRecord(transactionId);
            if (!after || after->relaunchState != "launched")
                result.resultCode = "relaunchFailure";
            return result;
        }
        const PersistentTransactionRecord relaunchRecord = *current;
        const InstallTransactionResult recovered = result;
        const int launched = RunClaimedRelaunch(store, claim, [&] {
            if (!launcher)
                throw WindowsRelaunchError("autonomous relaunch caller token is unavailable");
            RelaunchRecoveredApplication(relaunchRecord, recovered, context.policy, *launcher);
        });
        if (launched != 1)
            result.resultCode = "relaunchFailure";
    } catch (const std::exception&) {
        result.resultCode = "relaunchFailure";
    }
    return result;
}

}  // namespace palisor::helper
