// The portable prepared transaction as the test user on the portable recovery machine: the
// stable endpoint's helper (bin/quenlo) is its logon host and waits for the caller, which lives
// until each row is done. The three prepare steps and the event each failing step reports, the
// commit with its relaunch refusals, and the cancel. Needs root (the trust store and the test user).

#include "install_helper/prepared/windows_directory_prepared_transaction.h"

#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/portable/portable_transaction_locator.h"
#include "install_helper/recovery/testing/portable_recover_current_machine.h"
#include "install_helper/trust/verified_file_identity.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;
using testing::kSwapParentPath;
using testing::kSwapStagePath;
using testing::kSwapTargetPath;
using testing::kSwapTransactionId;

// What one row does with its transaction, in the test user's process; returns what it saw.
using Body = std::function<std::string(WindowsPortableDirectoryPreparedTransaction&)>;

class PortablePreparedTransaction : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the signature trust store counts only when root owns it";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        machine = std::make_unique<testing::PortableRecoverCurrentMachine>(QUENLO_HELPER_IMAGE, 3);
    }

    // The row in a process of the test user with a live caller, then the armed host and the caller
    // ended. `adjust` may change the policy and source the transaction gets; the text comes back
    // with the events the process reported appended (" e1018 ...").
    // With `keepIndex` only the trees are put back: the user's index (locators, records) stays.
    std::string Run(const Body& body, const std::function<void(HelperPolicy&, PortableRecoverySource&, PlatformHandle&)>& adjust = {},
        bool keepIndex = false)
    {
        if (keepIndex) {
            machine->trees->Reset();
            for (const auto& entry : fs::recursive_directory_iterator(machine->trees->Host("Apps")))
                lchown(entry.path().c_str(), testing::PortableTestUid(), testing::PortableTestUid());
            lchown(machine->trees->Host("Apps").c_str(), testing::PortableTestUid(), testing::PortableTestUid());
        } else {
            machine->Reset();
        }
        const pid_t caller = testing::StartPortableCaller();
        const std::string text = testing::AsPortableTestUser([&] {
            platform::EmulatedPlatform& os = machine->platform();
            const VerifiedFileIdentity verified = CaptureFixedFileIdentity(machine->appHelper);
            HelperPolicy policy = ParseStableRecoveryPolicy(machine->policyBytes, verified.sha256);
            PortableRecoverySource source = PreparePortableRecoverySource(policy, verified, os.currentProcess());
            OwnedHandle callerProcess(os.openProcess(0x1000, static_cast<std::uint32_t>(caller)));
            PlatformHandle callerHandle = callerProcess.PeekOwnedHandle();
            if (adjust)
                adjust(policy, source, callerHandle);
            const std::size_t before = os.recordedEvents().size();
            std::string seen;
            try {
                auto restage = std::make_unique<ArchiveRestage>();
                restage->stagePath = kSwapStagePath;
                restage->rootName = testing::kSwapStageName;
                restage->parentHandle = OwnedHandle(os.createFile(kSwapParentPath, 0x110081, 7, pf::kOpenExisting,
                    pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
                restage->rootHandle = OwnedHandle(os.createFile(kSwapStagePath, 0x110081, 7, pf::kOpenExisting,
                    pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
                restage->armed = false;
                WindowsPortableDirectoryPreparedTransaction transaction(kSwapTargetPath, std::move(restage),
                    kSwapTransactionId, machine->trees->expected(), policy, source, callerHandle);
                seen = body(transaction);
            } catch (const std::exception& error) {
                seen = std::string("error: ") + error.what();
            }
            const auto& events = os.recordedEvents();
            for (std::size_t i = before; i < events.size(); ++i)
                seen += " e" + std::to_string(events[i].eventId);
            return seen;
        });
        for (const pid_t helper : machine->Helpers())
            testing::KillAndReap(helper);
        testing::KillAndReap(caller);
        return text;
    }

    std::string State()
    {
        const auto record = machine->Record();
        return record ? record->recordState + "/" + record->relaunchState : "none";
    }
    // The offset, from where `step` starts, of the first durable call that `matches`, counted on a
    // run of its own after `before` (each run starts from the same machine); 0 when none does.
    std::uint64_t OffsetOf(const std::function<void(WindowsPortableDirectoryPreparedTransaction&)>& before,
        const std::function<void(WindowsPortableDirectoryPreparedTransaction&)>& step,
        const std::function<bool(const platform::DurableCall&)>& matches)
    {
        const std::string counted = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
            platform::EmulatedFaultPlan count;
            machine->platform().setFaultPlan(&count);
            before(transaction);
            const std::uint64_t start = count.callCount();
            try {
                step(transaction);
            } catch (const std::exception&) {
            }
            machine->platform().setFaultPlan(nullptr);
            for (const platform::DurableCall& call : count.trace())
                if (call.index > start && matches(call))
                    return std::to_string(call.index - start);
            return std::string("0");
        });
        return std::stoull(counted);
    }

    bool NewInPlace() { return machine->Seal("App") == machine->newSeal; }
    bool OldInPlace() { return machine->Seal("App") == machine->oldSeal; }

    std::unique_ptr<testing::PortableRecoverCurrentMachine> machine;
};

std::string ErrorText(const std::function<void()>& step)
{
    try {
        step();
        return "ok";
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST_F(PortablePreparedTransaction, PreparesAcceptsAndCommitsThenReportsTheFailedRelaunch)
{
    // The trees' executables are text stand-ins: the one relaunch fails to start.
    const std::string seen = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        std::string text = transaction.TransactionId();
        const std::string journal = transaction.Prepare();
        text += journal.find("\"state\":\"prepared\"") != std::string::npos ? " journal" : " ?journal";
        text += machine->TaskKept() ? " armed" : " unarmed";
        transaction.AcceptCommit();
        text += " " + ErrorText([&] { transaction.CommitAndRelaunch(); });
        text += machine->TaskKept() ? " armed" : " removed";
        text += " " + ErrorText([&] { transaction.CommitAndRelaunch(); });
        return text;
    });
    // The swap's own events, then the relaunch attempt that could not start the process.
    EXPECT_EQ(seen, std::string(kSwapTransactionId) + " journal armed portable relaunch attempt failed removed "
                                                     "transaction is not prepared for commit"
                                                     " e1004 e1005 e1007 e1008 e1013 e1014 e1016");
    EXPECT_EQ(State(), "completed/launchFailed");
    EXPECT_TRUE(NewInPlace());
    EXPECT_EQ(machine->Launches(), 0);
}

TEST_F(PortablePreparedTransaction, ACommitWithARunnableApplicationRelaunchesItOnce)
{
    // Trees whose executable appends to the launch log when it runs.
    const std::string script = machine->root() + "/launch.sh";
    std::ofstream(script) << "#!/bin/sh\necho launched >> " << machine->marker << "\nexit 0\n";
    fs::permissions(script, fs::perms(0755));
    machine->trees = std::make_unique<testing::SwapFixtureBuilder>(machine->platform(), machine->root(), 3, script);
    const std::string seen = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        transaction.Prepare();
        transaction.AcceptCommit();
        std::string text = ErrorText([&] { transaction.CommitAndRelaunch(); });
        text += " " + ErrorText([&] { transaction.CommitAndRelaunch(); });
        return text + (machine->TaskKept() ? " armed" : " removed");
    });
    EXPECT_EQ(seen, "ok transaction is not prepared for commit removed e1004 e1005 e1007 e1008 e1013 e1014 e1016");
    EXPECT_EQ(State(), "completed/launched");
    EXPECT_EQ(machine->Seal("App"), machine->trees->newSeal());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (machine->Launches() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(machine->Launches(), 1);
}

