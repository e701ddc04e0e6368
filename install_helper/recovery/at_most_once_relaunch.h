#pragma once

// The relaunch of the application after a transaction, at most once across every resolver and any
// crash: the claim step and the mark step make durable state before the launch, and no later step
// turns either back, so a crash may lose the launch (reported as a failure) but never repeats it.

#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"

#include <functional>
#include <string>

namespace palisor::helper {

// 0: not claimed, nothing launched; 1: launched; 2: the launch failed (recorded as "launchFailed").
// "at-most-once relaunch dependency is unavailable" when a step is missing; errors of the claim,
// mark and record steps pass through; a standard exception of the launch is the failed launch.
int RunAtMostOnceRelaunch(const std::function<bool()>& claim, const std::function<void()>& markAttempt,
    const std::function<void()>& launch, const std::function<void(bool)>& recordOutcome);

// The steps of a resolver that took `claim` before (commit-and-relaunch, the autonomous recovery):
// its claim consumed, then the relaunch marked and recorded on `store`.
int RunClaimedRelaunch(
    WindowsPersistentTransactionStore& store, const ResolverClaim& claim, const std::function<void()>& launch);
// The steps of the pending-install resolution, whose claim was consumed while it coordinated.
int RunCoordinatedRelaunch(
    WindowsPersistentTransactionStore& store, const std::string& transactionId, const std::function<void()>& launch);

}  // namespace palisor::helper
