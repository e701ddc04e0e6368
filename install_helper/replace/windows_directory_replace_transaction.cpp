/*
 * Replaces one directory with another by renaming both through retained handles, and keeps a
 * journal record on disk in step with the renames. The constructor fills m_record and the
 * identities; later steps compare fresh opens against those identities and change nothing in the
 * record but its state before writing it out again. Prepare comes first, then Commit or Cancel,
 * with AcceptCommit optional before Commit. The boolean members gate that order and also decide
 * what the destructor may do with the lock. Event guards and wrappers report a matching event
 * while an exception passes through them.
 */
#include "install_helper/replace/windows_directory_replace_transaction.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/lock_binding.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/files/tree_deletion.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace pf = platform::file;
namespace pa = platform::access;
namespace ev = helper_event;

namespace {

constexpr std::uint32_t kIdentityOpenAccess = 0xC0100020;    // read, write, synchronize, traverse
constexpr std::uint32_t kRetainedAccess = 0x00100081;        // list, read attributes, synchronize
// Renaming a folder by handle needs DELETE. The long-lived m_target from the constructor is opened
// without it, so Commit reopens the target with this mask before moving it.
constexpr std::uint32_t kRetainedDeleteAccess = 0x00110081;  // ... and DELETE
constexpr std::uint32_t kDirectoryOptions = 0x21;  // directory, synchronous
constexpr std::uint32_t kLockOptions = 0x62;       // non-directory, synchronous, write-through
constexpr std::uint32_t kHiddenAttribute = 0x2;

[[noreturn]] void Fail(FileTransactionErrorKind kind, const char* message)
{
    ThrowFileTransactionError(kind, message);
}

// Gives the transaction its own duplicate, so the caller may close the source as soon as the
// constructor returns. An invalid source is refused before the platform is asked. The event is
// reported here because the constructor calls this before its event guard exists.
void PinHandle(OwnedHandle& slot, PlatformHandle source, const char* message)
{
    PlatformHandle duplicate = platform::kInvalidHandleValue;
    if (!OwnedHandle::IsValidHandleValue(source) || !platform::CurrentPlatform().duplicateHandle(source, duplicate)) {
        ReportHelperEvent(ev::kPortableDirectoryHandleFailure);
        Fail(FileTransactionErrorKind::Invalid, message);
    }
    slot.ResetOwnedHandle(duplicate);
}

// Opens the path afresh and returns the identity of what it finds now; the handle closes on
// return. Comparing the result with an identity taken from a pinned handle shows whether the path
// still leads to the pinned folder.
FileIdentity OpenDirectoryForIdentity(std::u16string_view path)
{
    // Backup semantics is what lets CreateFile open a directory. With the reparse flag a junction
    // or link is opened itself instead of being followed, so the attribute check below can see and
    // refuse it.
    OwnedHandle directory(platform::CurrentPlatform().createFile(path, kIdentityOpenAccess, pf::kShareAll,
        pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!directory.IsValidHandle())
        Fail(FileTransactionErrorKind::Invalid, "target parent open failed");
    const FileIdentity identity = QueryMutationObjectIdentity(directory.PeekOwnedHandle());
    if (!identity.directory || (identity.attributes & pf::kAttributeReparsePoint))
        Fail(FileTransactionErrorKind::Invalid, "target parent is not a non-reparse directory");
    return identity;
}

// Resolves the name relative to an open directory handle, not through a full path, so renaming or
// swapping a folder higher up cannot redirect the open. It opens existing directories and creates
// nothing.
OwnedHandle OpenChildDirectory(PlatformHandle directory, std::u16string_view name, std::uint32_t access)
{
    return OpenRelativeNtFile(directory, name, access, pf::kShareAll, pf::kNtFileOpen, kDirectoryOptions, pf::kAttributeNormal);
}

// The parent of a path as given (before its last separator), absolute and lexically normal.
std::u16string NormalParentPath(std::u16string_view path)
{
    // The last component is split off before the rest is normalised. A stage path with a doubled
    // separator, such as C:\Apps\\stage, therefore gets the same parent as C:\Apps\App.
    return LexicallyNormalWindowsPath(AbsoluteWindowsPath(ParentWindowsPath(path)));
}

// The stage name is used in opens relative to a directory handle, so it has to be one plain
// component. The colon is refused too because NTFS reads "name:stream" as an alternate data
// stream.
bool IsStageNameAcceptable(std::u16string_view name, std::u16string_view targetName)
{
    static constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";
    return !name.empty() && name != targetName && name.find_first_of(kForbidden) == std::u16string_view::npos;
}

// Runs `step`, reporting `failure` when it throws (the error continues).
template <typename Step>
void ReportingFailure(unsigned failure, Step&& step)
{
    // Catching everything means a throw from a caller's hook is reported as well. The bare throw
    // keeps the exception's own type, so callers can still tell the two error classes apart.
    try {
        step();
    } catch (...) {
        ReportHelperEvent(failure);
        throw;
    }
}

}  // namespace

// Only opens, reads and compares; nothing on disk is created or renamed here. If it throws, the
// destructor body does not run, as no lock or journal exists yet. The verifier is held by
// reference and must outlive the transaction. A bad target name fails in DeriveTransactionFileSet
// during member initialisation, before the guard below is in place.
WindowsDirectoryReplaceTransaction::WindowsDirectoryReplaceTransaction(std::u16string_view targetPath,
    std::u16string_view stagePath, std::string_view transactionId, std::uint32_t ownerProcessId,
    ExpectedPayloadIdentity expectedPayloadIdentity, WindowsInstallPayloadVerifier& verifier,
    PlatformHandle pinnedParent, PlatformHandle pinnedStageRoot, WindowsTransactionFaultInjector* injector,
    DirectoryReplaceHooks hooks, std::optional<std::int64_t> ownerProcessStartIdentity)
    : m_targetParentPath(NormalParentPath(targetPath)),
      m_stageParentPath(NormalParentPath(stagePath)),
      m_stageName(WindowsFileName(stagePath)),
      m_fileSet(DeriveTransactionFileSet(WindowsFileName(targetPath), transactionId)),
      m_ownerProcessId(ownerProcessId),
      m_ownerProcessStartIdentity(
          ownerProcessStartIdentity ? *ownerProcessStartIdentity : ProcessStartIdentityById(ownerProcessId)),
      m_expectedPayloadIdentity(std::move(expectedPayloadIdentity)),
      m_verifier(verifier),
      m_injector(injector ? injector : &m_noInjector),
      m_hooks(std::move(hooks))
{
    // Both parent members duplicate the same caller handle. The path comparison further down is
    // what ties the two given paths to that single folder.
    PinHandle(m_targetParent, pinnedParent, "pinned target parent is invalid");
    PinHandle(m_stageParent, pinnedParent, "pinned stage parent is invalid");
    PinHandle(m_stageRoot, pinnedStageRoot, "pinned stage root is invalid");

    // The guard's event is changed ahead of each phase, so the event reported for a failure
    // depends on how far the constructor got. A new check has to sit under the event that
    // describes it.
    ReportEventIfUnwinding guard(ev::kPortableTargetRequestFailure);
    if (NormalizePathForComparison(m_stageParentPath) != NormalizePathForComparison(m_targetParentPath) ||
        !IsStageNameAcceptable(m_stageName, m_fileSet.targetName))
        Fail(FileTransactionErrorKind::Invalid, "alternateDataStreamRejected");

    // The identities come from the pinned handles first. The two path checks that follow then
    // measure the given paths against them, not the other way round.
    m_parentIdentity = QueryMutationObjectIdentity(m_targetParent.PeekOwnedHandle());
    m_stageParentIdentity = QueryMutationObjectIdentity(m_stageParent.PeekOwnedHandle());

    CheckTargetParentPathIdentity();
    guard.SetEvent(ev::kPortableStageAuthorizationFailure);
    CheckStageParentPathIdentity();

    guard.SetEvent(ev::kPortableTargetMarkerFailure);
    m_target = OpenChildDirectory(m_targetParent.PeekOwnedHandle(), m_fileSet.targetName, kRetainedAccess);
    m_targetIdentity = QueryMutationObjectIdentity(m_target.PeekOwnedHandle());

    guard.SetEvent(ev::kPortableDirectoryHandleFailure);
    m_stageRootIdentity = QueryMutationObjectIdentity(m_stageRoot.PeekOwnedHandle());
    if (!m_stageRootIdentity.directory)
        Fail(FileTransactionErrorKind::StageIdentity, "pinned stage root is not a directory");
    // The payload is verified by name but later moved by handle. This open proves that both mean
    // the same folder; without it one folder could be verified and another one installed. The
    // locator closes when the constructor ends.
    OwnedHandle stageLocator = OpenChildDirectory(m_stageParent.PeekOwnedHandle(), m_stageName, kRetainedDeleteAccess);
    if (!QueryMutationObjectIdentity(stageLocator.PeekOwnedHandle()).Equals(m_stageRootIdentity))
        Fail(FileTransactionErrorKind::StageIdentity, "pinned stage locator does not name the retained root");
    // A rename cannot carry a directory to another volume, so this is settled before the longer
    // payload check and before anything is written.
    if (m_stageRootIdentity.volumeSerial != m_targetIdentity.volumeSerial)
        Fail(FileTransactionErrorKind::CrossVolume, "stage and target must share a volume");

    guard.SetEvent(ev::kPortableStagePayloadIdentityFailure);
    CheckPayloadIdentity(m_stageParent.PeekOwnedHandle(), m_stageName);

    guard.SetEvent(ev::kPortableTargetMarkerFailure);
    // The record is complete here, with its state already Prepared, because Prepare writes the
    // journal before it moves the stage. A journal in that state can therefore belong to a stage
    // that still has its original name.
    m_record.schemaVersion = 2;
    m_record.transactionId = m_fileSet.transactionId;
    m_record.ownerProcessId = m_ownerProcessId;
    m_record.ownerProcessStartIdentity = m_ownerProcessStartIdentity;
    m_record.targetName = m_fileSet.targetName;
    m_record.originalStageParentPath = m_stageParentPath;
    m_record.originalStageName = m_stageName;
    m_record.preparedName = m_fileSet.preparedName;
    m_record.backupName = m_fileSet.backupName;
    m_record.lockName = m_fileSet.lockName;
    m_record.parentIdentity = m_parentIdentity;
    m_record.stageParentIdentity = m_stageParentIdentity;
    m_record.targetIdentity = m_targetIdentity;
    m_record.stageIdentity = m_stageRootIdentity;
    m_record.expectedPayloadIdentity = m_expectedPayloadIdentity;
    m_record.state = JournalState::Prepared;

    CheckNoDerivedArtifacts();
}

// Releases the lock only after a completed commit or when no journal file can be found. A failed
// or abandoned transaction with a journal keeps its lock file.
WindowsDirectoryReplaceTransaction::~WindowsDirectoryReplaceTransaction()
{
    if (m_completed) {
        ReleaseLockQuietly();
    } else if (!m_journalWritten && m_targetParent.IsValidHandle()) {
        // A lock taken by a Prepare that failed before any journal file existed is ours alone to
        // release; once a journal file exists, recovery needs the lock beside it.
        try {
            // Both journal names count: a journal write that broke off may have left just the side
            // file. If one of these lookups throws, the lock is kept, so doubt is treated like an
            // existing journal.
            if (!RelativeFileExists(m_targetParent.PeekOwnedHandle(), m_fileSet.journalName) &&
                !RelativeFileExists(m_targetParent.PeekOwnedHandle(), m_fileSet.journalNextName))
                ReleaseLockQuietly();
        } catch (const std::exception&) {
        }
    }
    // This closes the handle without deleting the file. A lock file that was not deleted above
    // stays under its name and goes on blocking the non-replacing rename of other transactions.
    m_lock.CloseOwnedHandle();
    m_stageRoot.CloseOwnedHandle();
    m_target.CloseOwnedHandle();
    m_stageParent.CloseOwnedHandle();
    m_targetParent.CloseOwnedHandle();
    m_journal.reset();
}

// Prepare changes no field of the record before persisting it, so the text returned here equals
// the journal file that Prepare will write.
std::string WindowsDirectoryReplaceTransaction::InitialJournalSnapshot() const
{
    if (m_prepared || m_cancelled || m_completed || m_journalWritten)
        Fail(FileTransactionErrorKind::Invalid, "initial journal snapshot is unavailable");
    return SerializeTransactionJournal(m_record);
}

std::string WindowsDirectoryReplaceTransaction::PreparedJournal() const
{
    if (!m_prepared || !m_journalWritten || m_cancelled)
        Fail(FileTransactionErrorKind::Invalid, "prepared journal is unavailable");
    return SerializeTransactionJournal(m_record);
}

// Reopens by path on purpose. The pinned handle follows its folder through a rename, so it could
// not show that the path now leads somewhere else.
void WindowsDirectoryReplaceTransaction::CheckTargetParentPathIdentity()
{
    if (!OpenDirectoryForIdentity(m_targetParentPath).Equals(m_parentIdentity))
        Fail(FileTransactionErrorKind::TargetParentIdentity, "target parent path identity changed");
}

void WindowsDirectoryReplaceTransaction::CheckStageParentPathIdentity()
{
    if (!OpenDirectoryForIdentity(m_stageParentPath).Equals(m_stageParentIdentity))
        Fail(FileTransactionErrorKind::StageIdentity, "stage parent path identity changed");
}

// Opens the name again and compares identities, so a replacement with equal content still fails.
// The swap's own errors pass unchanged; other standard exceptions, such as a failed open, become
// the kind the caller chose, which tells a lost stage from a lost target.
void WindowsDirectoryReplaceTransaction::CheckRetainedIdentity(
    PlatformHandle directory, std::u16string_view name, const FileIdentity& expected, FileTransactionErrorKind kind)
{
    bool same = false;
    try {
        const OwnedHandle object = OpenChildDirectory(directory, name, kRetainedAccess);
        same = QueryMutationObjectIdentity(object.PeekOwnedHandle()).Equals(expected);
    } catch (const WindowsFileTransactionError&) {
        throw;
    } catch (const std::exception&) {
        Fail(kind, "retained identity unavailable");
    }
    if (!same)
        Fail(kind, "retained identity changed");
}

// A verifier that throws and one that returns another identity both end in the PayloadIdentity
// kind and differ only in the message. The verifier may still hold its handles on return, so
// callers that go on to rename the folder release them first.
void WindowsDirectoryReplaceTransaction::CheckPayloadIdentity(PlatformHandle directory, std::u16string_view name)
{
    // The check proves the whole folder again, so the handles of the last one are not needed while
    // it runs (and holding both sets doubles the open handles for a large payload).
    m_verifier.ReleaseHandles();
    bool same = false;
    try {
        same = m_verifier.Verify(directory, name).Equals(m_expectedPayloadIdentity);
    } catch (const WindowsFileTransactionError&) {
        throw;
    } catch (const std::exception&) {
        Fail(FileTransactionErrorKind::PayloadIdentity, "payload verification failed");
    }
    if (!same)
        Fail(FileTransactionErrorKind::PayloadIdentity, "payload identity changed");
}

// The identity check comes first: an exact copy of the payload in another folder must fail as a
// changed stage, before its content is looked at. The handles are released at the end because open
// files inside a folder can stop Windows from renaming it.
void WindowsDirectoryReplaceTransaction::CheckPreparedPayload(std::u16string_view name)
{
    CheckRetainedIdentity(m_targetParent.PeekOwnedHandle(), name, m_stageRootIdentity, FileTransactionErrorKind::StageIdentity);
    CheckPayloadIdentity(m_targetParent.PeekOwnedHandle(), name);
    m_verifier.ReleaseHandles();
}

// A leftover under one of these names would make a create or a non-replacing rename fail midway.
// The lock name is not in the list, since another transaction may rightly hold it; TakeLock
// settles that case.
void WindowsDirectoryReplaceTransaction::CheckNoDerivedArtifacts()
{
    for (const std::u16string* name : {&m_fileSet.preparedName, &m_fileSet.backupName, &m_fileSet.journalName,
             &m_fileSet.journalNextName, &m_fileSet.lockNextName})
        if (RelativeFileExists(m_targetParent.PeekOwnedHandle(), *name))
            Fail(FileTransactionErrorKind::ArtifactExists, "derived transaction artifact already exists");
}

void WindowsDirectoryReplaceTransaction::FlushDirectoryDurably(PlatformHandle directory)
{
    FlushContainingDirectory(directory);
    if (m_hooks.directoryFlushed)
        m_hooks.directoryFlushed(directory);
}

// The three numbers are the injector's fault points around the rename and its flush. The last
// argument of RenameByHandle forbids replacing an existing name. An error does not tell whether
// the folder moved, because a failing flush or hook throws after the rename has happened.
void WindowsDirectoryReplaceTransaction::DurableRename(
    PlatformHandle handle, std::u16string_view name, int before, int after, int flushed)
{
    try {
        m_injector->OnFaultPoint(before);
        RenameByHandle(handle, m_targetParent.PeekOwnedHandle(), name, false);
        m_injector->OnFaultPoint(after);
        FlushDirectoryDurably(m_targetParent.PeekOwnedHandle());
        m_injector->OnFaultPoint(flushed);
    } catch (const WindowsFileTransactionError&) {
        throw;
    } catch (const std::exception&) {
        RaiseWin32FileTransactionError("handle-relative durable rename failed");
    }
}

// The binding is written under the side name first, so a file under the lock name already carries
// its transaction ID. The rename is the acquisition: when two transactions compete for one target,
// the second rename fails on the existing name.
void WindowsDirectoryReplaceTransaction::TakeLock()
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const PlatformHandle parent = m_targetParent.PeekOwnedHandle();
    try {
        // Share mode 0 keeps other opens out while this handle is open, and the create disposition
        // fails if the side file already exists.
        OwnedHandle created = OpenRelativeNtFile(parent, m_fileSet.lockNextName, pa::kLockFileAccess, 0, pf::kNtFileCreate,
            kLockOptions, kHiddenAttribute);
        try {
            WriteLockBinding(created.PeekOwnedHandle(), m_fileSet.transactionId);
            // Fails when another transaction holds the target's lock: the name is never replaced.
            RenameByHandle(created.PeekOwnedHandle(), parent, m_fileSet.lockName, false);
            FlushDirectoryDurably(parent);
        } catch (...) {
            // Undo by handle, whatever name the file has by now; the first error is the one reported.
            const std::uint32_t code = os.getLastError();
            try {
                DeleteByExactHandle(created.PeekOwnedHandle());
                created.CloseOwnedHandle();
                FlushDirectoryDurably(parent);
            } catch (const std::exception&) {
            }
            // The undo makes system calls that may overwrite the thread's last error, so the code
            // of the first failure is put back before the exception goes on.
            os.setLastError(code);
            throw;
        }
        // Ownership moves only after the binding, the rename and the flush have succeeded. After a
        // failed acquisition m_lock is still empty, and the destructor cannot touch a lock that
        // belongs to another transaction.
        m_lock = std::move(created);
    } catch (const WindowsTransactionJournalError& error) {
        RaiseWin32FileTransactionError(std::string("exclusive target lock acquisition failed: ") + error.what());
    }
}

