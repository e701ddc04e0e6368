#pragma once

// The launch step of the two recovery paths: it starts only an executable it has just proved to be
// the expected one. After a completed recovery the installed folder is verified as the payload;
// after a roll-back the old application must stand alone at the target (no lock, no leftovers), be
// signed as the policy wants and be reached at its own final path.

#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/trust/helper_policy.h"

namespace palisor::helper {

// Completed on the new target or rolled back to the old one: the outcomes after which the
// application may be started again.
bool IsFinalOutcome(const InstallTransactionResult& result);

// "rolled-back application relaunch identity changed", "recovered application topology is not
// relaunchable"; the relaunch's own errors pass.
void RelaunchRecoveredApplication(const PersistentTransactionRecord& record, const InstallTransactionResult& result,
    const HelperPolicy& policy, WindowsProcessLauncher& launcher);

}  // namespace palisor::helper
