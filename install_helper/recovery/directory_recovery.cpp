#include "install_helper/recovery/directory_recovery.h"

#include "install_helper/files/lock_binding.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/files/tree_deletion.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/transaction/windows_transaction_journal.h"
#include "install_helper/trust/windows_path.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace palisor::helper {

namespace pf = platform::file;
namespace pa = platform::access;

namespace {

constexpr std::uint32_t kParentWriteAccess = 0xC0100020;       // read, write, synchronize, traverse
constexpr std::uint32_t kChildAccess = 0x100081;          // list, read attributes, synchronize
constexpr std::uint32_t kChildDeleteAccess = 0x110081;    // ... and DELETE
constexpr std::uint32_t kDirectoryOptions = 0x21;
constexpr std::uint32_t kFileOptions = 0x60;

// A check that failed: the run stops and answers ManualAction.
class RecoveryRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const std::string& why)
{
    throw RecoveryRefused(why);
}

void Require(bool condition, const char* why)
{
    if (!condition)
        Refuse(why);
}

OwnedHandle OpenChild(PlatformHandle parent, std::u16string_view name, std::uint32_t access)
{
    return OpenRelativeNtFile(parent, name, access, pf::kShareAll, pf::kNtFileOpen, kDirectoryOptions, pf::kAttributeNormal);
}

bool AllNamedFieldsPresent(const ExpectedPayloadIdentity& identity)
{
    return !identity.packageId.empty() && !identity.authenticodePublisher.empty() &&
        !identity.packageIdentitySha256.empty() && !identity.stageProvenanceSha256.empty() &&
        !identity.artifactSha256.empty() && !identity.executableRelativePath.empty() &&
        !identity.executableSha256.empty();
}

}  // namespace

std::string_view DirectoryRecoveryResultText(DirectoryRecoveryResult result)
{
    switch (result) {
    case DirectoryRecoveryResult::Completed:
        return "Completed";
    case DirectoryRecoveryResult::RolledBack:
        return "RolledBack";
    case DirectoryRecoveryResult::NoJournal:
        return "NoJournal";
    case DirectoryRecoveryResult::OwnerActive:
        return "OwnerActive";
    case DirectoryRecoveryResult::ManualAction:
        break;
    }
    return "ManualAction";
}

OwnedHandle OpenRecoveryParent(std::u16string_view path)
{
    OwnedHandle parent(
        platform::CurrentPlatform().createFile(path, kParentWriteAccess, pf::kShareAll, pf::kOpenExisting, pf::kFlagsFolderNotFollowed));
    if (!parent.IsValidHandle())
        ThrowJournalError(JournalErrorKind::Invalid, "recovery parent unavailable");
    const FileIdentity identity = QueryMutationObjectIdentity(parent.PeekOwnedHandle());
    if (!identity.directory || (identity.attributes & pf::kAttributeReparsePoint))
        ThrowJournalError(JournalErrorKind::UnsafeObject, "recovery parent is not authoritative");
    return parent;
}

// What one run holds: P, SP, the lock, the journal and its durable record D, and d, f, g, h.
struct DirectoryRecovery::RunState {
    OwnedHandle parent;
    OwnedHandle stageParent;
    OwnedHandle lock;
    std::unique_ptr<WindowsTransactionJournal> journal;
    TransactionJournalRecord record;
    bool target = false;
    bool staged = false;
    bool prepared = false;
    bool backup = false;
};

DirectoryRecovery::DirectoryRecovery(std::u16string_view targetPathHint, std::string_view transactionId,
    ExpectedPayloadIdentity expectedPayloadIdentity, WindowsInstallPayloadVerifier& verifier,
    WindowsProcessLivenessChecker& liveness, bool rollBackOnly, DirectoryRecoveryHooks hooks, bool durable)
    : m_targetPath(LexicallyNormalWindowsPath(AbsoluteWindowsPath(targetPathHint))),
      m_targetParentPath(ParentWindowsPath(m_targetPath)),
      m_fileSet(DeriveTransactionFileSet(WindowsFileName(m_targetPath), transactionId)),
      m_expected(std::move(expectedPayloadIdentity)),
      m_verifier(verifier),
      m_liveness(liveness),
      m_rollBackOnly(rollBackOnly),
      m_hooks(std::move(hooks)),
      m_durable(durable)
{
}

void DirectoryRecovery::FlushParent(PlatformHandle directory)
{
    FlushContainingDirectory(directory);
    if (m_durable)
        VolumeDurabilityBarrier(directory);
}