// Deletes through the held handle, so the file that goes is the one this transaction created. The
// handle is closed before the flush because a Windows delete may take effect only at the last
// close.
void WindowsDirectoryReplaceTransaction::ReleaseLock()
{
    if (!m_lock.IsValidHandle())
        Fail(FileTransactionErrorKind::Win32Failure, "transaction lock is unavailable for release");
    DeleteByExactHandle(m_lock.PeekOwnedHandle());
    m_lock.CloseOwnedHandle();
    FlushDirectoryDurably(m_targetParent.PeekOwnedHandle());
}

void WindowsDirectoryReplaceTransaction::ReleaseLockQuietly() noexcept
{
    if (!m_lock.IsValidHandle())
        return;
    try {
        DeleteByExactHandle(m_lock.PeekOwnedHandle());
        m_lock.CloseOwnedHandle();
        // Flushes directly instead of through FlushDirectoryDurably, so the caller's hook does not
        // run, and cannot throw, inside this noexcept method.
        if (m_targetParent.IsValidHandle())
            FlushContainingDirectory(m_targetParent.PeekOwnedHandle());
    } catch (const std::exception&) {
    }
    m_lock.CloseOwnedHandle();
}

// Requires m_journal, which Prepare creates; the other callers check m_journalWritten first. The
// folder flush after the write is what makes the journal's directory entry durable.
void WindowsDirectoryReplaceTransaction::Persist()
{
    m_journal->Persist(m_record);
    FlushDirectoryDurably(m_targetParent.PeekOwnedHandle());
}

