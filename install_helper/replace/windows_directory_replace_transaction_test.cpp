// The directory swap in-process on the emulated machine: the steps and what they leave on disk, the
// step rules, hostile changes between steps, the events and hooks, the destructor's two release
// cases and the durable-flush trace.

#include "install_helper/replace/windows_directory_replace_transaction.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;
using platform::DurableCall;
using platform::EmulatedFaultPlan;
using platform::FaultAction;
using testing::kSwapParentPath;
using testing::kSwapStagePath;
using testing::kSwapTargetPath;
using testing::kSwapTransactionId;

// A file that cannot be opened yields an empty string, so comparing with expected content also
// fails when the file is missing.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a call threw: "<kind> <message>" for the swap's own error, "journal <kind> <message>" for
// the handle-relative layer's, "ok" when it returned.
template <typename Call>
std::string Outcome(Call&& call)
{
    // The specific handlers stand before the general one so that kind and prefix are kept. The
    // number is the enum value: "0 transaction cannot be prepared twice" is kind 0 of the swap's
    // own error. Reordering either enum changes the expected strings in these tests.
    try {
        call();
    } catch (const WindowsFileTransactionError& error) {
        return std::to_string(static_cast<int>(error.kind())) + " " + error.what();
    } catch (const WindowsTransactionJournalError& error) {
        return "journal " + std::to_string(static_cast<int>(error.kind())) + " " + error.what();
    } catch (const std::exception& error) {
        return std::string("other ") + error.what();
    }
    return "ok";
}

