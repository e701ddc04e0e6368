// The protected prepared transaction on the swap fixture, with the task probe as its recovery host
// and a small launch script as the installed application: the order of the durable steps, the
// commit with its one relaunch, the cancel, abandonment, the relaunch refusals and the host that
// cannot be removed. Needs root (LocalSystem's tasks and the emulated trust store).

#include "install_helper/prepared/windows_directory_prepared_transaction.h"

#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_fault_plan.h"
#include "install_helper/platform/emulated/emulated_task_scheduler.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/trust/helper_location.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;
using platform::HResult;
using testing::kSwapPackageId;
using testing::kSwapParentPath;
using testing::kSwapStagePath;
using testing::kSwapTargetPath;
using testing::kSwapTransactionId;

std::string ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string ReadHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One milestone of the durable log: the durable call index it happened at and what it was.
struct Milestone {
    std::uint64_t at;
    std::string what;
};

class ProtectedPreparedTransaction : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem's tasks and the emulated trust store are root's";
        // The installed application appends a line to the launch log each time it is started.
        launches = root.root() + "/launches.txt";
        const std::string script = root.root() + "/launch.sh";
        std::ofstream(script) << "#!/bin/sh\necho launched >> " << launches << "\nexit 0\n";
        trees = std::make_unique<testing::SwapFixtureBuilder>(root.platform(), root.root(), 3, script);
        trees->Reset();
        root.makeFolder("Program Files/ZOTA QX");
        fs::copy_file(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_task_probe", root.host("Program Files/ZOTA QX/quenlo.exe"));
        fs::permissions(root.host("Program Files/ZOTA QX/quenlo.exe"), fs::perms(0755));
        policy = testing::ProtectedPolicy();
        policy.applicationPackageId = kSwapPackageId;
        endpoint.policyId = policy.policyId;
        endpoint.packageId = kSwapPackageId;
        endpoint.helperServiceId = policy.helperServiceId;
        endpoint.helperPath = u"C:\\Program Files\\ZOTA QX\\quenlo.exe";
        endpoint.policyPath = u"C:\\Program Files\\ZOTA QX\\palisor_helper_policy.json";
        endpoint.helperSha256 = policy.helperSha256;
        endpoint.policySha256 = std::string(64, 'b');
        // The host, once started, signals the readiness event named after the record's nonce, as
        // quenlo.exe --recover-current does; the start is logged with what the record said then.
        scheduler().setFault([this](std::string_view call) -> std::optional<HResult> {
            if (call == "RunEx") {
                const std::optional<PersistentTransactionRecord> record = Record();
                const std::string state = record ? record->recordState : "none";
                if (record) {
                    const std::u16string event =
                        RegisterProtectedRecoveryHost(endpoint, kSwapTransactionId, record->recoveryReadyNonce).readyEventName;
                    root.writeFile("Program Files/ZOTA QX/probe.mode", "signal " + std::string(event.begin(), event.end()) + "\n");
                }
                hostStarts.push_back({plan.callCount(), "host armed after " + state});
            }
            return std::nullopt;
        });
        root.platform().setFaultPlan(&plan);
    }

    void TearDown() override
    {
        root.platform().setFaultPlan(nullptr);
        scheduler().setFault({});
    }

    platform::EmulatedTaskScheduler& scheduler() { return root.platform().emulatedTaskScheduler(); }

    // Back to before the transaction: fresh trees, no record or endpoint, no task, no launch.
    void ResetMachine()
    {
        trees->Reset();
        std::error_code ignored;
        fs::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        for (const auto& entry : fs::directory_iterator(root.root() + "/.platform/tasks"))
            fs::remove(entry.path(), ignored);
        fs::remove(launches, ignored);
        hostStarts.clear();
    }

    OwnedHandle Open(std::u16string_view path)
    {
        return OwnedHandle(root.platform().createFile(
            path, 0x110081, 7, pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    }

    // What the authorizer hands over: the restaged payload beside the target, pinned.
    ArchiveRestageOwner Restage()
    {
        auto restage = std::make_unique<ArchiveRestage>();
        restage->stagePath = kSwapStagePath;
        restage->rootName = testing::kSwapStageName;
        restage->parentHandle = Open(kSwapParentPath);
        restage->rootHandle = Open(kSwapStagePath);
        restage->armed = false;
        return restage;
    }

    std::unique_ptr<WindowsDirectoryPreparedTransaction> Make()
    {
        return std::make_unique<WindowsDirectoryPreparedTransaction>(kSwapTargetPath, Restage(), kSwapTransactionId,
            trees->expected(), policy, endpoint, root.platform().currentProcess());
    }

    std::optional<PersistentTransactionRecord> Record()
    {
        WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false);
        return store.ReadRecord(kSwapTransactionId);
    }
    std::string State() { return Record() ? Record()->recordState : "none"; }
    std::string Relaunch() { return Record() ? Record()->relaunchState : "none"; }

    bool HostRegistered()
    {
        return scheduler()
            .readTask(RegisterProtectedRecoveryHost(endpoint, kSwapTransactionId, kPlaceholderReadyNonce).taskName)
            .has_value();
    }

    // The claim a live resolver (this test process) takes, or took and consumed, before the commit.
    void RivalClaim(bool consume)
    {
        WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false);
        ResolverClaim rival;
        rival.transactionId = kSwapTransactionId;
        rival.resolverProcessId = static_cast<std::uint64_t>(getpid());
        rival.resolverProcessStartIdentity = ProcessStartIdentityById(static_cast<std::uint32_t>(getpid()));
        rival.callerProcessId = rival.resolverProcessId;
        rival.callerProcessStartIdentity = rival.resolverProcessStartIdentity;
        rival.claimNonce = GenerateReadyToken();
        ASSERT_EQ(store.ClaimResolver(rival), 0);
        if (consume) {
            ASSERT_TRUE(store.ConsumeResolverClaim(rival));
        }
    }

    // The claim cannot be taken any more: it is consumed (2) or, for a claim of a resolver no
    // longer alive, would be taken over (0).
    int ClaimAfterwards()
    {
        WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false);
        ResolverClaim late;
        late.transactionId = kSwapTransactionId;
        late.resolverProcessId = static_cast<std::uint64_t>(getpid());
        late.resolverProcessStartIdentity = ProcessStartIdentityById(static_cast<std::uint32_t>(getpid()));
        late.callerProcessId = late.resolverProcessId;
        late.callerProcessStartIdentity = late.resolverProcessStartIdentity;
        late.claimNonce = GenerateReadyToken();
        return store.ClaimResolver(late);
    }

    // The launches so far, once the launched script had the time to write (it is not waited for).
    int LaunchesAfterWait(int expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int count = 0;
        for (;;) {
            const std::string text = ReadHostFile(launches);
            count = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            if (count >= expected || std::chrono::steady_clock::now() > deadline)
                return count;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int LaunchesNow()
    {
        const std::string text = ReadHostFile(launches);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    bool OldInPlace() const { return trees->SealOf(kSwapParentPath, u"App") == trees->oldSeal(); }
    bool NewInPlace() const { return trees->SealOf(kSwapParentPath, u"App") == trees->newSeal(); }

    // The durable log from the trace and the host starts: consecutive repeats collapsed.
    std::vector<std::string> Log(std::uint64_t upTo) const
    {
        std::vector<Milestone> all = hostStarts;
        for (const platform::DurableCall& call : plan.trace()) {
            if (call.index > upTo)
                break;
            const bool registry = call.kind == platform::DurableCallKind::RegistryWrite;
            const bool disk = call.kind == platform::DurableCallKind::Create || call.kind == platform::DurableCallKind::Rename ||
                call.kind == platform::DurableCallKind::Write || call.kind == platform::DurableCallKind::Delete;
            if (registry && call.path.find("\\transactionendpoints\\") != std::string::npos)
                all.push_back({call.index, "endpoint"});
            else if (registry && call.path.find("\\transactions\\") != std::string::npos)
                all.push_back({call.index, "record"});
            else if (disk && call.path.find("\\Apps") != std::string::npos)
                all.push_back({call.index, "disk"});
        }
        std::stable_sort(all.begin(), all.end(), [](const Milestone& a, const Milestone& b) { return a.at < b.at; });
        std::vector<std::string> log;
        for (const Milestone& milestone : all)
            if (milestone.at <= upTo && (log.empty() || log.back() != milestone.what))
                log.push_back(milestone.what);
        return log;
    }

    platform::EmulatedTestRoot root;
    platform::EmulatedFaultPlan plan;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
    HelperPolicy policy;
    HelperEndpointRecord endpoint;
    std::string launches;
    std::vector<Milestone> hostStarts;
};

TEST_F(ProtectedPreparedTransaction, PreparesInTheDurableOrderThenCommitsAndRelaunchesOnce)
{
    auto transaction = Make();
    EXPECT_EQ(transaction->TransactionId(), kSwapTransactionId);
    // Construction writes nothing.
    EXPECT_EQ(plan.callCount(), 0u);
    EXPECT_EQ(State(), "none");
    EXPECT_FALSE(HostRegistered());

    const std::string journal = transaction->Prepare();
    EXPECT_EQ(Log(plan.callCount()),
        (std::vector<std::string>{"endpoint", "record", "host armed after preparing", "disk", "record"}));
    const std::optional<PersistentTransactionRecord> prepared = Record();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->recordState, "prepared");
    EXPECT_EQ(prepared->journalCanonical, journal);
    EXPECT_EQ(prepared->executorProcessId, static_cast<std::uint64_t>(getpid()));
    EXPECT_EQ(prepared->recoveryReadyNonce.size(), 43u);
    EXPECT_TRUE(HostRegistered());

    transaction->AcceptCommit();
    EXPECT_EQ(State(), "commitAccepted");
    EXPECT_EQ(Relaunch(), "launchPending");
    transaction->CommitAndRelaunch();
    EXPECT_EQ(State(), "completed");
    EXPECT_EQ(Record()->verifiedOutcome, "newTarget");
    EXPECT_EQ(Relaunch(), "launched");
    EXPECT_TRUE(NewInPlace());
    EXPECT_EQ(LaunchesAfterWait(1), 1);
    EXPECT_EQ(ClaimAfterwards(), 2) << "the claim was consumed before the launch";
    EXPECT_FALSE(HostRegistered()) << "the host goes once the relaunch ran";

    // A second commit is refused before anything could launch again.
    EXPECT_EQ(ErrorOf([&] { transaction->CommitAndRelaunch(); }), "transaction is not prepared for commit");
    EXPECT_EQ(ErrorOf([&] { transaction->AcceptCommit(); }), "persistent transaction is not prepared");
    transaction.reset();
    EXPECT_EQ(LaunchesNow(), 1);
    EXPECT_EQ(Relaunch(), "launched");
}

TEST_F(ProtectedPreparedTransaction, CancelRollsBackAndRemovesTheHost)
{
    auto transaction = Make();
    transaction->Prepare();
    transaction->AcceptCommit();
    // Accepted, not yet committed: the store still lets it go back.
    transaction->Cancel();
    EXPECT_EQ(State(), "rolledBack");
    EXPECT_EQ(Record()->verifiedOutcome, "oldTarget");
    EXPECT_TRUE(OldInPlace());
    EXPECT_FALSE(HostRegistered());
    EXPECT_EQ(LaunchesNow(), 0);
}

TEST_F(ProtectedPreparedTransaction, AbandonedAfterPrepareIsLeftToTheArmedHost)
{
    auto transaction = Make();
    transaction->Prepare();
    const std::uint64_t calls = plan.callCount();
    transaction.reset();
    EXPECT_EQ(plan.callCount(), calls) << "destruction writes nothing";
    EXPECT_EQ(State(), "prepared");
    EXPECT_TRUE(HostRegistered());
    EXPECT_TRUE(OldInPlace());
    EXPECT_TRUE(fs::exists(trees->Host("Apps/" + testing::SwapJournalHostName())));
}

TEST_F(ProtectedPreparedTransaction, AHostThatCannotBeRemovedStaysArmedForTheNextTry)
{
    auto transaction = Make();
    transaction->Prepare();
    scheduler().setFault([](std::string_view call) -> std::optional<HResult> {
        return call == "DeleteTask" ? std::optional<HResult>(platform::hresult::kAccessDenied) : std::nullopt;
    });
    transaction->DisarmRecoveryHost();
    EXPECT_TRUE(HostRegistered());
    scheduler().setFault({});
    transaction->DisarmRecoveryHost();
    EXPECT_FALSE(HostRegistered()) << "the failed removal kept the host marked armed";
}

// The relaunch refusals after a commit: the folder stays replaced, the record completed.
TEST_F(ProtectedPreparedTransaction, RelaunchRefusalsKeepTheCommitAndTheirHost)
{
    struct Row {
        const char* name;
        std::function<void()> beforeCommit;
        const char* message;
        const char* relaunch;
        bool hostLeft;
    };
    const std::vector<Row> rows = {
        {"a live resolver holds the claim", [&] { RivalClaim(false); }, "protected relaunch attempt is owned by another resolver",
            "launchPending", true},
        {"the claim was consumed", [&] { RivalClaim(true); }, "protected relaunch attempt is owned by another resolver",
            "launchPending", true},
        // The prepared executable cannot be started (not executable for anyone).
        {"the launch fails",
            [&] {
                for (const auto& entry : fs::directory_iterator(trees->Host("Apps")))
                    if (fs::exists(entry.path() / "bin/app.exe"))
                        fs::permissions(entry.path() / "bin/app.exe", fs::perms(0644));
            },
            "protected relaunch attempt failed", "launchFailed", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetMachine();
        auto transaction = Make();
        transaction->Prepare();
        transaction->AcceptCommit();
        row.beforeCommit();
        EXPECT_EQ(ErrorOf([&] { transaction->CommitAndRelaunch(); }), row.message);
        EXPECT_EQ(State(), "completed");
        EXPECT_EQ(Relaunch(), row.relaunch);
        EXPECT_TRUE(NewInPlace());
        EXPECT_EQ(HostRegistered(), row.hostLeft);
        transaction.reset();
        EXPECT_EQ(LaunchesNow(), 0);
    }
}

// Another resolver replaces the claim between its store and its consumption: nothing launches
// and the host stays to finish the transaction.
TEST_F(ProtectedPreparedTransaction, AClaimTakenAwayBeforeItIsConsumedLaunchesNothing)
{
    // A first run finds how far into the commit the claim's flush lies.
    std::uint64_t offset = 0;
    {
        auto transaction = Make();
        transaction->Prepare();
        transaction->AcceptCommit();
        const std::uint64_t start = plan.callCount();
        transaction->CommitAndRelaunch();
        bool claimWritten = false;
        for (const platform::DurableCall& call : plan.trace()) {
            if (call.index <= start)
                continue;
            if (call.kind == platform::DurableCallKind::RegistryWrite && call.path.ends_with("\\ResolverClaim"))
                claimWritten = true;
            else if (claimWritten && call.kind == platform::DurableCallKind::RegistryFlush) {
                offset = call.index - start;
                break;
            }
        }
        ASSERT_GT(offset, 0u);
        ASSERT_EQ(LaunchesAfterWait(1), 1);
    }
    ResetMachine();
    platform::EmulatedFaultPlan second;
    root.platform().setFaultPlan(&second);

    auto transaction = Make();
    transaction->Prepare();
    transaction->AcceptCommit();
    // At the claim's flush, its stored value is swapped for another resolver's.
    second.setFault({second.callCount() + offset, platform::FaultAction::Hold});
    second.setHoldHandler([&](const platform::DurableCall& call) {
        std::string key = root.root() + "/.platform/registry";
        std::string path = call.path;
        for (std::size_t at = 0; at <= path.size();) {
            const std::size_t end = std::min(path.find('\\', at), path.size());
            key += "/" + std::string(at == 0 ? "" : "k_") + path.substr(at, end - at);
            at = end + 1;
        }
        const std::string file = key + "/v_resolverclaim";
        const std::string bytes = ReadHostFile(file);
        ASSERT_GT(bytes.size(), 4u) << file;
        ResolverClaim stored = ParseResolverClaim(bytes.substr(4));
        stored.claimNonce = GenerateReadyToken();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, 4) + SerializeResolverClaim(stored);
    });
    EXPECT_EQ(ErrorOf([&] { transaction->CommitAndRelaunch(); }), "protected relaunch attempt claim is unavailable");
    EXPECT_EQ(State(), "completed");
    EXPECT_EQ(Relaunch(), "launchPending");
    EXPECT_TRUE(HostRegistered());
    transaction.reset();
    root.platform().setFaultPlan(&plan);
    EXPECT_EQ(LaunchesNow(), 0);
}

}  // namespace
}  // namespace palisor::helper