TEST_F(PortablePreparedTransaction, CancelRollsBackAndRemovesTheLogonTask)
{
    EXPECT_EQ(Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        transaction.Prepare();
        transaction.Cancel();
        return machine->TaskKept() ? std::string("armed") : std::string("removed");
    }),
        "removed e1010 e1011");
    EXPECT_EQ(State(), "rolledBack/notRequested");
    EXPECT_TRUE(OldInPlace());
}

TEST_F(PortablePreparedTransaction, ALiveResolversClaimRefusesTheRelaunchAndKeepsTheHost)
{
    EXPECT_EQ(Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        transaction.Prepare();
        transaction.AcceptCommit();
        // This process, as another resolver of the same transaction, holds the claim.
        const HelperPolicy policy = ParseStableRecoveryPolicy(
            machine->policyBytes, CaptureFixedFileIdentity(machine->appHelper).sha256);
        WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false, MakePortableTransactionStoreFactory());
        ResolverClaim rival;
        rival.transactionId = kSwapTransactionId;
        rival.resolverProcessId = static_cast<std::uint64_t>(getpid());
        rival.resolverProcessStartIdentity = ProcessStartIdentityById(static_cast<std::uint32_t>(getpid()));
        rival.callerProcessId = rival.resolverProcessId;
        rival.callerProcessStartIdentity = rival.resolverProcessStartIdentity;
        rival.claimNonce = GenerateReadyToken();
        if (store.ClaimResolver(rival) != 0)
            return std::string("rival refused");
        std::string text = ErrorText([&] { transaction.CommitAndRelaunch(); });
        return text + (machine->TaskKept() ? " armed" : " removed");
    }),
        "portable relaunch attempt is owned by another resolver armed e1004 e1005 e1007 e1008 e1013 e1014");
    EXPECT_EQ(State(), "completed/launchPending");
    EXPECT_TRUE(NewInPlace());
}