// Runs each test on its own emulated machine with an old tree at the target and a new one at the
// stage. The verifier expects the new tree, and calls collects the names of the outcome hooks in
// the order they ran.
class DirectorySwap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns before the trees are built, and GoogleTest then does not run the test
        // body, which would need them.
        if (geteuid() != 0)
            GTEST_SKIP() << "the emulated trust store needs root";
        trees = std::make_unique<testing::SwapFixtureBuilder>(root.platform(), root.root(), 12);
        trees->Reset();
        verifier = std::make_unique<AuthenticodeWindowsPayloadVerifier>(trees->expected());
    }

    // The access value equals the swap's kRetainedDeleteAccess; the swap later renames the stage
    // root through a duplicate of this handle. Share mode 7 allows others to read, write and
    // delete meanwhile.
    OwnedHandle Open(std::u16string_view path)
    {
        return OwnedHandle(root.platform().createFile(path, 0x110081, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    }

    // The handles opened here close on return, which works because the constructor duplicates
    // them. The owner is this live process, so its start identity can be read.
    std::unique_ptr<WindowsDirectoryReplaceTransaction> Make(std::u16string_view target = kSwapTargetPath,
        std::u16string_view stage = kSwapStagePath)
    {
        OwnedHandle parent = Open(kSwapParentPath);
        // Opened from the regular stage path even when the stage argument differs. The path cases
        // thus fail at the constructor's own path checks and not at this open.
        OwnedHandle stageRoot = Open(kSwapStagePath);
        // A copy, so a directoryFlushed set by a test carries over while the outcome hooks are
        // bound to the recorder.
        DirectoryReplaceHooks bound = hooks;
        bound.commitCleanupStarted = [this] { calls.push_back("commitCleanupStarted"); };
        bound.commitFinished = [this] { calls.push_back("commitFinished"); };
        bound.cancelCleanupStarted = [this] { calls.push_back("cancelCleanupStarted"); };
        bound.cancelFinished = [this] { calls.push_back("cancelFinished"); };
        bound.stageReleased = [this] { calls.push_back("stageReleased"); };
        return std::make_unique<WindowsDirectoryReplaceTransaction>(target, stage, kSwapTransactionId,
            static_cast<std::uint32_t>(getpid()), trees->expected(), *verifier, parent.PeekOwnedHandle(),
            stageRoot.PeekOwnedHandle(), nullptr, bound);
    }

    bool Exists(const std::string& relative) const { return fs::exists(fs::symlink_status(trees->Host(relative))); }
    std::string Journal() const { return trees->Host("Apps/" + testing::SwapJournalHostName()); }
    std::string Lock() const { return trees->Host("Apps/.App.palisor.lock"); }
    std::string Prepared() const { return "Apps/.App.palisor-" + std::string(kSwapTransactionId) + ".prepared"; }
    std::string Backup() const { return "Apps/.App.palisor-" + std::string(kSwapTransactionId) + ".backup"; }
    std::string Stage() const { return std::string("Apps/") + testing::kSwapStageHostName; }
    std::optional<std::string> SealAt(std::u16string_view name) const { return trees->SealOf(kSwapParentPath, name); }

    // The IDs accumulate over a whole test. A test with several cases has to remember the count
    // before a case and compare only what came after it.
    std::vector<std::uint32_t> Events()
    {
        std::vector<std::uint32_t> ids;
        for (const auto& event : root.platform().recordedEvents())
            ids.push_back(event.eventId);
        return ids;
    }

    // Declared first and so destroyed last, because the tree builder works on its platform.
    platform::EmulatedTestRoot root;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
    std::unique_ptr<AuthenticodeWindowsPayloadVerifier> verifier;
    DirectoryReplaceHooks hooks;
    std::vector<std::string> calls;
};

TEST_F(DirectorySwap, PrepareAcceptAndCommitSwapTheTreesAndLeaveNothingBehind)
{
    auto swap = Make();
    const std::string snapshot = swap->InitialJournalSnapshot();
    swap->Prepare();
    // The constructor had already filled in the whole record, so the early snapshot, the prepared
    // text and the file on disk have to be equal.
    EXPECT_EQ(swap->PreparedJournal(), snapshot);
    EXPECT_EQ(ReadText(Journal()), snapshot);
    EXPECT_EQ(ReadText(Lock()), kSwapTransactionId);
    EXPECT_FALSE(Exists(Stage()));
    EXPECT_EQ(SealAt(u".App.palisor-6f1c2b9e-3d4a-4f5b-8c7d-9e0f1a2b3c4d.prepared"), trees->newSeal());
    EXPECT_EQ(SealAt(u"App"), trees->oldSeal());
    const TransactionJournalRecord record = ParseTransactionJournal(snapshot);
    EXPECT_EQ(record.state, JournalState::Prepared);
    // Make passes no start identity, so the constructor must have looked it up from the process
    // ID.
    EXPECT_EQ(record.ownerProcessStartIdentity, ProcessStartIdentityById(static_cast<std::uint32_t>(getpid())));
    EXPECT_EQ(record.originalStageParentPath, u"C:\\Apps");

    swap->AcceptCommit();
    // Acceptance rewrites the journal without changing its state, so the text stays the same.
    EXPECT_EQ(ReadText(Journal()), snapshot);
    swap->Commit();
    EXPECT_EQ(SealAt(u"App"), trees->newSeal());
    // Journal and Lock already return host paths; the other three are relative to the tree root
    // and need Host.
    for (const std::string& leftover : {Journal(), Lock(), trees->Host(Prepared()), trees->Host(Backup()), trees->Host(Stage())})
        EXPECT_FALSE(fs::exists(leftover)) << leftover;
    // Start and success of the backup, of the move and of the cleanup, in the order in which
    // Commit reports them. Prepare and AcceptCommit add no event when they succeed.
    EXPECT_EQ(Events(), (std::vector<std::uint32_t>{1004, 1005, 1007, 1008, 1013, 1014}));
    EXPECT_EQ(calls, (std::vector<std::string>{"stageReleased", "commitCleanupStarted", "commitFinished"}));
    // Destroying a completed transaction must leave the new tree alone.
    swap.reset();
    EXPECT_EQ(SealAt(u"App"), trees->newSeal());
}

// After a cancel the old tree was never moved and the new one has its stage name again, so the
// caller could start over with the same stage.
TEST_F(DirectorySwap, CancelPutsThePayloadBackUnderItsStageName)
{
    auto swap = Make();
    swap->Prepare();
    swap->Cancel();
    EXPECT_EQ(SealAt(u"App"), trees->oldSeal());
    EXPECT_EQ(SealAt(testing::kSwapStageName), trees->newSeal());
    for (const std::string& leftover : {Journal(), Lock(), trees->Host(Prepared()), trees->Host(Backup())})
        EXPECT_FALSE(fs::exists(leftover)) << leftover;
    // Start and success of the rollback; the rename back reports no move event of its own.
    EXPECT_EQ(Events(), (std::vector<std::uint32_t>{1010, 1011}));
    EXPECT_EQ(calls, (std::vector<std::string>{"stageReleased", "cancelCleanupStarted", "cancelFinished"}));
    EXPECT_EQ(Outcome([&] { swap->PreparedJournal(); }), "0 prepared journal is unavailable");
}

// The step rules and the path edge cases, each from a fresh folder.
TEST_F(DirectorySwap, StepRulesAndPathEdgeCases)
{
    // Each run builds the state it needs and returns the outcome of its last call, so an
    // unexpected throw during the setup escapes and is not mistaken for the expected text.
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"commit without acceptance proceeds", [&] { auto s = Make(); s->Prepare(); return Outcome([&] { s->Commit(); }); }, "ok"},
        {"doubled separator in the stage path",
            [&] {
                // The separator is doubled before the stage name. The parent is normalised before
                // it is compared, so the swap goes through.
                auto s = Make(kSwapTargetPath, u"C:\\Apps\\\\palisor_stage_6f1c2b9e3d4a4f5b8c7d9e0f1a2b3c4d");
                return Outcome([&] { s->Prepare(); s->Commit(); });
            },
            "ok"},
        {"target path ending in a separator", [&] { return Outcome([&] { Make(u"C:\\Apps\\App\\"); }); },
            "journal 0 alternateDataStreamRejected: expected one Windows path component"},
        {"stage path ending in a separator",
            [&] { return Outcome([&] { Make(kSwapTargetPath, u"C:\\Apps\\palisor_stage_6f1c2b9e3d4a4f5b8c7d9e0f1a2b3c4d\\"); }); },
            "0 alternateDataStreamRejected"},
        {"stage in another folder",
            [&] { return Outcome([&] { Make(kSwapTargetPath, u"C:\\Other\\palisor_stage_6f1c2b9e3d4a4f5b8c7d9e0f1a2b3c4d"); }); },
            "0 alternateDataStreamRejected"},
        {"stage named as the target", [&] { return Outcome([&] { Make(kSwapTargetPath, u"C:\\Apps\\App"); }); },
            "0 alternateDataStreamRejected"},
        {"prepare twice", [&] { auto s = Make(); s->Prepare(); return Outcome([&] { s->Prepare(); }); },
            "0 transaction cannot be prepared twice"},
        {"commit after cancel", [&] { auto s = Make(); s->Prepare(); s->Cancel(); return Outcome([&] { s->Commit(); }); },
            "0 transaction is not prepared for commit"},
        {"commit before prepare", [&] { auto s = Make(); return Outcome([&] { s->Commit(); }); },
            "0 transaction is not prepared for commit"},
        {"cancel after commit", [&] { auto s = Make(); s->Prepare(); s->Commit(); return Outcome([&] { s->Cancel(); }); },
            "0 transaction is not a cancellable prepared transaction"},
        {"accept twice", [&] { auto s = Make(); s->Prepare(); s->AcceptCommit(); return Outcome([&] { s->AcceptCommit(); }); },
            "0 transaction cannot accept commit in its current state"},
        {"accept before prepare", [&] { auto s = Make(); return Outcome([&] { s->AcceptCommit(); }); },
            "0 transaction cannot accept commit in its current state"},
        {"snapshot after prepare", [&] { auto s = Make(); s->Prepare(); return Outcome([&] { s->InitialJournalSnapshot(); }); },
            "0 initial journal snapshot is unavailable"},
        {"prepared journal before prepare", [&] { auto s = Make(); return Outcome([&] { s->PreparedJournal(); }); },
            "0 prepared journal is unavailable"},
        {"leftover backup of the same transaction",
            [&] {
                // A folder is enough to trip the check, which looks for the name. The constructor
                // refuses here, before any lock is taken.
                fs::create_directories(trees->Host(Backup()));
                return Outcome([&] { Make(); });
            },
            "6 derived transaction artifact already exists"},
        {"payload that does not verify",
            [&] {
                // Appending to one payload file makes the verifier throw, hence "verification
                // failed". The message "identity changed" belongs to a verification that returns a
                // different identity.
                std::ofstream(trees->Host(Stage() + "/readme.txt"), std::ios::app) << "changed";
                return Outcome([&] { Make(); });
            },
            "3 payload verification failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that commit or cancel move or use up the folders, so each one starts from a fresh
        // pair of trees.
        trees->Reset();
        calls.clear();
        EXPECT_EQ(c.run(), c.expected);
    }
}

