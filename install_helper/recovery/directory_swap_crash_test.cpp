// The swap under crashes: quenlo_swap_child runs one scenario (Prepare; Prepare and AcceptCommit;
// Prepare and Commit with and without acceptance; Prepare and Cancel) and is failed and killed at
// every durable call and at every fault point; DirectoryRecovery then runs in a fresh process, and
// once more. After every row the target holds the old tree or the new one (each proved by its
// seal), the other tree is still under its stage, prepared or backup name until the answer is
// final, a roll-back-only run never activates the new tree, the journal state on disk never goes
// back, the second run changes nothing, and a finished transaction leaves none of its files.
// Recovery itself is killed at each of its durable calls too: the next run finishes.

#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/emulated/testing/emulated_child.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/recovery/testing/crash_rows.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
using platform::FaultAction;
using platform::PlannedFault;
using testing::ChildResult;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Scenario {
    const char* name;
    bool rollBackOnly;  // as the persistent record would have it: set unless commit was accepted
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// Crash tests kill processes, not the machine: a memory file system keeps what a killed child
// wrote just as well and spares the host fsyncs.
std::string ScratchBase()
{
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

class SwapMachine {
public:
    explicit SwapMachine(int files) : root(ScratchBase())
    {
        trees = std::make_unique<testing::SwapFixtureBuilder>(root.platform(), root.root(), files);
        std::ofstream(root.root() + "/expected.json", std::ios::binary)
            << palisor::runtime::internal::SerializeCanonicalJson(SerializeExpectedPayloadIdentity(trees->expected()));
    }

    ChildResult Run(const std::vector<std::string>& arguments, const std::string& plan = {}, const std::string& trace = {},
        int crashPoint = -1, int failPoint = -1)
    {
        if (failPoint >= 0)
            setenv("QUENLO_SWAP_FAIL_POINT", std::to_string(failPoint).c_str(), 1);
        else
            unsetenv("QUENLO_SWAP_FAIL_POINT");
        ChildResult result = testing::RunEmulatedChild(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_swap_child",
            {root.root(), plan, trace, "QUENLO_SWAP_CRASH_POINT", crashPoint}, arguments);
        unsetenv("QUENLO_SWAP_FAIL_POINT");
        return result;
    }

    // The kinds of the durable calls a child makes, from a run with a trace.
    std::vector<std::string> CountCalls(const std::vector<std::string>& arguments)
    {
        const std::string tracePath = root.root() + "/count.trace";
        fs::remove(tracePath);
        const ChildResult counted = Run(arguments, "", tracePath);
        EXPECT_FALSE(counted.killed);
        std::vector<std::string> kinds;
        std::istringstream lines(ReadText(tracePath));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string index, kind;
            fields >> index >> kind;
            kinds.push_back(kind);
        }
        return kinds;
    }

    std::string Host(const std::string& name) const { return trees->Host("Apps/" + name); }
    std::string Journal() const { return Host(testing::SwapJournalHostName()); }
    std::string Lock() const { return Host(".App.palisor.lock"); }
    std::string Prepared() const { return ".App.palisor-" + std::string(testing::kSwapTransactionId) + ".prepared"; }
    std::string Backup() const { return ".App.palisor-" + std::string(testing::kSwapTransactionId) + ".backup"; }

    std::optional<std::string> SealAt(const std::string& name) const
    {
        if (!fs::exists(Host(name)))
            return std::nullopt;
        return trees->SealOf(testing::kSwapParentPath, std::u16string(name.begin(), name.end()));
    }

    // The journal's state on disk: the committed file's, or a complete side file's when it is ahead.
    std::optional<JournalState> DiskState() const
    {
        std::optional<JournalState> state;
        for (const std::string& path : {Journal(), Journal() + ".next"}) {
            if (!fs::exists(path))
                continue;
            try {
                const JournalState found = ParseTransactionJournal(ReadText(path)).state;
                if (!state || found > *state)
                    state = found;
            } catch (const std::exception&) {
            }
        }
        return state;
    }

    std::set<std::string> Snapshot() const
    {
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(trees->Host("Apps"))) {
            struct stat st {};
            lstat(entry.path().c_str(), &st);
            entries.insert(entry.path().string() + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size));
        }
        return entries;
    }

    platform::EmulatedTestRoot root;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
};

