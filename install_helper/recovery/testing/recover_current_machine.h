#pragma once

// Test support: one emulated machine for the protected transaction across a crash. The signed
// helper (a copy of bin/quenlo) and its policy under C:\Program Files\Palisor, the swap trees under
// C:\Apps, the located trust; a scenario process that runs the live order (the transaction's
// endpoint registered, record preparing, the recovery host armed through the task scheduler with
// the helper as its program, directory prepare, record prepared; then commit with the record hooks,
// claim and relaunch, or cancel) with a fault at one durable call, and the boot that starts
// "quenlo.exe --recover-current". Needs root (LocalSystem and the emulated trust store).

#include "install_helper/common/ed25519.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/persistence/protected_recovery_host.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/recovery/at_most_once_relaunch.h"
#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/recovery/testing/crash_rows.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace palisor::helper::testing {

namespace rt = palisor::runtime::internal;

inline constexpr char kHelperFolder[] = "Program Files/Palisor";
inline constexpr char16_t kHelperPath[] = u"C:\\Program Files\\Palisor\\quenlo.exe";
inline constexpr char kInstallIdentityFile[] = "{\"packageId\":\"palisor.desktop\",\"schemaVersion\":1}";

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string RecoverCurrentPolicyText()
{
    auto text = [](std::string t) { return rt::JsonValue::MakeString(std::move(t)); };
    auto signer = [&](std::string value) {
        return rt::JsonValue::MakeObject({{"kind", text("authenticodePublisher")}, {"value", text(std::move(value))}});
    };
    rt::JsonObject document{
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", text("zota.qx.policy")},
        {"applicationPackageId", text(kSwapPackageId)},
        {"helperServiceId", text("zota.qx.helper")},
        {"allowedApplicationSigner", signer(kSwapPublisher)},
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

// Ends the scenario process, as a power loss would, at one fault point of the journal.
class KillAtPoint final : public WindowsTransactionFaultInjector {
public:
    explicit KillAtPoint(int code) : m_code(code) {}
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode == m_code)
            platform::EmulatedFaultPlan::Crash();
    }

private:
    int m_code;
};

enum class LivePath { Commit, Cancel };

struct ScenarioRun {
    bool killed = false;
    // 0: the live order ran to its end; 4: a step failed and the live helper's error handling ran.
    int exitCode = 0;
    std::string error;
    // The kinds of the durable calls made, when the process was not killed.
    std::vector<std::string> kinds;
};

class RecoverCurrentMachine {
public:
    // `helperImage`: the host file installed as quenlo.exe; `files`: library files per tree; `base`:
    // the host folder of the machine's root (the temporary folder when empty); `program`: what the
    // trees' bin\app.exe runs (see SwapFixtureBuilder).
    RecoverCurrentMachine(const std::string& helperImage, int files, const std::string& base = {},
        const std::string& program = {})
        : root(base)
    {
        const std::string helper = ReadText(helperImage);
        if (helper.empty())
            throw std::runtime_error(helperImage + " is missing");
        const rt::Ed25519Seed seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("helper-publisher", rt::Ed25519PublicKeyOf(seed));
        root.makeFolder(kHelperFolder);
        root.writeFile(std::string(kHelperFolder) + "/quenlo.exe", helper, 0755);
        root.platform().addSignature(helper, "ZOTA University", seed);
        root.writeFile(std::string(kHelperFolder) + "/palisor_helper_policy.json", RecoverCurrentPolicyText());
        trees = std::make_unique<SwapFixtureBuilder>(root.platform(), root.root(), files, program);
        marker = root.root() + "/launches.txt";
        Reset();
        root.platform().setModulePath(kHelperPath);
        trust = std::make_unique<ProtectedHelperTrust>(LocateProtectedHelperForRegistration());
        root.platform().setModulePath({});
        oldSeal = Seal("App").value_or("");
        newSeal = Seal(kSwapStageHostName).value_or("");
    }

    // Back to the state before the transaction: the trees, no registry state of the helper, no
    // task, no launch. The installed helper and its trust stay.
    void Reset()
    {
        trees->Reset();
        root.writeFile("Apps/App/.palisor_install_identity.json", kInstallIdentityFile);
        std::error_code ignored;
        std::filesystem::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        for (const auto& entry : std::filesystem::directory_iterator(root.root() + "/.platform/tasks"))
            std::filesystem::remove(entry.path(), ignored);
        std::filesystem::remove(marker, ignored);
        std::ofstream(root.root() + "/.platform/events.log", std::ios::trunc).flush();
    }

