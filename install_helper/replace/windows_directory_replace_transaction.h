#pragma once

// WindowsDirectoryReplaceTransaction: swaps the installed application folder (the target) for the
// verified payload folder (the stage root, extracted beside it) as one journaled transaction.
//
// Construction pins the parent folder twice (target side and stage side) and the stage root, and
// takes the identities of everything it will touch. Every step then re-proves, by identity, that
// each name still denotes the pinned object and that the payload still verifies, before it
// mutates anything:
//   Prepare       the target's lock (an exclusive side file renamed to the lock name without
//                 replacing, so only one transaction owns it), the journal in state prepared, the
//                 stage root moved to its prepared name;
//   AcceptCommit  the journal rewritten unchanged and flushed (the acceptance is durable);
//   Commit        old target to the backup name, prepared folder to the target name, journal to
//                 completed, then the backup, the journal and the lock deleted;
//   Cancel        prepared folder back to its stage name, journal and lock deleted.
// Each rename is followed by a folder flush and the journal's next state, so a crash leaves a
// journal at most one state behind the folders; recovery works from that. Nothing here ever rolls
// back on failure or in the destructor: a transaction whose journal exists keeps its lock, journal
// and folders exactly as they are. Errors are WindowsFileTransactionError or pass from the
// handle-relative layer as WindowsTransactionJournalError.
//
// One thread drives a transaction.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/replace/windows_file_transaction_error.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

// Each may be empty. The outcome hooks advance the caller's persistent record; directoryFlushed
// runs after every durable folder flush (the volume barrier in the protected helper);
// stageReleased runs once in Prepare, after the last payload check before the first rename.
struct DirectoryReplaceHooks {
    std::function<void()> commitCleanupStarted;
    std::function<void()> commitFinished;
    std::function<void()> cancelCleanupStarted;
    std::function<void()> cancelFinished;
    std::function<void(PlatformHandle directory)> directoryFlushed;
    std::function<void()> stageReleased;
};

class WindowsDirectoryReplaceTransaction {
public:
    // The caller keeps its own handles: the parent and stage root are duplicated. With no owner
    // start identity it is read from the owner process ID.
    WindowsDirectoryReplaceTransaction(std::u16string_view targetPath, std::u16string_view stagePath,
        std::string_view transactionId, std::uint32_t ownerProcessId, ExpectedPayloadIdentity expectedPayloadIdentity,
        WindowsInstallPayloadVerifier& verifier, PlatformHandle pinnedParent, PlatformHandle pinnedStageRoot,
        WindowsTransactionFaultInjector* injector, DirectoryReplaceHooks hooks,
        std::optional<std::int64_t> ownerProcessStartIdentity = std::nullopt);
    ~WindowsDirectoryReplaceTransaction();
    WindowsDirectoryReplaceTransaction(const WindowsDirectoryReplaceTransaction&) = delete;
    WindowsDirectoryReplaceTransaction& operator=(const WindowsDirectoryReplaceTransaction&) = delete;

    // The canonical journal text Prepare will write; only before any step.
    std::string InitialJournalSnapshot() const;
    void Prepare();
    // The canonical journal text once prepared (until cancelled).
    std::string PreparedJournal() const;
    void AcceptCommit();
    void Commit();
    void Cancel();

    const TransactionFileSet& fileSet() const { return m_fileSet; }

private:
    void CheckTargetParentPathIdentity();
    void CheckStageParentPathIdentity();
    void CheckRetainedIdentity(PlatformHandle directory, std::u16string_view name, const FileIdentity& expected,
        FileTransactionErrorKind kind);
    void CheckPayloadIdentity(PlatformHandle directory, std::u16string_view name);
    void CheckPreparedPayload(std::u16string_view name);
    void CheckNoDerivedArtifacts();
    void FlushDirectoryDurably(PlatformHandle directory);
    void DurableRename(PlatformHandle handle, std::u16string_view name, int before, int after, int flushed);
    void TakeLock();
    void ReleaseLock();
    void ReleaseLockQuietly() noexcept;
    void Persist();

    std::u16string m_targetParentPath;
    std::u16string m_stageParentPath;
    std::u16string m_stageName;
    TransactionFileSet m_fileSet;
    std::uint32_t m_ownerProcessId = 0;
    std::int64_t m_ownerProcessStartIdentity = 0;
    ExpectedPayloadIdentity m_expectedPayloadIdentity;
    WindowsInstallPayloadVerifier& m_verifier;
    NoWindowsTransactionFaultInjector m_noInjector;
    WindowsTransactionFaultInjector* m_injector;
    DirectoryReplaceHooks m_hooks;
    OwnedHandle m_targetParent;
    OwnedHandle m_stageParent;
    OwnedHandle m_target;
    OwnedHandle m_stageRoot;
    OwnedHandle m_lock;
    FileIdentity m_parentIdentity;
    FileIdentity m_stageParentIdentity;
    FileIdentity m_targetIdentity;
    FileIdentity m_stageRootIdentity;
    std::unique_ptr<WindowsTransactionJournal> m_journal;
    TransactionJournalRecord m_record;
    bool m_prepared = false;
    bool m_cancelled = false;
    bool m_journalWritten = false;
    bool m_commitAccepted = false;
    bool m_completed = false;
};

}  // namespace palisor::helper