// The emulated drives share one volume: a hook reports another serial for the stage root.
TEST_F(DirectorySwap, AStageOnAnotherVolumeIsRefusedBeforeAnythingIsWritten)
{
    const std::string stageHost = trees->Host(Stage());
    // Only the stage root gets the other serial. The pinned handle and the lookup by name both see
    // it, so the locator check still passes and the comparison with the target's volume is the one
    // that fails.
    root.platform().setVolumeSerialHook([&](const std::string& host) -> std::optional<std::uint64_t> {
        if (host == stageHost)
            return 0x5EC0DD15C;
        return std::nullopt;
    });
    EXPECT_EQ(Outcome([&] { Make(); }), "5 stage and target must share a volume");
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1036});
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_FALSE(fs::exists(Lock()));
}

// The target parent is the first handle pinned, so its message appears. PinHandle reports the
// event itself and the constructor's guard does not exist yet, so there is exactly one event.
TEST_F(DirectorySwap, AnInvalidPinnedHandleIsRefusedWithTheHandleEvent)
{
    OwnedHandle stageRoot = Open(kSwapStagePath);
    EXPECT_EQ(Outcome([&] {
        WindowsDirectoryReplaceTransaction(kSwapTargetPath, kSwapStagePath, kSwapTransactionId,
            static_cast<std::uint32_t>(getpid()), trees->expected(), *verifier, platform::kInvalidHandleValue,
            stageRoot.PeekOwnedHandle(), nullptr, {});
    }),
        "0 pinned target parent is invalid");
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1036});
}

