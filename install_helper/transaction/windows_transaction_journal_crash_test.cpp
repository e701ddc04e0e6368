// The journal under crashes: quenlo_journal_child persists a state and is failed or killed at every
// durable call and at every fault point; a fresh child then reads the durable journal twice.

#include "install_helper/common/sha256.h"
#include "install_helper/files/testing/expect_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/emulated/testing/emulated_child.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/transaction/testing/journal_fixture.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;
using platform::FaultAction;
using platform::PlannedFault;
using testing::SampleJournalRecord;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using testing::ChildResult;

// Runs the journal child with `arguments` over `root`, its fault plan and crash point in the environment.
ChildResult RunChild(const std::string& root, const std::vector<std::string>& arguments, const std::string& plan = {},
    const std::string& trace = {}, int crashPoint = -1)
{
    return testing::RunEmulatedChild(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_journal_child",
        {root, plan, trace, "QUENLO_JOURNAL_CRASH_POINT", crashPoint}, arguments);
}

std::string Record(JournalState state)
{
    return "record " + std::string(JournalStateText(state)) + " same";
}

// One Persist under test: the committed journal it starts from and the record it writes.
struct Step {
    const char* name;
    std::optional<JournalState> previous;
    JournalState next;
};

void PrintTo(const Step& step, std::ostream* out)
{
    *out << step.name;
}

class JournalCrashMatrix : public ::testing::TestWithParam<Step> {
protected:
    void SetUp() override
    {
        root.makeFolder("Apps/App");
        committed = root.host("Apps/.App.palisor-" + std::string(testing::kJournalTransactionId) + ".journal.json");
        side = committed + ".next";
    }

    // The folder as it is before the Persist under test.
    void reset()
    {
        unlink(side.c_str());
        unlink(committed.c_str());
        if (GetParam().previous)
            std::ofstream(committed, std::ios::binary) << SerializeTransactionJournal(SampleJournalRecord(*GetParam().previous));
    }

    std::string previousOutcome() const
    {
        return GetParam().previous ? Record(*GetParam().previous) : "none";
    }

    // After a row: a fresh process reads the previous or the new record (exactly `expected`),
    // twice alike, and leaves no side file, unless the table refuses the leftover.
    void verify(const std::string& expected, const std::string& row)
    {
        SCOPED_TRACE(row);
        const std::string sideBefore = ReadText(side);
        const bool hadSide = ::access(side.c_str(), F_OK) == 0;
        const ChildResult read = RunChild(root.root(), {"read"});
        ASSERT_FALSE(read.killed);
        ASSERT_EQ(read.lines.size(), 3u);
        EXPECT_EQ(read.lines[0], expected);
        EXPECT_EQ(read.lines[1], read.lines[0]);
        if (expected.rfind("error", 0) == 0) {
            // A refusal deletes nothing.
            EXPECT_EQ(read.lines[2], "side present");
            EXPECT_TRUE(hadSide);
            EXPECT_EQ(ReadText(side), sideBefore);
        } else {
            EXPECT_EQ(read.lines[2], "side absent");
        }
        const std::string committedBytes = ReadText(committed);
        if (expected == "none") {
            EXPECT_EQ(::access(committed.c_str(), F_OK), -1);
        } else if (expected.rfind("record", 0) == 0) {
            EXPECT_EQ(Record(ParseTransactionJournal(committedBytes).state), expected);
        }
    }

    platform::EmulatedTestRoot root;
    std::string committed;
    std::string side;
};