FileIdentity DirectoryRecovery::ChildIdentity(PlatformHandle parent, std::u16string_view name)
{
    const OwnedHandle child = OpenChild(parent, name, kChildAccess);
    return QueryMutationObjectIdentity(child.PeekOwnedHandle());
}

void DirectoryRecovery::MoveChild(PlatformHandle parent, std::u16string_view from, std::u16string_view to)
{
    const OwnedHandle child = OpenChild(parent, from, kChildDeleteAccess);
    RenameByHandle(child.PeekOwnedHandle(), parent, to, false);
    FlushParent(parent);
}

bool DirectoryRecovery::VerifyChildPayload(PlatformHandle parent, std::u16string_view name)
{
    bool verified = false;
    try {
        const ExpectedPayloadIdentity observed = m_verifier.Verify(parent, name);
        verified = observed.Equals(m_expected) && AllNamedFieldsPresent(observed);
    } catch (const std::exception&) {
        verified = false;
    }
    // The folder is moved next: on Windows a folder with open files inside cannot be renamed.
    m_verifier.ReleaseHandles();
    return verified;
}

DirectoryRecoveryResult DirectoryRecovery::Run() noexcept
{
    m_lastFailure.clear();
    try {
        RunState run;
        return RunUnguarded(run);
    } catch (const std::exception& error) {
        m_lastFailure = error.what();
    } catch (...) {
        m_lastFailure = "unknown failure";
    }
    return DirectoryRecoveryResult::ManualAction;
}

DirectoryRecoveryResult DirectoryRecovery::RunUnguarded(RunState& run)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    run.parent = OpenRecoveryParent(m_targetParentPath);
    const PlatformHandle parent = run.parent.PeekOwnedHandle();
    const bool journalFound = RelativeFileExists(parent, m_fileSet.journalName);
    const bool candidateFound = RelativeFileExists(parent, m_fileSet.journalNextName);

    try {
        run.lock = OpenRelativeNtFile(parent, m_fileSet.lockName, pa::kLockFileAccess, 0, pf::kNtFileOpen, kFileOptions,
            pf::kAttributeNormal);
    } catch (const WindowsTransactionJournalError& error) {
        const std::uint32_t code = os.getLastError();
        if (error.kind() == JournalErrorKind::Busy)
            return DirectoryRecoveryResult::OwnerActive;
        const bool missing = error.kind() == JournalErrorKind::Io &&
            std::string_view(error.what()) == "NtCreateFile relative open failed" && (code == 2 || code == 3);
        if (journalFound || candidateFound || !missing)
            Refuse(std::string("transaction lock unavailable: ") + error.what());
        return DirectoryRecoveryResult::NoJournal;
    }
    Require(FileHoldsText(run.lock.PeekOwnedHandle(), m_fileSet.transactionId),
        "transaction lock names another transaction");

    run.journal = std::make_unique<WindowsTransactionJournal>(parent, m_fileSet, nullptr);
    const std::optional<TransactionJournalRecord> durable = run.journal->ReadDurable();
    if (!durable) {
        // Asked again after the read, which has discarded a side file of a first write that never
        // completed: nothing then had moved.
        if (RelativeFileExists(parent, m_fileSet.journalName) || RelativeFileExists(parent, m_fileSet.journalNextName) ||
            RelativeFileExists(parent, m_fileSet.preparedName) || RelativeFileExists(parent, m_fileSet.backupName) ||
            !RelativeFileExists(parent, m_fileSet.targetName))
            Refuse("transaction files without a journal");
        DeleteByExactHandle(run.lock.PeekOwnedHandle());
        run.lock.CloseOwnedHandle();
        FlushParent(parent);
        return DirectoryRecoveryResult::NoJournal;
    }
    run.record = *durable;
    if (m_liveness.IsAlive(run.record.ownerProcessId, run.record.ownerProcessStartIdentity))
        return DirectoryRecoveryResult::OwnerActive;
    if (m_hooks.beforeMutation)
        m_hooks.beforeMutation();
    CheckCommon(run);
    return m_rollBackOnly ? RollBack(run) : RollForward(run);
}

