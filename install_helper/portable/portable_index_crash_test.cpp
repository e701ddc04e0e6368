// The portable index under crashes, as the test user: every record and claim write of the state
// machine failed, killed before and after each of its durable calls, cut short inside its candidate
// write, and killed or failed at each of the store's fault points, each in a forked process. The
// next access finds the old document or the new one, never anything else, except that a lone torn
// candidate of a pair's first write is refused for good. And a second reader of a pair that
// another process is settling refuses instead of acting.

#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace palisor::helper {
namespace {

using platform::DurableCallKind;
using platform::FaultAction;
using platform::PlannedFault;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::NewTransactionId;
using testing::SampleRecord;

const std::string kUnsafe = "portable transaction index: durable record crash state is unsafe or corrupt";

std::string ScratchBase()
{
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

// Kills or throws at one fault point of the store.
struct PointFaults final : WindowsPortableTransactionStoreFaultInjector {
    std::uint32_t point = 99;
    bool kill = false;
    void OnFaultPoint(std::uint32_t reached) override
    {
        if (reached != point)
            return;
        if (kill)
            raise(SIGKILL);
        throw std::runtime_error("fault point");
    }
};

struct Write {
    const char* name;
    const char* before[3];  // the record the write finds (state nullptr: none)
    std::function<void(WindowsPersistentTransactionStore&, const std::string&)> run;
    const char* after[3];
    int claim;  // 0 the record's write, 1 the first claim, 2 its consumption
};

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
        {"BeginPreparing", {nullptr, nullptr, nullptr},
            [](auto& store, const std::string& id) {
                store.BeginPreparing(id, testing::kRecordTargetPath, testing::JournalText(id), testing::kExecutorProcessId,
                    testing::kExecutorStartIdentity, 777, 133500000000000123, testing::kReadyNonce);
            },
            {"preparing", "none", "notRequested"}, 0},
        {"MarkPrepared", {"preparing", "none", "notRequested"},
            [](auto& store, const std::string& id) { store.MarkPrepared(id, testing::JournalText(id)); },
            {"prepared", "none", "notRequested"}, 0},
        {"MarkCommitAccepted", {"prepared", "none", "notRequested"},
            [](auto& store, const std::string& id) { store.MarkCommitAccepted(id); }, {"commitAccepted", "none", "launchPending"}, 0},
        {"MarkCleanupPending", {"commitAccepted", "none", "launchPending"},
            [](auto& store, const std::string& id) { store.MarkCleanupPending(id, "completedCleanupPending", "newTarget"); },
            {"completedCleanupPending", "newTarget", "launchPending"}, 0},
        {"MarkTerminal", {"completedCleanupPending", "newTarget", "launchPending"},
            [](auto& store, const std::string& id) { store.MarkTerminal(id, "completed", "newTarget"); },
            {"completed", "newTarget", "launchPending"}, 0},
        {"MarkRelaunchAttempting", {"completed", "newTarget", "launchPending"},
            [](auto& store, const std::string& id) { store.MarkRelaunchAttempting(id); }, {"completed", "newTarget", "launchAttempting"}, 0},
        {"MarkRelaunchOutcome", {"completed", "newTarget", "launchAttempting"},
            [](auto& store, const std::string& id) { store.MarkRelaunchOutcome(id, true); }, {"completed", "newTarget", "launched"}, 0},
        {"MarkCancelling", {"prepared", "none", "notRequested"},
            [](auto& store, const std::string& id) { store.MarkCancelling(id); }, {"cancelling", "none", "notRequested"}, 0},
        {"ClaimResolver", {"completed", "newTarget", "launchPending"},
            [](auto& store, const std::string& id) { store.ClaimResolver(OwnClaim(id)); }, {}, 1},
        {"ConsumeResolverClaim", {"completed", "newTarget", "launchPending"},
            [](auto& store, const std::string& id) { store.ConsumeResolverClaim(OwnClaim(id)); }, {}, 2},
    };
    return writes;
}