// Another process changes the folder between two steps.
TEST_F(DirectorySwap, HostileChangesBetweenSteps)
{
    {
        SCOPED_TRACE("target replaced by another folder of the same name");
        auto swap = Make();
        swap->Prepare();
        // The moved folder keeps its identity while the new one takes over the name. Commit
        // notices this when it reopens the target, before the first rename, so journal and lock
        // stay as Prepare left them and no event is reported.
        fs::rename(trees->Host("Apps/App"), trees->Host("Apps/App.moved"));
        fs::create_directories(trees->Host("Apps/App"));
        EXPECT_EQ(Outcome([&] { swap->Commit(); }), "4 target identity changed before mutation");
        EXPECT_EQ(Events(), std::vector<std::uint32_t>{});
        EXPECT_EQ(ParseTransactionJournal(ReadText(Journal())).state, JournalState::Prepared);
        EXPECT_TRUE(fs::exists(Lock()));
    }
    {
        SCOPED_TRACE("prepared folder of another identity");
        trees->Reset();
        auto swap = Make();
        swap->Prepare();
        fs::rename(trees->Host(Prepared()), trees->Host("Apps/elsewhere"));
        // The copy has the same content, so only the identity gives it away: kind 2, not the
        // payload kind 3. The failed Commit changes no flag, so Cancel gets past its state check
        // and fails on the same comparison.
        fs::copy(trees->Host("Apps/elsewhere"), trees->Host(Prepared()), fs::copy_options::recursive);
        EXPECT_EQ(Outcome([&] { swap->Commit(); }), "2 retained identity changed");
        EXPECT_EQ(Outcome([&] { swap->Cancel(); }), "2 retained identity changed");
        EXPECT_EQ(SealAt(u"App"), trees->oldSeal());
    }
    {
        SCOPED_TRACE("another transaction's lock");
        trees->Reset();
        // The foreign lock is there before Make. The constructor accepts it, as the lock name is
        // not one of the derived artifacts, and Prepare fails when it tries to rename its own side
        // file onto it.
        std::ofstream(Lock()) << "0f8fad5b-d9cb-469f-a165-70867728950e";
        const std::size_t reported = Events().size();
        auto swap = Make();
        const std::string outcome = Outcome([&] { swap->Prepare(); });
        // Searching backwards from position 0 tests for a prefix, which leaves the system's error
        // number open.
        EXPECT_EQ(outcome.rfind("8 exclusive target lock acquisition failed: handle-relative rename failed (Win32 error ", 0), 0u)
            << outcome;
        EXPECT_EQ(ReadText(Lock()), "0f8fad5b-d9cb-469f-a165-70867728950e");
        // The failed acquisition has to remove its own side file and leave the other transaction's
        // lock untouched.
        EXPECT_FALSE(Exists("Apps/.App.palisor-" + std::string(kSwapTransactionId) + ".lock.next"));
        EXPECT_FALSE(fs::exists(Journal()));
        const std::vector<std::uint32_t> events = Events();
        EXPECT_EQ(std::vector<std::uint32_t>(events.begin() + static_cast<long>(reported), events.end()),
            std::vector<std::uint32_t>{1036});
        // No lock handle was ever stored, so the destructor finds no journal but has nothing to
        // release either.
        swap.reset();
        EXPECT_EQ(ReadText(Lock()), "0f8fad5b-d9cb-469f-a165-70867728950e");
    }
}

