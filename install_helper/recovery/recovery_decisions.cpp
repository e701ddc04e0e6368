#include "install_helper/recovery/recovery_decisions.h"

#include "install_helper/files/file_identity.h"
#include "install_helper/files/lock_binding.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/recovery/directory_recovery.h"
#include "install_helper/recovery/process_liveness_checker.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/relaunch/installed_application_lookup.h"
#include "install_helper/transaction/windows_transaction_journal.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>

namespace palisor::helper {

namespace pf = platform::file;
namespace pa = platform::access;
namespace rt = palisor::runtime::internal;

namespace {

constexpr std::uint32_t kParentReadAccess = 0x80100020;  // read, synchronize, traverse
constexpr std::uint32_t kParentShare = 7;
constexpr std::uint32_t kLockOptions = 0x62;         // non-directory, synchronous, write-through
constexpr std::uint32_t kTargetAccess = 0x100081;
constexpr std::uint32_t kTargetOptions = 0x21;
constexpr std::size_t kInstallIdentityLimit = 65536;

InstallTransactionResult Result(
    const std::string& transactionId, std::string code, std::string outcome, const std::string& digest)
{
    InstallTransactionResult result;
    result.protocolVersion = 1;
    result.transactionId = transactionId;
    result.resultCode = std::move(code);
    result.verifiedOutcome = std::move(outcome);
    result.journalSha256 = digest;
    return result;
}

void SetOwnerActive(bool* ownerActive)
{
    if (ownerActive)
        *ownerActive = true;
}

void FlushDurably(PlatformHandle directory, bool volumeBarrier)
{
    FlushContainingDirectory(directory);
    if (volumeBarrier)
        VolumeDurabilityBarrier(directory);
}

void DeleteLock(TargetLockInspection& lock, PlatformHandle parent, bool volumeBarrier)
{
    DeleteByExactHandle(lock.handle.PeekOwnedHandle());
    lock.handle.CloseOwnedHandle();
    FlushDurably(parent, volumeBarrier);
}

bool UnderProtectedPolicy(const RecoveryContext& context)
{
    return !context.policy.portable;
}

// The root part of a drive or UNC path: "X:\", "\\?\X:\", "\\server\share\".
std::size_t RootLength(std::u16string_view path)
{
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    std::size_t start = 0;
    if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\")
        start = 4;
    if (path.size() >= start + 2 && path[start + 1] == u':') {
        std::size_t end = start + 2;
        while (end < path.size() && separator(path[end]))
            ++end;
        return end;
    }
    if (start == 0 && path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        std::size_t end = 2;
        for (int components = 0; components < 2 && end < path.size(); ++components) {
            while (end < path.size() && !separator(path[end]))
                ++end;
            while (end < path.size() && separator(path[end]))
                ++end;
        }
        return end;
    }
    return start;
}

OwnedHandle OpenFolderByPath(std::u16string_view path)
{
    OwnedHandle folder(platform::CurrentPlatform().createFile(path, kParentReadAccess, kParentShare, pf::kOpenExisting, pf::kFlagsFolderNotFollowed));
    if (!folder.IsValidHandle())
        ThrowPersistentRecoveryError("persistent transaction parent is unavailable");
    FileIdentity identity;
    try {
        identity = QueryMutationObjectIdentity(folder.PeekOwnedHandle());
    } catch (const WindowsTransactionJournalError&) {
        ThrowPersistentRecoveryError("persistent transaction parent is not authoritative");
    }
    if (!identity.directory || (identity.attributes & pf::kAttributeReparsePoint))
        ThrowPersistentRecoveryError("persistent transaction parent is not authoritative");
    return folder;
}

FileIdentity IdentityOf(PlatformHandle handle)
{
    return QueryMutationObjectIdentity(handle);
}

OwnedHandle OpenTarget(PlatformHandle parent, std::u16string_view name)
{
    return OpenRelativeNtFile(parent, name, kTargetAccess, 7, pf::kNtFileOpen, kTargetOptions, pf::kAttributeNormal);
}

struct BoundParent {
    TransactionJournalRecord journal;
    TransactionFileSet files;
    OwnedHandle parent;
    bool sameParent = false;
};

BoundParent BindParent(const PersistentTransactionRecord& record)
{
    BoundParent bound;
    bound.journal = ParseTransactionJournal(record.journalCanonical);
    bound.files = DeriveTransactionFileSet(bound.journal.targetName, record.transactionId);
    bound.parent = OpenAuthoritativeTargetParent(record.targetPathHint);
    bound.sameParent = IdentityOf(bound.parent.PeekOwnedHandle()).Equals(bound.journal.parentIdentity);
    return bound;
}

std::optional<TargetLockState> InspectExistingLock(
    PlatformHandle parent, const TransactionFileSet& fileSet, TargetLockInspection& inspection)
{
    try {
        if (!RelativeFileExists(parent, fileSet.lockName))
            return std::nullopt;
        inspection.handle =
            OpenRelativeNtFile(parent, fileSet.lockName, pa::kLockFileAccess, 0, pf::kNtFileOpen, kLockOptions, pf::kAttributeNormal);
    } catch (const WindowsTransactionJournalError& error) {
        return error.kind() == JournalErrorKind::Busy ? TargetLockState::Busy : TargetLockState::Unusable;
    }
    switch (CompareFileWithText(inspection.handle.PeekOwnedHandle(), fileSet.transactionId)) {
    case 0:
        return TargetLockState::Held;
    case 1:
        return TargetLockState::Foreign;
    default:
        return TargetLockState::Unusable;
    }
}

}  // namespace

WindowsPersistentTransactionStore& EnsurePersistentStore(RecoveryContext& context)
{
    if (!context.store)
        context.store = std::make_unique<WindowsPersistentTransactionStore>(
            context.policy, context.callerProcess, false, context.portableFactory);
    return *context.store;
}

std::u16string TargetParentPath(std::u16string_view hint)
{
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    const std::size_t root = RootLength(hint);
    std::size_t last = hint.size();
    for (std::size_t i = hint.size(); i > root; --i) {
        if (separator(hint[i - 1])) {
            last = i - 1;
            break;
        }
    }
    if (last == hint.size())
        return std::u16string(hint.substr(0, root));
    while (last > root && separator(hint[last - 1]))
        --last;
    return std::u16string(hint.substr(0, std::max(last, root)));
}

OwnedHandle OpenAuthoritativeTargetParent(std::u16string_view targetPathHint)
{
    return OpenFolderByPath(TargetParentPath(targetPathHint));
}

TargetLockInspection InspectTargetLock(
    PlatformHandle parent, const TransactionFileSet& fileSet, bool createIfAbsent, bool volumeBarrier)
{
    // Another process may create the lock between the test and the creation: look once more, but
    // only once, so an error that stays does not loop for ever.
    for (int attempt = 0;; ++attempt) {
        TargetLockInspection inspection;
        if (const std::optional<TargetLockState> existing = InspectExistingLock(parent, fileSet, inspection)) {
            inspection.state = *existing;
            return inspection;
        }
        if (!createIfAbsent)
            return inspection;
        OwnedHandle candidate;
        try {
            if (RelativeFileExists(parent, fileSet.lockNextName)) {
                OwnedHandle leftover = OpenRelativeNtFile(
                    parent, fileSet.lockNextName, pa::kLockFileAccess, 0, pf::kNtFileOpen, kLockOptions, pf::kAttributeNormal);
                DeleteByExactHandle(leftover.PeekOwnedHandle());
                leftover.CloseOwnedHandle();
                FlushDurably(parent, volumeBarrier);
            }
            candidate = OpenRelativeNtFile(parent, fileSet.lockNextName, pa::kLockFileAccess, 0, pf::kNtFileCreate, kLockOptions,
                pf::kAttributeHidden);
            try {
                WriteLockBinding(candidate.PeekOwnedHandle(), fileSet.transactionId);
                RenameByHandle(candidate.PeekOwnedHandle(), parent, fileSet.lockName, false);
                FlushDurably(parent, volumeBarrier);
            } catch (...) {
                try {
                    DeleteByExactHandle(candidate.PeekOwnedHandle());
                    candidate.CloseOwnedHandle();
                    FlushDurably(parent, volumeBarrier);
                } catch (const std::exception&) {
                }
                throw;
            }
        } catch (const WindowsTransactionJournalError& error) {
            if (error.kind() == JournalErrorKind::Busy) {
                inspection.state = TargetLockState::Busy;
                return inspection;
            }
            if (attempt == 0)
                continue;
            inspection.state = TargetLockState::Unusable;
            return inspection;
        }
        inspection.state = TargetLockState::Held;
        inspection.created = true;
        inspection.handle = std::move(candidate);
        return inspection;
    }
}

std::optional<TransactionJournalRecord> ReadBoundDurableJournal(const PersistentTransactionRecord& record)
{
    const TransactionJournalRecord bound = ParseTransactionJournal(record.journalCanonical);
    OwnedHandle parent = OpenAuthoritativeTargetParent(record.targetPathHint);
    if (!IdentityOf(parent.PeekOwnedHandle()).Equals(bound.parentIdentity))
        ThrowPersistentRecoveryError("persistent transaction journal is corrupt or torn");
    WindowsTransactionJournal journal(parent.PeekOwnedHandle(), DeriveTransactionFileSet(bound.targetName, record.transactionId));
    std::optional<TransactionJournalRecord> durable = journal.ReadDurable();
    if (!durable)
        return std::nullopt;
    if (!SameExceptState(*durable, bound))
        ThrowPersistentRecoveryError("persistent transaction journal binding changed");
    if (record.recordState != "commitAccepted" && durable->state != JournalState::Prepared)
        ThrowPersistentRecoveryError("persistent transaction journal state is not monotonic");
    return durable;
}

bool MatchesApplicationSigner(const VerifiedFileIdentity& identity, const HelperPolicy& policy)
{
    if (!identity.trusted)
        return false;
    if (policy.portable)
        return policy.applicationSignerKind == "sha256" && identity.sha256 == policy.applicationSignerValue;
    return PersistentUtf8ToWide(policy.applicationSignerValue) == identity.publisher;
}

bool VerifyPayloadIdentityAt(PlatformHandle directory, std::u16string_view name, const ExpectedPayloadIdentity& expected)
{
    try {
        AuthenticodeWindowsPayloadVerifier verifier(expected);
        return verifier.Verify(directory, name).Equals(expected);
    } catch (const std::exception&) {
        return false;
    }
}

bool ConfirmInstalledApplication(PlatformHandle parent, const TransactionJournalRecord& journal,
    const PersistentTransactionRecord& record, const HelperPolicy& policy)
{
    try {
        const std::u16string executable =
            JoinWindowsPath(record.targetPathHint, journal.expectedPayloadIdentity.executableRelativePath);
        const VerifiedFileIdentity identity = CaptureFixedFileIdentity(executable);
        if (!MatchesApplicationSigner(identity, policy) || !StillSameVerifiedFile(executable, identity))
            return false;
        if (FindProtectedUninstallRecord(record.targetPathHint, record.packageId))
            return true;
        const std::string bytes = ReadBoundedRelativeFile(
            parent, journal.targetName + u"\\.palisor_install_identity.json", kInstallIdentityLimit);
        const rt::JsonValue document = rt::ParseStrictJson(bytes);
        if (document.AsObject().size() != 2 || document.At("schemaVersion").AsInteger() != 1 ||
            document.At("packageId").AsString() != record.packageId)
            return false;
        return rt::SerializeCanonicalJson(document) == bytes;
    } catch (const std::exception&) {
        return false;
    }
}

ObservedTopology ObserveTransactionTopology(
    const PersistentTransactionRecord& record, const HelperPolicy& policy, bool lockMayExist)
{
    BoundParent bound = BindParent(record);
    if (!bound.sameParent)
        return ObservedTopology::None;
    const PlatformHandle parent = bound.parent.PeekOwnedHandle();
    const TransactionFileSet& files = bound.files;
    for (const std::u16string* name : {&files.preparedName, &files.backupName, &files.journalName, &files.journalNextName})
        if (RelativeFileExists(parent, *name))
            return ObservedTopology::None;
    if ((!lockMayExist && RelativeFileExists(parent, files.lockName)) || !RelativeFileExists(parent, files.targetName))
        return ObservedTopology::None;

    const TransactionJournalRecord& journal = bound.journal;
    OwnedHandle target = OpenTarget(parent, files.targetName);
    const FileIdentity targetIdentity = IdentityOf(target.PeekOwnedHandle());
    OwnedHandle stageParent = OpenFolderByPath(journal.originalStageParentPath);
    if (!IdentityOf(stageParent.PeekOwnedHandle()).Equals(journal.stageParentIdentity))
        return ObservedTopology::None;
    auto targetUnchanged = [&] {
        OwnedHandle again = OpenTarget(parent, files.targetName);
        return IdentityOf(again.PeekOwnedHandle()).Equals(targetIdentity);
    };
    if (RelativeFileExists(stageParent.PeekOwnedHandle(), journal.originalStageName)) {
        if (!targetIdentity.Equals(journal.targetIdentity) || !ConfirmInstalledApplication(parent, journal, record, policy) ||
            !targetUnchanged())
            return ObservedTopology::None;
        OwnedHandle stage = OpenTarget(stageParent.PeekOwnedHandle(), journal.originalStageName);
        if (!IdentityOf(stage.PeekOwnedHandle()).Equals(journal.stageIdentity))
            return ObservedTopology::None;
        stage.CloseOwnedHandle();
        return VerifyPayloadIdentityAt(stageParent.PeekOwnedHandle(), journal.originalStageName,
                   journal.expectedPayloadIdentity)
            ? ObservedTopology::OldTarget
            : ObservedTopology::None;
    }
    if (!targetIdentity.Equals(journal.stageIdentity))
        return ObservedTopology::None;
    target.CloseOwnedHandle();
    if (!VerifyPayloadIdentityAt(parent, files.targetName, journal.expectedPayloadIdentity) || !targetUnchanged())
        return ObservedTopology::None;
    return ObservedTopology::NewTarget;
}

InstallTransactionResult FinalizeTerminalRecord(RecoveryContext& context, const PersistentTransactionRecord& record)
{
    const bool completed = record.recordState == "completed";
    try {
        BoundParent bound = BindParent(record);
        if (bound.sameParent) {
            TargetLockInspection lock =
                InspectTargetLock(bound.parent.PeekOwnedHandle(), bound.files, false, UnderProtectedPolicy(context));
            if (lock.state == TargetLockState::Held) {
                const ObservedTopology observed = ObserveTransactionTopology(record, context.policy, true);
                if ((completed && observed == ObservedTopology::NewTarget) ||
                    (!completed && observed == ObservedTopology::OldTarget))
                    DeleteLock(lock, bound.parent.PeekOwnedHandle(), UnderProtectedPolicy(context));
            }
        }
    } catch (const std::exception&) {
    }
    return completed ? Result(record.transactionId, "completed", "newTarget", record.journalSha256)
                     : Result(record.transactionId, "rolledBack", "oldTarget", record.journalSha256);
}

InstallTransactionResult FinishCleanupPending(
    RecoveryContext& context, const PersistentTransactionRecord& record, bool* ownerActive)
{
    const bool completed = record.recordState == "completedCleanupPending";
    const char* final = completed ? "completed" : "rolledBack";
    const char* outcome = completed ? "newTarget" : "oldTarget";
    BoundParent bound = BindParent(record);
    if (!bound.sameParent)
        return Result(record.transactionId, "recoveryRequired", "none", record.journalSha256);
    const PlatformHandle parent = bound.parent.PeekOwnedHandle();
    TargetLockInspection lock = InspectTargetLock(parent, bound.files, false, UnderProtectedPolicy(context));
    if (lock.state == TargetLockState::Busy) {
        SetOwnerActive(ownerActive);
        return Result(record.transactionId, "recoveryRequired", "none", record.journalSha256);
    }
    if (lock.state == TargetLockState::Unusable)
        return Result(record.transactionId, "manualActionRequired", "none", record.journalSha256);
    if (lock.state == TargetLockState::Held)
        DeleteLock(lock, parent, UnderProtectedPolicy(context));
    EnsurePersistentStore(context).MarkTerminal(record.transactionId, final, outcome);
    return Result(record.transactionId, final, outcome, record.journalSha256);
}

InstallTransactionResult ResolveFromObservedTopology(
    RecoveryContext& context, const PersistentTransactionRecord& record, bool* ownerActive)
{
    const std::string& id = record.transactionId;
    BoundParent bound = BindParent(record);
    if (!bound.sameParent)
        return Result(id, "manualActionRequired", "none", record.journalSha256);
    const PlatformHandle parent = bound.parent.PeekOwnedHandle();
    const bool barrier = UnderProtectedPolicy(context);
    TargetLockInspection lock = InspectTargetLock(parent, bound.files, true, barrier);
    if (lock.state == TargetLockState::Busy) {
        SetOwnerActive(ownerActive);
        return Result(id, "recoveryRequired", "none", record.journalSha256);
    }
    if (lock.state != TargetLockState::Held)
        return Result(id, "manualActionRequired", "none", record.journalSha256);

    WindowsPersistentTransactionStore& store = EnsurePersistentStore(context);
    const bool commitAccepted = record.recordState == "commitAccepted";
    if (!commitAccepted)
        store.MarkCancelling(id);
    const ObservedTopology observed = ObserveTransactionTopology(record, context.policy, true);
    if (commitAccepted && observed == ObservedTopology::NewTarget) {
        store.MarkCleanupPending(id, "completedCleanupPending", "newTarget");
        DeleteLock(lock, parent, barrier);
        store.MarkTerminal(id, "completed", "newTarget");
        return Result(id, "completed", "newTarget", record.journalSha256);
    }
    const std::string& state = record.recordState;
    if (observed == ObservedTopology::OldTarget && (state == "preparing" || state == "prepared" || state == "cancelling")) {
        store.MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
        DeleteLock(lock, parent, barrier);
        store.MarkTerminal(id, "rolledBack", "oldTarget");
        return Result(id, "rolledBack", "oldTarget", record.journalSha256);
    }
    if (lock.created)
        DeleteLock(lock, parent, barrier);
    return Result(id, "manualActionRequired", "none", record.journalSha256);
}

InstallTransactionResult RecoverInterruptedTransaction(
    RecoveryContext& context, const PersistentTransactionRecord& record, bool* ownerActive)
{
    const std::optional<TransactionJournalRecord> durable = ReadBoundDurableJournal(record);
    if (!durable)
        return ResolveFromObservedTopology(context, record, ownerActive);
    const bool commitAccepted = record.recordState == "commitAccepted";
    WindowsPersistentTransactionStore& store = EnsurePersistentStore(context);
    const std::string& id = record.transactionId;

    AuthenticodeWindowsPayloadVerifier verifier(durable->expectedPayloadIdentity);
    Win32ProcessLivenessChecker liveness;
    DirectoryRecoveryHooks hooks;
    if (!commitAccepted)
        hooks.beforeMutation = [&store, &id] { store.MarkCancelling(id); };
    hooks.onCleanupStarted = ApplyCleanupPendingOutcome(store, id);
    hooks.onFinished = ApplyTerminalOutcome(store, id);
    DirectoryRecovery recovery(record.targetPathHint, id, durable->expectedPayloadIdentity, verifier, liveness,
        !commitAccepted, std::move(hooks), UnderProtectedPolicy(context));
    switch (recovery.Run()) {
    case DirectoryRecoveryResult::Completed:
        return Result(id, "completed", "newTarget", record.journalSha256);
    case DirectoryRecoveryResult::RolledBack:
        return Result(id, "rolledBack", "oldTarget", record.journalSha256);
    case DirectoryRecoveryResult::NoJournal:
        return ResolveFromObservedTopology(context, record, ownerActive);
    case DirectoryRecoveryResult::OwnerActive:
        SetOwnerActive(ownerActive);
        return Result(id, "recoveryRequired", "none", record.journalSha256);
    default:
        return Result(id, "manualActionRequired", "none", record.journalSha256);
    }
}

InstallTransactionResult RecoverPersistentTransaction(RecoveryContext& context, const std::string& transactionId, bool* ownerActive)
{
    if (ownerActive)
        *ownerActive = false;
    CheckTransactionId(transactionId);
    try {
        const std::optional<PersistentTransactionRecord> record = EnsurePersistentStore(context).ReadRecord(transactionId);
        if (!record)
            return Result(transactionId, "helperUnavailable", "none", kZeroDigest);
        const std::string& state = record->recordState;
        if (state == "completed" || state == "rolledBack")
            return FinalizeTerminalRecord(context, *record);
        if (state == "completedCleanupPending" || state == "rolledBackCleanupPending")
            return FinishCleanupPending(context, *record, ownerActive);
        if (state == "manualActionRequired")
            return Result(transactionId, "manualActionRequired", "none", record->journalSha256);
        return RecoverInterruptedTransaction(context, *record, ownerActive);
    } catch (const std::exception&) {
        if (ownerActive)
            *ownerActive = false;
        return Result(transactionId, "manualActionRequired", "none", kZeroDigest);
    }
}

DirectoryReplaceHooks BindLiveTransactionHooks(WindowsPersistentTransactionStore& store, const std::string& transactionId,
    bool protectedPolicy, std::function<void()> afterCancelFinished, std::function<void()> stageReleased)
{
    DirectoryReplaceHooks hooks;
    hooks.commitCleanupStarted = [&store, transactionId] {
        store.MarkCleanupPending(transactionId, "completedCleanupPending", "newTarget");
    };
    hooks.commitFinished = [&store, transactionId] { store.MarkTerminal(transactionId, "completed", "newTarget"); };
    hooks.cancelCleanupStarted = [&store, transactionId] {
        store.MarkCleanupPending(transactionId, "rolledBackCleanupPending", "oldTarget");
    };
    hooks.cancelFinished = [&store, transactionId, after = std::move(afterCancelFinished)] {
        store.MarkTerminal(transactionId, "rolledBack", "oldTarget");
        if (after)
            after();
    };
    if (protectedPolicy)
        hooks.directoryFlushed = [](PlatformHandle directory) { VolumeDurabilityBarrier(directory); };
    hooks.stageReleased = std::move(stageReleased);
    return hooks;
}

}  // namespace palisor::helper
