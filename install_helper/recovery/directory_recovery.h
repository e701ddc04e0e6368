#pragma once

// DirectoryRecovery: finishes or undoes one directory swap that stopped half-way, from its durable
// journal and what it finds on disk alone.
//
// The run holds the target's lock, opened without sharing, from start to end, so a live owner or
// another recovery answers OwnerActive; so does a journal whose owner process still runs. Every
// object it touches must be the one the journal names (by identity), and a payload it moves or
// leaves under the target name must verify against the expected identity. It then repeats the
// missing steps forward, or (rollBackOnly: the commit was never accepted) moves the staged folder
// back. Moves never replace a name. Journal states only move forward, persisted after each move,
// so a run stopped anywhere leaves what the next run continues from. Anything it cannot prove
// answers ManualAction without a further change; the hooks run only on full success.
//
// One object per run; Run never throws.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/recovery/process_liveness_checker.h"
#include "install_helper/persistence/windows_recovery_outcome.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <functional>
#include <string>
#include <string_view>

namespace palisor::helper {

enum class DirectoryRecoveryResult : std::int32_t {
    Completed = 0,
    RolledBack = 1,
    NoJournal = 2,
    OwnerActive = 3,
    ManualAction = 4,
};

std::string_view DirectoryRecoveryResultText(DirectoryRecoveryResult result);

// Each may be empty.
struct DirectoryRecoveryHooks {
    std::function<void(WindowsRecoveryOutcome)> onCleanupStarted;
    std::function<void(WindowsRecoveryOutcome)> onFinished;
    std::function<void()> beforeMutation;
};

// Opens a folder by path for the recovery: "recovery parent unavailable" (Invalid) when it cannot
// be opened, "recovery parent is not authoritative" (UnsafeObject) unless it is a folder that is no
// reparse point.
OwnedHandle OpenRecoveryParent(std::u16string_view path);

class DirectoryRecovery {
public:
    // The target path is made absolute (a failure throws the file-system error "absolute") and
    // lexically normal; verifier and liveness checker are borrowed. `durable` adds the volume
    // barrier after every folder flush.
    DirectoryRecovery(std::u16string_view targetPathHint, std::string_view transactionId,
        ExpectedPayloadIdentity expectedPayloadIdentity, WindowsInstallPayloadVerifier& verifier,
        WindowsProcessLivenessChecker& liveness, bool rollBackOnly, DirectoryRecoveryHooks hooks, bool durable);

    DirectoryRecoveryResult Run() noexcept;

    // Why the last run answered ManualAction (empty otherwise), for the event and the tests.
    const std::string& LastFailure() const { return m_lastFailure; }

    // Building blocks.
    void FlushParent(PlatformHandle directory);
    static FileIdentity ChildIdentity(PlatformHandle parent, std::u16string_view name);
    void MoveChild(PlatformHandle parent, std::u16string_view from, std::u16string_view to);
    bool VerifyChildPayload(PlatformHandle parent, std::u16string_view name);

private:
    struct RunState;
    DirectoryRecoveryResult RunUnguarded(RunState& run);
    void CheckCommon(RunState& run);
    DirectoryRecoveryResult RollForward(RunState& run);
    DirectoryRecoveryResult RollBack(RunState& run);
    void PersistState(RunState& run, JournalState state);
    void Finish(RunState& run, WindowsRecoveryOutcome outcome);

    std::u16string m_targetPath;
    std::u16string m_targetParentPath;
    TransactionFileSet m_fileSet;
    ExpectedPayloadIdentity m_expected;
    WindowsInstallPayloadVerifier& m_verifier;
    WindowsProcessLivenessChecker& m_liveness;
    bool m_rollBackOnly;
    DirectoryRecoveryHooks m_hooks;
    bool m_durable;
    std::string m_lastFailure;
};

}  // namespace palisor::helper