// A hard link in the old tree stops the cleanup after the journal reached completed: journal and
// lock stay for recovery.
TEST_F(DirectorySwap, AHardLinkInTheOldTreeFailsTheCleanup)
{
    // The second name lies outside the old tree but points to the same file, which the tree
    // deletion refuses to remove.
    fs::create_hard_link(trees->Host("Apps/App/readme.txt"), trees->Host("Apps/twice.txt"));
    auto swap = Make();
    swap->Prepare();
    // The prefix marks an error of the handle-relative layer, so this 2 belongs to a different
    // enum than the 2 in the identity cases above.
    EXPECT_EQ(Outcome([&] { swap->Commit(); }), "journal 2 hard-linked mutation object rejected");
    // Backup and move succeed; only the last event differs from a clean commit, 1015 for the
    // failed cleanup instead of 1014.
    EXPECT_EQ(Events(), (std::vector<std::uint32_t>{1004, 1005, 1007, 1008, 1013, 1015}));
    EXPECT_EQ(ParseTransactionJournal(ReadText(Journal())).state, JournalState::Completed);
    EXPECT_EQ(ReadText(Lock()), kSwapTransactionId);
    EXPECT_EQ(SealAt(u"App"), trees->newSeal());
    // The transaction is not completed and its journal was written, so neither release case of the
    // destructor applies.
    swap.reset();
    EXPECT_TRUE(fs::exists(Lock()));
    EXPECT_TRUE(fs::exists(Journal()));
}

// The destructor releases the lock only while no journal file exists.
TEST_F(DirectorySwap, TheDestructorKeepsEverythingOnceAJournalFileExists)
{
    {
        SCOPED_TRACE("after a successful prepare");
        // The temporary is destroyed at the end of this statement, so the checks below see the
        // disk after the destructor has run.
        Make()->Prepare();
        EXPECT_TRUE(fs::exists(Lock()));
        EXPECT_EQ(ParseTransactionJournal(ReadText(Journal())).state, JournalState::Prepared);
        EXPECT_TRUE(Exists(Prepared()));
    }
    struct Row {
        const char* name;
        platform::DurableCallKind failing;
        bool lockStays;
    };
    // The journal's side file: failing its create leaves none, failing its write leaves it.
    for (const Row& row : {Row{"side file not created", platform::DurableCallKind::Create, false},
             Row{"side file left", platform::DurableCallKind::Write, true}}) {
        SCOPED_TRACE(row.name);
        // The counting run finds the journal's first side-file call of that kind.
        trees->Reset();
        // A plan without a fault just records the durable calls with their index. The second run
        // makes the same calls in the same order, so an index found here hits the same call there.
        EmulatedFaultPlan counting;
        {
            auto probe = Make();
            // Installed after Make in both runs, so that the indexes count from the start of
            // Prepare.
            root.platform().setFaultPlan(&counting);
            probe->Prepare();
            root.platform().setFaultPlan(nullptr);
        }
        // Zero stands for not found. The assertion below stops the test if no call matched, since
        // the fault would then hit nothing useful.
        std::uint64_t at = 0;
        for (const DurableCall& call : counting.trace())
            if (at == 0 && call.kind == row.failing && call.path.ends_with(".journal.json.next"))
                at = call.index;
        ASSERT_NE(at, 0u);
        trees->Reset();
        auto swap = Make();
        EmulatedFaultPlan failing;
        failing.setFault({at, FaultAction::Fail, 112, 0});
        root.platform().setFaultPlan(&failing);
        // The exact error does not matter here; the test is about what the destructor does
        // afterwards.
        EXPECT_NE(Outcome([&] { swap->Prepare(); }), "ok");
        // Removed before the transaction is destroyed, so the release of the lock runs without the
        // plan.
        root.platform().setFaultPlan(nullptr);
        // The failed Prepare itself leaves the lock in place in both rows; releasing it is left to
        // the destructor.
        EXPECT_TRUE(fs::exists(Lock()));
        swap.reset();
        EXPECT_EQ(fs::exists(Lock()), row.lockStays);
        // In both rows the fault hits the side file, so the journal never gets its final name and
        // the stage is not moved.
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_EQ(SealAt(testing::kSwapStageName), trees->newSeal());
    }
}

