// DirectoryRecovery in-process: interrupted swaps (left by the real transaction stopped at a fault
// point) are finished or undone, and every state it cannot prove answers ManualAction without a
// change; the owner checks, the lock rules, the hooks and the durable flushes.

#include "install_helper/recovery/directory_recovery.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;
using platform::DurableCall;
using platform::EmulatedFaultPlan;
using testing::kSwapParentPath;
using testing::kSwapStagePath;
using testing::kSwapTargetPath;
using testing::kSwapTransactionId;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// caller cannot tell a missing file from an empty one.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stops the transaction by an exception at one fault point. The stack unwinds and destructors run,
// unlike in a killed process, so the handles of the stopped swap do not outlive it. The tests pass
// -1 for a run that is not to stop.
class ThrowAtPoint final : public WindowsTransactionFaultInjector {
public:
    explicit ThrowAtPoint(int code) : m_code(code) {}
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode == m_code)
            throw std::runtime_error("stopped at fault point " + std::to_string(pointCode));
    }

private:
    int m_code;
};

// Each test leaves a swap in some state, runs recovery on it in the same process, and compares the
// folder, the answer and the hook calls. The swap and the recovery share nothing but the emulated
// platform and the expected identity.
class DirectoryRecoveryTest : public ::testing::Test {
protected:
    enum class Steps { Prepare, PrepareCommit };

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets the null `trees`
        // and verifiers.
        if (geteuid() != 0)
            GTEST_SKIP() << "the emulated trust store needs root";
        trees = std::make_unique<testing::SwapFixtureBuilder>(root.platform(), root.root(), 12);
        trees->Reset();
        // One verifier for each side, so nothing a verifier may keep from the swap reaches the
        // recovery. The fixture owns both, since DirectoryRecovery only borrows its own.
        swapVerifier = std::make_unique<AuthenticodeWindowsPayloadVerifier>(trees->expected());
        recoveryVerifier = std::make_unique<AuthenticodeWindowsPayloadVerifier>(trees->expected());
    }

    // Backup semantics are what lets a folder be opened at all; the reparse-point flag opens a
    // link itself and not what it points to.
    OwnedHandle Open(std::u16string_view path)
    {
        return OwnedHandle(root.platform().createFile(path, 0x110081, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    }

    // The owner is always this process's ID, so `startIdentity` alone decides whether the owner
    // looks alive: the real value means it still runs, the real value plus one means the ID was
    // reused and the owner is gone.
    std::unique_ptr<WindowsDirectoryReplaceTransaction> Make(WindowsTransactionFaultInjector* injector, std::int64_t startIdentity)
    {
        OwnedHandle parent = Open(kSwapParentPath);
        OwnedHandle stageRoot = Open(kSwapStagePath);
        return std::make_unique<WindowsDirectoryReplaceTransaction>(kSwapTargetPath, kSwapStagePath, kSwapTransactionId,
            static_cast<std::uint32_t>(getpid()), trees->expected(), *swapVerifier, parent.PeekOwnedHandle(),
            stageRoot.PeekOwnedHandle(), injector, DirectoryReplaceHooks{}, startIdentity);
    }

    // The folder as the transaction leaves it when stopped at `point` (-1: not stopped). The journal
    // names this process with another start identity: a process that is gone.
    void Interrupt(Steps steps, int point)
    {
        trees->Reset();
        // Declared before `swap`, so it is destroyed after it and the transaction's pointer to it
        // stays valid. `swap` ends with this method, which also lets go of the lock; otherwise
        // recovery would answer OwnerActive.
        ThrowAtPoint injector(point);
        auto swap = Make(&injector, ProcessStartIdentityById(static_cast<std::uint32_t>(getpid())) + 1);
        // The planned stop arrives here as an exception, but so does any other failure of the
        // swap, and both are dropped. Tests that depend on the exact stopping point therefore
        // assert the journal state or the files afterwards.
        try {
            swap->Prepare();
            if (steps == Steps::PrepareCommit)
                swap->Commit();
        } catch (const std::exception&) {
        }
    }

    // Builds a new DirectoryRecovery for each call, as one object serves one run. The hooks append
    // to `calls` across runs, so a test that checks them after an earlier recovery must clear the
    // list first.
    DirectoryRecoveryResult Recover(bool rollBackOnly, bool durable = false)
    {
        DirectoryRecoveryHooks hooks;
        hooks.onCleanupStarted = [this](WindowsRecoveryOutcome outcome) {
            calls.push_back(std::string("cleanupStarted ") + (outcome == WindowsRecoveryOutcome::NewTarget ? "new" : "old"));
        };
        hooks.onFinished = [this](WindowsRecoveryOutcome outcome) {
            calls.push_back(std::string("finished ") + (outcome == WindowsRecoveryOutcome::NewTarget ? "new" : "old"));
        };
        hooks.beforeMutation = [this] { calls.push_back("beforeMutation"); };
        DirectoryRecovery recovery(kSwapTargetPath, kSwapTransactionId, trees->expected(), *recoveryVerifier, *liveness,
            rollBackOnly, hooks, durable);
        const DirectoryRecoveryResult result = recovery.Run();
        // Copied out because the recovery object ends with this method, while the tests print the
        // reason in their failure messages.
        lastFailure = recovery.LastFailure();
        return result;
    }

    // Every entry below C:\Apps with its inode and size: a move, a replacement or a deletion shows.
    std::set<std::string> Snapshot() const
    {
        // A sorted set, because the directory iterator promises no order and two snapshots must
        // compare equal when nothing changed. Timestamps are left out, so merely opening a file is
        // no change.
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(trees->Host("Apps"))) {
            struct stat st {};
            // lstat describes a link itself, so a link swapped for its target would show.
            lstat(entry.path().c_str(), &st);
            entries.insert(entry.path().string() + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size));
        }
        return entries;
    }

    std::optional<std::string> SealAt(std::u16string_view name) const { return trees->SealOf(kSwapParentPath, name); }
    std::string Journal() const { return trees->Host("Apps/" + testing::SwapJournalHostName()); }
    // The lock's name carries the target but no transaction ID, so transactions on one target meet
    // at the same file; its content tells whose it is.
    std::string Lock() const { return trees->Host("Apps/.App.palisor.lock"); }
    std::string Prepared() const { return trees->Host("Apps/.App.palisor-" + std::string(kSwapTransactionId) + ".prepared"); }
    std::string Backup() const { return trees->Host("Apps/.App.palisor-" + std::string(kSwapTransactionId) + ".backup"); }
    std::string Stage() const { return trees->Host(std::string("Apps/") + testing::kSwapStageHostName); }

    // The stage folder is not in the list, because a rollback rightly leaves the payload there.
    void ExpectNothingLeft() const
    {
        for (const std::string& leftover : {Journal(), Journal() + ".next", Lock(), Prepared(), Backup()})
            EXPECT_FALSE(fs::exists(leftover)) << leftover;
    }

    // Declared first and so destroyed last: the members below are built on its platform and
    // folder.
    platform::EmulatedTestRoot root;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
    std::unique_ptr<AuthenticodeWindowsPayloadVerifier> swapVerifier;
    std::unique_ptr<AuthenticodeWindowsPayloadVerifier> recoveryVerifier;
    Win32ProcessLivenessChecker win32Liveness;
    WindowsProcessLivenessChecker* liveness = &win32Liveness;
    std::vector<std::string> calls;
    std::string lastFailure;
};

