// At most once under crashes: a resolver (claim, consumption, attempt mark, launch, outcome) is
// killed before and after each of its durable calls and inside its launch, in a forked process;
// then two more resolvers run to the end. Across every row the launch marker shows at most one
// launch, "launched" is never recorded without one, and the relaunch state never goes back.

#include "install_helper/recovery/at_most_once_relaunch.h"

#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace palisor::helper {
namespace {

using platform::FaultAction;
using platform::PlannedFault;

std::string ScratchBase()
{
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

int Rank(const std::string& relaunchState)
{
    if (relaunchState == "notRequested")
        return 0;
    if (relaunchState == "launchPending")
        return 1;
    if (relaunchState == "launchAttempting")
        return 2;
    return 3;
}

enum class LaunchKill { None, BeforeLaunch, AfterLaunch };

class RelaunchCrash : public ::testing::Test {
protected:
    // One resolver run to its end (or to its planned death) in a forked process.
    void Resolve(const std::string& id, std::optional<PlannedFault> fault = std::nullopt, LaunchKill kill = LaunchKill::None)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            platform::EmulatedFaultPlan plan;
            if (fault) {
                plan.setFault(*fault);
                root.platform().setFaultPlan(&plan);
            }
            try {
                WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false);
                const ResolverClaim claim = testing::ClaimOf(id, getpid());
                if (store.ClaimResolver(claim) == 0)
                    RunClaimedRelaunch(store, claim, [&] { Launch(id, kill); });
            } catch (const std::exception&) {
            }
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
    }

    void Launch(const std::string& id, LaunchKill kill)
    {
        if (kill == LaunchKill::BeforeLaunch)
            raise(SIGKILL);
        const int fd = open(Marker(id).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::string line = "launch " + std::to_string(getpid()) + "\n";
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("marker");
        close(fd);
        if (kill == LaunchKill::AfterLaunch)
            raise(SIGKILL);
    }

    std::string Marker(const std::string& id) const { return root.root() + "/launches-" + id; }
    int Launches(const std::string& id) const
    {
        std::ifstream in(Marker(id));
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    }
    std::string NewCompletedTransaction()
    {
        const std::string id = testing::NewTransactionId();
        WindowsPersistentTransactionStore(policy, platform::kInvalidHandleValue, true)
            .CreateRecord(testing::SampleRecord(id, "completed", "newTarget", "launchPending"));
        return id;
    }
    std::string RelaunchState(const std::string& id)
    {
        return WindowsPersistentTransactionStore(policy, platform::kInvalidHandleValue, false).ReadRecord(id)->relaunchState;
    }

    platform::EmulatedTestRoot root{ScratchBase()};
    HelperPolicy policy = testing::ProtectedPolicy();
};

TEST_F(RelaunchCrash, EveryKillPointLaunchesAtMostOnce)
{
    // The durable calls of one whole resolver run.
    const std::string counted = NewCompletedTransaction();
    platform::EmulatedFaultPlan counting;
    root.platform().setFaultPlan(&counting);
    {
        WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false);
        const ResolverClaim claim = testing::ClaimOf(counted, getpid());
        ASSERT_EQ(store.ClaimResolver(claim), 0);
        ASSERT_EQ(RunClaimedRelaunch(store, claim, [] {}), 1);
    }
    root.platform().setFaultPlan(nullptr);
    const std::uint64_t calls = counting.callCount();
    ASSERT_EQ(calls, 8u);  // claim, consumption, attempt, outcome: a value write and a flush each

    struct Row {
        std::optional<PlannedFault> fault;
        LaunchKill kill;
    };
    std::vector<Row> rows;
    for (std::uint64_t at = 1; at <= calls; ++at)
        for (const FaultAction action : {FaultAction::CrashBefore, FaultAction::CrashAfter})
            rows.push_back({PlannedFault{at, action, 0, 0}, LaunchKill::None});
    rows.push_back({std::nullopt, LaunchKill::BeforeLaunch});
    rows.push_back({std::nullopt, LaunchKill::AfterLaunch});
    int launchedRows = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault ? "call " + std::to_string(row.fault->at) + " action " +
                                     std::to_string(static_cast<int>(row.fault->action))
                               : std::string(row.kill == LaunchKill::BeforeLaunch ? "before launch" : "after launch"));
        const std::string id = NewCompletedTransaction();
        int rank = Rank(RelaunchState(id));
        Resolve(id, row.fault, row.kill);
        for (int next = 0; next < 2; ++next) {
            const std::string state = RelaunchState(id);
            EXPECT_GE(Rank(state), rank) << state;
            rank = Rank(state);
            Resolve(id);
        }
        const std::string last = RelaunchState(id);
        EXPECT_GE(Rank(last), rank);
        EXPECT_LE(Launches(id), 1);
        if (last == "launched") {
            EXPECT_EQ(Launches(id), 1);
        }
        launchedRows += Launches(id);
    }
    // Kills before the claim was consumed leave the launch to the next resolver.
    EXPECT_GE(launchedRows, 4);
}

}  // namespace
}  // namespace palisor::helper
