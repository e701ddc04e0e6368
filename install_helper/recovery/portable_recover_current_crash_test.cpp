// The whole portable transaction across a crash: a scenario process of the test user runs the
// portable live order (transaction locator, record preparing, the user's logon task armed and
// ready with the stable endpoint's helper as its program, directory prepare, record prepared; then
// commit with the record hooks, claim and relaunch, or cancel) and is killed just before or just
// after one durable call, or sees that call fail, per row. Then every other process is killed and
// the user's logon starts "quenlo.exe --portable-recover-current" from the stable endpoint. The
// target must hold the old or the new tree, the application is launched at most once, the task
// goes exactly for the terminal results, a second logon answers the same and changes nothing, and
// the stable helper started elevated ends with 740.

#include "install_helper/recovery/testing/portable_recover_current_machine.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/statvfs.h>

#include <tuple>

namespace palisor::helper {
namespace {

using platform::FaultAction;
using platform::PlannedFault;
using testing::LivePath;
using testing::PortableRecoverCurrentMachine;

// As in the protected matrix: killed processes, not a machine, so memory keeps what they wrote.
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

bool Terminal(const std::optional<PersistentTransactionRecord>& record)
{
    return record &&
        ((record->recordState == "completed" && record->verifiedOutcome == "newTarget") ||
            (record->recordState == "rolledBack" && record->verifiedOutcome == "oldTarget"));
}

class PortableRecoverCurrentCrash : public ::testing::TestWithParam<std::tuple<LivePath, FaultAction>> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the signature trust store counts only when root owns it";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    testing::ScenarioRun Row(PortableRecoverCurrentMachine& machine, const PlannedFault& fault, const std::string& kind = {})
    {
        SCOPED_TRACE(fault.at == 0 ? std::string("no fault")
                                   : ActionName(fault.action) + " at durable call " + std::to_string(fault.at) + " (" + kind + ")");
        machine.Reset();
        const std::string before = machine.Snapshot();
        const pid_t caller = testing::StartPortableCaller();
        const testing::ScenarioRun run = machine.RunScenario(std::get<0>(GetParam()), fault, caller);
        if (fault.at == 0) {
            EXPECT_TRUE(!run.killed && run.exitCode == 0) << "the live order failed by itself: " << run.error;
        } else if (fault.action == FaultAction::Fail) {
            EXPECT_TRUE(!run.killed && (run.exitCode == 0 || run.exitCode == 4)) << run.exitCode << " " << run.error;
        } else {
            EXPECT_TRUE(run.killed) << "the scenario outlived its crash";
        }
        // The power loss: the armed host first (it waits for the caller), then the caller.
        for (const pid_t helper : machine.Helpers())
            testing::KillAndReap(helper);
        testing::KillAndReap(caller);

        const bool taskBefore = machine.TaskKept();
        const std::vector<std::int64_t> codes = machine.Logon();
        EXPECT_EQ(codes.size(), taskBefore ? 1u : 0u);
        const auto record = machine.Record();
        const std::string app = machine.Seal("App").value_or("missing");
        const std::string events = testing::ReadText(machine.root() + "/.platform/events.log");
        if (!codes.empty()) {
            const std::int64_t code = codes.front();
            EXPECT_TRUE(code == 0 || code == 2 || code == 1237) << code << "\n" << events;
            // Only a terminal result removes the task; a missing record or one still open keeps it.
            const bool terminal = Terminal(record) || (code == 0 && record && record->verifiedOutcome != "none");
            EXPECT_EQ(machine.TaskKept(), !terminal) << code << " " << (record ? record->recordState : "no record");
            if (Terminal(record)) {
                EXPECT_EQ(code, 0);
            }
        }
        if (record && record->recordState == "completed") {
            EXPECT_EQ(app, machine.newSeal);
        } else if (record && record->recordState == "rolledBack") {
            EXPECT_EQ(app, machine.oldSeal);
        } else if (taskBefore) {
            const std::string now = machine.Snapshot();
            EXPECT_NE(now.find(machine.oldSeal), std::string::npos) << now;
            EXPECT_NE(now.find(machine.newSeal), std::string::npos) << now;
        } else {
            // Stopped before the host was armed: nothing has touched the folders yet.
            EXPECT_EQ(machine.Snapshot(), before) << (record ? record->recordState : "no record");
        }
        if (app != "missing" && app != machine.oldSeal) {
            EXPECT_EQ(app, machine.newSeal);
        }
        EXPECT_LE(machine.Launches(), 1);

        // A second logon answers the same and changes nothing; an elevated start is refused first.
        const std::string snapshot = machine.Snapshot();
        const std::string recordText = machine.RecordText();
        const std::string task = machine.UserTaskFiles();
        EXPECT_EQ(machine.Logon(), machine.TaskKept() ? codes : std::vector<std::int64_t>{});
        EXPECT_EQ(machine.ElevatedStart(), 740);
        EXPECT_EQ(machine.Snapshot(), snapshot);
        EXPECT_EQ(machine.RecordText(), recordText);
        EXPECT_EQ(machine.UserTaskFiles(), task);
        EXPECT_LE(machine.Launches(), 1);
        return run;
    }
};

// The protected matrix's row rule: killed before or after every call that changes what is on disk
// (creates, renames, deletes, registry values), the locator's and the index pairs' included;
// failed at every durable call, flushes included, a few of a long run of per-file deletes standing
// for the rest.
TEST_P(PortableRecoverCurrentCrash, EveryDurableStepOfTheLiveOrder)
{
    const FaultAction action = std::get<1>(GetParam());
    PortableRecoverCurrentMachine machine(QUENLO_HELPER_IMAGE, 6, ScratchBase());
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
    std::cout << rows.size() << " rows of " << kinds.size() << " durable calls\n";
    for (const std::uint64_t at : rows) {
        Row(machine, {at, action, action == FaultAction::Fail ? 112u : 0u, 0}, kinds[at - 1]);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PortableRecoverCurrentCrash,
    ::testing::Combine(::testing::Values(LivePath::Commit, LivePath::Cancel),
        ::testing::Values(FaultAction::CrashBefore, FaultAction::CrashAfter, FaultAction::Fail)),
    [](const ::testing::TestParamInfo<std::tuple<LivePath, FaultAction>>& info) {
        return std::string(std::get<0>(info.param) == LivePath::Commit ? "Commit" : "Cancel") + "_" +
            ActionName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace palisor::helper