// Journal in backupCreated, the old target at the backup name, the payload still prepared.
TEST_F(DirectoryRecoveryTest, ABackupWithThePreparedFolderIsFinishedForward)
{
    Interrupt(Steps::PrepareCommit, 10);
    ASSERT_EQ(ParseTransactionJournal(ReadText(Journal())).state, JournalState::BackupCreated);
    ASSERT_FALSE(fs::exists(trees->Host("Apps/App")));
    EXPECT_EQ(Recover(false), DirectoryRecoveryResult::Completed) << lastFailure;
    EXPECT_EQ(SealAt(u"App"), trees->newSeal());
    ExpectNothingLeft();
    // The order matters as well as the set: beforeMutation comes ahead of the cleanup, and
    // finished comes last.
    EXPECT_EQ(calls, (std::vector<std::string>{"beforeMutation", "cleanupStarted new", "finished new"}));

    // Run again: nothing is left to do, and nothing changes.
    calls.clear();
    const std::set<std::string> before = Snapshot();
    EXPECT_EQ(Recover(false), DirectoryRecoveryResult::NoJournal);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(calls.empty());
}

// Journal in prepared with the payload still under its stage name: forward when the commit was
// accepted, back (nothing moves) when it was not.
TEST_F(DirectoryRecoveryTest, APreparedTransactionGoesForwardOrBack)
{
    for (const bool rollBackOnly : {false, true}) {
        SCOPED_TRACE(rollBackOnly ? "roll back" : "roll forward");
        calls.clear();
        // Interrupt resets the trees, so the second pass does not see what the first recovery did.
        Interrupt(Steps::Prepare, 2);
        ASSERT_EQ(ParseTransactionJournal(ReadText(Journal())).state, JournalState::Prepared);
        ASSERT_TRUE(fs::exists(Stage()));
        struct stat before {};
        stat(Stage().c_str(), &before);
        const DirectoryRecoveryResult result = Recover(rollBackOnly);
        ExpectNothingLeft();
        if (rollBackOnly) {
            EXPECT_EQ(result, DirectoryRecoveryResult::RolledBack) << lastFailure;
            EXPECT_EQ(SealAt(u"App"), trees->oldSeal());
            struct stat after {};
            stat(Stage().c_str(), &after);
            // The same inode proves that the payload is still the original folder and not a copy
            // with equal content.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(SealAt(testing::kSwapStageName), trees->newSeal());
            // The hooks run on this path too, with the old outcome, although no payload folder
            // moves.
            EXPECT_EQ(calls, (std::vector<std::string>{"beforeMutation", "cleanupStarted old", "finished old"}));
        } else {
            EXPECT_EQ(result, DirectoryRecoveryResult::Completed) << lastFailure;
            EXPECT_EQ(SealAt(u"App"), trees->newSeal());
            EXPECT_FALSE(fs::exists(Stage()));
        }
    }
}