void DirectoryRecovery::CheckCommon(RunState& run)
{
    const TransactionJournalRecord& record = run.record;
    Require(record.schemaVersion == 2, "journal schema is not 2");
    Require(record.transactionId == m_fileSet.transactionId, "journal names another transaction");
    Require(record.targetName == m_fileSet.targetName && record.preparedName == m_fileSet.preparedName &&
            record.backupName == m_fileSet.backupName && record.lockName == m_fileSet.lockName,
        "journal names other transaction files");
    Require(record.expectedPayloadIdentity.Equals(m_expected), "journal expects another payload");
    Require(QueryMutationObjectIdentity(run.parent.PeekOwnedHandle()).Equals(record.parentIdentity),
        "target parent identity changed");
    Require(record.state != JournalState::ManualActionRequired, "journal requires manual action");
}

void DirectoryRecovery::PersistState(RunState& run, JournalState state)
{
    TransactionJournalRecord next = run.record;
    next.state = state;
    run.journal->Persist(next);
    run.record = next;
    FlushParent(run.parent.PeekOwnedHandle());
}

void DirectoryRecovery::Finish(RunState& run, WindowsRecoveryOutcome outcome)
{
    const PlatformHandle parent = run.parent.PeekOwnedHandle();
    run.journal->DeleteJournal();
    FlushParent(parent);
    if (m_hooks.onCleanupStarted)
        m_hooks.onCleanupStarted(outcome);
    DeleteByExactHandle(run.lock.PeekOwnedHandle());
    run.lock.CloseOwnedHandle();
    FlushParent(parent);
    if (m_hooks.onFinished)
        m_hooks.onFinished(outcome);
}

DirectoryRecoveryResult DirectoryRecovery::RollForward(RunState& run)
{
    const TransactionJournalRecord& record = run.record;
    run.stageParent = OpenRecoveryParent(record.originalStageParentPath);
    const PlatformHandle parent = run.parent.PeekOwnedHandle();
    const PlatformHandle stageParent = run.stageParent.PeekOwnedHandle();
    Require(QueryMutationObjectIdentity(stageParent).Equals(record.stageParentIdentity), "stage parent identity changed");

    bool d = RelativeFileExists(parent, m_fileSet.targetName);
    bool f = RelativeFileExists(stageParent, record.originalStageName);
    bool g = RelativeFileExists(parent, m_fileSet.preparedName);
    bool h = RelativeFileExists(parent, m_fileSet.backupName);
    Require(!(f && g) && !(d && h && g), "staged and prepared folders both present");

    enum class Entry { None, BackupCheck, StageMove };
    Entry entry = Entry::None;
    switch (record.state) {
    case JournalState::Prepared:
        if (!d && !f && g && h)
            entry = Entry::BackupCheck;
        else if (d && !h && (f != g))
            entry = Entry::StageMove;
        break;
    case JournalState::BackupCreated:
        if (!f && h && (d != g))
            entry = Entry::BackupCheck;
        break;
    case JournalState::TargetActivated:
        if (d && !f && !g && h)
            entry = Entry::BackupCheck;
        break;
    case JournalState::Completed:
        if (d && !f && !g)
            entry = Entry::BackupCheck;
        break;
    case JournalState::ManualActionRequired:
        break;
    }
    Require(entry != Entry::None, "journal state and folders do not match");

    // Every object present is proved before the first change, so a run that has to stop changes
    // nothing; the steps below prove each again just before they move it.
    if (h)
        Require(ChildIdentity(parent, m_fileSet.backupName).Equals(record.targetIdentity), "backup is not the old target");
    if (g)
        Require(ChildIdentity(parent, m_fileSet.preparedName).Equals(record.stageIdentity) &&
                VerifyChildPayload(parent, m_fileSet.preparedName),
            "prepared folder is not the payload");
    if (f)
        Require(ChildIdentity(stageParent, record.originalStageName).Equals(record.stageIdentity) &&
                VerifyChildPayload(stageParent, record.originalStageName),
            "staged folder is not the payload");
    // While the payload is still staged or prepared the target is the old tree; otherwise it is
    // the payload, already activated.
    if (d && (f || g))
        Require(ChildIdentity(parent, m_fileSet.targetName).Equals(record.targetIdentity), "target is not the old target");
    if (d && !f && !g)
        Require(ChildIdentity(parent, m_fileSet.targetName).Equals(record.stageIdentity) &&
                VerifyChildPayload(parent, m_fileSet.targetName),
            "target is not the payload");

    if (entry == Entry::BackupCheck) {
        if (h)
            Require(ChildIdentity(parent, m_fileSet.backupName).Equals(record.targetIdentity), "backup is not the old target");
        if (record.state == JournalState::Prepared)
            PersistState(run, JournalState::BackupCreated);
    }

    // The staged folder to its prepared name.
    if (!g && f) {
        Require(ChildIdentity(stageParent, record.originalStageName).Equals(record.stageIdentity) &&
                VerifyChildPayload(stageParent, record.originalStageName),
            "staged folder is not the payload");
        const OwnedHandle staged = OpenChild(stageParent, record.originalStageName, kChildDeleteAccess);
        RenameByHandle(staged.PeekOwnedHandle(), parent, m_fileSet.preparedName, false);
        FlushParent(stageParent);
        FlushParent(parent);
        g = true;
        f = false;
    }

    // The old target to the backup name.
    bool activate = false;
    if (!h && g) {
        Require(d, "target missing before its backup");
        Require(ChildIdentity(parent, m_fileSet.targetName).Equals(record.targetIdentity), "target is not the old target");
        MoveChild(parent, m_fileSet.targetName, m_fileSet.backupName);
        PersistState(run, JournalState::BackupCreated);
        h = true;
        d = false;
        activate = true;
    } else if (g) {
        activate = true;
    } else {
        Require(d, "target missing");
    }

    // The prepared folder to the target name.
    if (activate) {
        Require(!d, "target present before activation");
        Require(ChildIdentity(parent, m_fileSet.preparedName).Equals(record.stageIdentity) &&
                VerifyChildPayload(parent, m_fileSet.preparedName),
            "prepared folder is not the payload");
        MoveChild(parent, m_fileSet.preparedName, m_fileSet.targetName);
        PersistState(run, JournalState::TargetActivated);
        d = true;
        g = false;
    }

    // Completion.
    Require(!f, "staged folder present at completion");
    Require(ChildIdentity(parent, m_fileSet.targetName).Equals(record.stageIdentity) &&
            VerifyChildPayload(parent, m_fileSet.targetName),
        "target is not the payload");
    if (h) {
        Require(ChildIdentity(parent, m_fileSet.backupName).Equals(record.targetIdentity), "backup is not the old target");
        if (record.state != JournalState::Completed) {
            PersistState(run, JournalState::TargetActivated);
            PersistState(run, JournalState::Completed);
        }
        DeleteIdentifiedTree(parent, m_fileSet.backupName, record.targetIdentity);
        FlushParent(parent);
    }
    Finish(run, WindowsRecoveryOutcome::NewTarget);
    return DirectoryRecoveryResult::Completed;
}