TEST_P(JournalCrashMatrix, EveryFaultAtEveryDurableCallAndFaultPoint)
{
    const Step& step = GetParam();
    const std::string next(JournalStateText(step.next));
    const std::string newOutcome = Record(step.next);
    const std::size_t documentBytes = SerializeTransactionJournal(SampleJournalRecord(step.next)).size();

    // The counting run: the durable calls of this Persist, in order.
    reset();
    const std::string tracePath = root.root() + "/count.trace";
    const ChildResult counted = RunChild(root.root(), {"persist", next}, "", tracePath);
    ASSERT_EQ(counted.lines, std::vector<std::string>{"ok"});
    std::vector<std::string> kinds;
    std::istringstream traceLines(ReadText(tracePath));
    for (std::string line; std::getline(traceLines, line);) {
        std::istringstream fields(line);
        std::string index, kind;
        fields >> index >> kind;
        kinds.push_back(kind);
    }
    ASSERT_EQ(kinds, (std::vector<std::string>{"create", "write", "flush", "rename", "flush"}));
    verify(newOutcome, "counting run");

    // Only a write cut short of the first record is refused; otherwise everything up to a
    // complete side file keeps the previous record, everything after gives the new one.
    const std::string tornFirst = step.previous ? previousOutcome()
                                                : "error 0 initial journal candidate is not authoritative";
    struct Row {
        PlannedFault fault;
        std::string expected;
    };
    std::vector<Row> rows;
    for (std::uint64_t at = 1; at <= kinds.size(); ++at) {
        const bool beforeComplete = at == 1 || at == 2;
        rows.push_back({{at, FaultAction::Fail, 1117, 0}, beforeComplete ? previousOutcome() : newOutcome});
        rows.push_back({{at, FaultAction::CrashBefore, 0, 0}, beforeComplete ? previousOutcome() : newOutcome});
        rows.push_back({{at, FaultAction::CrashAfter, 0, 0}, at == 1 ? previousOutcome() : newOutcome});
        if (kinds[at - 1] == "write") {
            rows.push_back({{at, FaultAction::WritePrefixThenCrash, 0, 1}, tornFirst});
            rows.push_back({{at, FaultAction::WritePrefixThenCrash, 0, documentBytes / 2}, tornFirst});
            rows.push_back({{at, FaultAction::WritePrefixThenCrash, 0, documentBytes - 1}, tornFirst});
        }
    }
    for (const Row& row : rows) {
        reset();
        const std::string plan = platform::FaultPlanText(row.fault);
        const ChildResult persisted = RunChild(root.root(), {"persist", next}, plan);
        const bool fails = row.fault.action == FaultAction::Fail;
        EXPECT_EQ(persisted.killed, !fails) << plan;
        if (fails) {
            ASSERT_EQ(persisted.lines.size(), 1u) << plan;
            EXPECT_EQ(persisted.lines[0].rfind("error 1 ", 0), 0u) << plan << ": " << persisted.lines[0];
        }
        verify(row.expected, plan);
    }

    // The fault points: the journal's own codes, those of this state and those of the others.
    const int start = step.next == JournalState::Prepared ? 0
        : step.next == JournalState::BackupCreated        ? 8
        : step.next == JournalState::TargetActivated      ? 13
                                                          : 15;
    for (int code : {0, 1, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21}) {
        reset();
        const ChildResult persisted = RunChild(root.root(), {"persist", next}, "", "", code);
        const bool reported = code == start || code == start + 1 || code >= 17;
        EXPECT_EQ(persisted.killed, reported) << "point " << code;
        const bool previous = code == start || code == 17 || code == 18;
        verify(previous ? previousOutcome() : newOutcome, "point " + std::to_string(code));
    }
}

INSTANTIATE_TEST_SUITE_P(States, JournalCrashMatrix,
    ::testing::Values(Step{"prepared", std::nullopt, JournalState::Prepared},
        Step{"preparedAgain", JournalState::Prepared, JournalState::Prepared},
        Step{"backupCreated", JournalState::Prepared, JournalState::BackupCreated},
        Step{"targetActivated", JournalState::BackupCreated, JournalState::TargetActivated},
        Step{"completed", JournalState::TargetActivated, JournalState::Completed}),
    [](const ::testing::TestParamInfo<Step>& info) { return std::string(info.param.name); });