TEST_F(DirectoryRecoveryTest, APreparedFolderOfAnotherIdentityNeedsManualAction)
{
    Interrupt(Steps::Prepare, -1);
    // The original goes aside and a copy takes its name. Content is equal and only the file
    // identity differs, so a check of the content alone would accept it.
    fs::rename(Prepared(), trees->Host("Apps/elsewhere"));
    fs::copy(trees->Host("Apps/elsewhere"), Prepared(), fs::copy_options::recursive);
    const std::set<std::string> before = Snapshot();
    for (const bool rollBackOnly : {false, true}) {
        calls.clear();
        EXPECT_EQ(Recover(rollBackOnly), DirectoryRecoveryResult::ManualAction);
        EXPECT_EQ(Snapshot(), before);
        // beforeMutation has already run when the identity is refused; the other two hooks stay
        // silent because they belong to success.
        EXPECT_EQ(calls, std::vector<std::string>{"beforeMutation"});
    }
}

TEST_F(DirectoryRecoveryTest, AnOwnerThatStillRunsKeepsRecoveryAway)
{
    const std::int64_t self = ProcessStartIdentityById(static_cast<std::uint32_t>(getpid()));
    {
        SCOPED_TRACE("the journal's owner still runs with its start identity");
        // The transaction is a temporary and is gone at the end of this statement, its lock with
        // it. The answer below therefore comes from the process ID and start identity in the
        // journal.
        Make(nullptr, self)->Prepare();
        const std::set<std::string> before = Snapshot();
        EXPECT_EQ(Recover(true), DirectoryRecoveryResult::OwnerActive);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(calls.empty());
    }
    {
        SCOPED_TRACE("the lock held open by its owner");
        trees->Reset();
        // The reverse of the block above: the journal names an owner that is gone, but `swap`
        // lives until the end of the block and keeps the lock open, so the lock alone must give
        // the answer.
        auto swap = Make(nullptr, self + 1);
        swap->Prepare();
        const std::set<std::string> before = Snapshot();
        EXPECT_EQ(Recover(true), DirectoryRecoveryResult::OwnerActive);
        EXPECT_EQ(Snapshot(), before);
    }
    {
        SCOPED_TRACE("the process ID reused with another start identity");
        trees->Reset();
        // The same journal as in the block before, but with the lock let go. A live process with
        // the right ID does not count as the owner when its start identity differs.
        Make(nullptr, self + 1)->Prepare();
        EXPECT_EQ(Recover(true), DirectoryRecoveryResult::RolledBack) << lastFailure;
        EXPECT_EQ(SealAt(u"App"), trees->oldSeal());
        ExpectNothingLeft();
    }
}

