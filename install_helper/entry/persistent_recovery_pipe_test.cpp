// The two pipe operations of persistent recovery through the real store and caller checks: the test
// build installed as the protected helper (its authorizer stays a double), and the fake updater as
// the transaction's application, started from the target's bin\app.exe, asking over the pipe.

#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/recovery/testing/recover_current_machine.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <map>

namespace palisor::helper {
namespace {

using testing::LivePath;
using testing::RecoverCurrentMachine;

const std::string kZeroDigest(64, '0');

std::string Status(const std::string& state, const std::string& resultCode, const std::string& digest,
    const std::string& transactionId = testing::kSwapTransactionId)
{
    return "{\"journalSha256\":\"" + digest + "\",\"protocolVersion\":1,\"resultCode\":\"" + resultCode +
        "\",\"state\":\"" + state + "\",\"transactionId\":\"" + transactionId + "\"}";
}

struct Exchange {
    std::map<std::string, std::string> report;
    std::int64_t helperExit = -1;
};

class PersistentRecoveryPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem is root in the emulation";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the helper comes back to us
        machine = std::make_unique<RecoverCurrentMachine>(std::string(ZOTA_BUILD_DIR) + "/bin/quenlo_test_build", 2,
            std::string(), std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_fake_updater");
        // The test build cannot serve as the recovery host; the records and trees are the live order's.
        machine->armHost = false;
        RegisterProtectedEndpoint(machine->trust->endpoint);
        application = machine->root.host("Apps/App/bin/app.exe");
    }

    // The live order run to its end, or killed at `killAtPoint`, for a caller that is gone since.
    testing::ScenarioRun Run(LivePath path, int killAtPoint = -1)
    {
        const pid_t caller = testing::StartCaller();
        testing::ScenarioRun run = machine->RunScenario(path, {}, caller, killAtPoint);
        testing::KillAndReap(caller);
        return run;
    }

    // The caller at host path `program` plays `scenario` against the installed helper's pipe mode.
    Exchange Ask(const std::string& program, const std::string& scenario,
        const std::string& transactionId = testing::kSwapTransactionId)
    {
        const std::string report = machine->root.root() + "/report.txt";
        std::ofstream(report, std::ios::trunc).flush();
        chmod(report.c_str(), 0666);
        const std::string helper = machine->root.host(std::string(testing::kHelperFolder) + "/quenlo.exe");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("PALISOR_EMULATED_ROOT", machine->root.root().c_str(), 1);
            setenv("QUENLO_TEST_REAL_RECOVERY", "1", 1);
            setenv("QUENLO_FAKE_UPDATER_UID", "65534", 1);
            execl(program.c_str(), program.c_str(), scenario.c_str(), helper.c_str(), "--pipe", report.c_str(),
                transactionId.c_str(), testing::kSwapPackageId, nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Exchange exchange;
        std::istringstream lines(testing::ReadText(report));
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            exchange.report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        if (exchange.report.count("helperPid")) {
            const pid_t helperPid = std::stoi(exchange.report["helperPid"]);
            if (waitpid(helperPid, &status, 0) == helperPid && WIFEXITED(status))
                exchange.helperExit = WindowsExitCodeOfHostStatus(WEXITSTATUS(status));
        }
        return exchange;
    }

    std::unique_ptr<RecoverCurrentMachine> machine;
    std::string application;
};

TEST_F(PersistentRecoveryPipe, CompletedTransactionIsAnsweredAndResolvingOnlyAcknowledges)
{
    const testing::ScenarioRun run = Run(LivePath::Commit);
    ASSERT_EQ(run.exitCode, 0) << run.error;
    const auto record = machine->Record();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->recordState, "completed");
    const std::string recordText = SerializePersistentRecord(*record);
    const std::string snapshot = machine->Snapshot();
    ASSERT_EQ(machine->Launches(), 1);

    Exchange query = Ask(application, "query");
    EXPECT_EQ(query.report["status"], Status("completed", "completed", record->journalSha256)) << query.report["error"];
    EXPECT_EQ(query.report["closedAfter"], "1");
    EXPECT_EQ(query.helperExit, 0);

    Exchange resolve = Ask(application, "resolve");
    EXPECT_EQ(resolve.report["status"], Status("completed", "completed", record->journalSha256)) << resolve.report["error"];
    EXPECT_EQ(resolve.helperExit, 0);
    // Nothing relaunched, written or moved.
    EXPECT_EQ(machine->Launches(), 1);
    EXPECT_EQ(SerializePersistentRecord(*machine->Record()), recordText);
    EXPECT_EQ(machine->Snapshot(), snapshot);
}

TEST_F(PersistentRecoveryPipe, InterruptedPrepareIsAnsweredAsRecoveryRequired)
{
    ASSERT_TRUE(Run(LivePath::Commit, journal_point::kPreparedStart).killed);
    const auto record = machine->Record();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->recordState, "preparing");
    const std::string recordText = SerializePersistentRecord(*record);
    const std::string snapshot = machine->Snapshot();

    Exchange query = Ask(application, "query");
    EXPECT_EQ(query.report["status"], Status("prepared", "recoveryRequired", record->journalSha256)) << query.report["error"];
    EXPECT_EQ(query.helperExit, 0);
    EXPECT_EQ(SerializePersistentRecord(*machine->Record()), recordText);
    EXPECT_EQ(machine->Snapshot(), snapshot);
}

// What the real services refuse: a transaction the store does not hold, a signed caller that is not
// the transaction's application, and a caller the application signer does not match (an error, so
// the helper ends without an answer).
TEST_F(PersistentRecoveryPipe, RefusesWhatIsNotTheCallersTransaction)
{
    ASSERT_EQ(Run(LivePath::Commit).exitCode, 0);
    const std::string content = testing::ReadText(application);
    const std::string elsewhere = machine->root.host("Other/bin/app.exe");
    const std::string unsigned_ = machine->root.host("Other/bin/unsigned.exe");
    machine->root.makeFolder("Other/bin");
    machine->root.writeFile("Other/bin/app.exe", content, 0755);
    machine->root.writeFile("Other/bin/unsigned.exe", content + "changed", 0755);
    const std::string unknown = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

    struct Row {
        std::string program, scenario, transactionId, status, error;
        std::int64_t exit;
    };
    const Row rows[] = {
        {application, "query", unknown, Status("manualActionRequired", "helperUnavailable", kZeroDigest, unknown), "", 0},
        {elsewhere, "query", testing::kSwapTransactionId,
            Status("manualActionRequired", "journalCorrupt", kZeroDigest), "", 0},
        {elsewhere, "resolve", testing::kSwapTransactionId,
            Status("manualActionRequired", "journalCorrupt", kZeroDigest), "", 0},
        {unsigned_, "query", testing::kSwapTransactionId, "", "pipe closed before a frame", exit_code::kError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program + " " + row.scenario + " " + row.transactionId);
        Exchange exchange = Ask(row.program, row.scenario, row.transactionId);
        EXPECT_EQ(exchange.report["status"], row.status);
        EXPECT_EQ(exchange.report["error"], row.error);
        EXPECT_EQ(exchange.helperExit, row.exit);
    }
    EXPECT_EQ(machine->Launches(), 1);
}

}  // namespace
}  // namespace palisor::helper
