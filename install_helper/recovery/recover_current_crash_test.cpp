// The whole protected transaction across a crash: a scenario process runs the live order (the
// transaction's endpoint registered, record preparing, the recovery host armed through the task
// scheduler with bin/quenlo as its program, directory prepare, record prepared; then commit with
// the record hooks, claim and relaunch, or cancel) and is killed at one durable call per row. Then
// every other process is killed, as a power loss would, and the boot trigger starts
// "quenlo.exe --recover-current". The target must hold the old or the new tree, the record must end
// completed or rolled back unless the answer leaves both trees alone, the application is launched
// at most once, a second boot changes nothing, and exit code and task follow the recovery's result.

#include "install_helper/common/ed25519.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/persistence/protected_recovery_host.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/recovery/at_most_once_relaunch.h"
#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace rt = palisor::runtime::internal;
namespace pf = platform::file;
using testing::kSwapTransactionId;

constexpr char kHelperFolder[] = "Program Files/Palisor";
constexpr char16_t kHelperPath[] = u"C:\\Program Files\\Palisor\\quenlo.exe";
constexpr char kIdentityFile[] = "{\"packageId\":\"palisor.desktop\",\"schemaVersion\":1}";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PolicyText()
{
    auto text = [](std::string t) { return rt::JsonValue::MakeString(std::move(t)); };
    auto signer = [&](std::string value) {
        return rt::JsonValue::MakeObject({{"kind", text("authenticodePublisher")}, {"value", text(std::move(value))}});
    };
    rt::JsonObject document{
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", text("zota.qx.policy")},
        {"applicationPackageId", text(testing::kSwapPackageId)},
        {"helperServiceId", text("zota.qx.helper")},
        {"allowedApplicationSigner", signer(testing::kSwapPublisher)},
        {"allowedHelperSigner", signer("ZOTA University")},
        {"allowedTargetClasses", rt::JsonValue::MakeArray({text("protectedApplication")})},
        {"allowedInstallRoots", rt::JsonValue::MakeArray({text("C:\\Apps"), text("C:\\Program Files\\Palisor")})},
        {"releaseRootPublicKeys",
            rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", text("ed25519")}, {"keyId", text("release-2024")},
                {"publicKeyBase64", text("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}})})},
        {"allowedStrategies", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
                                  {{"provider", text("platformDirectory")}, {"strategy", text("directoryReplace")}})})},
        {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
    };
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(document)));
}

// The launch of the relaunch step: one line per launch in the application's marker file.
class MarkerLauncher final : public WindowsProcessLauncher {
public:
    explicit MarkerLauncher(std::string path) : m_path(std::move(path)) {}
    void Launch(std::u16string_view) override { std::ofstream(m_path, std::ios::app) << "launched\n"; }

private:
    std::string m_path;
};

enum class Path { Commit, Cancel };

// One emulated machine: the signed helper (a copy of bin/quenlo) and its policy under
// C:\Program Files\Palisor, the swap trees under C:\Apps, the located trust.
class Machine {
public:
    Machine()
    {
        const std::string helper = ReadText(std::string(ZOTA_BUILD_DIR) + "/bin/quenlo");
        if (helper.empty())
            throw std::runtime_error("bin/quenlo is missing");
        const rt::Ed25519Seed seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("helper-publisher", rt::Ed25519PublicKeyOf(seed));
        root.makeFolder(kHelperFolder);
        root.writeFile(std::string(kHelperFolder) + "/quenlo.exe", helper, 0755);
        root.platform().addSignature(helper, "ZOTA University", seed);
        root.writeFile(std::string(kHelperFolder) + "/palisor_helper_policy.json", PolicyText());
        trees = std::make_unique<testing::SwapFixtureBuilder>(root.platform(), root.root(), 6);
        marker = root.root() + "/launches.txt";
        Reset();
        root.platform().setModulePath(kHelperPath);
        trust = std::make_unique<ProtectedHelperTrust>(LocateProtectedHelperForRegistration());
        root.platform().setModulePath({});
        oldSeal = Seal("App").value_or("");
        newSeal = Seal(testing::kSwapStageHostName).value_or("");
    }

    // Back to the state before the transaction: the trees, no registry state of the helper, no
    // task, no launch. The installed helper and its trust stay.
    void Reset()
    {
        trees->Reset();
        root.writeFile("Apps/App/.palisor_install_identity.json", kIdentityFile);
        std::error_code ignored;
        fs::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        for (const auto& entry : fs::directory_iterator(root.root() + "/.platform/tasks"))
            fs::remove(entry.path(), ignored);
        fs::remove(marker, ignored);
        std::ofstream(root.root() + "/.platform/events.log", std::ios::trunc).flush();
    }