TEST_F(DirectoryRecoveryTest, TheLockDecidesWhetherThereIsATransaction)
{
    struct Case {
        const char* name;
        // Runs after the reset and before the snapshot, so what it sets up is part of the state
        // that must stay unchanged.
        std::function<void()> arrange;
        DirectoryRecoveryResult expected;
        bool lockDeleted;
    };
    const std::string otherId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::vector<Case> cases = {
        {"no lock, no journal", [] {}, DirectoryRecoveryResult::NoJournal, false},
        {"a lock of this transaction alone", [&] { std::ofstream(Lock()) << kSwapTransactionId; },
            DirectoryRecoveryResult::NoJournal, true},
        {"a lock beside a prepared folder but no journal",
            [&] {
                std::ofstream(Lock()) << kSwapTransactionId;
                fs::create_directories(Prepared());
            },
            DirectoryRecoveryResult::ManualAction, false},
        {"a lock of another transaction", [&] { std::ofstream(Lock()) << otherId; }, DirectoryRecoveryResult::ManualAction,
            false},
        {"a journal without its lock",
            [&] {
                Interrupt(Steps::Prepare, -1);
                fs::remove(Lock());
            },
            DirectoryRecoveryResult::ManualAction, false},
        {"a journal beside another transaction's lock",
            [&] {
                Interrupt(Steps::Prepare, -1);
                std::ofstream(Lock(), std::ios::trunc) << otherId;
            },
            DirectoryRecoveryResult::ManualAction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trees->Reset();
        calls.clear();
        c.arrange();
        const bool lockBefore = fs::exists(Lock());
        const std::set<std::string> before = Snapshot();
        EXPECT_EQ(Recover(false), c.expected) << lastFailure;
        // No hook runs in these cases, not even beforeMutation where the lone lock is deleted.
        EXPECT_TRUE(calls.empty());
        if (c.lockDeleted) {
            EXPECT_FALSE(fs::exists(Lock()));
        } else {
            EXPECT_EQ(fs::exists(Lock()), lockBefore);
            EXPECT_EQ(Snapshot(), before);
        }
    }
}

// A journal that cannot be trusted moves nothing.
TEST_F(DirectoryRecoveryTest, ADamagedJournalNeedsManualActionAndMovesNothing)
{
    Interrupt(Steps::Prepare, -1);
    const std::string journal = ReadText(Journal());
    // Parsed and written back with only the state changed, so this case is a well-formed journal
    // whose state alone rules out recovery.
    TransactionJournalRecord manual = ParseTransactionJournal(journal);
    manual.state = JournalState::ManualActionRequired;
    std::string otherNames = journal;
    const std::string prepared = ".App.palisor-" + std::string(kSwapTransactionId) + ".prepared";
    // If the name were not in the journal, find would return npos and replace would throw
    // std::out_of_range, so this case cannot silently run with an unaltered journal.
    otherNames.replace(otherNames.find(prepared), prepared.size(), ".App.palisor-0f8fad5b-d9cb-469f-a165-70867728950e.prepared");
    struct Case {
        const char* name;
        // No value means that the file does not exist; an empty string means that it exists with
        // no bytes. `side` is the file with the added .next.
        std::optional<std::string> committed;
        std::optional<std::string> side;
    };
    const std::vector<Case> cases = {
        {"white space after the document", journal + " ", std::nullopt},
        {"not JSON", std::string("journal"), std::nullopt},
        {"an empty committed journal", std::string(), std::nullopt},
        {"more than 65536 bytes", journal + std::string(70000, ' '), std::nullopt},
        {"another transaction's names", otherNames, std::nullopt},
        {"state manualActionRequired", SerializeTransactionJournal(manual), std::nullopt},
        {"a side file that is no forward step", journal, std::string("{\"schemaVersion\":2}")},
        {"a first write cut short", std::nullopt, journal.substr(0, journal.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Interrupt(Steps::Prepare, -1);
        // Removed first, so that a case without a committed text really leaves only its side file.
        fs::remove(Journal());
        if (c.committed)
            std::ofstream(Journal(), std::ios::binary) << *c.committed;
        if (c.side)
            std::ofstream(Journal() + ".next", std::ios::binary) << *c.side;
        const std::set<std::string> before = Snapshot();
        // The first answer must leave everything as it was, so the roll-back run starts from the
        // same state and has to refuse it as well.
        EXPECT_EQ(Recover(false), DirectoryRecoveryResult::ManualAction);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Recover(true), DirectoryRecoveryResult::ManualAction);
        EXPECT_EQ(Snapshot(), before);
    }
}

// The old tree holds a hard-linked file: the swap's cleanup stops after completed, and so does
// recovery, until the link is gone.
TEST_F(DirectoryRecoveryTest, AHardLinkedOldTreeStopsTheCleanupUntilItIsGone)
{
    // Linked before the swap and outside App, so the file still has two names when the old tree is
    // to be deleted.
    fs::create_hard_link(trees->Host("Apps/App/readme.txt"), trees->Host("Apps/twice.txt"));
    ThrowAtPoint none(-1);
    auto swap = Make(&none, ProcessStartIdentityById(static_cast<std::uint32_t>(getpid())) + 1);
    swap->Prepare();
    EXPECT_THROW(swap->Commit(), WindowsTransactionJournalError);
    // Commit threw, but the object would still hold the lock, and recovery would answer
    // OwnerActive instead of reaching the cleanup.
    swap.reset();
    ASSERT_EQ(ParseTransactionJournal(ReadText(Journal())).state, JournalState::Completed);
    EXPECT_EQ(Recover(false), DirectoryRecoveryResult::ManualAction);
    EXPECT_EQ(lastFailure, "hard-linked mutation object rejected");
    // ManualAction here does not mean that the swap failed: the new tree is already active and
    // only the deletion of the old one is blocked.
    EXPECT_EQ(SealAt(u"App"), trees->newSeal());
    fs::remove(trees->Host("Apps/twice.txt"));
    EXPECT_EQ(Recover(false), DirectoryRecoveryResult::Completed) << lastFailure;
    ExpectNothingLeft();
}

// With `durable`, every flush of the parent is followed by a volume flush before the next change.
TEST_F(DirectoryRecoveryTest, DurableAddsTheVolumeBarrierAfterEveryFolderFlush)
{
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "not durable");
        Interrupt(Steps::PrepareCommit, 10);
        // Carries no fault and serves as a recorder. It is set after Interrupt, so the trace holds
        // only the calls of the recovery.
        EmulatedFaultPlan plan;
        root.platform().setFaultPlan(&plan);
        EXPECT_EQ(Recover(false, durable), DirectoryRecoveryResult::Completed) << lastFailure;
        // The plan ends with this pass of the loop, so the platform must not keep a pointer to it.
        root.platform().setFaultPlan(nullptr);
        int volumeFlushes = 0;
        // True between a flush of the parent and the volume flush that must follow. Parent flush,
        // volume flush, rename passes; parent flush, rename fails at the rename. Flushes of other
        // objects neither set nor clear it.
        bool owed = false;
        for (const DurableCall& call : plan.trace()) {
            if (call.kind == platform::DurableCallKind::Flush && call.path == "\\\\?\\C:\\Apps") {
                // Without `durable` nothing is ever owed, so that pass checks only that the volume
                // is not flushed at all.
                owed = durable;
            } else if (call.kind == platform::DurableCallKind::Flush && call.path == "\\\\?\\C:\\") {
                ++volumeFlushes;
                owed = false;
            } else if (call.kind != platform::DurableCallKind::Flush) {
                EXPECT_FALSE(owed) << call.index << " " << call.path;
            }
        }
        // Catches a last parent flush with no later change, which the check inside the loop cannot
        // see.
        EXPECT_FALSE(owed);
        if (durable)
            EXPECT_GT(volumeFlushes, 4);
        else
            EXPECT_EQ(volumeFlushes, 0);
    }
}
}  // namespace
}  // namespace palisor::helper
