// The record and the claim under crashes: every write of the state machine (the record's creation,
// each transition of the commit and the cancel path, the claim and its consumption) failed, killed
// before and killed after each of its durable calls, in a forked process. The next read finds the
// old document or the new one, whole and valid, never anything else.

#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

using platform::FaultAction;
using platform::PlannedFault;
using testing::NewTransactionId;
using testing::SampleRecord;

// Crash tests kill processes, not the machine: a memory file system keeps what a killed child wrote
// and spares the host fsyncs.
std::string ScratchBase()
{
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

struct Write {
    const char* name;
    std::optional<PersistentTransactionRecord> (*before)(const std::string& id);  // nullopt: no record yet
    std::function<void(WindowsPersistentTransactionStore&, const std::string& id)> run;
    const char* after[3];  // state, outcome, relaunch of the new record
    bool claim;            // the write is the claim's (the record stays as it was)
};

std::optional<PersistentTransactionRecord> None(const std::string&) { return std::nullopt; }
template <const char* State, const char* Outcome, const char* Relaunch>
std::optional<PersistentTransactionRecord> At(const std::string& id)
{
    return SampleRecord(id, State, Outcome, Relaunch);
}

constexpr char kPreparing[] = "preparing", kPrepared[] = "prepared", kAccepted[] = "commitAccepted",
               kCancelling[] = "cancelling", kCompletedPending[] = "completedCleanupPending",
               kRolledBackPending[] = "rolledBackCleanupPending", kCompleted[] = "completed",
               kRolledBack[] = "rolledBack", kNone[] = "none", kNew[] = "newTarget", kOld[] = "oldTarget",
               kNotRequested[] = "notRequested", kPending[] = "launchPending", kAttempting[] = "launchAttempting";

ResolverClaim OwnClaim(const std::string& id)
{
    ResolverClaim claim = testing::ClaimOf(id, getpid());
    claim.resolverProcessId = 4242;
    claim.resolverProcessStartIdentity = 5;
    return claim;
}

const std::vector<Write>& Writes()
{
    static const std::vector<Write> writes = {
        {"BeginPreparing", None,
            [](auto& store, const std::string& id) {
                store.BeginPreparing(id, testing::kRecordTargetPath, testing::JournalText(id), testing::kExecutorProcessId,
                    testing::kExecutorStartIdentity, 777, 133500000000000123, testing::kReadyNonce);
            },
            {kPreparing, kNone, kNotRequested}, false},
        {"MarkPrepared", At<kPreparing, kNone, kNotRequested>,
            [](auto& store, const std::string& id) { store.MarkPrepared(id, testing::JournalText(id)); },
            {kPrepared, kNone, kNotRequested}, false},
        {"MarkCommitAccepted", At<kPrepared, kNone, kNotRequested>,
            [](auto& store, const std::string& id) { store.MarkCommitAccepted(id); }, {kAccepted, kNone, kPending}, false},
        {"MarkCleanupPending completed", At<kAccepted, kNone, kPending>,
            [](auto& store, const std::string& id) { store.MarkCleanupPending(id, kCompletedPending, kNew); },
            {kCompletedPending, kNew, kPending}, false},
        {"MarkTerminal completed", At<kCompletedPending, kNew, kPending>,
            [](auto& store, const std::string& id) { store.MarkTerminal(id, kCompleted, kNew); },
            {kCompleted, kNew, kPending}, false},
        {"MarkRelaunchAttempting", At<kCompleted, kNew, kPending>,
            [](auto& store, const std::string& id) { store.MarkRelaunchAttempting(id); }, {kCompleted, kNew, kAttempting}, false},
        {"MarkRelaunchOutcome", At<kCompleted, kNew, kAttempting>,
            [](auto& store, const std::string& id) { store.MarkRelaunchOutcome(id, false); },
            {kCompleted, kNew, "launchFailed"}, false},
        {"MarkCancelling", At<kAccepted, kNone, kPending>, [](auto& store, const std::string& id) { store.MarkCancelling(id); },
            {kCancelling, kNone, kPending}, false},
        {"MarkCleanupPending rolledBack", At<kCancelling, kNone, kNotRequested>,
            [](auto& store, const std::string& id) { store.MarkCleanupPending(id, kRolledBackPending, kOld); },
            {kRolledBackPending, kOld, kNotRequested}, false},
        {"MarkTerminal rolledBack", At<kRolledBackPending, kOld, kNotRequested>,
            [](auto& store, const std::string& id) { store.MarkTerminal(id, kRolledBack, kOld); },
            {kRolledBack, kOld, kNotRequested}, false},
        {"RequestRelaunch", At<kRolledBack, kOld, kNotRequested>,
            [](auto& store, const std::string& id) { store.RequestRelaunch(id); }, {kRolledBack, kOld, kPending}, false},
        {"MarkTerminal manualActionRequired", At<kPrepared, kNone, kNotRequested>,
            [](auto& store, const std::string& id) { store.MarkTerminal(id, "manualActionRequired", kNone); },
            {"manualActionRequired", kNone, kNotRequested}, false},
        {"ClaimResolver", At<kCompleted, kNew, kPending>,
            [](auto& store, const std::string& id) { store.ClaimResolver(OwnClaim(id)); }, {}, true},
        {"ConsumeResolverClaim", At<kCompleted, kNew, kPending>,
            [](auto& store, const std::string& id) { store.ConsumeResolverClaim(OwnClaim(id)); }, {}, true},
    };
    return writes;
}

class RecordCrash : public ::testing::Test {
protected:
    WindowsPersistentTransactionStore Store() { return WindowsPersistentTransactionStore(policy, platform::kInvalidHandleValue, true); }

    // The record (and for the consumption the claim) as the write finds them.
    void Prepare(const Write& write, const std::string& id)
    {
        WindowsPersistentTransactionStore store = Store();
        if (const std::optional<PersistentTransactionRecord> before = write.before(id))
            store.CreateRecord(*before);
        if (std::string(write.name) == "ConsumeResolverClaim") {
            ASSERT_EQ(store.ClaimResolver(OwnClaim(id)), 0);
        }
    }

    std::optional<std::string> RecordText(const std::string& id)
    {
        const std::optional<PersistentTransactionRecord> record = Store().ReadRecord(id);
        return record ? std::optional<std::string>(SerializePersistentRecord(*record)) : std::nullopt;
    }

    std::optional<std::string> ClaimText(const std::string& id)
    {
        PlatformHandle key = platform::kInvalidHandleValue;
        const std::u16string path = ProtectedTransactionIndexPath(policy) + u"\\" + std::u16string(id.begin(), id.end());
        EXPECT_EQ(root.platform().regOpenKeyEx(platform::RegistryHive::LocalMachine, path, 0x20019, key), 0);
        TransactionKey owned(key);
        const std::optional<ResolverClaim> claim = ReadResolverClaimValue(key, id);
        return claim ? std::optional<std::string>(SerializeResolverClaim(*claim)) : std::nullopt;
    }

    // Runs the write in a forked child with `fault` planned; the child may be killed by it.
    void RunFaulted(const Write& write, const std::string& id, const PlannedFault& fault)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            platform::EmulatedFaultPlan plan;
            plan.setFault(fault);
            root.platform().setFaultPlan(&plan);
            try {
                WindowsPersistentTransactionStore store = Store();
                write.run(store, id);
            } catch (const std::exception&) {
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }

    std::uint64_t CountCalls(const Write& write)
    {
        const std::string id = NewTransactionId();
        Prepare(write, id);
        platform::EmulatedFaultPlan counting;
        root.platform().setFaultPlan(&counting);
        WindowsPersistentTransactionStore store = Store();
        write.run(store, id);
        root.platform().setFaultPlan(nullptr);
        return counting.callCount();
    }

    platform::EmulatedTestRoot root{ScratchBase()};
    HelperPolicy policy = testing::ProtectedPolicy();
};

TEST_F(RecordCrash, EveryDurableCallLeavesTheOldOrTheNewDocument)
{
    int oldSeen = 0;
    int newSeen = 0;
    for (const Write& write : Writes()) {
        const std::uint64_t calls = CountCalls(write);
        ASSERT_GE(calls, 2u) << write.name;
        for (std::uint64_t at = 1; at <= calls; ++at) {
            for (const FaultAction action : {FaultAction::Fail, FaultAction::CrashBefore, FaultAction::CrashAfter}) {
                SCOPED_TRACE(std::string(write.name) + " at call " + std::to_string(at) + " action " +
                    std::to_string(static_cast<int>(action)));
                const std::string id = NewTransactionId();
                Prepare(write, id);
                const std::optional<std::string> recordBefore = RecordText(id);
                const std::optional<std::string> claimBefore = recordBefore ? ClaimText(id) : std::nullopt;
                RunFaulted(write, id, PlannedFault{at, action, 5, 0});

                std::optional<std::string> recordAfter;
                ASSERT_NO_THROW(recordAfter = RecordText(id));
                if (write.claim) {
                    EXPECT_EQ(recordAfter, recordBefore);
                    std::optional<std::string> claimAfter;
                    ASSERT_NO_THROW(claimAfter = ClaimText(id));
                    ResolverClaim expected = OwnClaim(id);
                    if (std::string(write.name) == "ConsumeResolverClaim")
                        expected.state = "consumed";
                    EXPECT_TRUE(claimAfter == claimBefore || claimAfter == SerializeResolverClaim(expected));
                    ++(claimAfter == claimBefore ? oldSeen : newSeen);
                } else {
                    PersistentTransactionRecord expected = SampleRecord(id, write.after[0], write.after[1], write.after[2]);
                    EXPECT_TRUE(recordAfter == recordBefore || recordAfter == SerializePersistentRecord(expected));
                    ++(recordAfter == recordBefore ? oldSeen : newSeen);
                }
            }
        }
    }
    // Both sides of every write were reached: a fault before the value write keeps the old
    // document, one after it the new.
    EXPECT_GE(oldSeen, static_cast<int>(Writes().size()));
    EXPECT_GE(newSeen, static_cast<int>(Writes().size()));
}

}  // namespace
}  // namespace palisor::helper
