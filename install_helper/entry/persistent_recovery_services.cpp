/*
 * Both operations build a RecoveryContext on the stack from the trust policy, the caller's process
 * and the portable store factory, then hand it to the namespace function of the same name; the
 * class itself keeps no state between calls.
 */
#include "install_helper/entry/persistent_recovery_services.h"

#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/recovery/pending_install_resolution.h"
#include "install_helper/relaunch/windows_process_launcher.h"

namespace palisor::helper {

palisor::runtime::internal::NativeInstallTransactionStatusV1 ProductionPersistentRecovery::QueryPersistentTransaction(
    const HelperTrustView& trust, PlatformHandle callerProcess, const std::string& transactionId)
{
    RecoveryContext context{trust.policy, callerProcess, nullptr, MakePortableTransactionStoreFactory()};
    // The full qualification is needed: inside the member, the bare name would find the member
    // itself and hide the namespace function.
    return palisor::helper::QueryPersistentTransaction(context, transactionId);
}

palisor::runtime::internal::NativeInstallTransactionStatusV1 ProductionPersistentRecovery::ResolvePendingInstallAfterExit(
    const HelperTrustView& trust, PlatformHandle callerProcess, const std::string& transactionId,
    const TransactionStatusAcknowledgement& acknowledge)
{
    // Declared before the call that borrows it, so it lives until the resolution has returned.
    CallerTokenWindowsLauncher launcher(callerProcess);
    RecoveryContext context{trust.policy, callerProcess, nullptr, MakePortableTransactionStoreFactory()};
    return palisor::helper::ResolvePendingInstallAfterExit(context, transactionId, acknowledge, launcher);
}

}  // namespace palisor::helper