bool IsFinal(const std::string& answer)
{
    return answer == "Completed" || answer == "RolledBack" || answer == "NoJournal";
}

// The checks after one interrupted swap and its recoveries. `states` are the journal states seen on
// disk so far, in order.
void CheckRecovered(SwapMachine& machine, bool rollBackOnly, std::vector<std::optional<JournalState>> states,
    const std::string& row)
{
    SCOPED_TRACE(row);
    const std::string stageName = testing::kSwapStageHostName;
    const ChildResult first = machine.Run({"recover", rollBackOnly ? "1" : "0", "0"});
    ASSERT_FALSE(first.killed);
    ASSERT_EQ(first.lines.size(), 1u);
    const std::string answer = first.lines[0];
    EXPECT_TRUE(IsFinal(answer)) << answer;
    states.push_back(machine.DiskState());

    const std::optional<std::string> target = machine.SealAt("App");
    const bool oldAtTarget = target == machine.trees->oldSeal();
    const bool newAtTarget = target == machine.trees->newSeal();
    EXPECT_TRUE(oldAtTarget || newAtTarget) << answer << ": the target holds neither tree";
    if (rollBackOnly) {
        EXPECT_TRUE(oldAtTarget) << answer << ": a roll-back-only run activated the new tree";
    }
    if (answer == "Completed") {
        EXPECT_TRUE(newAtTarget);
    }
    if (answer == "RolledBack") {
        EXPECT_TRUE(oldAtTarget);
    }
    // The other tree: the payload back under its stage name, or the old tree gone with the backup.
    if (oldAtTarget) {
        EXPECT_EQ(machine.SealAt(stageName), machine.trees->newSeal()) << answer;
    }
    if (IsFinal(answer)) {
        for (const std::string& leftover : {machine.Journal(), machine.Journal() + ".next", machine.Lock(),
                 machine.Host(machine.Prepared()), machine.Host(machine.Backup())})
            EXPECT_FALSE(fs::exists(leftover)) << answer << ": " << leftover;
    }
    if (newAtTarget) {
        EXPECT_FALSE(fs::exists(machine.Host(stageName)));
    }

    // Journal states never go back (a deleted journal ends the sequence).
    std::optional<JournalState> last;
    for (const std::optional<JournalState>& state : states) {
        if (!state)
            continue;
        if (last) {
            EXPECT_GE(static_cast<int>(*state), static_cast<int>(*last)) << "journal state went back";
        }
        last = state;
    }

    // The second run: nothing left to do, nothing changes.
    const std::set<std::string> before = machine.Snapshot();
    const ChildResult second = machine.Run({"recover", rollBackOnly ? "1" : "0", "0"});
    ASSERT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(second.lines[0], IsFinal(answer) ? "NoJournal" : answer);
    EXPECT_EQ(machine.Snapshot(), before);
}

class SwapCrashMatrix : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the emulated trust store needs root";
        machine = std::make_unique<SwapMachine>(24);
    }
    std::unique_ptr<SwapMachine> machine;
};