DirectoryRecoveryResult DirectoryRecovery::RollBack(RunState& run)
{
    const TransactionJournalRecord& record = run.record;
    Require(record.state == JournalState::Prepared, "journal is past prepared");
    run.stageParent = OpenRecoveryParent(record.originalStageParentPath);
    const PlatformHandle parent = run.parent.PeekOwnedHandle();
    const PlatformHandle stageParent = run.stageParent.PeekOwnedHandle();
    Require(QueryMutationObjectIdentity(stageParent).Equals(record.stageParentIdentity), "stage parent identity changed");

    const bool d = RelativeFileExists(parent, m_fileSet.targetName);
    const bool f = RelativeFileExists(stageParent, record.originalStageName);
    const bool g = RelativeFileExists(parent, m_fileSet.preparedName);
    const bool h = RelativeFileExists(parent, m_fileSet.backupName);
    Require(d && !h && f != g, "folders do not allow a roll-back");
    Require(ChildIdentity(parent, m_fileSet.targetName).Equals(record.targetIdentity), "target is not the old target");

    if (g) {
        Require(ChildIdentity(parent, m_fileSet.preparedName).Equals(record.stageIdentity) &&
                VerifyChildPayload(parent, m_fileSet.preparedName),
            "prepared folder is not the payload");
        const OwnedHandle prepared = OpenChild(parent, m_fileSet.preparedName, kChildDeleteAccess);
        RenameByHandle(prepared.PeekOwnedHandle(), stageParent, record.originalStageName, false);
        FlushParent(parent);
        FlushParent(stageParent);
    }
    Require(ChildIdentity(stageParent, record.originalStageName).Equals(record.stageIdentity) &&
            VerifyChildPayload(stageParent, record.originalStageName),
        "staged folder is not the payload");
    Require(ChildIdentity(parent, m_fileSet.targetName).Equals(record.targetIdentity), "target is not the old target");
    Finish(run, WindowsRecoveryOutcome::OldTarget);
    return DirectoryRecoveryResult::RolledBack;
}

}  // namespace palisor::helper
