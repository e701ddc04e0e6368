// The whole protected install across a crash: the installed application (the updater's stand-in)
// asks the installed quenlo, through the pipe, to install a signed release and then commit after it
// exits or cancel; the helper, quenlo's production services with the fault seam, is killed just
// before or just after one durable call from the transaction's endpoint on, through prepare,
// accept, commit and relaunch, or cancel, or sees that call fail, per row. Killed before a call, the machine then loses power
// and the boot trigger starts "quenlo.exe --recover-current"; otherwise the armed host takes over
// live. The target must hold the old or the new tree (or, left for manual action, lose nothing of
// either), the record never moves back, the application is launched at most once, a second start of
// the recovery answers the same and changes nothing, and exit code and task follow the recovery's
// result.

#include "install_helper/entry/testing/install_pipe_crash.h"
#include "install_helper/recovery/testing/recover_current_machine.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <tuple>

namespace palisor::helper {
namespace {

using platform::FaultAction;
using testing::LivePath;
using testing::RecoverCurrentMachine;

std::string ScratchBase() { return testing::CrashScratchBase(); }

class RecoverCurrentCrash : public ::testing::TestWithParam<std::tuple<std::string, FaultAction>> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem is root in the emulation";
        // The helper, its host and the relaunch come back to this process.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
};

// The transaction's calls begin with its endpoint in the registry.
std::size_t FirstTransactionCall(const std::vector<testing::TracedCall>& calls)
{
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].path.find("\\transactionendpoints\\") != std::string::npos)
            return i;
    return calls.size();
}

TEST_P(RecoverCurrentCrash, EveryDurableStepOfTheRequest)
{
    testing::PlayPipeCrashMatrix(false, std::get<0>(GetParam()), std::get<1>(GetParam()), FirstTransactionCall);
}

INSTANTIATE_TEST_SUITE_P(Paths, RecoverCurrentCrash,
    ::testing::Combine(::testing::Values(std::string("commit"), std::string("cancel")),
        ::testing::Values(FaultAction::CrashBefore, FaultAction::CrashAfter, FaultAction::Fail)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, FaultAction>>& info) {
        return std::string(std::get<0>(info.param) == "commit" ? "Commit" : "Cancel") + "_" +
            testing::FaultActionName(std::get<1>(info.param));
    });

// The caller sends a second commit command after the acknowledgement.
INSTANTIATE_TEST_SUITE_P(SecondCommit, RecoverCurrentCrash,
    ::testing::Combine(::testing::Values(std::string("commit-twice")),
        ::testing::Values(FaultAction::CrashBefore, FaultAction::CrashAfter)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, FaultAction>>& info) {
        return "CommitTwice_" + testing::FaultActionName(std::get<1>(info.param));
    });

// Another resolver, still alive, holds the resolver claim when the helper comes to relaunch.
TEST(RecoverCurrentClaimHeld, TheHelperLeavesTheRelaunchToTheClaimsHolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "LocalSystem is root in the emulation";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testing::CheckClaimHeldRow(ScratchBase(), false);
}

// The boot task's program started by a plain user instead of LocalSystem: refused with the error
// exit code, and the interrupted commit, its task and both trees stay for the real boot to finish.
TEST(RecoverCurrentAsPlainUser, IsRefusedAndLeavesEverythingToTheBoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "LocalSystem is root in the emulation";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    RecoverCurrentMachine machine(QUENLO_HELPER_IMAGE, 6, ScratchBase());
    const pid_t caller = testing::StartCaller();
    ASSERT_TRUE(machine.RunScenario(LivePath::Commit, {}, caller, journal_point::kTargetActivatedStart).killed);
    for (const pid_t helper : machine.Helpers())
        testing::KillAndReap(helper);
    testing::KillAndReap(caller);
    const auto task = machine.Task();
    ASSERT_TRUE(task);
    const auto record = machine.Record();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->recordState, "commitAccepted");
    const std::string snapshot = machine.Snapshot();

    std::string program = machine.root.host(std::string(testing::kHelperFolder) + "/quenlo.exe");
    std::string image = "C:\\Program Files\\Palisor\\quenlo.exe";
    std::string mode = "--recover-current";
    std::string id = testing::kSwapTransactionId;
    char* argv[] = {image.data(), mode.data(), id.data(), nullptr};
    std::string rootVariable = "PALISOR_EMULATED_ROOT=" + machine.root.root();
    std::string pathVariable = "PATH=/usr/bin:/bin";
    char* environment[] = {rootVariable.data(), pathVariable.data(), nullptr};
    const std::string folder = machine.root.root() + "/C";
    const pid_t user = fork();
    if (user == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv, environment);
        _exit(127);
    }
    int status = 0;
    waitpid(user, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WindowsExitCodeOfHostStatus(WEXITSTATUS(status)), exit_code::kError);
    EXPECT_TRUE(machine.Task());
    EXPECT_EQ(SerializePersistentRecord(*machine.Record()), SerializePersistentRecord(*record));
    EXPECT_EQ(machine.Snapshot(), snapshot);

    EXPECT_EQ(machine.Boot(), std::vector<std::int64_t>{0});
    EXPECT_EQ(machine.Record()->recordState, "completed");
    EXPECT_EQ(machine.Seal("App"), machine.newSeal);
    EXPECT_FALSE(machine.Task());
    EXPECT_EQ(machine.Launches(), 0);
}

}  // namespace
}  // namespace palisor::helper