// Repeats the constructor's checks, since the folders may have changed in between, then takes the
// lock, writes the journal and moves the stage, in that order. If it fails after the journal is
// written it cannot simply be run again: at the latest, CheckNoDerivedArtifacts finds the journal.
void WindowsDirectoryReplaceTransaction::Prepare()
{
    ReportEventIfUnwinding guard(ev::kPortableTargetRequestFailure);
    if (m_prepared || m_cancelled || m_completed)
        Fail(FileTransactionErrorKind::Invalid, "transaction cannot be prepared twice");

    guard.SetEvent(ev::kPortableStageAuthorizationFailure);
    CheckTargetParentPathIdentity();
    guard.SetEvent(ev::kPortableTargetRequestFailure);
    CheckStageParentPathIdentity();

    guard.SetEvent(ev::kPortableDirectoryHandleFailure);
    CheckRetainedIdentity(m_stageParent.PeekOwnedHandle(), m_stageName, m_stageRootIdentity, FileTransactionErrorKind::StageIdentity);
    guard.SetEvent(ev::kPortableStagePayloadIdentityFailure);
    CheckPayloadIdentity(m_stageParent.PeekOwnedHandle(), m_stageName);
    guard.SetEvent(ev::kPortableTargetMarkerFailure);
    CheckRetainedIdentity(m_targetParent.PeekOwnedHandle(), m_fileSet.targetName, m_targetIdentity, FileTransactionErrorKind::TargetIdentity);

    guard.SetEvent(ev::kPortableParentMutationAuthorityFailure);
    CheckNoDerivedArtifacts();

    guard.SetEvent(ev::kPortableDirectoryHandleFailure);
    // Prepared and backup names contain the transaction ID, but the lock name does not. Two
    // transactions on one target therefore meet at the lock, before either has written a journal.
    TakeLock();

    m_journal = std::make_unique<WindowsTransactionJournal>(m_targetParent.PeekOwnedHandle(), m_fileSet, m_injector);
    guard.SetEvent(ev::kPortableTargetRequestFailure);
    Persist();
    // Set after Persist returns. If Persist throws, the flag stays false although a journal file
    // may exist, which is why the destructor looks at the disk in that case.
    m_journalWritten = true;

    // The stage is proved once more after the journal names it, just before it moves.
    guard.SetEvent(ev::kPortableStageAuthorizationFailure);
    CheckStageParentPathIdentity();
    guard.SetEvent(ev::kPortableDirectoryHandleFailure);
    CheckRetainedIdentity(m_stageParent.PeekOwnedHandle(), m_stageName, m_stageRootIdentity, FileTransactionErrorKind::StageIdentity);
    guard.SetEvent(ev::kPortableStagePayloadIdentityFailure);
    CheckPayloadIdentity(m_stageParent.PeekOwnedHandle(), m_stageName);

    guard.SetEvent(ev::kPortableTargetMarkerFailure);
    m_verifier.ReleaseHandles();
    if (m_hooks.stageReleased)
        m_hooks.stageReleased();

    guard.SetEvent(ev::kPortableDirectoryHandleFailure);
    // The rename acts on the pinned handle, so the folder that moves is the one whose identity was
    // recorded, whatever its name denotes by now.
    DurableRename(m_stageRoot.PeekOwnedHandle(), m_fileSet.preparedName, 2, 3, 4);
    m_prepared = true;
}

