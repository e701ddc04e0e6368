#pragma once

// Test support: the persistent store's transition tables, one row per call on a record in a given
// state, shared by the registry index's tests and the portable index's.

#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::testing {

struct TransitionRow {
    const char* state;
    const char* outcome;
    const char* relaunch;
    const char* operation;
    std::string expected;  // the refusal, or "state/outcome/relaunch" after the call
    bool writes;
};

inline void PrintTo(const TransitionRow& row, std::ostream* out)
{
    *out << row.operation << " on " << row.state << "/" << row.relaunch;
}

inline void Apply(WindowsPersistentTransactionStore& store, const std::string& id, std::string_view operation)
{
    const std::string journal = JournalText(id);
    if (operation == "MarkPrepared")
        store.MarkPrepared(id, journal);
    else if (operation == "MarkPreparedOtherJournal")
        store.MarkPrepared(id, journal + " ");
    else if (operation == "MarkCancelling")
        store.MarkCancelling(id);
    else if (operation == "MarkCommitAccepted")
        store.MarkCommitAccepted(id);
    else if (operation == "CleanupCompleted")
        store.MarkCleanupPending(id, "completedCleanupPending", "newTarget");
    else if (operation == "CleanupRolledBack")
        store.MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
    else if (operation == "CleanupMismatched")
        store.MarkCleanupPending(id, "completedCleanupPending", "oldTarget");
    else if (operation == "TerminalCompleted")
        store.MarkTerminal(id, "completed", "newTarget");
    else if (operation == "TerminalRolledBack")
        store.MarkTerminal(id, "rolledBack", "oldTarget");
    else if (operation == "TerminalManual")
        store.MarkTerminal(id, "manualActionRequired", "none");
    else if (operation == "TerminalMismatched")
        store.MarkTerminal(id, "completed", "oldTarget");
    else if (operation == "RequestRelaunch")
        store.RequestRelaunch(id);
    else if (operation == "MarkRelaunchAttempting")
        store.MarkRelaunchAttempting(id);
    else if (operation == "Launched")
        store.MarkRelaunchOutcome(id, true);
    else if (operation == "LaunchFailed")
        store.MarkRelaunchOutcome(id, false);
    else
        throw std::invalid_argument(std::string(operation));
}

inline const std::vector<TransitionRow>& InstallTransitionRows()
{
    static const std::vector<TransitionRow> rows{
        {"preparing", "none", "notRequested", "MarkPrepared", "prepared/none/notRequested", true},
        {"preparing", "none", "notRequested", "MarkPreparedOtherJournal", "persistent prepared journal binding changed", false},
        {"prepared", "none", "notRequested", "MarkPrepared", "persistent transaction is not preparing", false},
        {"preparing", "none", "notRequested", "MarkCancelling", "cancelling/none/notRequested", true},
        {"prepared", "none", "notRequested", "MarkCancelling", "cancelling/none/notRequested", true},
        {"commitAccepted", "none", "launchPending", "MarkCancelling", "cancelling/none/launchPending", true},
        {"cancelling", "none", "notRequested", "MarkCancelling", "cancelling/none/notRequested", false},
        {"completedCleanupPending", "newTarget", "launchPending", "MarkCancelling", "persistent transaction is not cancellable", false},
        {"prepared", "none", "notRequested", "MarkCommitAccepted", "commitAccepted/none/launchPending", true},
        {"commitAccepted", "none", "launchPending", "MarkCommitAccepted", "persistent transaction is not prepared", false},
        {"commitAccepted", "none", "launchPending", "CleanupCompleted", "completedCleanupPending/newTarget/launchPending", true},
        {"completedCleanupPending", "newTarget", "launchPending", "CleanupCompleted", "completedCleanupPending/newTarget/launchPending", false},
        {"cancelling", "none", "notRequested", "CleanupRolledBack", "rolledBackCleanupPending/oldTarget/notRequested", true},
        {"prepared", "none", "notRequested", "CleanupRolledBack", "persistent cleanup-pending transition is invalid", false},
        {"cancelling", "none", "notRequested", "CleanupMismatched", "persistent cleanup-pending state is invalid", false},
        {"completedCleanupPending", "newTarget", "launchPending", "TerminalCompleted", "completed/newTarget/launchPending", true},
        {"commitAccepted", "none", "launchPending", "TerminalCompleted", "persistent terminal transition is invalid", false},
        {"completed", "newTarget", "launchPending", "TerminalCompleted", "completed/newTarget/launchPending", false},
        {"completed", "newTarget", "launchPending", "TerminalRolledBack", "persistent terminal state is immutable", false},
        {"rolledBackCleanupPending", "oldTarget", "notRequested", "TerminalRolledBack", "rolledBack/oldTarget/notRequested", true},
        {"prepared", "none", "notRequested", "TerminalManual", "manualActionRequired/none/notRequested", true},
        {"completedCleanupPending", "newTarget", "launchPending", "TerminalManual", "manualActionRequired/none/launchPending", true},
        {"rolledBack", "oldTarget", "notRequested", "TerminalManual", "persistent terminal state is immutable", false},
        {"cancelling", "none", "notRequested", "TerminalMismatched", "persistent terminal state is invalid", false},
};
    return rows;
}

inline const std::vector<TransitionRow>& RelaunchTransitionRows()
{
    static const std::vector<TransitionRow> rows{
        {"rolledBack", "oldTarget", "notRequested", "RequestRelaunch", "rolledBack/oldTarget/launchPending", true},
        {"prepared", "none", "notRequested", "RequestRelaunch", "prepared/none/launchPending", true},
        {"completed", "newTarget", "launchPending", "RequestRelaunch", "completed/newTarget/launchPending", false},
        {"manualActionRequired", "none", "notRequested", "RequestRelaunch", "persistent transaction cannot request relaunch", false},
        {"completed", "newTarget", "launched", "RequestRelaunch", "persistent transaction relaunch is already decided", false},
        {"completed", "newTarget", "launchAttempting", "RequestRelaunch", "persistent transaction relaunch is already decided", false},
        {"completed", "newTarget", "launchPending", "MarkRelaunchAttempting", "completed/newTarget/launchAttempting", true},
        {"completed", "newTarget", "launchAttempting", "MarkRelaunchAttempting", "completed/newTarget/launchAttempting", false},
        {"commitAccepted", "none", "launchPending", "MarkRelaunchAttempting", "persistent relaunch requires a terminal install outcome", false},
        {"completed", "newTarget", "launchFailed", "MarkRelaunchAttempting", "persistent relaunch attempt transition is invalid", false},
        {"rolledBack", "oldTarget", "notRequested", "MarkRelaunchAttempting", "persistent relaunch attempt transition is invalid", false},
        {"completed", "newTarget", "launchAttempting", "Launched", "completed/newTarget/launched", true},
        {"completed", "newTarget", "launched", "Launched", "completed/newTarget/launched", false},
        {"completed", "newTarget", "launched", "LaunchFailed", "persistent relaunch outcome transition is invalid", false},
        {"rolledBack", "oldTarget", "launchAttempting", "LaunchFailed", "rolledBack/oldTarget/launchFailed", true},
        {"completed", "newTarget", "launchPending", "Launched", "persistent relaunch outcome transition is invalid", false},
        {"manualActionRequired", "none", "launchPending", "Launched", "persistent relaunch outcome requires a terminal install outcome", false},
};
    return rows;
}

}  // namespace palisor::helper::testing