// The read that resolves a leftover side file is itself interrupted at each of its durable calls;
// the next read still resolves it the same way.
TEST(JournalAcrossProcesses, AnInterruptedResolutionIsFinishedByTheNextRead)
{
    platform::EmulatedTestRoot root;
    root.makeFolder("Apps/App");
    const std::string committed = root.host("Apps/.App.palisor-" + std::string(testing::kJournalTransactionId) + ".journal.json");
    const std::string side = committed + ".next";
    struct Leftover {
        const char* name;
        std::string bytes;
        std::string outcome;
        std::vector<std::string> calls;
    };
    const std::vector<Leftover> leftovers = {
        {"complete", SerializeTransactionJournal(SampleJournalRecord(JournalState::BackupCreated)),
            Record(JournalState::BackupCreated), {"rename", "flush"}},
        {"torn", SerializeTransactionJournal(SampleJournalRecord(JournalState::BackupCreated)).substr(0, 200),
            Record(JournalState::Prepared), {"delete", "flush"}},
    };
    for (const Leftover& leftover : leftovers) {
        for (std::uint64_t at = 1; at <= leftover.calls.size(); ++at) {
            for (FaultAction action : {FaultAction::Fail, FaultAction::CrashBefore, FaultAction::CrashAfter}) {
                const std::string plan = platform::FaultPlanText({at, action, 1117, 0});
                SCOPED_TRACE(std::string(leftover.name) + " " + plan);
                std::ofstream(committed, std::ios::binary | std::ios::trunc)
                    << SerializeTransactionJournal(SampleJournalRecord(JournalState::Prepared));
                std::ofstream(side, std::ios::binary | std::ios::trunc) << leftover.bytes;
                const std::string tracePath = root.root() + "/resolve.trace";
                unlink(tracePath.c_str());
                const ChildResult interrupted = RunChild(root.root(), {"read"}, plan, tracePath);
                EXPECT_EQ(interrupted.killed, action != FaultAction::Fail);
                EXPECT_NE(ReadText(tracePath).find(std::to_string(at) + " " + leftover.calls[at - 1] + " "), std::string::npos);
                const ChildResult next = RunChild(root.root(), {"read"});
                EXPECT_EQ(next.lines, (std::vector<std::string>{leftover.outcome, leftover.outcome, "side absent"}));
            }
        }
    }
}

// A writer held just before its rename keeps its side file open: a recovery in another process
// meets the sharing violation (Busy) and decides nothing; once the writer is killed it promotes
// the complete side file.
TEST(JournalAcrossProcesses, ALiveWriterKeepsRecoveryAwayUntilItDies)
{
    platform::EmulatedTestRoot root;
    root.makeFolder("Apps/App");
    const std::string committed = root.host("Apps/.App.palisor-" + std::string(testing::kJournalTransactionId) + ".journal.json");
    std::ofstream(committed, std::ios::binary) << SerializeTransactionJournal(SampleJournalRecord(JournalState::Prepared));
    const std::string holdFolder = root.root() + "/hold";
    fs::create_directories(holdFolder);

    const pid_t writer = fork();
    if (writer == 0) {
        setenv("PALISOR_EMULATED_ROOT", root.root().c_str(), 1);
        setenv("QUENLO_FAULT_PLAN", platform::FaultPlanText({4, FaultAction::Hold, 0, 0}, holdFolder).c_str(), 1);
        const std::string program = std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_journal_child";
        execl(program.c_str(), program.c_str(), "persist", "backupCreated", nullptr);
        _exit(127);
    }
    for (int i = 0; i < 2000 && ReadText(holdFolder + "/held").find('\n') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ReadText(holdFolder + "/held").find(" rename "), 1u);

    OwnedHandle apps(root.platform().createFile(testing::kJournalParentPath, 0xC0000000, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    WindowsTransactionJournal recovery(apps.PeekOwnedHandle(), testing::SampleFileSet());
    testing::ExpectJournalError([&] { recovery.ReadDurable(); }, {JournalErrorKind::Busy, "NtCreateFile relative open failed"});
    EXPECT_EQ(root.platform().getLastError(), 32u);
    EXPECT_EQ(ParseTransactionJournal(ReadText(committed)).state, JournalState::Prepared);

    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    const auto durable = recovery.ReadDurable();
    ASSERT_TRUE(durable);
    EXPECT_EQ(durable->state, JournalState::BackupCreated);
    EXPECT_EQ(::access((committed + ".next").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace palisor::helper
