#include "install_helper/recovery/recovered_application_relaunch.h"

#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/relaunch/verified_relauncher.h"
#include "install_helper/trust/verified_file_identity.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

bool IsFinalOutcome(const InstallTransactionResult& result)
{
    return (result.resultCode == "completed" && result.verifiedOutcome == "newTarget") ||
        (result.resultCode == "rolledBack" && result.verifiedOutcome == "oldTarget");
}

void RelaunchRecoveredApplication(const PersistentTransactionRecord& record, const InstallTransactionResult& result,
    const HelperPolicy& policy, WindowsProcessLauncher& launcher)
{
    const TransactionJournalRecord journal = ParseTransactionJournal(record.journalCanonical);
    const ExpectedPayloadIdentity& expected = journal.expectedPayloadIdentity;
    if (result.resultCode == "completed" && result.verifiedOutcome == "newTarget") {
        AuthenticodeWindowsPayloadVerifier verifier(expected);
        VerifiedRelauncher relauncher(expected, verifier, launcher);
        relauncher.Relaunch(record.targetPathHint);
        return;
    }
    if (result.resultCode == "rolledBack" && result.verifiedOutcome == "oldTarget" &&
        ObserveTransactionTopology(record, policy, false) == ObservedTopology::OldTarget) {
        const std::u16string executable = JoinWindowsPath(record.targetPathHint, expected.executableRelativePath);
        const VerifiedFileIdentity identity = CaptureFixedFileIdentity(executable);
        if (!MatchesApplicationSigner(identity, policy) ||
            NormalizePathForComparison(executable) != NormalizePathForComparison(identity.finalPath) ||
            !StillSameVerifiedFile(executable, identity))
            ThrowPersistentRecoveryError("rolled-back application relaunch identity changed");
        launcher.Launch(identity.finalPath);
        return;
    }
    ThrowPersistentRecoveryError("recovered application topology is not relaunchable");
}

}  // namespace palisor::helper