// The record is still in state Prepared, so the file content does not change. The flag follows the
// write, so a failed write leaves the call repeatable. Commit does not ask for the flag.
void WindowsDirectoryReplaceTransaction::AcceptCommit()
{
    if (!m_prepared || !m_journalWritten || m_cancelled || m_completed || m_commitAccepted)
        Fail(FileTransactionErrorKind::Invalid, "transaction cannot accept commit in its current state");
    Persist();
    m_commitAccepted = true;
}

// Between the two renames no folder has the target name, and the journal is what tells recovery
// where both folders are. A failure leaves everything where it was at that moment. The checks
// before the backup step run outside ReportingFailure, so their errors report no event.
void WindowsDirectoryReplaceTransaction::Commit()
{
    if (!m_prepared || !m_journalWritten || m_cancelled || m_completed)
        Fail(FileTransactionErrorKind::Invalid, "transaction is not prepared for commit");
    const PlatformHandle parent = m_targetParent.PeekOwnedHandle();

    CheckPreparedPayload(m_fileSet.preparedName);
    CheckTargetParentPathIdentity();

    // The name is free to change between closing the old handle and opening the new one, so the
    // identity is compared again before the handle is used for the rename.
    m_target.CloseOwnedHandle();
    m_target = OpenChildDirectory(parent, m_fileSet.targetName, kRetainedDeleteAccess);
    if (!QueryMutationObjectIdentity(m_target.PeekOwnedHandle()).Equals(m_targetIdentity))
        Fail(FileTransactionErrorKind::TargetIdentity, "target identity changed before mutation");
    CheckRetainedIdentity(parent, m_fileSet.targetName, m_targetIdentity, FileTransactionErrorKind::TargetIdentity);

    ReportHelperEvent(ev::kBackupStart);
    ReportingFailure(ev::kBackupFailure, [&] {
        DurableRename(m_target.PeekOwnedHandle(), m_fileSet.backupName, 5, 6, 7);
        // Advanced only after the flushed rename. A crash in between leaves Prepared on disk with
        // the old folder already under the backup name; the reverse, BackupCreated with no backup,
        // cannot arise from this order.
        m_record.state = JournalState::BackupCreated;
        Persist();
    });
    ReportHelperEvent(ev::kBackupSuccess);

    CheckPreparedPayload(m_fileSet.preparedName);
    ReportHelperEvent(ev::kMoveStart);
    ReportingFailure(ev::kMoveFailure, [&] {
        // The handle is still the one pinned in the constructor; it followed the folder from the
        // stage name to the prepared name and now takes it to the target name.
        DurableRename(m_stageRoot.PeekOwnedHandle(), m_fileSet.targetName, 10, 11, 12);
        m_record.state = JournalState::TargetActivated;
        Persist();
    });
    ReportHelperEvent(ev::kMoveSuccess);

    // The folder now under the target name is the stage root and the payload.
    CheckPreparedPayload(m_fileSet.targetName);
    // Completed has to be durable before the backup is deleted, because from then on the old
    // folder cannot be brought back.
    m_record.state = JournalState::Completed;
    Persist();

    ReportHelperEvent(ev::kCleanupStart);
    ReportingFailure(ev::kCleanupFailure, [&] {
        // The old folder is still open through this handle under its backup name, and an open
        // handle can hold up its removal. The deletion gets the recorded identity along with the
        // name.
        m_target.CloseOwnedHandle();
        DeleteIdentifiedTree(parent, m_fileSet.backupName, m_targetIdentity);
        FlushDirectoryDurably(parent);
        // The journal goes before the lock, with a flush between them. In the other order another
        // transaction could take the lock while this journal still lay beside the target.
        m_journal->DeleteJournal();
        FlushDirectoryDurably(parent);
        if (m_hooks.commitCleanupStarted)
            m_hooks.commitCleanupStarted();
        ReleaseLock();
        if (m_hooks.commitFinished)
            m_hooks.commitFinished();
        // Set before the last flush, so a failure there is still reported and thrown although the
        // object counts as completed.
        m_completed = true;
        FlushDirectoryDurably(parent);
    });
    ReportHelperEvent(ev::kCleanupSuccess);
}