TEST_P(SwapCrashMatrix, EveryFailureAndKillIsFinishedOrUndoneByRecovery)
{
    const Scenario& scenario = GetParam();
    machine->trees->Reset();
    const std::vector<std::string> kinds = machine->CountCalls({"swap", scenario.name});
    ASSERT_GT(kinds.size(), 10u);

    struct Row {
        PlannedFault fault;
        int crashPoint = -1;
        int failPoint = -1;
    };
    std::vector<Row> rows;
    for (std::uint64_t at : testing::RowCalls(kinds)) {
        rows.push_back({{at, FaultAction::Fail, 112, 0}});
        rows.push_back({{at, FaultAction::CrashBefore, 0, 0}});
    }
    rows.push_back({{kinds.size(), FaultAction::CrashAfter, 0, 0}});
    for (int point = 0; point <= 21; ++point) {
        rows.push_back({{}, point, -1});
        rows.push_back({{}, -1, point});
    }
    for (const Row& row : rows) {
        const std::string plan = row.fault.at ? platform::FaultPlanText(row.fault) : "";
        const std::string label = plan.empty()
            ? (row.crashPoint >= 0 ? "killed at point " + std::to_string(row.crashPoint)
                                   : "failed at point " + std::to_string(row.failPoint))
            : plan + " (" + kinds[row.fault.at - 1] + ")";
        machine->trees->Reset();
        const ChildResult swap = machine->Run({"swap", scenario.name}, plan, "", row.crashPoint, row.failPoint);
        if (!swap.killed) {
            ASSERT_EQ(swap.lines.size(), 1u) << label;
        }
        CheckRecovered(*machine, scenario.rollBackOnly, {machine->DiskState()}, label);
        if (::testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SwapCrashMatrix,
    ::testing::Values(Scenario{"prepare", true}, Scenario{"prepare-accept", false}, Scenario{"prepare-commit", false},
        Scenario{"prepare-accept-commit", false}, Scenario{"prepare-cancel", true}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// Recovery killed at each of its own durable calls (with the volume barrier) from a few
// interrupted swaps: the next run finishes.
TEST(SwapRecoveryCrash, ARecoveryKilledAnywhereIsFinishedByTheNextRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the emulated trust store needs root";
    SwapMachine machine(24);
    struct Start {
        const char* scenario;
        int crashPoint;
        bool rollBackOnly;
    };
    // Prepared (rolled back and forward), after the backup rename, after the move, completed.
    for (const Start& start : {Start{"prepare", 4, true}, Start{"prepare-accept", -1, false},
             Start{"prepare-commit", 6, false}, Start{"prepare-commit", 11, false}, Start{"prepare-commit", 16, false}}) {
        const std::string label = std::string(start.scenario) + " killed at " + std::to_string(start.crashPoint);
        SCOPED_TRACE(label);
        const std::vector<std::string> recover{"recover", start.rollBackOnly ? "1" : "0", "1"};
        machine.trees->Reset();
        machine.Run({"swap", start.scenario}, "", "", start.crashPoint);
        const std::vector<std::string> kinds = machine.CountCalls(recover);
        ASSERT_GT(kinds.size(), 3u);
        for (std::uint64_t at : testing::RowCalls(kinds)) {
            machine.trees->Reset();
            machine.Run({"swap", start.scenario}, "", "", start.crashPoint);
            const std::optional<JournalState> interrupted = machine.DiskState();
            const ChildResult killed = machine.Run(recover, platform::FaultPlanText({at, FaultAction::CrashBefore, 0, 0}));
            EXPECT_TRUE(killed.killed);
            CheckRecovered(machine, start.rollBackOnly, {interrupted, machine.DiskState()},
                label + ", recovery killed at call " + std::to_string(at) + " (" + kinds[at - 1] + ")");
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// The larger fixture once: a few hundred files, the swap killed in the middle of deleting the old
// tree, then recovered.
TEST(SwapRecoveryCrash, ALargerTreeKilledDuringItsCleanupIsFinished)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the emulated trust store needs root";
    SwapMachine machine(300);
    machine.trees->Reset();
    const std::vector<std::string> kinds = machine.CountCalls({"swap", "prepare-accept-commit"});
    std::vector<std::uint64_t> deletes;
    for (std::uint64_t at = 1; at <= kinds.size(); ++at)
        if (kinds[at - 1] == "delete")
            deletes.push_back(at);
    ASSERT_GT(deletes.size(), 300u);
    machine.trees->Reset();
    const ChildResult swap = machine.Run(
        {"swap", "prepare-accept-commit"}, platform::FaultPlanText({deletes[deletes.size() / 2], FaultAction::CrashBefore, 0, 0}));
    EXPECT_TRUE(swap.killed);
    ASSERT_EQ(machine.DiskState(), JournalState::Completed);
    CheckRecovered(machine, false, {JournalState::Completed}, "killed in the middle of the cleanup");
    EXPECT_EQ(machine.SealAt("App"), machine.trees->newSeal());
}

}  // namespace
}  // namespace palisor::helper
