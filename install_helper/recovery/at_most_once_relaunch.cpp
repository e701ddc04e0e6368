#include "install_helper/recovery/at_most_once_relaunch.h"

#include "install_helper/persistence/windows_persistent_recovery_error.h"

#include <exception>

namespace palisor::helper {

int RunAtMostOnceRelaunch(const std::function<bool()>& claim, const std::function<void()>& markAttempt,
    const std::function<void()>& launch, const std::function<void(bool)>& recordOutcome)
{
    if (!claim || !markAttempt || !launch || !recordOutcome)
        ThrowPersistentRecoveryError("at-most-once relaunch dependency is unavailable");
    if (!claim())
        return 0;
    markAttempt();
    try {
        launch();
    } catch (const std::exception&) {
        recordOutcome(false);
        return 2;
    }
    recordOutcome(true);
    return 1;
}

int RunClaimedRelaunch(
    WindowsPersistentTransactionStore& store, const ResolverClaim& claim, const std::function<void()>& launch)
{
    const std::string transactionId = claim.transactionId;
    return RunAtMostOnceRelaunch([&store, &claim] { return store.ConsumeResolverClaim(claim); },
        [&store, &transactionId] { store.MarkRelaunchAttempting(transactionId); }, launch,
        [&store, &transactionId](bool launched) { store.MarkRelaunchOutcome(transactionId, launched); });
}

int RunCoordinatedRelaunch(
    WindowsPersistentTransactionStore& store, const std::string& transactionId, const std::function<void()>& launch)
{
    return RunAtMostOnceRelaunch([] { return true; }, [&store, &transactionId] { store.MarkRelaunchAttempting(transactionId); },
        launch, [&store, &transactionId](bool launched) { store.MarkRelaunchOutcome(transactionId, launched); });
}

}  // namespace palisor::helper