    // The live order in a forked process with `fault` at its durable calls (at 0: none) and, with
    // `killAtPoint` of 0 or more, killed at that journal fault point.
    ScenarioRun RunScenario(LivePath path, const platform::PlannedFault& fault, pid_t caller, int killAtPoint = -1)
    {
        const std::string count = root.root() + "/calls.txt";
        const std::string error = root.root() + "/error.txt";
        std::error_code ignored;
        std::filesystem::remove(count, ignored);
        std::filesystem::remove(error, ignored);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(Scenario(path, fault, caller, killAtPoint, count, error));
        int status = 0;
        waitpid(pid, &status, 0);
        ScenarioRun run;
        run.killed = WIFSIGNALED(status);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.error = ReadText(error);
        std::istringstream lines(ReadText(count));
        for (std::string line; std::getline(lines, line);)
            run.kinds.push_back(line);
        return run;
    }

    // The running helpers of this machine (the armed host), as the power loss finds them.
    std::vector<pid_t> Helpers() const { return ProcessesRunning(root.host(std::string(kHelperFolder) + "/quenlo.exe")); }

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
        return trees->SealOf(kSwapParentPath, std::u16string(name.begin(), name.end()));
    }
    // What the folder next to the target holds, as names and seals.
    std::string Snapshot() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(trees->Host("Apps")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += name + "=" +
                (std::filesystem::is_directory(trees->Host("Apps/" + name)) ? Seal(name).value_or("?")
                                                                            : ReadText(trees->Host("Apps/" + name))) +
                "\n";
        return text;
    }
    int Launches() const
    {
        const std::string text = ReadText(marker);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    platform::EmulatedTestRoot root;
    std::unique_ptr<SwapFixtureBuilder> trees;
    std::unique_ptr<ProtectedHelperTrust> trust;
    std::string marker;
    std::string oldSeal;
    std::string newSeal;
    // Off for a helper image that cannot serve as the recovery host (the test build): the live order
    // then runs without its host.
    bool armHost = true;

private:
    // The live order with the error handling of the one-shot session around it: a failed prepare
    // ends the request; a failed accept rolls back (cancel); a failed commit, relaunch or cancel
    // leaves the rest to the armed host. The host is disarmed only after the relaunch ran and from
    // the cancel's finished hook.
    int Scenario(LivePath path, const platform::PlannedFault& fault, pid_t caller, int killAtPoint,
        const std::string& countFile, const std::string& errorFile)
    {
        namespace pf = platform::file;
        platform::EmulatedFaultPlan plan;
        if (fault.at > 0)
            plan.setFault(fault);
        root.platform().setFaultPlan(&plan);
        KillAtPoint kill(killAtPoint);
        int result = 0;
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
            OwnedHandle parent(root.platform().createFile(kSwapParentPath, 0x110081, 7, pf::kOpenExisting,
                pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
            OwnedHandle stage(root.platform().createFile(kSwapStagePath, 0x110081, 7, pf::kOpenExisting,
                pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
            WindowsDirectoryReplaceTransaction swap(kSwapTargetPath, kSwapStagePath, id, self, trees->expected(), verifier,
                parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), killAtPoint >= 0 ? &kill : nullptr,
                BindLiveTransactionHooks(store, id, true, disarm, {}), selfStart);
            auto cancel = [&] {
                store.MarkCancelling(id);
                swap.Cancel();
            };
            store.BeginPreparing(
                id, kSwapTargetPath, swap.InitialJournalSnapshot(), self, selfStart, callerId, callerStart, nonce);
            if (armHost) {
                host.StartHost(registration, 30000);
                armed = true;
            }
            swap.Prepare();
            store.MarkPrepared(id, swap.PreparedJournal());
            if (path == LivePath::Commit) {
                try {
                    store.MarkCommitAccepted(id);
                } catch (...) {
                    try {
                        cancel();
                    } catch (const std::exception&) {
                    }
                    throw;
                }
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
                    throw std::runtime_error("protected relaunch attempt is owned by another resolver");
                MarkerLauncher launcher(marker);
                const int relaunch =
                    RunClaimedRelaunch(store, claim, [&] { launcher.Launch(trees->expected().executableRelativePath); });
                if (relaunch == 0)
                    throw std::runtime_error("protected relaunch attempt claim is unavailable");
                disarm();
                if (relaunch == 2)
                    throw std::runtime_error("protected relaunch attempt failed");
            } else {
                cancel();
            }
        } catch (const std::exception& error) {
            std::ofstream(errorFile) << error.what();
            result = 4;
        }
        std::ofstream out(countFile);
        for (const platform::DurableCall& call : plan.trace())
            out << platform::DurableCallKindName(call.kind) << '\n';
        return result;
    }
};

// A stand-in for the application that asked for the update: it lives until the power loss.
inline pid_t StartCaller()
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;)
            pause();
    }
    return pid;
}

inline void KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace palisor::helper::testing
