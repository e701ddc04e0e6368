// The transaction query and the pending-install resolution with the application itself as caller:
// the trees' executables are a real program (a copy of sleep, signed in the emulated trust store),
// started from the target, from a copy elsewhere or unsigned.

#include "install_helper/recovery/pending_install_resolution.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/recovery/testing/live_transaction_fixture.h"
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

extern char** environ;

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;

using testing::Live;
using testing::kSwapTransactionId;

class ResolutionLauncher final : public WindowsProcessLauncher {
public:
    void Launch(std::u16string_view path) override { launched.emplace_back(path); }
    std::vector<std::u16string> launched;
};

// A process running a host executable, killed at the end.
class RunningProgram {
public:
    // Runs as a plain user: a caller that may write the protected index is refused.
    explicit RunningProgram(const std::string& path)
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(120);
            char name[] = "app.exe";
            char seconds[] = "60";
            char* argv[] = {name, seconds, nullptr};
            execv(path.c_str(), argv);
            _exit(121);
        }
    }
    ~RunningProgram() { Stop(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    pid_t pid() const { return m_pid; }
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

std::string HostProgram()
{
    for (const char* candidate : {"/usr/bin/sleep", "/bin/sleep"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

class PendingInstallTest : public testing::LiveTransactionFixture {
protected:
    std::string ProgramPath() const override { return HostProgram(); }

    // The application started from `relative` below drive C, as the pipe's caller.
    void StartCaller(const std::string& relative = "Apps/App/bin/app.exe")
    {
        caller = std::make_unique<RunningProgram>(root.host(relative));
        ASSERT_GT(caller->pid(), 0);
        // Give exec a moment to replace the image the process runs.
        for (int i = 0; i < 200; ++i) {
            char link[4096];
            const ssize_t length = readlink(("/proc/" + std::to_string(caller->pid()) + "/exe").c_str(), link, sizeof link);
            if (length > 0 && std::string(link, static_cast<std::size_t>(length)).find("/C/") != std::string::npos)
                break;
            usleep(5000);
        }
        callerHandle = OwnedHandle(root.platform().openProcess(0x101000, static_cast<std::uint32_t>(caller->pid())));
        ASSERT_TRUE(callerHandle.IsValidHandle());
    }

    RecoveryContext Context() { return RecoveryContext{policy, callerHandle.PeekOwnedHandle(), nullptr, {}}; }

    TransactionStatus Query()
    {
        RecoveryContext context = Context();
        return QueryPersistentTransaction(context, kSwapTransactionId);
    }

    void ExpectStatus(const TransactionStatus& status, const std::string& state, const std::string& code, const std::string& digest)
    {
        EXPECT_EQ(status.protocolVersion, 1);
        EXPECT_EQ(status.transactionId, kSwapTransactionId);
        EXPECT_EQ(status.state, state);
        EXPECT_EQ(status.resultCode, code);
        EXPECT_EQ(status.journalSha256, digest);
    }

    void SetUp() override
    {
        if (HostProgram().empty())
            GTEST_SKIP() << "no sleep program to stand for the application";
        LiveTransactionFixture::SetUp();
    }

    std::unique_ptr<RunningProgram> caller;
    OwnedHandle callerHandle;
};

TEST_F(PendingInstallTest, QueryAnswersByRecordStateAndNeverWrites)
{
    StartCaller();
    ExpectStatus(Query(), "manualActionRequired", "helperUnavailable", kZeroDigest);

    RunLive(Live::Prepared);
    const std::uint64_t writes = root.platform().registryWriteCount();
    ExpectStatus(Query(), "prepared", "recoveryRequired", Digest());
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
    EXPECT_EQ(Record().recordState, "prepared");
}

TEST_F(PendingInstallTest, QueryOfCommittedTransactions)
{
    RunLive(Live::CommittedRecordAccepted);
    StartCaller();
    store->MarkCleanupPending(kSwapTransactionId, "completedCleanupPending", "newTarget");
    ExpectStatus(Query(), "targetActivated", "recoveryRequired", Digest());
    store->MarkTerminal(kSwapTransactionId, "completed", "newTarget");
    // Commit accepted asked for a relaunch that never happened.
    ExpectStatus(Query(), "completed", "relaunchFailure", Digest());
    store->MarkRelaunchAttempting(kSwapTransactionId);
    store->MarkRelaunchOutcome(kSwapTransactionId, true);
    ExpectStatus(Query(), "completed", "completed", Digest());
}

// One row of the answer table for every record state and durable journal state the live order can
// leave behind; no row writes anything.
TEST_F(PendingInstallTest, QueryAnswerTable)
{
    const std::string id = kSwapTransactionId;
    const std::string journal = std::string("Apps/.App.palisor-") + id + ".journal.json";
    auto journalState = [&](const std::string& from, const std::string& to) {
        std::ifstream in(trees->Host(journal), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("\"state\":\"" + from + "\"");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size() + 10, "\"state\":\"" + to + "\"");
        std::ofstream(trees->Host(journal), std::ios::binary | std::ios::trunc) << text;
    };
    struct Row {
        const char* name;
        Live live;
        int stopPoint;
        std::function<void()> prepare;
        const char* state;
        const char* code;
        bool zeroDigest;
    };
    const std::vector<Row> rows = {
        {"prepared, journal prepared", Live::Prepared, -1, [] {}, "prepared", "recoveryRequired", false},
        {"cancelling, journal prepared", Live::Prepared, -1, [&] { store->MarkCancelling(id); }, "prepared",
            "recoveryRequired", false},
        {"accepted, journal backupCreated", Live::AcceptedStoppedInCommit, -1, [] {}, "backupCreated", "recoveryRequired",
            false},
        {"accepted, journal targetActivated", Live::AcceptedStoppedInCommit, journal_point::kCompletedStart, [] {},
            "targetActivated", "recoveryRequired", false},
        {"accepted, journal manualActionRequired", Live::AcceptedStoppedInCommit, -1,
            [&] { journalState("backupCreated", "manualActionRequired"); }, "manualActionRequired", "manualActionRequired",
            false},
        {"accepted, no journal", Live::CommittedRecordAccepted, -1, [] {}, "prepared", "recoveryRequired", false},
        // A journal ahead of a record that never accepted the commit is no answer of its own.
        {"prepared, journal targetActivated", Live::PreparedThenCommitWithoutAccept, journal_point::kCompletedStart, [] {},
            "manualActionRequired", "journalCorrupt", true},
        {"rolled-back cleanup", Live::CancelledRecordPrepared, -1,
            [&] {
                store->MarkCancelling(id);
                store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
            },
            "prepared", "recoveryRequired", false},
        {"completed cleanup", Live::CommittedRecordAccepted, -1,
            [&] { store->MarkCleanupPending(id, "completedCleanupPending", "newTarget"); }, "targetActivated",
            "recoveryRequired", false},
        // No relaunch was asked for a cancelled transaction.
        {"rolled back", Live::CancelledRecordPrepared, -1,
            [&] {
                store->MarkCancelling(id);
                store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget");
                store->MarkTerminal(id, "rolledBack", "oldTarget");
            },
            "rolledBack", "rolledBack", false},
        {"manual record", Live::Prepared, -1, [&] { store->MarkTerminal(id, "manualActionRequired", "none"); },
            "manualActionRequired", "manualActionRequired", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (caller)
            caller->Stop();
        callerHandle.CloseOwnedHandle();
        std::error_code ignored;
        fs::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        store = std::make_unique<WindowsPersistentTransactionStore>(policy, platform::kInvalidHandleValue, true);
        trees->Reset();
        RunLive(row.live, true, row.stopPoint);
        row.prepare();
        StartCaller();
        const PersistentTransactionRecord before = Record();
        const std::uint64_t writes = root.platform().registryWriteCount();
        const std::optional<std::string> target = SealAt(u"App");
        ExpectStatus(Query(), row.state, row.code, row.zeroDigest ? std::string(kZeroDigest) : before.journalSha256);
        EXPECT_EQ(root.platform().registryWriteCount(), writes);
        EXPECT_EQ(Record().recordState, before.recordState);
        EXPECT_EQ(SealAt(u"App"), target);
    }
}

TEST_F(PendingInstallTest, OnlyTheTransactionsApplicationIsAnswered)
{
    RunLive(Live::Completed);
    // The same signed program started from another folder: not the transaction's application.
    fs::copy(trees->Host("Apps/App"), trees->Host("Other"), fs::copy_options::recursive);
    StartCaller("Other/bin/app.exe");
    ExpectStatus(Query(), "manualActionRequired", "journalCorrupt", kZeroDigest);
    caller->Stop();
    // An unsigned program is refused outright.
    fs::create_directories(trees->Host("Unsigned"));
    fs::copy_file(HostProgram(), trees->Host("Unsigned/app.exe"));
    StartCaller("Unsigned/app.exe");
    std::string error;
    try {
        Query();
    } catch (const std::exception& refused) {
        error = refused.what();
    }
    EXPECT_EQ(error, "recovery caller Authenticode identity is rejected");
    RecoveryContext none{policy, platform::kInvalidHandleValue, nullptr, {}};
    try {
        QueryPersistentTransaction(none, kSwapTransactionId);
        error.clear();
    } catch (const std::exception& refused) {
        error = refused.what();
    }
    EXPECT_EQ(error, "recovery caller process is invalid");
}

TEST_F(PendingInstallTest, ResolvingATerminalTransactionOnlyAcknowledges)
{
    RunLive(Live::Completed);
    store->MarkRelaunchAttempting(kSwapTransactionId);
    store->MarkRelaunchOutcome(kSwapTransactionId, true);
    StartCaller();
    ResolutionLauncher launcher;
    std::vector<TransactionStatus> acknowledged;
    RecoveryContext context = Context();
    const TransactionStatus status = ResolvePendingInstallAfterExit(
        context, kSwapTransactionId, [&](const TransactionStatus& s) { acknowledged.push_back(s); }, launcher);
    ASSERT_EQ(acknowledged.size(), 1u);
    ExpectStatus(acknowledged[0], "completed", "completed", Digest());
    ExpectStatus(status, "completed", "completed", Digest());
    EXPECT_TRUE(launcher.launched.empty());
}

TEST_F(PendingInstallTest, ResolvingAnInterruptedCommitRecoversAndRelaunchesOnce)
{
    RunLive(Live::AcceptedStoppedInCommit);
    StartCaller();
    ResolutionLauncher launcher;
    std::vector<TransactionStatus> acknowledged;
    RecoveryContext context = Context();
    const TransactionStatus status = ResolvePendingInstallAfterExit(
        context, kSwapTransactionId,
        [&](const TransactionStatus& s) {
            acknowledged.push_back(s);
            caller->Stop();
        },
        launcher);
    ASSERT_EQ(acknowledged.size(), 1u);
    ExpectStatus(acknowledged[0], "backupCreated", "recoveryRequired", Digest());
    ExpectStatus(status, "completed", "completed", Digest());
    ASSERT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(NormalizePathForComparison(launcher.launched[0]), u"c:\\apps\\app\\bin\\app.exe");
    EXPECT_EQ(Record().relaunchState, "launched");
    EXPECT_TRUE(NewInPlace());
}

TEST_F(PendingInstallTest, ALiveOwnerHoldingTheLockOutlastsTheCoordination)
{
    RunLive(Live::AcceptedStoppedInCommit);
    StartCaller();
    // The helper that prepared the transaction still holds the lock, for the whole wait.
    OwnedHandle parent = Open(testing::kSwapParentPath);
    OwnedHandle held = OpenRelativeNtFile(parent.PeekOwnedHandle(), u".App.palisor.lock", 0xC0110000, 0, pf::kNtFileOpen, 0x62, 0x80);
    std::uint64_t ticks = 1000;
    int sleeps = 0;
    root.platform().setTickCount([&] { return ticks += 40000; });
    root.platform().setSleep([&](std::uint32_t) { ++sleeps; });
    ResolutionLauncher launcher;
    RecoveryContext context = Context();
    const TransactionStatus status = ResolvePendingInstallAfterExit(
        context, kSwapTransactionId, [&](const TransactionStatus&) { caller->Stop(); }, launcher);
    ExpectStatus(status, "prepared", "recoveryRequired", Digest());
    EXPECT_GT(sleeps, 0);
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_EQ(Record().recordState, "commitAccepted");
}

TEST_F(PendingInstallTest, AConsumedClaimIsNotHandedOver)
{
    RunLive(Live::AcceptedStoppedInCommit);
    StartCaller();
    testing::ChildProcess other;
    const ResolverClaim claim = testing::ClaimOf(kSwapTransactionId, other.pid());
    ASSERT_EQ(store->ClaimResolver(claim), 0);
    ASSERT_TRUE(store->ConsumeResolverClaim(claim));
    ResolutionLauncher launcher;
    std::vector<TransactionStatus> acknowledged;
    RecoveryContext context = Context();
    const TransactionStatus status = ResolvePendingInstallAfterExit(
        context, kSwapTransactionId, [&](const TransactionStatus& s) { acknowledged.push_back(s); }, launcher);
    ASSERT_EQ(acknowledged.size(), 1u);
    ExpectStatus(acknowledged[0], "manualActionRequired", "journalCorrupt", kZeroDigest);
    ExpectStatus(status, "manualActionRequired", "journalCorrupt", kZeroDigest);
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_EQ(Record().recordState, "commitAccepted");
}

}  // namespace
}  // namespace palisor::helper