// Each prepare step that fails reports its own event, after whatever the step's callee reported.
TEST_F(PortablePreparedTransaction, EachFailingStepReportsItsEvent)
{
    // The registration refuses a source whose endpoint is not where its binding puts it.
    EXPECT_EQ(Run([](WindowsPortableDirectoryPreparedTransaction&) { return std::string("constructed"); },
                  [](HelperPolicy&, PortableRecoverySource& source, PlatformHandle&) { source.policySha256 = std::string(64, 'c'); }),
        "error: portable recovery endpoint path binding changed e1018");

    // The caller's start identity cannot be read without a caller handle.
    EXPECT_EQ(Run([](WindowsPortableDirectoryPreparedTransaction&) { return std::string("constructed"); },
                  [](HelperPolicy&, PortableRecoverySource&, PlatformHandle& caller) { caller = platform::kNullHandle; }),
        "error: owner process handle is invalid e1027");

    // The transaction's locator was stored before under another index binding.
    const std::string locator = Run(
        [](WindowsPortableDirectoryPreparedTransaction& transaction) { return ErrorText([&] { transaction.Prepare(); }); },
        [](HelperPolicy& policy, PortableRecoverySource& source, PlatformHandle&) {
            EnsureTransactionLocator(kSwapTransactionId, policy, source, platform::kInvalidHandleValue);
            policy.helperServiceId = "zota.qx.other";
        });
    EXPECT_TRUE(locator.ends_with(" e1030")) << locator;
    EXPECT_EQ(State(), "none");
    EXPECT_FALSE(machine->TaskKept());

    // The record exists already: a transaction of the same ID fails at its record.
    const auto prepare = [](WindowsPortableDirectoryPreparedTransaction& transaction) {
        return ErrorText([&] { transaction.Prepare(); });
    };
    ASSERT_EQ(Run(prepare).substr(0, 2), "ok");
    const std::string record = Run(prepare, {}, true);
    EXPECT_TRUE(record.ends_with(" e1022")) << record;
    EXPECT_EQ(State(), "prepared/notRequested");

    // The task cannot be registered.
    const std::string host = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        machine->platform().emulatedTaskScheduler().setFault([](std::string_view call) -> std::optional<platform::HResult> {
            return call == "RegisterTaskDefinition" ? std::optional<platform::HResult>(platform::hresult::kAccessDenied)
                                                    : std::nullopt;
        });
        return ErrorText([&] { transaction.Prepare(); });
    });
    EXPECT_TRUE(host.ends_with(" e1018")) << host;
    EXPECT_EQ(State(), "preparing/notRequested");

    // The target's lock name is taken: the folder replacement cannot begin.
    const std::string directory = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        std::ofstream(machine->trees->Host("Apps/.App.palisor.lock")) << "someone else's";
        return ErrorText([&] { transaction.Prepare(); });
    });
    EXPECT_TRUE(directory.ends_with(" e1035")) << directory;
    EXPECT_EQ(State(), "preparing/notRequested");
    EXPECT_TRUE(OldInPlace());
}

