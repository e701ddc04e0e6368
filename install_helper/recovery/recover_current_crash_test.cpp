// The whole protected transaction across a crash: a scenario process runs the live order (the
// transaction's endpoint registered, record preparing, the recovery host armed through the task
// scheduler with the helper as its program, directory prepare, record prepared; then commit with
// the record hooks, claim and relaunch, or cancel) and is killed just before or just after one
// durable call, or sees that call fail, per row. Then every other process is killed, as a power
// loss would, and the boot trigger starts "quenlo.exe --recover-current". The target must hold the
// old or the new tree, the record must end completed or rolled back unless the answer leaves both
// trees alone, the application is launched at most once, a second boot changes nothing, and exit
// code and task follow the recovery's result.

#include "install_helper/recovery/testing/recover_current_machine.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/statvfs.h>

#include <tuple>

namespace palisor::helper {
namespace {

using platform::FaultAction;
using platform::PlannedFault;
using testing::LivePath;
using testing::RecoverCurrentMachine;

// Crash rows kill processes, not the machine: a memory file system keeps what a killed process
// wrote just as well and spares the host's fsyncs. The helper runs from it, so not where it is
// mounted noexec.
std::string ScratchBase()
{
    struct statvfs info {};
    const bool usable = access("/dev/shm", W_OK) == 0 && statvfs("/dev/shm", &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
    return usable ? "/dev/shm" : "";
}

std::string ActionName(FaultAction action)
{
    return action == FaultAction::Fail ? "Failed" : action == FaultAction::CrashBefore ? "KilledBefore" : "KilledAfter";
}

class RecoverCurrentCrash : public ::testing::TestWithParam<std::tuple<LivePath, FaultAction>> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem is root in the emulation";
        // Helpers whose scenario process died come back to this process.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // One row on `machine` with `fault` at its durable call (none at 0). Returns the scenario's run.
    testing::ScenarioRun Row(RecoverCurrentMachine& machine, const PlannedFault& fault, const std::string& kind = {})
    {
        SCOPED_TRACE(fault.at == 0 ? std::string("no fault")
                                   : ActionName(fault.action) + " at durable call " + std::to_string(fault.at) + " (" + kind + ")");
        machine.Reset();
        const std::string before = machine.Snapshot();
        const pid_t caller = testing::StartCaller();
        const testing::ScenarioRun run = machine.RunScenario(std::get<0>(GetParam()), fault, caller);
        if (fault.at == 0) {
            EXPECT_TRUE(!run.killed && run.exitCode == 0) << "the live order failed by itself: " << run.error;
        } else if (fault.action == FaultAction::Fail) {
            // A failed step ends in the live helper's error handling; a few (cleanup) are survived.
            EXPECT_TRUE(!run.killed && (run.exitCode == 0 || run.exitCode == 4)) << run.exitCode << " " << run.error;
        } else {
            EXPECT_TRUE(run.killed) << "the scenario outlived its crash";
        }
        // The power loss: the armed host first (it waits for the caller), then the caller.
        for (const pid_t helper : machine.Helpers())
            testing::KillAndReap(helper);
        testing::KillAndReap(caller);

        const auto taskBefore = machine.Task();
        const std::vector<std::int64_t> codes = machine.Boot();
        EXPECT_EQ(codes.size(), taskBefore ? 1u : 0u);
        const auto record = machine.Record();
        const std::string app = machine.Seal("App").value_or("missing");
        const bool finished = record && (record->recordState == "completed" || record->recordState == "rolledBack");
        if (!codes.empty()) {
            const std::int64_t code = codes.front();
            EXPECT_TRUE(code == 0 || code == 2 || code == 1237)
                << code << "\n" << testing::ReadText(machine.root.root() + "/.platform/events.log");
            // The task goes unless the recovery asked for another start.
            EXPECT_EQ(machine.Task().has_value(), code == 1237);
            if (finished) {
                EXPECT_EQ(code, 0);
            }
        }
        if (record && record->recordState == "completed") {
            EXPECT_EQ(app, machine.newSeal);
        } else if (record && record->recordState == "rolledBack") {
            EXPECT_EQ(app, machine.oldSeal);
        } else if (taskBefore) {
            // Left for someone to act on: nothing of either tree may be gone.
            const std::string now = machine.Snapshot();
            EXPECT_NE(now.find(machine.oldSeal), std::string::npos) << now;
            EXPECT_NE(now.find(machine.newSeal), std::string::npos) << now;
        } else {
            // Stopped before the host was armed: nothing has touched the folders yet.
            EXPECT_EQ(machine.Snapshot(), before) << (record ? record->recordState : "no record");
        }
        EXPECT_LE(machine.Launches(), 1);

        // A second start: the same answer, nothing changed.
        if (taskBefore) {
            const std::string snapshot = machine.Snapshot();
            const auto recordText = record ? SerializePersistentRecord(*record) : "";
            const pid_t again = platform::StartEmulatedTaskAction(machine.root.root(), *taskBefore);
            int status = 0;
            waitpid(again, &status, 0);
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WindowsExitCodeOfHostStatus(WEXITSTATUS(status)), codes.front());
            EXPECT_EQ(machine.Snapshot(), snapshot);
            const auto after = machine.Record();
            EXPECT_EQ(after ? SerializePersistentRecord(*after) : "", recordText);
            EXPECT_LE(machine.Launches(), 1);
        }
        return run;
    }
};

// Killed before or after every call that changes what is on disk or in the registry (creates,
// renames, deletes, registry values): the writes and flushes between them leave the same durable
// state as the next such call. Failed at every durable call, flushes included, since each failure
// takes its own error path (of a long run of per-file deletes, a few stand for the rest).
TEST_P(RecoverCurrentCrash, EveryDurableStepOfTheLiveOrder)
{
    const FaultAction action = std::get<1>(GetParam());
    RecoverCurrentMachine machine(QUENLO_HELPER_IMAGE, 6, ScratchBase());
    const std::vector<std::string> kinds = Row(machine, {}).kinds;
    ASSERT_FALSE(kinds.empty());
    std::vector<std::uint64_t> rows;
    if (action == FaultAction::Fail) {
        rows = testing::RowCalls(kinds);
    } else {
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == "create" || kinds[i] == "rename" || kinds[i] == "delete" || kinds[i] == "registryWrite")
                rows.push_back(i + 1);
    }
    for (const std::uint64_t at : rows) {
        Row(machine, {at, action, action == FaultAction::Fail ? 112u : 0u, 0}, kinds[at - 1]);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RecoverCurrentCrash,
    ::testing::Combine(::testing::Values(LivePath::Commit, LivePath::Cancel),
        ::testing::Values(FaultAction::CrashBefore, FaultAction::CrashAfter, FaultAction::Fail)),
    [](const ::testing::TestParamInfo<std::tuple<LivePath, FaultAction>>& info) {
        return std::string(std::get<0>(info.param) == LivePath::Commit ? "Commit" : "Cancel") + "_" +
            ActionName(std::get<1>(info.param));
    });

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