// Also refuses after a Commit that got as far as moving folders: by then the target or the
// prepared name no longer denotes the recorded folder, and the checks fail before anything is
// moved back.
void WindowsDirectoryReplaceTransaction::Cancel()
{
    if (!m_prepared || !m_journalWritten || m_cancelled || m_completed)
        Fail(FileTransactionErrorKind::Invalid, "transaction is not a cancellable prepared transaction");
    const PlatformHandle parent = m_targetParent.PeekOwnedHandle();
    const PlatformHandle stageParent = m_stageParent.PeekOwnedHandle();

    ReportHelperEvent(ev::kRollbackStart);
    ReportingFailure(ev::kRollbackFailure, [&] {
        CheckTargetParentPathIdentity();
        CheckStageParentPathIdentity();
        CheckPreparedPayload(m_fileSet.preparedName);
        CheckRetainedIdentity(parent, m_fileSet.targetName, m_targetIdentity, FileTransactionErrorKind::TargetIdentity);

        // DurableRename moves into the target parent, so the way back to the stage parent is
        // written out here, without fault points.
        RenameByHandle(m_stageRoot.PeekOwnedHandle(), stageParent, m_stageName, false);
        FlushDirectoryDurably(stageParent);

        // The result is proved while the journal still exists. If the stage did not come back
        // intact, the throw leaves journal and lock for recovery.
        CheckRetainedIdentity(stageParent, m_stageName, m_stageRootIdentity, FileTransactionErrorKind::StageIdentity);
        CheckPayloadIdentity(stageParent, m_stageName);
        CheckRetainedIdentity(parent, m_fileSet.targetName, m_targetIdentity, FileTransactionErrorKind::TargetIdentity);

        // The journal is still in state prepared when it goes: a cancel writes no state.
        m_journal->DeleteJournal();
        FlushDirectoryDurably(parent);
        if (m_hooks.cancelCleanupStarted)
            m_hooks.cancelCleanupStarted();
        ReleaseLock();
        if (m_hooks.cancelFinished)
            m_hooks.cancelFinished();

        m_cancelled = true;
        m_journalWritten = false;
        FlushDirectoryDurably(parent);
    });
    ReportHelperEvent(ev::kRollbackSuccess);
}

}  // namespace palisor::helper