    // The live order in a forked process, killed at durable call `crashAt` (0: none). Returns the
    // kinds of the durable calls it made when it ran to its end; nullopt when it was killed.
    std::optional<std::vector<std::string>> RunScenario(Path path, std::uint64_t crashAt, pid_t caller)
    {
        const std::string count = root.root() + "/calls.txt";
        const pid_t pid = fork();
        if (pid == 0)
            _exit(Scenario(path, crashAt, caller, count));
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status))
            return std::nullopt;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario failed without its crash";
        std::vector<std::string> kinds;
        std::istringstream lines(ReadText(count));
        for (std::string line; std::getline(lines, line);)
            kinds.push_back(line);
        return kinds;
    }

    // The running helpers of this machine (the armed host), as the power loss finds them.
    std::vector<pid_t> Helpers() const
    {
        std::vector<pid_t> found;
        const std::string program = root.host(std::string(kHelperFolder) + "/quenlo.exe");
        DIR* proc = opendir("/proc");
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            std::error_code ignored;
            if (fs::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ignored).string() == program)
                found.push_back(static_cast<pid_t>(pid));
        }
        closedir(proc);
        return found;
    }

    // The boot: every enabled boot task started; the helpers' Windows exit codes.
    std::vector<std::int64_t> Boot()
    {
        std::vector<std::int64_t> codes;
        for (const pid_t pid : platform::FireEmulatedTaskTrigger(root.root(), "boot")) {
            int status = 0;
            waitpid(pid, &status, 0);
            codes.push_back(WIFEXITED(status) ? WindowsExitCodeOfHostStatus(WEXITSTATUS(status)) : -1);
        }
        return codes;
    }

    std::optional<platform::EmulatedTaskRecord> Task()
    {
        return root.platform().emulatedTaskScheduler().readTask(
            RegisterProtectedRecoveryHost(trust->endpoint, kSwapTransactionId, kPlaceholderReadyNonce).taskName);
    }

    std::optional<PersistentTransactionRecord> Record()
    {
        WindowsPersistentTransactionStore store(trust->policy, platform::kInvalidHandleValue, false);
        return store.ReadRecord(kSwapTransactionId);
    }

    std::optional<std::string> Seal(const std::string& name) const
    {
        return trees->SealOf(testing::kSwapParentPath, std::u16string(name.begin(), name.end()));
    }
    // What the folder next to the target holds, as names and seals.
    std::string Snapshot() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(trees->Host("Apps")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += name + "=" + (fs::is_directory(trees->Host("Apps/" + name)) ? Seal(name).value_or("?") : ReadText(trees->Host("Apps/" + name))) + "\n";
        return text;
    }
    int Launches() const
    {
        const std::string text = ReadText(marker);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    platform::EmulatedTestRoot root;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
    std::unique_ptr<ProtectedHelperTrust> trust;
    std::string marker;
    std::string oldSeal;
    std::string newSeal;

private:
    int Scenario(Path path, std::uint64_t crashAt, pid_t caller, const std::string& countFile)
    {
        platform::EmulatedFaultPlan plan;
        if (crashAt > 0)
            plan.setFault({crashAt, platform::FaultAction::CrashBefore});
        root.platform().setFaultPlan(&plan);
        try {
            const std::string id = kSwapTransactionId;
            const auto self = static_cast<std::uint32_t>(getpid());
            const std::int64_t selfStart = ProcessStartIdentityById(self);
            const auto callerId = static_cast<std::uint32_t>(caller);
            const std::int64_t callerStart = ProcessStartIdentityById(callerId);
            const HelperPolicy& policy = trust->policy;
            RegisterTransactionEndpoint(id, trust->endpoint);
            WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, true);
            const std::string nonce = GenerateReadyToken();
            const ProtectedRecoveryHostRegistration registration = RegisterProtectedRecoveryHost(trust->endpoint, id, nonce);
            TaskSchedulerWindowsRecoveryHostController host;
            bool armed = false;
            auto disarm = [&] {
                if (!armed)
                    return;
                try {
                    host.RemoveHost(registration);
                    armed = false;
                } catch (const std::exception&) {
                }
            };
            AuthenticodeWindowsPayloadVerifier verifier(trees->expected());
            OwnedHandle parent(root.platform().createFile(testing::kSwapParentPath, 0x110081, 7, pf::kOpenExisting,
                pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
            OwnedHandle stage(root.platform().createFile(testing::kSwapStagePath, 0x110081, 7, pf::kOpenExisting,
                pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
            WindowsDirectoryReplaceTransaction swap(testing::kSwapTargetPath, testing::kSwapStagePath, id, self,
                trees->expected(), verifier, parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), nullptr,
                BindLiveTransactionHooks(store, id, true, disarm, {}), selfStart);
            store.BeginPreparing(id, testing::kSwapTargetPath, swap.InitialJournalSnapshot(), self, selfStart, callerId,
                callerStart, nonce);
            host.StartHost(registration, 30000);
            armed = true;
            swap.Prepare();
            store.MarkPrepared(id, swap.PreparedJournal());
            if (path == Path::Commit) {
                store.MarkCommitAccepted(id);
                swap.AcceptCommit();
                swap.Commit();
                ResolverClaim claim;
                claim.transactionId = id;
                claim.resolverProcessId = self;
                claim.resolverProcessStartIdentity = selfStart;
                claim.callerProcessId = callerId;
                claim.callerProcessStartIdentity = callerStart;
                claim.claimNonce = GenerateReadyToken();
                if (store.ClaimResolver(claim) != 0)
                    return 3;
                MarkerLauncher launcher(marker);
                RunClaimedRelaunch(store, claim, [&] { launcher.Launch(trees->expected().executableRelativePath); });
                disarm();
            } else {
                store.MarkCancelling(id);
                swap.Cancel();
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "scenario: %s\n", error.what());
            return 4;
        }
        std::ofstream out(countFile);
        for (const platform::DurableCall& call : plan.trace())
            out << platform::DurableCallKindName(call.kind) << '\n';
        return 0;
    }
};

// A stand-in for the application that asked for the update: it lives until the power loss.
pid_t StartCaller()
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;)
            pause();
    }
    return pid;
}

void KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class RecoverCurrentCrash : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem is root in the emulation";
        // Helpers whose scenario process died come back to this process.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // One row on `machine`, killed before durable call `crashAt` (0: never). Returns the kinds of
    // the scenario's durable calls when it ran to its end.
    std::optional<std::vector<std::string>> Row(Machine& machine, std::uint64_t crashAt)
    {
        SCOPED_TRACE("killed before durable call " + std::to_string(crashAt));
        machine.Reset();
        const std::string before = machine.Snapshot();
        const pid_t caller = StartCaller();
        const auto calls = machine.RunScenario(GetParam(), crashAt, caller);
        // The power loss: the armed host first (it waits for the caller), then the caller.
        for (const pid_t helper : machine.Helpers())
            KillAndReap(helper);
        KillAndReap(caller);

        const auto taskBefore = machine.Task();
        const std::vector<std::int64_t> codes = machine.Boot();
        EXPECT_EQ(codes.size(), taskBefore ? 1u : 0u);
        const auto record = machine.Record();
        const std::string app = machine.Seal("App").value_or("missing");
        const bool finished = record && (record->recordState == "completed" || record->recordState == "rolledBack");
        if (!codes.empty()) {
            const std::int64_t code = codes.front();
            EXPECT_TRUE(code == 0 || code == 2 || code == 1237) << code << "\n" << ReadText(machine.root.root() + "/.platform/events.log");
            // The task goes unless the recovery asked for another start.
            EXPECT_EQ(machine.Task().has_value(), code == 1237);
            if (finished) {
                EXPECT_EQ(code, 0);
            }
        }
        if (record && record->recordState == "completed") {
            EXPECT_EQ(app, machine.newSeal);
        } else if (record && record->recordState == "rolledBack") {
            EXPECT_EQ(app, machine.oldSeal);
        } else if (taskBefore) {
            // Left for someone to act on: nothing of either tree may be gone.
            const std::string now = machine.Snapshot();
            EXPECT_NE(now.find(machine.oldSeal), std::string::npos) << now;
            EXPECT_NE(now.find(machine.newSeal), std::string::npos) << now;
        } else {
            // Killed before the host was armed: nothing has touched the folders yet.
            EXPECT_EQ(machine.Snapshot(), before);
        }
        EXPECT_LE(machine.Launches(), 1);

        // A second start: the same answer, nothing changed.
        if (taskBefore) {
            const std::string snapshot = machine.Snapshot();
            const auto recordText = record ? SerializePersistentRecord(*record) : "";
            const pid_t again = platform::StartEmulatedTaskAction(machine.root.root(), *taskBefore);
            int status = 0;
            waitpid(again, &status, 0);
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WindowsExitCodeOfHostStatus(WEXITSTATUS(status)), codes.front());
            EXPECT_EQ(machine.Snapshot(), snapshot);
            const auto after = machine.Record();
            EXPECT_EQ(after ? SerializePersistentRecord(*after) : "", recordText);
            EXPECT_LE(machine.Launches(), 1);
        }
        return calls;
    }
};

// Every call that changes what is on disk or in the registry (creates, renames, deletes, registry
// values); the writes and flushes between them leave the same durable state as the next such call.
TEST_P(RecoverCurrentCrash, EveryDurableStepOfTheLiveOrder)
{
    Machine machine;
    const auto calls = Row(machine, 0);
    ASSERT_TRUE(calls && !calls->empty());
    for (std::size_t i = 0; i < calls->size() && !HasFailure(); ++i) {
        const std::string& kind = (*calls)[i];
        if (kind == "create" || kind == "rename" || kind == "delete" || kind == "registryWrite") {
            EXPECT_FALSE(Row(machine, i + 1)) << "the scenario outlived its crash at " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RecoverCurrentCrash, ::testing::Values(Path::Commit, Path::Cancel),
    [](const ::testing::TestParamInfo<Path>& info) { return info.param == Path::Commit ? "Commit" : "Cancel"; });

}  // namespace
}  // namespace palisor::helper
