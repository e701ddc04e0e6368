#pragma once

// The application's side of a persistent transaction, over the helper's pipe: "queryTransaction"
// tells where a transaction stands without changing anything; "resolvePendingInstallAfterExit"
// lets the application hand over a transaction that still needs recovery, exit, and be started
// again afterwards. Only the transaction's own application may do either.

#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/relaunch/windows_process_launcher.h"

#include <functional>
#include <string>

namespace palisor::helper {

using TransactionStatus = palisor::runtime::internal::NativeInstallTransactionStatusV1;

struct WindowsPersistentRecoveryAttempt {
    InstallTransactionResult result;
    bool flag = false;  // from one attempt: the owner is active; from the coordination: relaunch now
};

// Throws for an invalid transaction ID and, under a protected policy, a caller whose signer is not
// the application's; every other failure is a status.
TransactionStatus QueryPersistentTransaction(RecoveryContext& context, const std::string& transactionId);

// `acknowledge` answers the application and returns once it has exited; the status returned
// afterwards is for the helper's own use.
TransactionStatus ResolvePendingInstallAfterExit(RecoveryContext& context, const std::string& transactionId,
    const std::function<void(const TransactionStatus&)>& acknowledge, WindowsProcessLauncher& launcher);

void CheckRecoveryCallerSigner(const RecoveryContext& context);
void CheckRecoveryCallerIsTransactionApplication(const RecoveryContext& context, const PersistentTransactionRecord& record);
TransactionStatus TerminalTransactionStatus(const PersistentTransactionRecord& record);
TransactionStatus StatusFromRecoveryAttempt(const WindowsPersistentRecoveryAttempt& attempt);

inline constexpr std::uint64_t kPendingRecoveryCoordinationMilliseconds = 300000;
inline constexpr std::uint32_t kPendingRecoveryRetryMilliseconds = 50;

WindowsPersistentRecoveryAttempt CoordinatePendingRecovery(const std::function<WindowsPersistentRecoveryAttempt()>& attempt,
    const std::function<bool()>& keepWaiting, const std::function<bool()>& relaunchClaim);

}  // namespace palisor::helper
