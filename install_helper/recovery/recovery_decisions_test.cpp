// The recovery decisions over record, durable journal, lock and folders: each row leaves the
// folders as a real transaction stopped at some step leaves them (or as a hostile change makes
// them), then checks the answer, what the record became and what is left on disk.

#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/recovery/testing/live_transaction_fixture.h"

#include "install_helper/files/lock_binding.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace palisor::helper {
namespace {

using RecoveryDecisionsTest = testing::LiveTransactionFixture;
using testing::Live;
using testing::StopAt;
using testing::kIdentityFile;

namespace fs = std::filesystem;
namespace pf = platform::file;
using testing::kSwapParentPath;
using testing::kSwapStagePath;
using testing::kSwapTargetPath;
using testing::kSwapTransactionId;

TEST_F(RecoveryDecisionsTest, NoRecordAnswersHelperUnavailable)
{
    bool ownerActive = true;
    ExpectResult(Recover(&ownerActive), "helperUnavailable", "none", kZeroDigest);
    EXPECT_FALSE(ownerActive);
    RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
    EXPECT_THROW(RecoverPersistentTransaction(context, "not-an-id"), std::runtime_error);
}

TEST_F(RecoveryDecisionsTest, DurableJournalRowsRollBackOrFinishThroughTheDirectoryRecovery)
{
    // Prepared and never accepted: rolled back; the stage is back, the record is terminal.
    RunLive(Live::Prepared);
    const std::string digest = Digest();
    ExpectResult(Recover(), "rolledBack", "oldTarget", digest);
    EXPECT_EQ(Record().recordState, "rolledBack");
    EXPECT_TRUE(OldInPlace());
    EXPECT_EQ(SealAt(testing::kSwapStageName), trees->newSeal());
    EXPECT_FALSE(Exists(Lock()));
    // A second run only confirms it and changes nothing.
    const std::uint64_t writes = root.platform().registryWriteCount();
    ExpectResult(Recover(), "rolledBack", "oldTarget", digest);
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
}

TEST_F(RecoveryDecisionsTest, AcceptedCommitStoppedHalfWayIsFinished)
{
    RunLive(Live::AcceptedStoppedInCommit);
    ExpectResult(Recover(), "completed", "newTarget", Digest());
    const PersistentTransactionRecord record = Record();
    EXPECT_EQ(record.recordState, "completed");
    EXPECT_EQ(record.verifiedOutcome, "newTarget");
    EXPECT_TRUE(NewInPlace());
    EXPECT_FALSE(Exists(Lock()));
}

TEST_F(RecoveryDecisionsTest, AJournalAheadOfTheRecordIsNotMonotonicAndTouchesNothing)
{
    // The folders were committed while the record never saw the acceptance: the journal says
    // targetActivated or completed, the record prepared. Nothing may be decided from that.
    RunLive(Live::PreparedThenCommitWithoutAccept, true, journal_point::kCompletedStart);
    ASSERT_TRUE(Exists(std::string(".App.palisor-") + kSwapTransactionId + ".journal.json"));
    const std::uint64_t writes = root.platform().registryWriteCount();
    ExpectResult(Recover(), "manualActionRequired", "none", kZeroDigest);
    EXPECT_EQ(Record().recordState, "prepared");
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
    EXPECT_TRUE(Exists(Lock()));
}

TEST_F(RecoveryDecisionsTest, ACorruptDurableJournalAnswersManualActionWithTheFoldersUntouched)
{
    RunLive(Live::Prepared);
    const std::string journal = trees->Host(std::string("Apps/.App.palisor-") + kSwapTransactionId + ".journal.json");
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << "{\"schemaVersion\":2,";
    const std::optional<std::string> prepared = SealAt(std::u16string(u".App.palisor-") +
        std::u16string(kSwapTransactionId, kSwapTransactionId + 36) + u".prepared");
    ExpectResult(Recover(), "manualActionRequired", "none", kZeroDigest);
    EXPECT_EQ(Record().recordState, "prepared");
    EXPECT_EQ(SealAt(std::u16string(u".App.palisor-") + std::u16string(kSwapTransactionId, kSwapTransactionId + 36) +
                  u".prepared"),
        prepared);
    EXPECT_TRUE(Exists(Lock()));
}

TEST_F(RecoveryDecisionsTest, WithoutAJournalTheTopologyDecides)
{
    struct Row {
        const char* name;
        Live live;
        bool identityFile;
        const char* identityText;
        const char* code;
        const char* recordAfter;
    } rows[] = {
        // The commit finished on disk, the record stayed at commitAccepted.
        {"accepted, new target", Live::CommittedRecordAccepted, false, nullptr, "completed", "completed"},
        // The cancel finished on disk, the record stayed at prepared.
        {"prepared, old target", Live::CancelledRecordPrepared, true, kIdentityFile, "rolledBack", "rolledBack"},
        // The old target cannot be confirmed: no uninstall record, a bad identity file.
        {"identity file with a third member", Live::CancelledRecordPrepared, true,
            "{\"extra\":1,\"packageId\":\"palisor.desktop\",\"schemaVersion\":1}", "manualActionRequired", "cancelling"},
        {"identity file schema 2", Live::CancelledRecordPrepared, true, "{\"packageId\":\"palisor.desktop\",\"schemaVersion\":2}",
            "manualActionRequired", "cancelling"},
        {"identity file spaced", Live::CancelledRecordPrepared, true,
            "{\"packageId\": \"palisor.desktop\",\"schemaVersion\":1}", "manualActionRequired", "cancelling"},
        {"identity file of another package", Live::CancelledRecordPrepared, true,
            "{\"packageId\":\"other\",\"schemaVersion\":1}", "manualActionRequired", "cancelling"},
        {"no identity file", Live::CancelledRecordPrepared, false, nullptr, "manualActionRequired", "cancelling"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        trees->Reset();
        store = std::make_unique<WindowsPersistentTransactionStore>(policy, platform::kInvalidHandleValue, true);
        std::error_code ignored;
        fs::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        store = std::make_unique<WindowsPersistentTransactionStore>(policy, platform::kInvalidHandleValue, true);
        RunLive(row.live, false);
        if (row.identityFile)
            root.writeFile("Apps/App/.palisor_install_identity.json", row.identityText);
        const std::string digest = Digest();
        const bool wasNew = NewInPlace();
        const InstallTransactionResult result = Recover();
        EXPECT_EQ(result.resultCode, row.code);
        EXPECT_EQ(result.journalSha256, digest);
        EXPECT_EQ(Record().recordState, row.recordAfter);
        // A lock made for the decision never outlives it; the folders never change.
        EXPECT_FALSE(Exists(Lock()));
        EXPECT_EQ(NewInPlace(), wasNew);
    }
}

TEST_F(RecoveryDecisionsTest, CleanupPendingAndTerminalRecordsFollowTheLock)
{
    RunLive(Live::Completed);
    ASSERT_EQ(Record().recordState, "completed");
    const std::string digest = Digest();
    const std::string id = kSwapTransactionId;

    // A terminal record whose lock still names it, with the outcome on disk: the lock goes.
    root.writeFile("Apps/.App.palisor.lock", id);
    ExpectResult(Recover(), "completed", "newTarget", digest);
    EXPECT_FALSE(Exists(Lock()));
    // ... and with another folder under the target name the lock stays, the answer does not move.
    fs::rename(trees->Host("Apps/App"), trees->Host("Apps/Elsewhere"));
    fs::create_directory(trees->Host("Apps/App"));
    root.writeFile("Apps/.App.palisor.lock", id);
    ExpectResult(Recover(), "completed", "newTarget", digest);
    EXPECT_TRUE(Exists(Lock()));
}

TEST_F(RecoveryDecisionsTest, CleanupPendingRowsByLockState)
{
    const std::string id = kSwapTransactionId;
    struct Row {
        const char* name;
        const char* lockText;  // nullptr: no lock
        bool holdOpen;
        const char* code;
        bool ownerActive;
        const char* recordAfter;
        bool lockAfter;
    } rows[] = {
        {"no lock", nullptr, false, "completed", false, "completed", false},
        {"own lock", kSwapTransactionId, false, "completed", false, "completed", false},
        {"another transaction's lock", "0f8fad5b-d9cb-469f-a165-70867728950e", false, "completed", false, "completed", true},
        {"unusable lock", "not a transaction", false, "manualActionRequired", false, "completedCleanupPending", true},
        {"lock held open", kSwapTransactionId, true, "recoveryRequired", true, "completedCleanupPending", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        fs::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        store = std::make_unique<WindowsPersistentTransactionStore>(policy, platform::kInvalidHandleValue, true);
        trees->Reset();
        RunLive(Live::CommittedRecordAccepted);
        store->MarkCleanupPending(id, "completedCleanupPending", "newTarget");
        fs::remove(trees->Host("Apps/" + Lock()), ignored);
        if (row.lockText)
            root.writeFile("Apps/.App.palisor.lock", row.lockText);
        OwnedHandle parent = Open(kSwapParentPath);
        OwnedHandle held;
        if (row.holdOpen)
            held = OpenRelativeNtFile(parent.PeekOwnedHandle(), u".App.palisor.lock", 0xC0110000, 0, pf::kNtFileOpen, 0x62, 0x80);
        bool ownerActive = false;
        const InstallTransactionResult result = Recover(&ownerActive);
        EXPECT_EQ(result.resultCode, row.code);
        EXPECT_EQ(ownerActive, row.ownerActive);
        EXPECT_EQ(Record().recordState, row.recordAfter);
        EXPECT_EQ(Exists(Lock()), row.lockAfter);
    }
}

// The rows of the decision table the tests above leave out: what the lock, the parent and the record
// state decide, and which of them write nothing at all.
TEST_F(RecoveryDecisionsTest, DecisionTableRowsByRecordStateLockAndParent)
{
    const std::string id = kSwapTransactionId;
    const std::string other = "0f8fad5b-d9cb-469f-a165-70867728950e";
    OwnedHandle held;
    auto holdLock = [&] {
        root.writeFile("Apps/.App.palisor.lock", id);
        OwnedHandle parent = Open(kSwapParentPath);
        held = OpenRelativeNtFile(parent.PeekOwnedHandle(), u".App.palisor.lock", 0xC0110000, 0, pf::kNtFileOpen, 0x62, 0x80);
    };
    // Another folder object under the same parent path, with the same contents.
    auto moveParent = [&] {
        fs::rename(trees->Host("Apps"), trees->Host("Apps.moved"));
        fs::create_directory(trees->Host("Apps"));
        for (const auto& entry : fs::directory_iterator(trees->Host("Apps.moved")))
            fs::rename(entry.path(), trees->Host("Apps") + "/" + entry.path().filename().string());
    };
    struct Row {
        const char* name;
        Live live;
        std::function<void()> prepare;
        const char* code;
        const char* outcome;
        bool zeroDigest;
        bool ownerActive;
        const char* recordAfter;  // nullptr: as before
        bool lockAfter;
        bool nothingWritten;
    };
    const std::vector<Row> rows = {
        {"manual record", Live::Prepared, [&] { store->MarkTerminal(id, "manualActionRequired", "none"); },
            "manualActionRequired", "none", false, false, nullptr, false, true},
        {"no journal, lock busy", Live::CommittedRecordAccepted, holdLock, "recoveryRequired", "none", false, true, nullptr,
            true, true},
        {"no journal, another transaction's lock", Live::CommittedRecordAccepted,
            [&] { root.writeFile("Apps/.App.palisor.lock", other); }, "manualActionRequired", "none", false, false, nullptr,
            true, true},
        {"no journal, unusable lock", Live::CommittedRecordAccepted,
            [&] { root.writeFile("Apps/.App.palisor.lock", "not a transaction"); }, "manualActionRequired", "none", false,
            false, nullptr, true, true},
        // Looking for the durable journal already finds the parent changed: an error, so the zero digest.
        {"parent changed", Live::CommittedRecordAccepted, moveParent, "manualActionRequired", "none", true, false, nullptr,
            false, true},
        // The new target on disk is never finished for a record that did not accept the commit.
        {"prepared, new target", Live::PreparedThenCommitWithoutAccept, [] {}, "manualActionRequired", "none", false, false,
            "cancelling", false, false},
        // Nor is an accepted commit rolled back to the old target.
        {"accepted, old target", Live::CancelledRecordPrepared, [&] { store->MarkCommitAccepted(id); },
            "manualActionRequired", "none", false, false, "commitAccepted", false, true},
        {"rolled-back cleanup, lock busy", Live::CancelledRecordPrepared,
            [&] {
                store->MarkCancelling(id);
                store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
                holdLock();
            },
            "recoveryRequired", "none", false, true, nullptr, true, true},
        {"rolled-back cleanup, own lock", Live::CancelledRecordPrepared,
            [&] {
                store->MarkCancelling(id);
                store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
                root.writeFile("Apps/.App.palisor.lock", id);
            },
            "rolledBack", "oldTarget", false, false, "rolledBack", false, false},
        // Nobody can hold a lock under a parent that is not the journal's: look again later.
        {"completed cleanup, parent changed", Live::CommittedRecordAccepted,
            [&] {
                store->MarkCleanupPending(id, "completedCleanupPending", "newTarget");
                moveParent();
            },
            "recoveryRequired", "none", false, false, nullptr, false, true},
        {"rolled back, own lock, old target", Live::CancelledRecordPrepared,
            [&] {
                store->MarkCancelling(id);
                store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
                store->MarkTerminal(id, "rolledBack", "oldTarget");
                root.writeFile("Apps/.App.palisor.lock", id);
            },
            "rolledBack", "oldTarget", false, false, nullptr, false, true},
        // A record that says rolled back over folders that show the new target keeps its lock.
        {"rolled back, own lock, new target", Live::CancelledRecordPrepared,
            [&] {
                store->MarkCancelling(id);
                store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
                store->MarkTerminal(id, "rolledBack", "oldTarget");
                fs::rename(trees->Host("Apps/App"), trees->Host("Apps/Old"));
                fs::rename(trees->Host(std::string("Apps/") + testing::kSwapStageHostName), trees->Host("Apps/App"));
                root.writeFile("Apps/.App.palisor.lock", id);
            },
            "rolledBack", "oldTarget", false, false, nullptr, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        held.CloseOwnedHandle();
        std::error_code ignored;
        fs::remove_all(trees->Host("Apps.moved"), ignored);
        fs::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        store = std::make_unique<WindowsPersistentTransactionStore>(policy, platform::kInvalidHandleValue, true);
        trees->Reset();
        RunLive(row.live);
        fs::remove(trees->Host("Apps/" + Lock()), ignored);
        row.prepare();
        const PersistentTransactionRecord before = Record();
        const std::optional<std::string> targetSeal = SealAt(u"App");
        const std::uint64_t writes = root.platform().registryWriteCount();
        bool ownerActive = !row.ownerActive;
        const InstallTransactionResult result = Recover(&ownerActive);
        ExpectResult(result, row.code, row.outcome, row.zeroDigest ? std::string(kZeroDigest) : before.journalSha256);
        EXPECT_EQ(ownerActive, row.ownerActive);
        EXPECT_EQ(Record().recordState, row.recordAfter ? std::string(row.recordAfter) : before.recordState);
        EXPECT_EQ(Exists(Lock()), row.lockAfter);
        if (row.nothingWritten) {
            EXPECT_EQ(root.platform().registryWriteCount(), writes);
        }
        // These rows only decide and release: the target folder is never changed.
        EXPECT_EQ(SealAt(u"App"), targetSeal);
    }
    held.CloseOwnedHandle();
}

TEST_F(RecoveryDecisionsTest, LockInspectionCreatesOnlyWhenAskedAndLooksAgainOnce)
{
    const TransactionFileSet files = DeriveTransactionFileSet(u"App", kSwapTransactionId);
    OwnedHandle parent = Open(kSwapParentPath);
    TargetLockInspection absent = InspectTargetLock(parent.PeekOwnedHandle(), files, false, false);
    EXPECT_EQ(absent.state, TargetLockState::Absent);
    EXPECT_FALSE(absent.handle.IsValidHandle());

    // A leftover candidate is cleared before the new lock is made.
    const std::string candidate = std::string(".App.palisor-") + kSwapTransactionId + ".lock.next";
    root.writeFile("Apps/" + candidate, "half");
    TargetLockInspection created = InspectTargetLock(parent.PeekOwnedHandle(), files, true, false);
    EXPECT_EQ(created.state, TargetLockState::Held);
    EXPECT_TRUE(created.created);
    EXPECT_TRUE(created.handle.IsValidHandle());
    EXPECT_FALSE(Exists(candidate));
    std::ifstream lock(trees->Host("Apps/.App.palisor.lock"));
    std::string text((std::istreambuf_iterator<char>(lock)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, kSwapTransactionId);
    // While it is held, another inspection is told Busy.
    EXPECT_EQ(InspectTargetLock(parent.PeekOwnedHandle(), files, true, false).state, TargetLockState::Busy);
    created.handle.CloseOwnedHandle();

    // A lock name that cannot be made at all (a folder of that name): looked at twice, then Unusable.
    fs::remove(trees->Host("Apps/.App.palisor.lock"));
    fs::create_directory(trees->Host("Apps/" + candidate));
    root.writeFile("Apps/" + candidate + "/inside", "x");
    EXPECT_EQ(InspectTargetLock(parent.PeekOwnedHandle(), files, true, false).state, TargetLockState::Unusable);
}

TEST_F(RecoveryDecisionsTest, TargetParentPathCutsTheLastComponent)
{
    EXPECT_EQ(TargetParentPath(u"C:\\Apps\\App"), u"C:\\Apps");
    EXPECT_EQ(TargetParentPath(u"C:\\Apps\\\\App"), u"C:\\Apps");
    EXPECT_EQ(TargetParentPath(u"C:\\App"), u"C:\\");
    EXPECT_EQ(TargetParentPath(u"\\\\?\\C:\\Apps\\App"), u"\\\\?\\C:\\Apps");
    EXPECT_EQ(TargetParentPath(u"\\\\server\\share\\App"), u"\\\\server\\share\\");
}

}  // namespace
}  // namespace palisor::helper
