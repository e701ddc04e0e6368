#pragma once

// The recovery watchdog a recovery host starts: it checks that it runs with exactly the authority
// its mode needs, signals readiness, waits (without limit) until the helper that prepared the
// transaction and the application that asked for it have both ended, lets the recovery decisions
// finish, undo or confirm the transaction, and relaunches the application at most once.

#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/relaunch/windows_process_launcher.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace palisor::helper {

using RecoveryReadinessCallback = std::function<void(const std::string& recoveryReadyNonce)>;

// Throws for an invalid transaction ID, a refused process, a failed wait, an invalid relaunch state
// and store errors before the decision.
InstallTransactionResult RecoverCurrentTransaction(
    RecoveryContext& context, const std::string& transactionId, const RecoveryReadinessCallback& readiness);

// Everything after the process check (what the check admits to).
InstallTransactionResult RunCurrentTransactionRecovery(
    RecoveryContext& context, const std::string& transactionId, const RecoveryReadinessCallback& readiness);

// Protected policy: LocalSystem, running the policy's signed helper; portable: neither LocalSystem
// nor elevated.
void CheckAutonomousRecoveryProcess(const RecoveryContext& context);

// The caller-token launcher, made while the caller still ran (none when it had gone).
std::unique_ptr<WindowsProcessLauncher> WaitForTransactionProcesses(
    const PersistentTransactionRecord& record, const RecoveryReadinessCallback& readiness);

// "notRequested" 0, "launchPending" 1, "launched" 2, "launchAttempting" and "launchFailed" 3;
// "persistent terminal relaunch state is invalid" otherwise.
int RelaunchStateCode(std::string_view relaunchState);

}  // namespace palisor::helper