class PortableIndexCrash : public ::testing::Test {
protected:
    static std::unique_ptr<WindowsPersistentTransactionStore> Store(
        WindowsPortableTransactionStoreFaultInjector* faults = nullptr, bool create = true)
    {
        return std::make_unique<WindowsPersistentTransactionStore>(testing::PortableTestPolicy(), platform::kInvalidHandleValue,
            create, [faults](const HelperPolicy& policy, PlatformHandle caller, bool create) {
                return std::unique_ptr<WindowsPortableTransactionStore>(
                    std::make_unique<PortableTransactionIndex>(policy, caller, create, faults));
            });
    }

    void Prepare(const Write& write, const std::string& id)
    {
        const std::string report = AsPortableTestUser([&] {
            auto store = Store();
            if (write.before[0])
                store->CreateRecord(SampleRecord(id, write.before[0], write.before[1], write.before[2]));
            if (write.claim == 2 && store->ClaimResolver(OwnClaim(id)) != 0)
                return "claim refused";
            return "";
        });
        ASSERT_EQ(report, "");
    }

    // The document the write is about, as the next process reads it: its text, "nothing" or the error.
    static std::string Observe(const Write& write, const std::string& id)
    {
        return AsPortableTestUser([&] {
            std::string text;
            const std::string error = ErrorOf([&] {
                if (write.claim) {
                    const std::optional<std::string> claim =
                        PortableTransactionIndex(testing::PortableTestPolicy(), platform::kInvalidHandleValue, false).ReadResolverClaim(id);
                    text = claim ? *claim : "nothing";
                } else {
                    const std::optional<PersistentTransactionRecord> record = Store()->ReadRecord(id);
                    text = record ? SerializePersistentRecord(*record) : "nothing";
                }
            });
            return error.empty() ? text : error;
        });
    }

    static std::string Expected(const Write& write, const std::string& id)
    {
        if (write.claim == 0)
            return SerializePersistentRecord(SampleRecord(id, write.after[0], write.after[1], write.after[2]));
        ResolverClaim claim = OwnClaim(id);
        if (write.claim == 2)
            claim.state = "consumed";
        return SerializeResolverClaim(claim);
    }

    // The durable calls of the write, in order, as kind letters.
    std::string CallKinds(const Write& write)
    {
        const std::string id = NewTransactionId();
        Prepare(write, id);
        return AsPortableTestUser([&] {
            platform::EmulatedFaultPlan counting;
            machine.platform().setFaultPlan(&counting);
            auto store = Store();
            write.run(*store, id);
            std::string kinds;
            for (const platform::DurableCall& call : counting.trace())
                kinds += call.kind == DurableCallKind::Write ? 'w' : '.';
            return kinds;
        });
    }

    testing::PortableTestMachine machine{ScratchBase()};
};

TEST_F(PortableIndexCrash, EveryDurableCallAndFaultPointLeavesTheOldOrTheNewDocument)
{
    int oldSeen = 0;
    int newSeen = 0;
    int refused = 0;
    for (const Write& write : Writes()) {
        const std::string kinds = CallKinds(write);
        ASSERT_GE(kinds.size(), 4u) << write.name << ": " << kinds;
        struct Fault {
            std::string label;
            PlannedFault planned;
            int point;  // -1: none; else the store's fault point
            bool kill;
        };
        std::vector<Fault> faults;
        for (std::uint64_t at = 1; at <= kinds.size(); ++at) {
            for (FaultAction action : {FaultAction::Fail, FaultAction::CrashBefore, FaultAction::CrashAfter})
                faults.push_back({"call " + std::to_string(at) + " action " + std::to_string(static_cast<int>(action)),
                    PlannedFault{at, action, 112, 0}, -1, false});
            if (kinds[at - 1] == 'w')
                faults.push_back({"call " + std::to_string(at) + " torn", PlannedFault{at, FaultAction::WritePrefixThenCrash, 0, 7}, -1, false});
        }
        for (int point = 0; point <= 3; ++point)
            for (bool kill : {true, false})
                faults.push_back({"point " + std::to_string(point) + (kill ? " killed" : " thrown"), PlannedFault{}, point, kill});

        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(write.name) + " " + fault.label);
            const std::string id = NewTransactionId();
            Prepare(write, id);
            const std::string before = Observe(write, id);
            AsPortableTestUser([&] {
                platform::EmulatedFaultPlan plan;
                plan.setFault(fault.planned);
                machine.platform().setFaultPlan(&plan);
                PointFaults points;
                points.point = fault.point < 0 ? 99 : static_cast<std::uint32_t>(fault.point);
                points.kill = fault.kill;
                ErrorOf([&] { write.run(*Store(&points), id); });
                return std::string();
            });
            const std::string after = Observe(write, id);
            const bool firstWrite = write.claim == 1 || !write.before[0];
            if (after == kUnsafe && firstWrite && fault.label.find("torn") != std::string::npos) {
                // A lone torn candidate stays refused: the next access, and every later one.
                EXPECT_EQ(Observe(write, id), kUnsafe);
                ++refused;
                continue;
            }
            EXPECT_TRUE(after == before || after == Expected(write, id)) << after;
            EXPECT_EQ(Observe(write, id), after);  // settled once, stable afterwards
            ++(after == before ? oldSeen : newSeen);
        }
    }
    EXPECT_GE(oldSeen, static_cast<int>(Writes().size()));
    EXPECT_GE(newSeen, static_cast<int>(Writes().size()));
    EXPECT_GE(refused, 2);  // the record's first write and the first claim
}

