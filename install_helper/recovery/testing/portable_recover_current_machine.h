#pragma once

// Test support: one emulated machine for the portable transaction across a crash. The helper (a
// copy of bin/quenlo) and its policy in the test user's application folder, the stable recovery
// endpoint prepared from them once, the swap trees under C:\Apps owned by the user; a scenario
// process of the user that runs the portable live order (locator, record preparing, logon host
// armed and ready, directory prepare, record prepared; then commit with the record hooks, claim
// and relaunch, or cancel) with a fault at one durable call, and the user's logon that starts the
// stable "quenlo.exe --portable-recover-current". Needs root (the trust store and the test user).

#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/portable/portable_recovery_host.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/portable/portable_transaction_locator.h"
#include "install_helper/portable/testing/portable_test_machine.h"
#include "install_helper/recovery/testing/recover_current_machine.h"

namespace palisor::helper::testing {

inline std::string PortableRecoverCurrentPolicyText(const std::string& applicationSha256, const std::string& helperSha256)
{
    auto text = [](std::string t) { return rt::JsonValue::MakeString(std::move(t)); };
    auto signer = [&](std::string value) {
        return rt::JsonValue::MakeObject({{"kind", text("sha256")}, {"value", text(std::move(value))}});
    };
    rt::JsonObject document{
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", text("zota.qx.policy")},
        {"applicationPackageId", text(kSwapPackageId)},
        {"helperServiceId", text("zota.qx.helper")},
        {"allowedApplicationSigner", signer(applicationSha256)},
        {"allowedHelperSigner", signer(helperSha256)},
        {"allowedTargetClasses", rt::JsonValue::MakeArray({text("sameUserWritable")})},
        {"allowedInstallRoots", rt::JsonValue::MakeArray({})},
        {"releaseRootPublicKeys",
            rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", text("ed25519")}, {"keyId", text("release-2024")},
                {"publicKeyBase64", text("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}})})},
        {"allowedStrategies", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
                                  {{"provider", text("platformDirectory")}, {"strategy", text("directoryReplace")}})})},
        {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
    };
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(document)));
}

// The application that asked for the update, as the test user: it lives until the power loss.
inline pid_t StartPortableCaller()
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!DropToPortableTestUser())
            _exit(99);
        for (;;)
            pause();
    }
    return pid;
}

class PortableRecoverCurrentMachine {
public:
    PortableRecoverCurrentMachine(const std::string& helperImage, int files, const std::string& base = {}) : machine(base)
    {
        const std::string helper = ReadText(helperImage);
        if (helper.empty())
            throw std::runtime_error(helperImage + " is missing");
        const rt::Ed25519Seed seed = rt::GenerateEd25519Seed();
        platform().addTrustedSigner("helper-publisher", rt::Ed25519PublicKeyOf(seed));
        platform().addSignature(helper, "ZOTA University", seed);
        trees = std::make_unique<SwapFixtureBuilder>(platform(), root(), files);
        // The policy beside the installed application pins that (old) executable.
        policyBytes = PortableRecoverCurrentPolicyText(
            rt::Sha256Hex(ReadText(trees->Host("Pristine/Old/bin/app.exe"))), rt::Sha256Hex(helper));
        const std::string programs = machine.localAppDataHost() + "/Programs";
        const std::string app = programs + "/App";
        std::filesystem::create_directories(app);
        std::ofstream(app + "/quenlo.exe", std::ios::binary) << helper;
        std::filesystem::permissions(app + "/quenlo.exe", std::filesystem::perms(0755));
        std::ofstream(app + "/palisor_helper_policy.json", std::ios::binary) << policyBytes;
        for (const std::string& path : {programs, app, app + "/quenlo.exe", app + "/palisor_helper_policy.json"})
            if (chown(path.c_str(), PortableTestUid(), static_cast<gid_t>(-1)) != 0)
                throw std::runtime_error("chown " + path);
        appHelper = *platform::EmulatedPlatform::localAppDataPathOf(PortableTestUid()) + u"\\Programs\\App\\quenlo.exe";
        marker = root() + "/launches.txt";
        countFile = root() + "/calls.txt";
        errorFile = root() + "/error.txt";
        // The endpoint stays from row to row: a prepare finds it ready and writes nothing.
        const std::string stable = AsPortableTestUser([&] {
            const PortableRecoverySource source = PrepareSource().second;
            return std::string(source.stableHelperPath.begin(), source.stableHelperPath.end());
        });
        const std::size_t drive = stable.find("C:\\");
        if (drive == std::string::npos)
            throw std::runtime_error("endpoint preparation: " + stable);
        stableHost = root() + "/C/" + stable.substr(drive + 3);
        std::replace(stableHost.begin(), stableHost.end(), '\\', '/');
        Reset();
        oldSeal = Seal("App").value_or("");
        newSeal = Seal(kSwapStageHostName).value_or("");
    }

