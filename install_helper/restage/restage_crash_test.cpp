// The restage under crashes: quenlo_restage_child writes the control record and what an extraction
// creates, killed at every durable call (before and after it) and at every fault point of the
// control write; or it reclaims such a restage and is killed at every durable call. After each
// death the next reclaim of the same binding leaves nothing of the transaction, and a reclaim for
// another artifact refuses and deletes nothing.
//
// The whole archive restage fails, or dies, at every durable call and at every fault point 3 to
// 12; after each row the stage and the installed folder are byte for byte as before, and a second
// restage of the same transaction reclaims what was left and seals the same payload.

#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/emulated/testing/emulated_child.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/restage/restage_reclaim.h"
#include "install_helper/restage/testing/archive_restage_stage.h"
#include "install_helper/restage/testing/restage_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using platform::FaultAction;
using platform::PlannedFault;

// Each case builds an empty machine, lets a child process work in it, and judges the folder from
// this process. The work has to run in a child: a killed process runs no destructors or catch
// blocks, while what it left on disk stays for the parent to examine.
class RestageCrash : public ::testing::Test {
protected:
    void Fresh()
    {
        // Assigning alone would build the new root while the old one still exists; the reset makes
        // sure the old one is gone first.
        machine.reset();
        machine = std::make_unique<platform::EmulatedTestRoot>();
        machine->makeFolder("apps");
        machine->makeFolder("apps/current");
    }

    // With the defaults no fault is planned, no trace is written and no fault point is chosen. The
    // mode is put ahead of the extra arguments, as the child's first one.
    testing::ChildResult Child(const std::string& mode, const std::string& plan = {}, const std::string& trace = {},
        int point = -1, std::vector<std::string> extra = {})
    {
        extra.insert(extra.begin(), mode);
        return testing::RunEmulatedChild(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_restage_child",
            {machine->root(), plan, trace, "QUENLO_RESTAGE_CRASH_POINT", point}, extra);
    }

    // Runs the child once without a fault and counts the trace's lines, one for each durable call,
    // which tells a test how far its call numbers go. An old trace is removed so that its lines
    // cannot be counted. The run really changes the machine, so the loops start again from a new
    // one.
    std::uint64_t CountCalls(const std::string& mode, const std::string& answer = "ok")
    {
        const std::string trace = machine->root() + "/trace.txt";
        std::filesystem::remove(trace);
        const testing::ChildResult run = Child(mode, "", trace);
        EXPECT_EQ(run.lines, std::vector<std::string>{answer});
        std::ifstream in(trace);
        std::uint64_t lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    }