// A reader holds the candidate it settles (opened without sharing) while a second process reads the
// same pair: the second refuses, the first completes the promotion.
TEST_F(PortableIndexCrash, ASecondReaderOfAPairBeingSettledRefuses)
{
    const Write& prepared = Writes()[1];
    // The index of the update's rename over "record.json".
    const std::string probe = NewTransactionId();
    Prepare(prepared, probe);
    const std::string renameCall = AsPortableTestUser([&] {
        platform::EmulatedFaultPlan counting;
        machine.platform().setFaultPlan(&counting);
        prepared.run(*Store(), probe);
        for (const platform::DurableCall& call : counting.trace())
            if (call.kind == DurableCallKind::Rename)
                return std::to_string(call.index);
        return std::string("0");
    });
    // Leave a complete, forward "record.next": the update killed just before that rename.
    const std::string leftover = NewTransactionId();
    Prepare(prepared, leftover);
    AsPortableTestUser([&] {
        platform::EmulatedFaultPlan plan;
        plan.setFault(PlannedFault{std::stoull(renameCall), FaultAction::CrashBefore, 0, 0});
        machine.platform().setFaultPlan(&plan);
        prepared.run(*Store(), leftover);
        return std::string();
    });
    const std::string hostFolder = machine.localAppDataHost() + "/palisor_portable_transactions_v1/" +
        IndexBindingSha256(testing::PortableTestPolicy()) + "/" + leftover;
    ASSERT_TRUE(std::filesystem::exists(hostFolder + "/record.next"));

    const std::string holdFolder = machine.root().root() + "/hold";
    std::filesystem::create_directory(holdFolder);
    chown(holdFolder.c_str(), testing::PortableTestUid(), static_cast<gid_t>(-1));
    // The first reader, held at that rename with the candidate open.
    testing::ChildProcess first(
        [&] {
            platform::EmulatedFaultPlan plan;
            plan.setHoldFolder(holdFolder);
            // Opened without creating, the promotion's rename is this read's first durable call.
            plan.setFault(PlannedFault{1, FaultAction::Hold, 0, 0});
            machine.platform().setFaultPlan(&plan);
            const std::optional<PersistentTransactionRecord> record = Store(nullptr, false)->ReadRecord(leftover);
            return record && record->recordState == "prepared" ? 1 : 2;
        },
        geteuid() == 0 ? testing::PortableTestUid() : 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(holdFolder + "/held") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool reachedHold = std::filesystem::exists(holdFolder + "/held");
    const std::string second = reachedHold ? Observe(prepared, leftover) : "hold not reached";
    std::ofstream(holdFolder + "/release") << "";
    EXPECT_EQ(second, kUnsafe);
    EXPECT_EQ(first.result(), 1);
    EXPECT_EQ(Observe(prepared, leftover), Expected(prepared, leftover));
}

}  // namespace
}  // namespace palisor::helper
