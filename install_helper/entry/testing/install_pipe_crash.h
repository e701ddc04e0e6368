#pragma once

// Test support for the crash matrices of the install pipe: the machine of install_pipe_fixture.h
// with quenlo's fault build installed, one request played by the caller with a fault planned into
// the helper process, and the invariants every row must keep across the crash and two recoveries.
//
// Two crash forms. Killed before a call: the helper is held at that call and the whole machine
// then loses power (recovery hosts first, the helper, the caller), so only the boot or logon
// trigger recovers. Killed after a call, or a failed call: the helper dies or handles the failure
// itself and the armed host, which waits for the helper and the caller, takes over live.

#include "install_helper/entry/testing/install_pipe_fixture.h"
#include "install_helper/platform/emulated/emulated_task_scheduler.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/recovery/testing/crash_rows.h"
#include "install_helper/replace/process_start_identity.h"

#include <dirent.h>
#include <signal.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

namespace palisor::helper::testing {

// Crash rows kill processes, not the machine: a memory file system keeps what a killed process
// wrote just as well and spares the host's fsyncs. The helper runs from it, so not where it is
// mounted noexec.
inline std::string CrashScratchBase()
{
    struct statvfs info {};
    const bool usable = access("/dev/shm", W_OK) == 0 && statvfs("/dev/shm", &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
    return usable ? "/dev/shm" : "";
}

inline std::string FaultActionName(platform::FaultAction action)
{
    using platform::FaultAction;
    return action == FaultAction::Fail ? "Failed" : action == FaultAction::CrashBefore ? "KilledBefore" : "KilledAfter";
}

// One durable call of the helper's trace: its kind and the object's path.
struct TracedCall {
    std::string kind;
    std::string path;
};

struct PipeRun {
    std::map<std::string, std::string> report;
    bool held = false;
    std::vector<TracedCall> calls;
};

class InstallPipeCrashMachine : public InstallPipeMachine {
public:
    explicit InstallPipeCrashMachine(const std::string& base)
        : InstallPipeMachine(base, std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_fault_image")
    {
    }

    void SetUpProtected()
    {
        portable = false;
        InstallPipeMachine::SetUpProtected();
        helperHost = root.host(std::string(kHelperFolder) + "/quenlo.exe");
    }

    void SetUpPortable()
    {
        portable = true;
        InstallPipeMachine::SetUpPortable();
        helperHost = portableHelper;
        // The helper sits in <local application data>/Programs/ZOTA.
        localAppDataHost = std::filesystem::path(portableHelper).parent_path().parent_path().parent_path().string();
    }

    // The installed application starts asking the installed helper of this machine's form, with
    // `environment` added (the helper inherits it); its process ID.
    pid_t StartAsk(const std::string& scenario, const std::vector<std::string>& environment)
    {
        const std::string program = portable ? root.host(std::string(kPortableFolder) + "/zota_qx.exe")
                                             : root.host(std::string(kTargetFolder) + "/bin/zota_qx.exe");
        return InstallPipeMachine::StartAsk(scenario, program, helperHost, portable, environment);
    }

    // After the form's setup: the files every run shares.
    void PrepareRuns()
    {
        holdFolder = root.root() + "/hold";
        traceFile = root.root() + "/trace.txt";
        std::filesystem::create_directories(holdFolder);
        chmod(holdFolder.c_str(), 0777);
        for (const std::string& file : {traceFile, root.root() + "/.platform/durable.log", root.root() + "/.platform/events.log"}) {
            std::ofstream(file, std::ios::trunc).flush();
            chmod(file.c_str(), 0666);
        }
    }

    // The caller plays `scenario` with `fault` planned into the helper (at 0: only counted). A crash
    // before a call holds the helper there and then takes the whole machine down; otherwise every
    // process of the run, the recovery host it armed included, is waited for.
    PipeRun Play(const std::string& scenario, const platform::PlannedFault& fault)
    {
        std::error_code ignored;
        std::filesystem::remove(holdFolder + "/held", ignored);
        std::ofstream(traceFile, std::ios::trunc).flush();
        std::vector<std::string> environment{"QUENLO_FAULT_TRACE=" + traceFile};
        const bool hold = fault.at > 0 && fault.action == platform::FaultAction::CrashBefore;
        if (fault.at > 0) {
            platform::PlannedFault planned = fault;
            if (hold)
                planned.action = platform::FaultAction::Hold;
            environment.push_back("QUENLO_FAULT_PLAN=" + platform::FaultPlanText(planned, holdFolder));
        }
        const pid_t callerPid = StartAsk(scenario, environment);
        PipeRun run;
        if (hold) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
            for (;;) {
                if (std::filesystem::exists(holdFolder + "/held")) {
                    run.held = true;
                    break;
                }
                const pid_t ended = waitpid(-1, nullptr, WNOHANG);
                if (ended < 0)
                    break;  // the run ended before the call
                if (ended == 0) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        ADD_FAILURE() << "the helper was not held in time";
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            PowerLoss(callerPid);
        } else {
            // Reaped at once: an ended helper that is not reaped yet still counts as running to the
            // liveness check of the host that takes over. A watchdog ends a run that hangs.
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            bool expired = false;
            std::thread watchdog([&] {
                std::unique_lock lock(mutex);
                if (!done.wait_for(lock, std::chrono::seconds(180), [&] { return finished; })) {
                    expired = true;
                    KillMachine(callerPid);
                }
            });
            for (pid_t ended; (ended = waitpid(-1, nullptr, 0)) > 0 || (ended < 0 && errno == EINTR);) {
            }
            {
                std::lock_guard lock(mutex);
                finished = true;
            }
            done.notify_all();
            watchdog.join();
            EXPECT_FALSE(expired) << "the run did not end";
        }
        run.report = Report();
        std::istringstream lines(::palisor::helper::ReadText(traceFile));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string index;
            TracedCall call;
            fields >> index >> call.kind;
            std::getline(fields >> std::ws, call.path);
            run.calls.push_back(call);
        }
        return run;
    }

    // Every process of the machine ends at once: recovery hosts first (they would act once the
    // helper is gone), then the helper and the caller; then what is left over is reaped.
    void PowerLoss(pid_t callerPid)
    {
        KillMachine(callerPid);
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }

    void KillMachine(pid_t callerPid)
    {
        FindStableHost();
        const std::string helperPidText = Report()["helperPid"];
        const pid_t helperPid = helperPidText.empty() ? -1 : std::stoi(helperPidText);
        for (const std::string& program : {stableHost, helperHost})
            if (!program.empty())
                for (const pid_t pid : ProcessesRunning(program))
                    if (pid != helperPid)
                        kill(pid, SIGKILL);
        if (helperPid > 0)
            kill(helperPid, SIGKILL);
        kill(callerPid, SIGKILL);
    }

    bool HostWasArmed() const
    {
        return ::palisor::helper::ReadText(root.root() + "/.platform/durable.log").find(" taskRun ") != std::string::npos;
    }

    // The recovery tasks of this machine's form, as names and contents.
    std::string TaskFiles() const
    {
        const std::string tasks = root.root() + "/.platform/tasks" +
            (portable ? "/users/" + std::to_string(PortableTestUid()) : std::string());
        std::string text;
        if (std::filesystem::is_directory(tasks))
            for (const auto& entry : std::filesystem::directory_iterator(tasks))
                if (entry.is_regular_file())
                    text += entry.path().filename().string() + "\n" + ::palisor::helper::ReadText(entry.path().string());
        return text;
    }

    // The boot (protected) or the user's logon (portable): every task of the trigger started; the
    // helpers' Windows exit codes.
    std::vector<std::int64_t> Trigger()
    {
        std::vector<std::int64_t> codes;
        const std::string trigger = portable ? "logon " + std::to_string(PortableTestUid()) : "boot";
        for (const pid_t pid : platform::FireEmulatedTaskTrigger(root.root(), trigger)) {
            int status = 0;
            waitpid(pid, &status, 0);
            codes.push_back(WIFEXITED(status) ? WindowsExitCodeOfHostStatus(WEXITSTATUS(status)) : -1);
        }
        return codes;
    }

    // The recovery program started as its task starts it (LocalSystem, or the test user; `elevated`
    // starts the portable one as root instead): its Windows exit code.
    std::int64_t StartRecovery(bool elevated = false)
    {
        const std::string program = portable ? stableHost : helperHost;
        const pid_t pid = fork();
        if (pid == 0) {
            if (portable && !elevated && !DropToPortableTestUser())
                _exit(99);
            const std::string rootVariable = "PALISOR_EMULATED_ROOT=" + root.root();
            const std::string pathVariable = "PATH=/usr/bin:/bin";
            char* environment[] = {const_cast<char*>(rootVariable.c_str()), const_cast<char*>(pathVariable.c_str()), nullptr};
            const std::string id = ::palisor::helper::kTransactionId;
            char* argv[] = {const_cast<char*>("quenlo.exe"),
                const_cast<char*>(portable ? "--portable-recover-current" : "--recover-current"), const_cast<char*>(id.c_str()),
                nullptr};
            if (chdir((root.root() + "/C").c_str()) != 0)
                _exit(98);
            execve(program.c_str(), argv, environment);
            _exit(97);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The relaunch a recovery starts comes back to us.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        return WIFEXITED(status) ? WindowsExitCodeOfHostStatus(WEXITSTATUS(status)) : -1;
    }

    // `body` with this machine's transaction store (as the test user in the same-user form, whose
    // stable endpoint is found ready: nothing is written); its answer.
    std::string WithStore(bool writable, const std::function<std::string(WindowsPersistentTransactionStore&)>& body)
    {
        if (!portable) {
            WindowsPersistentTransactionStore store(trust->policy, platform::kInvalidHandleValue, writable);
            return body(store);
        }
        return AsPortableTestUser([&] {
            const std::u16string helper =
                *platform::EmulatedPlatform::localAppDataPathOf(PortableTestUid()) + u"\\Programs\\ZOTA\\quenlo.exe";
            const VerifiedFileIdentity verified = CaptureFixedFileIdentity(helper);
            const HelperPolicy policy = ParseStableRecoveryPolicy(
                ::palisor::helper::ReadText(std::filesystem::path(portableHelper).parent_path().string() + "/palisor_helper_policy.json"),
                verified.sha256);
            PreparePortableRecoverySource(policy, verified, platform::CurrentPlatform().currentProcess());
            WindowsPersistentTransactionStore store(
                policy, platform::kInvalidHandleValue, writable, MakePortableTransactionStoreFactory());
            return body(store);
        });
    }

    // The record as the store holds it ("" when there is none).
    std::string RecordText()
    {
        return WithStore(false, [](WindowsPersistentTransactionStore& store) {
            const auto record = store.ReadRecord(::palisor::helper::kTransactionId);
            return record ? SerializePersistentRecord(*record) : std::string();
        });
    }

    std::optional<PersistentTransactionRecord> RecordNow()
    {
        const std::string text = RecordText();
        if (text.empty() || text.rfind("error: ", 0) == 0)
            return std::nullopt;
        return ParsePersistentRecord(text);
    }

    // What the folder holding the target holds, path=digest per file.
    std::string ParentSnapshot() const { return ::palisor::helper::TreeOf(TargetHost() + "/.."); }
    std::string TargetHost() const
    {
        return root.host(portable ? ::palisor::helper::kPortableFolder : ::palisor::helper::kTargetFolder);
    }
    // The target's files; without the adoption's temporary, which a crash before its rename leaves
    // for good (a later adoption uses its own name).
    std::string TargetTree() const
    {
        if (!std::filesystem::is_directory(TargetHost()))
            return "missing";
        const std::string temporary = ".palisor_install_identity.json." + std::string(::palisor::helper::kTransactionId) + ".next=";
        std::istringstream lines(::palisor::helper::TreeOf(TargetHost()));
        std::string tree;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(temporary, 0) != 0)
                tree += line + "\n";
        return tree;
    }
    int Launches() const
    {
        const std::string text = ::palisor::helper::ReadText(launches);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // Locates the stable recovery endpoint's helper (portable), once a run has prepared it.
    void FindStableHost()
    {
        if (!portable || !stableHost.empty())
            return;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(localAppDataHost))
            if (entry.is_regular_file() && entry.path().filename() == "quenlo.exe" && entry.path().string() != portableHelper)
                stableHost = entry.path().string();
    }

    bool portable = false;
    // The host files of the installed helper and (same-user form) of the user's local application
    // data and the stable recovery endpoint's helper.
    std::string helperHost;
    std::string localAppDataHost;
    std::string stableHost;
    std::string holdFolder;
    std::string traceFile;
};

}  // namespace palisor::helper::testing

namespace palisor::helper::testing {

// Where a record state stands in the order the store moves it; a record moves back when a later
// reading stands lower, leaves the branch it entered, or is gone.
struct RecordStanding {
    int state = -1;  // -1: no record
    int branch = 0;  // 1: toward the new tree, 2: toward the old one
    int relaunch = 0;
};

inline RecordStanding StandingOf(const std::string& recordText)
{
    RecordStanding standing;
    if (recordText.empty())
        return standing;
    const PersistentTransactionRecord record = ParsePersistentRecord(recordText);
    const std::map<std::string, std::pair<int, int>> states{{"preparing", {0, 0}}, {"prepared", {1, 0}},
        {"commitAccepted", {2, 0}}, {"cancelling", {2, 0}}, {"completedCleanupPending", {3, 1}}, {"completed", {4, 1}},
        {"rolledBackCleanupPending", {3, 2}}, {"rolledBack", {4, 2}}};
    const auto state = states.find(record.recordState);
    EXPECT_NE(state, states.end()) << record.recordState;
    if (state != states.end()) {
        standing.state = state->second.first;
        standing.branch = state->second.second;
    }
    standing.relaunch = record.relaunchState == "launchAttempting" ? 1
        : record.relaunchState == "launched" || record.relaunchState == "launchFailed" ? 2
                                                                                       : 0;
    return standing;
}

inline void ExpectRecordNeverMovesBack(const std::vector<std::string>& readings)
{
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const RecordStanding before = StandingOf(readings[i - 1]);
        const RecordStanding after = StandingOf(readings[i]);
        const bool back = after.state < before.state || after.relaunch < before.relaunch ||
            (before.branch != 0 && after.branch != before.branch);
        EXPECT_FALSE(back) << "reading " << i << " moved back from\n" << readings[i - 1] << "\nto\n" << readings[i];
    }
}

// The digests of the files below `host`.
inline std::set<std::string> DigestsBelow(const std::string& host)
{
    std::set<std::string> digests;
    std::istringstream lines(::palisor::helper::TreeOf(host));
    for (std::string line; std::getline(lines, line);)
        digests.insert(line.substr(line.find('=') + 1));
    return digests;
}

// One row: the request played with `fault`, then the trigger's recovery and a second start of the
// recovery program, with the checks every row keeps. `reference` is the target after an
// undisturbed commit on a machine whose new executable was `referenceExecutable` (it names that
// machine's files).
inline void CheckPipeCrashRow(InstallPipeCrashMachine& machine, const std::string& scenario,
    const platform::PlannedFault& fault, const std::string& reference, const std::string& referenceExecutable)
{
    using platform::FaultAction;
    std::string newTree = reference;
    const std::string from = rt::Sha256Hex(referenceExecutable);
    if (const std::size_t at = newTree.find(from); at != std::string::npos)
        newTree.replace(at, from.size(), rt::Sha256Hex(machine.newExecutable));
    const std::string oldTree = machine.oldTree;
    const PipeRun run = machine.Play(scenario, fault);
    if (fault.action == FaultAction::CrashBefore) {
        EXPECT_TRUE(run.held) << "the helper never reached call " << fault.at;
    } else if (fault.action == FaultAction::CrashAfter) {
        // A crash after a call needs the call to succeed: a best-effort delete that fails by itself
        // (the same-user helper cannot remove the stage from a folder it does not own) goes on.
        EXPECT_TRUE(run.calls.size() == fault.at || (run.calls.size() > fault.at && run.calls[fault.at - 1].kind == "delete"))
            << "the helper outlived its crash";
    } else {
        EXPECT_GE(run.calls.size(), fault.at) << "the helper never reached call " << fault.at;
    }
    machine.FindStableHost();
    const bool armed = machine.HostWasArmed();
    std::vector<std::string> readings{machine.RecordText()};
    const std::string taskBefore = machine.TaskFiles();
    // The old tree, in the same-user form also with the identity marker the helper adopted.
    auto isOld = [&](const std::string& tree) {
        return tree == oldTree ||
            (machine.portable &&
                tree == ".palisor_install_identity.json=" + rt::Sha256Hex(::palisor::helper::kIdentityMarker) + "\n" + oldTree);
    };

    const std::vector<std::int64_t> codes = machine.Trigger();
    EXPECT_EQ(codes.size(), taskBefore.empty() ? 0u : 1u);
    readings.push_back(machine.RecordText());
    const auto record = machine.RecordNow();
    const std::string tree = machine.TargetTree();
    const bool finished = record && (record->recordState == "completed" || record->recordState == "rolledBack");
    const std::string events = ::palisor::helper::ReadText(machine.root.root() + "/.platform/events.log");
    if (!codes.empty()) {
        const std::int64_t code = codes.front();
        EXPECT_TRUE(code == 0 || code == 2 || code == 1237) << code << "\n" << events;
        if (machine.portable) {
            // Only a terminal result removes the user's task; a missing record or one still open keeps it.
            const bool terminal = finished || (code == 0 && record && record->verifiedOutcome != "none");
            EXPECT_EQ(machine.TaskFiles().empty(), terminal) << code << " " << (record ? record->recordState : "no record");
        } else {
            // The boot task goes unless the recovery asked for another start.
            EXPECT_EQ(machine.TaskFiles().empty(), code != 1237) << code;
        }
        if (finished) {
            EXPECT_EQ(code, 0);
        }
    }
    if (record && record->recordState == "completed") {
        EXPECT_EQ(tree, newTree) << events;
    } else if (record && record->recordState == "rolledBack") {
        EXPECT_TRUE(isOld(tree)) << tree << events;
    } else if (armed) {
        // Left for someone to act on (manualActionRequired or another start): either tree, or
        // nothing of either gone.
        if (!isOld(tree) && tree != newTree) {
            const std::set<std::string> kept = DigestsBelow(machine.TargetHost() + "/..");
            for (const std::string& wanted : {oldTree, newTree}) {
                std::istringstream lines(wanted);
                for (std::string line; std::getline(lines, line);)
                    EXPECT_TRUE(kept.count(line.substr(line.find('=') + 1))) << line << " is gone\n" << machine.ParentSnapshot();
            }
        }
    } else {
        // Stopped before the host was armed: the target is as it was.
        EXPECT_TRUE(isOld(tree)) << tree << (record ? record->recordState : "no record");
    }
    EXPECT_LE(machine.Launches(), 1);

    // The recovery program started again: the same answer, nothing changed.
    if (armed) {
        const std::string snapshot = machine.ParentSnapshot();
        const std::string tasks = machine.TaskFiles();
        const std::int64_t again = machine.StartRecovery();
        if (!codes.empty()) {
            EXPECT_EQ(again, codes.front());
        }
        EXPECT_EQ(machine.ParentSnapshot(), snapshot);
        EXPECT_EQ(machine.TaskFiles(), tasks);
        readings.push_back(machine.RecordText());
        EXPECT_EQ(readings.back(), readings[1]);
        if (machine.portable) {
            EXPECT_EQ(machine.StartRecovery(true), 740);
        }
        EXPECT_LE(machine.Launches(), 1);
    }
    ExpectRecordNeverMovesBack(readings);
}

// The rows of a counted run: killed before or after every call that changes what is on disk or in
// the registry (creates, renames, deletes, registry values), as the writes and flushes between
// them leave the same durable state as the next such call; failed at every durable call (of a long
// run of per-file deletes, a few stand for the rest). Calls before `first` are not the
// transaction's.
inline std::vector<std::uint64_t> PipeCrashRows(const std::vector<TracedCall>& calls, platform::FaultAction action, std::size_t first)
{
    std::vector<std::uint64_t> rows;
    std::vector<std::string> kinds;
    for (const TracedCall& call : calls)
        kinds.push_back(call.kind);
    if (action == platform::FaultAction::Fail) {
        for (const std::uint64_t at : RowCalls(kinds))
            if (at > first)
                rows.push_back(at);
        return rows;
    }
    for (std::size_t i = first; i < kinds.size(); ++i)
        if (kinds[i] == "create" || kinds[i] == "rename" || kinds[i] == "delete" || kinds[i] == "registryWrite")
            rows.push_back(i + 1);
    return rows;
}

inline std::unique_ptr<InstallPipeCrashMachine> PipeCrashMachine(const std::string& base, bool portable)
{
    auto machine = std::make_unique<InstallPipeCrashMachine>(base);
    if (portable)
        machine->SetUpPortable();
    else
        machine->SetUpProtected();
    machine->PrepareRuns();
    return machine;
}

// One matrix: the scenario's durable calls counted on a clean machine (after a committed install,
// whose tree is the "new" one), then every row of `action` from the call `firstCall` picks, each on
// a machine of its own.
inline void PlayPipeCrashMatrix(bool portable, const std::string& scenario, platform::FaultAction action,
    const std::function<std::size_t(const std::vector<TracedCall>&)>& firstCall)
{
    const std::string base = CrashScratchBase();
    std::string newTree;
    std::string newExecutable;
    std::vector<TracedCall> calls;
    {
        const auto machine = PipeCrashMachine(base, portable);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        PipeRun run = machine->Play("commit", {});
        ASSERT_EQ(run.report["acknowledgementMatches"], "1") << run.report["error"];
        ASSERT_EQ(machine->Launches(), 1);
        newTree = machine->TargetTree();
        newExecutable = machine->newExecutable;
        calls = run.calls;
    }
    if (scenario == "cancel") {
        const auto machine = PipeCrashMachine(base, portable);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        PipeRun run = machine->Play("cancel", {});
        ASSERT_NE(run.report["result"].find("rolledBack"), std::string::npos) << run.report["error"];
        calls = run.calls;
    } else if (scenario == "commit-twice") {
        // The second command after the acknowledgement changes nothing: one commit, one launch.
        const auto machine = PipeCrashMachine(base, portable);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        PipeRun run = machine->Play("commit-twice", {});
        ASSERT_EQ(run.report["secondCommitSent"], "1") << run.report["error"];
        ASSERT_EQ(machine->Launches(), 1);
        calls = run.calls;
    }
    const std::size_t first = firstCall(calls);
    ASSERT_LT(first, calls.size()) << "the transaction's first durable call is not in the run";
    const std::vector<std::uint64_t> rows = PipeCrashRows(calls, action, first);
    ASSERT_FALSE(rows.empty());
    std::cout << rows.size() << " rows of " << calls.size() << " durable calls\n";
    for (const std::uint64_t at : rows) {
        SCOPED_TRACE(FaultActionName(action) + " at durable call " + std::to_string(at) + " (" + calls[at - 1].kind + " " +
            calls[at - 1].path + ")");
        const auto machine = PipeCrashMachine(base, portable);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        CheckPipeCrashRow(*machine, scenario, {at, action, action == platform::FaultAction::Fail ? 112u : 0u, 0}, newTree,
            newExecutable);
        if (::testing::Test::HasFailure())
            return;
    }
}

// A resolver that is not the helper and still alive holds the resolver claim when the helper comes
// to relaunch (the claim is stored while the helper is held just before it reads the claim): the
// helper must not launch, and neither its armed host nor the recoveries after that holder is gone
// may launch more than once; the commit stays.
inline void CheckClaimHeldRow(const std::string& base, bool portable)
{
    auto machineFor = [&] { return PipeCrashMachine(base, portable); };
    auto counted = machineFor();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<TracedCall> calls = counted->Play("commit", {}).calls;
    counted.reset();
    std::uint64_t claimWrite = 0;
    for (std::size_t i = 0; i < calls.size() && claimWrite == 0; ++i)
        if (portable ? calls[i].kind == "create" && calls[i].path.find("resolver_claim.next") != std::string::npos
                     : calls[i].kind == "registryWrite" && calls[i].path.ends_with("\\ResolverClaim"))
            claimWrite = i + 1;
    ASSERT_GT(claimWrite, 1u);

    const auto machine = machineFor();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const pid_t callerPid = machine->StartAsk("commit",
        {"QUENLO_FAULT_TRACE=" + machine->traceFile,
            "QUENLO_FAULT_PLAN=" +
                platform::FaultPlanText({claimWrite - 1, platform::FaultAction::Hold}, machine->holdFolder)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!std::filesystem::exists(machine->holdFolder + "/held") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!std::filesystem::exists(machine->holdFolder + "/held")) {
        machine->PowerLoss(callerPid);
        FAIL() << "the helper was not held before its claim";
    }
    const std::string recordText = machine->RecordText();
    ASSERT_FALSE(recordText.empty());
    const PersistentTransactionRecord record = ParsePersistentRecord(recordText);
    const pid_t holder = fork();
    if (holder == 0) {
        for (;;)
            pause();
    }
    ResolverClaim claim;
    claim.transactionId = ::palisor::helper::kTransactionId;
    claim.resolverProcessId = static_cast<std::uint32_t>(holder);
    claim.resolverProcessStartIdentity = ProcessStartIdentityById(static_cast<std::uint32_t>(holder));
    claim.callerProcessId = record.callerProcessId;
    claim.callerProcessStartIdentity = record.callerProcessStartIdentity;
    claim.claimNonce = GenerateReadyToken();
    EXPECT_EQ(machine->WithStore(true, [&](WindowsPersistentTransactionStore& store) {
        return std::to_string(store.ClaimResolver(claim));
    }),
        "0");
    std::ofstream(machine->holdFolder + "/release").flush();
    // The helper, the caller and the armed host end by themselves; the holder lives on.
    while (std::chrono::steady_clock::now() < deadline &&
        (!ProcessesRunning(machine->helperHost).empty() || (!machine->stableHost.empty() && !ProcessesRunning(machine->stableHost).empty()) ||
            kill(callerPid, 0) == 0)) {
        waitpid(-1, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ProcessesRunning(machine->helperHost).empty()) << "the run did not end";
    EXPECT_EQ(machine->Launches(), 0);
    const std::string afterHelper = machine->RecordText();
    EXPECT_NE(ParsePersistentRecord(afterHelper).relaunchState, "launched");
    kill(holder, SIGKILL);
    machine->PowerLoss(callerPid);

    const std::vector<std::int64_t> codes = machine->Trigger();
    const std::int64_t again = machine->StartRecovery();
    if (!codes.empty()) {
        EXPECT_EQ(again, codes.front());
    }
    const auto last = machine->RecordNow();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->recordState, "completed");
    EXPECT_EQ(last->verifiedOutcome, "newTarget");
    EXPECT_LE(machine->Launches(), 1);
    EXPECT_EQ(machine->Launches() == 1, last->relaunchState == "launched") << last->relaunchState;
    ExpectRecordNeverMovesBack({afterHelper, machine->RecordText()});
}

}  // namespace palisor::helper::testing