    platform::EmulatedPlatform& platform() { return machine.platform(); }
    std::string root() { return machine.root().root(); }

    // Back to the state before the transaction: the trees (the user's), no index, no task of the
    // user, no launch. The helpers, the endpoint and the trust stay.
    void Reset()
    {
        trees->Reset();
        machine.root().writeFile("Apps/App/.palisor_install_identity.json", kInstallIdentityFile);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(trees->Host("Apps")))
            lchown(entry.path().c_str(), PortableTestUid(), PortableTestUid());
        lchown(trees->Host("Apps").c_str(), PortableTestUid(), PortableTestUid());
        std::error_code ignored;
        std::filesystem::remove_all(machine.localAppDataHost() + "/palisor_portable_transactions_v1", ignored);
        const std::string tasks = root() + "/.platform/tasks/users/" + std::to_string(PortableTestUid());
        if (std::filesystem::is_directory(tasks))
            for (const auto& entry : std::filesystem::directory_iterator(tasks))
                std::filesystem::remove_all(entry.path(), ignored);
        for (const std::string& file : {marker, countFile, errorFile, root() + "/.platform/events.log"}) {
            std::ofstream(file, std::ios::trunc).flush();
            std::filesystem::permissions(file, std::filesystem::perms(0666));
        }
    }

    // The live order in a forked process of the test user with `fault` at its durable calls.
    ScenarioRun RunScenario(LivePath path, const platform::PlannedFault& fault, pid_t caller)
    {
        for (const std::string& file : {countFile, errorFile})
            std::ofstream(file, std::ios::trunc).flush();
        const pid_t pid = fork();
        if (pid == 0)
            _exit(DropToPortableTestUser() ? Scenario(path, fault, caller) : 99);
        int status = 0;
        waitpid(pid, &status, 0);
        ScenarioRun run;
        run.killed = WIFSIGNALED(status);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.error = ReadText(errorFile);
        std::istringstream lines(ReadText(countFile));
        for (std::string line; std::getline(lines, line);)
            run.kinds.push_back(line);
        return run;
    }

    // The stable helpers running (the armed or directly started host), as the power loss finds them.
    std::vector<pid_t> Helpers() const { return ProcessesRunning(stableHost); }

    // The user's logon: every logon task of the user started; the helpers' Windows exit codes.
    std::vector<std::int64_t> Logon()
    {
        std::vector<std::int64_t> codes;
        for (const pid_t pid : platform::FireEmulatedTaskTrigger(root(), "logon " + std::to_string(PortableTestUid()))) {
            int status = 0;
            waitpid(pid, &status, 0);
            codes.push_back(WIFEXITED(status) ? WindowsExitCodeOfHostStatus(WEXITSTATUS(status)) : -1);
        }
        return codes;
    }

    // The stable helper started elevated (root) in its recovery mode: its Windows exit code.
    std::int64_t ElevatedStart()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string rootVariable = "PALISOR_EMULATED_ROOT=" + root();
            char* environment[] = {const_cast<char*>(rootVariable.c_str()), nullptr};
            const std::string id = kSwapTransactionId;
            char* argv[] = {const_cast<char*>("quenlo.exe"), const_cast<char*>("--portable-recover-current"),
                const_cast<char*>(id.c_str()), nullptr};
            execve(stableHost.c_str(), argv, environment);
            _exit(98);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WindowsExitCodeOfHostStatus(WEXITSTATUS(status)) : -1;
    }

    bool TaskKept() { return !UserTaskFiles().empty(); }
    // What the user's task folder holds, as names and contents.
    std::string UserTaskFiles()
    {
        const std::string tasks = root() + "/.platform/tasks/users/" + std::to_string(PortableTestUid());
        std::string text;
        if (std::filesystem::is_directory(tasks))
            for (const auto& entry : std::filesystem::directory_iterator(tasks))
                text += entry.path().filename().string() + "\n" + ReadText(entry.path().string());
        return text;
    }

    // The record as the user's index holds it ("" when there is none, "error: ..." when unreadable).
    std::string RecordText()
    {
        const std::string text = AsPortableTestUser([&] {
            const HelperPolicy policy = PrepareSource().first;
            WindowsPersistentTransactionStore store(
                policy, platform::kInvalidHandleValue, false, MakePortableTransactionStoreFactory());
            const auto record = store.ReadRecord(kSwapTransactionId);
            return record ? SerializePersistentRecord(*record) : std::string();
        });
        return text;
    }
    std::optional<PersistentTransactionRecord> Record()
    {
        const std::string text = RecordText();
        if (text.empty() || text.rfind("error: ", 0) == 0)
            return std::nullopt;
        return ParsePersistentRecord(text);
    }

    std::optional<std::string> Seal(const std::string& name) const
    {
        return trees->SealOf(kSwapParentPath, std::u16string(name.begin(), name.end()));
    }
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

    PortableTestMachine machine;
    std::unique_ptr<SwapFixtureBuilder> trees;
    std::string policyBytes;
    std::u16string appHelper;
    std::string stableHost;
    std::string marker;
    std::string countFile;
    std::string errorFile;
    std::string oldSeal;
    std::string newSeal;