    std::vector<std::string> ParentNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(machine->host("apps")))
            names.push_back(entry.path().filename().string());
        // The directory iterator promises no order, and the callers compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Reclaim(const char* artifact)
    {
        // CreateFile opens a folder only with backup semantics. The handle lasts until this
        // function returns, so each reclaim starts with its own.
        OwnedHandle parent(platform::CurrentPlatform().createFile(u"C:\\apps", 0x1E01A7, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
        try {
            ReclaimPriorRestage(parent.PeekOwnedHandle(), testing::kChildTransactionId, testing::kChildPackageId,
                testing::kChildDescriptorSha256, artifact, testing::ChildAuthority(),
                platform::CurrentPlatform().currentProcess(), {});
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // After a death: a foreign binding deletes nothing; the same binding leaves only the installed
    // application.
    void ExpectReclaimed(const std::string& row)
    {
        SCOPED_TRACE(row);
        const std::vector<std::string> before = ParentNames();
        // A death before the rename leaves no record under the final name. There is then no
        // binding to compare, so the attempt with the foreign artifact is skipped.
        const bool hasRecord = std::any_of(before.begin(), before.end(), [](const std::string& name) {
            return name == ".palisor-" + std::string(testing::kChildTransactionId) + ".restage.json";
        });
        if (hasRecord) {
            // This must come before the matching reclaim, which removes the record the refusal
            // depends on.
            EXPECT_EQ(Reclaim("5555555555555555555555555555555555555555555555555555555555555555"),
                "existing restage control record binding changed");
            EXPECT_EQ(ParentNames(), before);
        }
        EXPECT_EQ(Reclaim(testing::kChildArtifactSha256), "");
        EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
    }

    std::unique_ptr<platform::EmulatedTestRoot> machine;
};

TEST_F(RestageCrash, InterruptedRestageIsReclaimedAfterEveryDeath)
{
    Fresh();
    const std::uint64_t calls = CountCalls("restage");
    // Guards the loops below: if the trace came out empty or nearly so, they would pass without
    // testing much.
    ASSERT_GE(calls, 8u);
    ExpectReclaimed("completed run");
    for (std::uint64_t at = 1; at <= calls; ++at) {
        // The two deaths differ in whether the call itself took effect. Eight calls give sixteen
        // runs, each on its own machine.
        for (FaultAction action : {FaultAction::CrashBefore, FaultAction::CrashAfter}) {
            Fresh();
            const testing::ChildResult run = Child("restage", platform::FaultPlanText(PlannedFault{at, action, 0, 0}));
            EXPECT_TRUE(run.killed) << at;
            ExpectReclaimed("call " + std::to_string(at) + (action == FaultAction::CrashBefore ? " before" : " after"));
        }
    }
    for (int point : {restage_control_point::kCandidateCreated, restage_control_point::kCandidateFlushed,
             restage_control_point::kRecordRenamed}) {
        Fresh();
        EXPECT_TRUE(Child("restage", "", "", point).killed);
        ExpectReclaimed("fault point " + std::to_string(point));
    }
}

TEST_F(RestageCrash, InterruptedReclaimIsFinishedByTheNext)
{
    Fresh();
    ASSERT_EQ(Child("restage").lines, std::vector<std::string>{"ok"});
    // Counted on a machine that holds a finished restage, since a reclaim with nothing to delete
    // would make fewer calls.
    const std::uint64_t calls = CountCalls("reclaim");
    ASSERT_GE(calls, 6u);
    for (std::uint64_t at = 1; at <= calls; ++at) {
        Fresh();
        // The restage is set up again in each pass because the pass before ended with everything
        // reclaimed.
        ASSERT_EQ(Child("restage").lines, std::vector<std::string>{"ok"});
        const testing::ChildResult run = Child("reclaim", platform::FaultPlanText(PlannedFault{at, FaultAction::CrashBefore, 0, 0}));
        EXPECT_TRUE(run.killed) << at;
        ExpectReclaimed("reclaim call " + std::to_string(at));
    }
}

// Adds a stage with a release ZIP and runs the whole archive restage on it. The two snapshots are
// taken before the child starts, so that each row can show that neither the stage nor the
// installed folder was touched.
class ArchiveRestageCrash : public RestageCrash {
protected:
    void FreshStage()
    {
        Fresh();
        testing::WriteStage(machine->root(), testing::CrashReleaseZip());
        stageBefore = testing::HostTree(machine->host("updates/stage"));
        currentBefore = testing::HostTree(machine->host("apps/current"));
    }

    // The record and its candidate are matched by full name, the archive and the root by prefix
    // only: their nonce is new in each run, and a killed child cannot report it. rfind with
    // position 0 tests for a prefix.
    static bool TransactionName(const std::string& name)
    {
        const std::string control = ".palisor-" + std::string(testing::kChildTransactionId) + ".restage.json";
        return name == "current" || name == control || name == control + ".next" ||
            name.rfind(".palisor-restage-", 0) == 0 || name.rfind("palisor_stage_", 0) == 0;
    }

    // After a row: nothing but the transaction's names changed, and a second restage reclaims what
    // was left and seals what an uninterrupted run sealed.
    void ExpectRestartable(const std::string& row, const std::string& expectedSeal)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(testing::HostTree(machine->host("updates/stage")), stageBefore);
        EXPECT_EQ(testing::HostTree(machine->host("apps/current")), currentBefore);
        for (const std::string& name : ParentNames())
            EXPECT_TRUE(TransactionName(name)) << name;
        const testing::RestageBinding binding = testing::BindingOfStage(machine->root());
        ArchiveRestageOwner again;
        // An exception ends the check here, because the seal and the nonce read below need an
        // owner that was really filled.
        try {
            again = testing::RestageStage(
                binding, testing::ChildAuthority(), platform::CurrentPlatform().currentProcess());
        } catch (const std::exception& error) {
            ADD_FAILURE() << "second restage failed: " << error.what();
            return;
        }
        EXPECT_EQ(ArchiveRestage::PayloadSealSha256(again), expectedSeal);
        const std::string control = ".palisor-" + std::string(testing::kChildTransactionId) + ".restage.json";
        // Listed in sorted order to match ParentNames: '.' comes before 'c', and 'c' before 'p'.
        // The root carries the second run's nonce, so a root left from the first run would show up
        // as an extra name, and so would a retained archive.
        EXPECT_EQ(ParentNames(), (std::vector<std::string>{control, "current",
                                     "palisor_stage_" + ArchiveRestage::Inventory(again).nonce}));
        EXPECT_EQ(testing::HostTree(machine->host("updates/stage")), stageBefore);
    }

    std::map<std::string, std::string> stageBefore;
    std::map<std::string, std::string> currentBefore;
};

TEST_F(ArchiveRestageCrash, EveryFailureAndDeathLeavesARestartableRestage)
{
    FreshStage();
    const testing::ChildResult reference = Child("archive");
    ASSERT_EQ(reference.lines.size(), 1u);
    ASSERT_EQ(reference.lines[0].rfind("ok ", 0), 0u);
    // Drops the three characters of "ok ", so "ok ab12" gives "ab12". This seal is the yardstick
    // for every row that follows.
    const std::string seal = reference.lines[0].substr(3);
    ExpectRestartable("completed run", seal);

    FreshStage();
    const std::string trace = machine->root() + "/trace.txt";
    // The second run draws another nonce and must still report the same seal, so the seal may not
    // depend on the nonce.
    ASSERT_EQ(Child("archive", "", trace).lines, std::vector<std::string>{"ok " + seal});
    std::uint64_t calls = 0;
    std::uint64_t writes = 0;
    {
        std::ifstream in(trace);
        // Every line counts as a call, and the comparison adds 1 to the writes when the line names
        // one. The record, two blocks and three files give 1 + 2 + 3 = 6.
        for (std::string line; std::getline(in, line); ++calls)
            writes += line.find(" write ") != std::string::npos;
    }
    ASSERT_GE(calls, 20u);
    ASSERT_GE(writes, 6u);  // record, two copied blocks, three extracted files

    // Each call is tried three ways on a stage of its own, so the least count allowed above, 20
    // calls, already means 60 runs.
    for (std::uint64_t at = 1; at <= calls; ++at) {
        for (FaultAction action : {FaultAction::Fail, FaultAction::CrashBefore, FaultAction::CrashAfter}) {
            FreshStage();
            const testing::ChildResult run =
                Child("archive", platform::FaultPlanText(PlannedFault{at, action, 112, 0}));
            const std::string row = "call " + std::to_string(at) +
                (action == FaultAction::Fail ? " fails" : action == FaultAction::CrashBefore ? " before" : " after");
            // A failed call leaves the child alive, so it must report the error and clean up by
            // itself before anything else runs. A killed child can do neither, and for it the
            // check that follows has to find a state the second restage can take over.
            if (action == FaultAction::Fail) {
                ASSERT_EQ(run.lines.size(), 1u) << row;
                EXPECT_EQ(run.lines[0].rfind("error ", 0), 0u) << row << ": " << run.lines[0];
                EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"}) << row;
            } else {
                EXPECT_TRUE(run.killed) << row;
            }
            ExpectRestartable(row, seal);
        }
    }
    // The points are walked as a range, so the constants between these two must stay consecutive
    // and a new one belongs inside it.
    for (int point = restage_point::kRetainedCopyCreated; point <= restage_point::kDiscardBegins; ++point) {
        // The last point is passed "discard", which the child needs to get as far as throwing the
        // restage away.
        const std::vector<std::string> extra =
            point == restage_point::kDiscardBegins ? std::vector<std::string>{"discard"} : std::vector<std::string>{};
        FreshStage();
        EXPECT_TRUE(Child("archive", "", "", point, extra).killed) << point;
        ExpectRestartable("killed at point " + std::to_string(point), seal);
        FreshStage();
        // The same point again, now with an exception in place of the kill: the child survives,
        // reports the message and has run its own cleanup.
        std::vector<std::string> throwing = extra;
        throwing.push_back("throw");
        EXPECT_EQ(Child("archive", "", "", point, throwing).lines,
            std::vector<std::string>{"error planned fault point " + std::to_string(point)});
        ExpectRestartable("thrown at point " + std::to_string(point), seal);
    }
}

// While the helper copies the stage ZIP, another process can neither write, rename nor delete it.
TEST_F(ArchiveRestageCrash, TheStageZipCannotBeRewrittenDuringTheCopy)
{
    FreshStage();
    const std::string trace = machine->root() + "/trace.txt";
    const testing::ChildResult counted = Child("archive", "", trace);
    ASSERT_EQ(counted.lines.size(), 1u);
    std::uint64_t firstCopyWrite = 0;
    {
        std::ifstream in(trace);
        std::uint64_t index = 0;
        // The index goes up with each line read, and the loop stops at the first write that names
        // the retained archive. If eleven lines go by and the twelfth matches, the result is 12,
        // counted from 1 as the planned fault counts its calls.
        for (std::string line; std::getline(in, line) && !firstCopyWrite;)
            if (++index && line.find(" write ") != std::string::npos && line.find(".palisor-restage-") != std::string::npos)
                firstCopyWrite = index;
    }
    ASSERT_GT(firstCopyWrite, 0u);

    FreshStage();
    const std::string hold = machine->root() + "/hold";
    std::filesystem::create_directories(hold);
    // Child returns only when the process ends, and the held process waits for the release below.
    // It therefore runs on another thread while this one tries the file.
    auto run = std::async(std::launch::async, [&] {
        return Child("archive", platform::FaultPlanText(PlannedFault{firstCopyWrite, FaultAction::Hold, 0, 0}, hold));
    });
    // Waits at most 1000 times 10 ms, about ten seconds, for the child to report that it has
    // reached the held write.
    for (int i = 0; i < 1000 && !std::filesystem::exists(hold + "/held"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(hold + "/held"));
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // A write and a rename or delete need different access, so each is asked for separately. The
    // error code matters as much as the refusal, since a wrong path would also give an invalid
    // handle.
    for (std::uint32_t access : {0x40000000u /* write */, 0x00010000u /* delete, as a rename or delete needs */}) {
        const PlatformHandle other = os.createFile(u"C:\\updates\\stage\\.palisor_artifact.zip", access, 7,
            pf::kOpenExisting, pf::kFlagOpenReparsePoint);
        EXPECT_EQ(other, platform::kInvalidHandleValue) << access;
        EXPECT_EQ(os.getLastError(), platform::win32_error::kSharingViolation) << access;
        // If the open succeeds against expectation, the handle is closed so that it does not stay
        // in the way of the child's remaining work.
        if (other != platform::kInvalidHandleValue)
            os.closeHandle(other);
    }
    // Creating this file lets the held write go on; the wait for the child's result has to come
    // after it.
    std::ofstream(hold + "/release").flush();
    const testing::ChildResult result = run.get();
    ASSERT_EQ(result.lines.size(), 1u);
    // Being held in the middle of the copy, with other opens tried meanwhile, must not change the
    // result: the answer, seal included, equals that of the undisturbed run.
    EXPECT_EQ(result.lines[0], counted.lines[0]);
    EXPECT_EQ(testing::HostTree(machine->host("updates/stage")), stageBefore);
}

}  // namespace
}  // namespace palisor::helper
