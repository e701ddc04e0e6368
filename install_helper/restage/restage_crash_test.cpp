// The restage under crashes: quenlo_restage_child writes the control record and what an extraction
// creates, killed at every durable call (before and after it) and at every fault point of the
// control write; or it reclaims such a restage and is killed at every durable call. After each
// death the next reclaim of the same binding leaves nothing of the transaction, and a reclaim for
// another artifact refuses and deletes nothing.

#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/emulated/testing/emulated_child.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/restage/restage_reclaim.h"
#include "install_helper/restage/testing/restage_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using platform::FaultAction;
using platform::PlannedFault;

class RestageCrash : public ::testing::Test {
protected:
    void Fresh()
    {
        machine.reset();
        machine = std::make_unique<platform::EmulatedTestRoot>();
        machine->makeFolder("apps");
        machine->makeFolder("apps/current");
    }

    testing::ChildResult Child(const std::string& mode, const std::string& plan = {}, const std::string& trace = {},
        int point = -1)
    {
        return testing::RunEmulatedChild(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_restage_child",
            {machine->root(), plan, trace, "QUENLO_RESTAGE_CRASH_POINT", point}, {mode});
    }

    std::uint64_t CountCalls(const std::string& mode)
    {
        const std::string trace = machine->root() + "/trace.txt";
        std::filesystem::remove(trace);
        const testing::ChildResult run = Child(mode, "", trace);
        EXPECT_EQ(run.lines, std::vector<std::string>{"ok"});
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
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Reclaim(const char* artifact)
    {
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
        const bool hasRecord = std::any_of(before.begin(), before.end(), [](const std::string& name) {
            return name == ".palisor-" + std::string(testing::kChildTransactionId) + ".restage.json";
        });
        if (hasRecord) {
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
    ASSERT_GE(calls, 8u);
    ExpectReclaimed("completed run");
    for (std::uint64_t at = 1; at <= calls; ++at) {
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
    const std::uint64_t calls = CountCalls("reclaim");
    ASSERT_GE(calls, 6u);
    for (std::uint64_t at = 1; at <= calls; ++at) {
        Fresh();
        ASSERT_EQ(Child("restage").lines, std::vector<std::string>{"ok"});
        const testing::ChildResult run = Child("reclaim", platform::FaultPlanText(PlannedFault{at, FaultAction::CrashBefore, 0, 0}));
        EXPECT_TRUE(run.killed) << at;
        ExpectReclaimed("reclaim call " + std::to_string(at));
    }
}

}  // namespace
}  // namespace palisor::helper