private:
    // As the user: the application folder's helper and policy, and the endpoint prepared from them.
    std::pair<HelperPolicy, PortableRecoverySource> PrepareSource()
    {
        const VerifiedFileIdentity verified = CaptureFixedFileIdentity(appHelper);
        HelperPolicy policy = ParseStableRecoveryPolicy(policyBytes, verified.sha256);
        PortableRecoverySource source = PreparePortableRecoverySource(policy, verified, platform::CurrentPlatform().currentProcess());
        return {std::move(policy), std::move(source)};
    }

    // The portable live order with the error handling of the session around it, as the protected
    // scenario has it: a failed prepare ends the request; a failed accept cancels; a failed
    // commit, relaunch or cancel leaves the rest to the armed host, which is disarmed only after
    // the relaunch ran and from the cancel's finished hook.
    int Scenario(LivePath path, const platform::PlannedFault& fault, pid_t caller)
    {
        namespace pf = platform::file;
        int result = 0;
        platform::EmulatedFaultPlan plan;
        try {
            const auto [policy, source] = PrepareSource();
            if (fault.at > 0)
                plan.setFault(fault);
            platform().setFaultPlan(&plan);
            const std::string id = kSwapTransactionId;
            const auto self = static_cast<std::uint32_t>(getpid());
            const std::int64_t selfStart = ProcessStartIdentityById(self);
            const auto callerId = static_cast<std::uint32_t>(caller);
            const std::int64_t callerStart = ProcessStartIdentityById(callerId);
            EnsureTransactionLocator(id, policy, source, platform::kInvalidHandleValue);
            WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, true, MakePortableTransactionStoreFactory());
            const std::string nonce = GenerateReadyToken();
            const PortableRecoveryHostRegistration registration = RegisterPortableRecoveryHost(source, id, nonce);
            TaskSchedulerPortableWindowsRecoveryHostController host;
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
            OwnedHandle parent(platform().createFile(kSwapParentPath, 0x110081, 7, pf::kOpenExisting,
                pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
            OwnedHandle stage(platform().createFile(kSwapStagePath, 0x110081, 7, pf::kOpenExisting,
                pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
            WindowsDirectoryReplaceTransaction swap(kSwapTargetPath, kSwapStagePath, id, self, trees->expected(), verifier,
                parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), nullptr, BindLiveTransactionHooks(store, id, false, disarm, {}),
                selfStart);
            auto cancel = [&] {
                store.MarkCancelling(id);
                swap.Cancel();
            };
            RunPortableRecoveryPrepare(
                [&] {
                    store.BeginPreparing(
                        id, kSwapTargetPath, swap.InitialJournalSnapshot(), self, selfStart, callerId, callerStart, nonce);
                },
                [&] {
                    host.StartHost(registration, 30000);
                    armed = true;
                },
                [&] {
                    swap.Prepare();
                    store.MarkPrepared(id, swap.PreparedJournal());
                    return std::string("prepared");
                });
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
                    throw std::runtime_error("portable relaunch attempt is owned by another resolver");
                MarkerLauncher launcher(marker);
                const int relaunch =
                    RunClaimedRelaunch(store, claim, [&] { launcher.Launch(trees->expected().executableRelativePath); });
                if (relaunch == 0)
                    throw std::runtime_error("portable relaunch attempt claim is unavailable");
                disarm();
                if (relaunch == 2)
                    throw std::runtime_error("portable relaunch attempt failed");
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

}  // namespace palisor::helper::testing
