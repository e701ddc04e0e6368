#pragma once

// Test support: one emulated machine for the portable transaction across a crash. The helper (a
// copy of bin/quenlo) and its policy in the test user's application folder, the stable recovery
// endpoint prepared from them once, the swap trees under C:\Apps owned by the user, and what the
// user's task and index hold. Needs root (the trust store and the test user).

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
        for (const std::string& file : {marker, root() + "/.platform/events.log"}) {
            std::ofstream(file, std::ios::trunc).flush();
            std::filesystem::permissions(file, std::filesystem::perms(0666));
        }
    }

    // The stable helpers running (the armed or directly started host), as the power loss finds them.
    std::vector<pid_t> Helpers() const { return ProcessesRunning(stableHost); }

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
};

}  // namespace palisor::helper::testing