// Between the claim's taking and its consumption (at the flush after the claim's rename, once the
// claim is stored) the record goes out of reach: the claim cannot be consumed, nothing is
// launched, and the host stays armed to finish the relaunch state.
TEST_F(PortablePreparedTransaction, AClaimThatCannotBeConsumedLeavesTheRelaunchToTheHost)
{
    const auto accepted = [](WindowsPortableDirectoryPreparedTransaction& transaction) {
        transaction.Prepare();
        transaction.AcceptCommit();
    };
    const auto commit = [](WindowsPortableDirectoryPreparedTransaction& transaction) { transaction.CommitAndRelaunch(); };
    bool renamed = false;
    const std::uint64_t offset = OffsetOf(accepted, commit, [&](const platform::DurableCall& call) {
        if (call.kind == platform::DurableCallKind::Rename && call.destination.ends_with("\\resolver_claim.json"))
            renamed = true;
        return renamed && call.kind == platform::DurableCallKind::Flush;
    });
    ASSERT_GT(offset, 0u);
    const std::string seen = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        accepted(transaction);
        std::string record;
        platform::EmulatedFaultPlan plan;
        plan.setFault({offset, platform::FaultAction::Hold});
        plan.setHoldHandler([&](const platform::DurableCall& call) {
            record = machine->root() + "/C/" + call.path.substr(7) + "/record.json";
            std::replace(record.begin(), record.end(), '\\', '/');
            fs::rename(record, record + ".aside");
        });
        machine->platform().setFaultPlan(&plan);
        std::string text = ErrorText([&] { transaction.CommitAndRelaunch(); });
        machine->platform().setFaultPlan(nullptr);
        if (!record.empty())
            fs::rename(record + ".aside", record);
        return text + (machine->TaskKept() ? " armed" : " removed");
    });
    EXPECT_EQ(seen, "portable relaunch attempt claim is unavailable armed e1004 e1005 e1007 e1008 e1013 e1014");
    EXPECT_EQ(State(), "completed/launchPending");
    EXPECT_TRUE(NewInPlace());
    EXPECT_EQ(machine->Launches(), 0);
}

// The record takes the commit, then the folder replacement cannot write its journal and refuses
// it: the session's roll back must still bring the old folder back and end the record.
TEST_F(PortablePreparedTransaction, ACommitTheFolderReplacementRefusesAfterTheRecordIsRolledBack)
{
    const auto prepare = [](WindowsPortableDirectoryPreparedTransaction& transaction) { transaction.Prepare(); };
    const auto accept = [](WindowsPortableDirectoryPreparedTransaction& transaction) { transaction.AcceptCommit(); };
    const std::uint64_t offset = OffsetOf(prepare, accept, [](const platform::DurableCall& call) {
        return call.kind == platform::DurableCallKind::Create && call.path.find(".journal.json") != std::string::npos;
    });
    ASSERT_GT(offset, 0u);
    const std::string seen = Run([&](WindowsPortableDirectoryPreparedTransaction& transaction) {
        prepare(transaction);
        platform::EmulatedFaultPlan plan;
        plan.setFault({offset, platform::FaultAction::Fail, 112});
        machine->platform().setFaultPlan(&plan);
        std::string text = ErrorText([&] { transaction.AcceptCommit(); });
        machine->platform().setFaultPlan(nullptr);
        text += " " + State();
        text += " " + ErrorText([&] { transaction.Cancel(); });
        return text + (machine->TaskKept() ? " armed" : " removed");
    });
    EXPECT_EQ(seen, "NtCreateFile relative open failed commitAccepted/launchPending ok removed e1010 e1011");
    // The relaunch stays requested, as after any accepted commit that was rolled back; the armed
    // host, which waits for the caller, decides what it does with it.
    // The host may still be writing its relaunch attempt into the record (launchFailed) as the row
    // ends; a read that meets that write finds no record, so read again until one is there.
    std::string state = State();
    for (int tries = 0; state == "none" && tries < 500; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = State();
    }
    EXPECT_EQ(state.substr(0, 11), "rolledBack/");
    EXPECT_TRUE(OldInPlace());
}

}  // namespace
}  // namespace palisor::helper