// Every flush of the parent folder is followed by a volume flush before the next change when the
// barrier is bound, and no volume is flushed when it is not.
TEST_F(DirectorySwap, TheVolumeBarrierFollowsEveryFolderFlushOnlyWhenBound)
{
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound" : "empty");
        trees->Reset();
        // The assignment of nullptr makes an empty function, which the swap skips after its folder
        // flush.
        hooks.directoryFlushed = bound ? std::function<void(PlatformHandle)>(VolumeDurabilityBarrier) : nullptr;
        EmulatedFaultPlan plan;
        root.platform().setFaultPlan(&plan);
        {
            // Destroyed at the end of this scope while the plan is still installed, so anything
            // the destructor does is traced too.
            auto swap = Make();
            swap->Prepare();
            swap->AcceptCommit();
            swap->Commit();
        }
        root.platform().setFaultPlan(nullptr);
        int folderFlushes = 0;
        int volumeFlushes = 0;
        // Becomes true at a folder flush and false at the next volume flush. Flush Apps, flush
        // C:\, rename passes; flush Apps, rename fails, because the change came before the
        // barrier. Flushes of other paths leave it as it is.
        bool barrierOwed = false;
        for (const DurableCall& call : plan.trace()) {
            const bool volume = call.kind == platform::DurableCallKind::Flush && call.path == "\\\\?\\C:\\";
            if (call.kind == platform::DurableCallKind::Flush && call.path == "\\\\?\\C:\\Apps") {
                ++folderFlushes;
                barrierOwed = bound;
            } else if (volume) {
                ++volumeFlushes;
                barrierOwed = false;
            } else if (call.kind != platform::DurableCallKind::Flush) {
                EXPECT_FALSE(barrierOwed) << "call " << call.index << " " << call.path;
            }
        }
        // The last folder flush needs its barrier as well, although no change follows it that
        // could expose a missing one.
        EXPECT_FALSE(barrierOwed);
        // The swap itself asks for 13 of these: three in Prepare, one in AcceptCommit, five up to
        // the Completed state and four in the cleanup. The bound is looser, so a small change in
        // the steps does not break the test.
        EXPECT_GT(folderFlushes, 10);
        if (bound)
            EXPECT_GT(volumeFlushes, 10);
        else
            EXPECT_EQ(volumeFlushes, 0);
    }
}

TEST(ProcessStartIdentityTest, NamesALiveProcessAndRefusesOthers)
{
    platform::EmulatedTestRoot root;
    const auto self = static_cast<std::uint32_t>(getpid());
    EXPECT_EQ(ProcessStartIdentityById(self), static_cast<std::int64_t>(platform::EmulatedPlatform::ProcessStartIdentity(getpid())));
    EXPECT_GT(ProcessStartIdentityById(self), 0);
    const pid_t child = fork();
    // Leaves at once, without running the exit handlers or flushing the buffers copied from the
    // test process.
    if (child == 0)
        _exit(0);
    int status = 0;
    // Reaping the child matters: until then it would remain as a zombie that still occupies its
    // process ID.
    waitpid(child, &status, 0);
    EXPECT_EQ(Outcome([&] { ProcessStartIdentityById(static_cast<std::uint32_t>(child)); }), "0 owner process cannot be retained");
    EXPECT_EQ(Outcome([&] { ProcessStartIdentity(platform::kNullHandle); }), "0 owner process handle is invalid");
}

}  // namespace
}  // namespace palisor::helper
