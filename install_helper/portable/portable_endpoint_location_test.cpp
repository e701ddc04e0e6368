// Preparing the stable endpoint for a caller and locating it from a started host, as the test
// user: first and second preparation, a damaged endpoint quarantined and rebuilt, a copy failing
// in a new endpoint (left for the next preparation), callers and policies refused, placements,
// and a host that runs from the application folder instead of the endpoint.

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"
#include "install_helper/platform/emulated/emulated_fault_plan.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/portable/testing/portable_test_machine.h"
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::PortableTestUid;
using testing::PortableTestUserSid;

std::string PortablePolicyBytes(const std::string& helperSha256, bool portable)
{
    auto text = [](std::string t) { return rt::JsonValue::MakeString(std::move(t)); };
    auto signer = [&](std::string kind, std::string value) {
        return rt::JsonValue::MakeObject({{"kind", text(std::move(kind))}, {"value", text(std::move(value))}});
    };
    rt::JsonObject document{
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", text("zota.qx.policy")},
        {"applicationPackageId", text("zota.qx")},
        {"helperServiceId", text("zota.qx.helper")},
        {"allowedApplicationSigner", signer("sha256", std::string(64, 'b'))},
        {"allowedHelperSigner", portable ? signer("sha256", helperSha256) : signer("authenticodePublisher", "ZOTA University")},
        {"allowedTargetClasses", rt::JsonValue::MakeArray({text(portable ? "sameUserWritable" : "protectedApplication")})},
        {"allowedInstallRoots", portable ? rt::JsonValue::MakeArray({}) : rt::JsonValue::MakeArray({text("C:\\Program Files\\ZOTA")})},
        {"releaseRootPublicKeys",
            rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", text("ed25519")}, {"keyId", text("release-2024")},
                {"publicKeyBase64", text("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}})})},
        {"allowedStrategies", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
                                  {{"provider", text("platformDirectory")}, {"strategy", text("directoryReplace")}})})},
        {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
    };
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(document)));
}

std::string ReadLocationHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PortableEndpointLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the signature trust store counts only when root owns it";
        seed = rt::GenerateEd25519Seed();
        machine.platform().addTrustedSigner("test-publisher", rt::Ed25519PublicKeyOf(seed));
        helperBytes = "quenlo build for the location test";
        helperSha256 = rt::Sha256Hex(helperBytes);
        machine.platform().addSignature(helperBytes, "ZOTA University", seed);
        policyBytes = PortablePolicyBytes(helperSha256, true);
        PlaceHelper("Programs/App");
    }

    // The helper and its policy in a folder below the user's local application data.
    void PlaceHelper(const std::string& relative)
    {
        const std::string folder = machine.localAppDataHost() + (relative.empty() ? "" : "/" + relative);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/quenlo.exe", std::ios::binary) << helperBytes;
        std::ofstream(folder + "/palisor_helper_policy.json", std::ios::binary) << policyBytes;
        std::string path = machine.localAppDataHost();
        for (const std::string& part : {std::string("/Programs"), std::string("/Programs/App")})
            if (relative.starts_with(part.substr(1)))
                chown((path + part).c_str(), PortableTestUid(), static_cast<gid_t>(-1));
        for (const std::string& file : {folder + "/quenlo.exe", folder + "/palisor_helper_policy.json"})
            chown(file.c_str(), PortableTestUid(), static_cast<gid_t>(-1));
    }

    std::u16string LocalRoot() const { return *platform::EmulatedPlatform::localAppDataPathOf(PortableTestUid()); }
    std::u16string AppHelper() const { return LocalRoot() + u"\\Programs\\App\\quenlo.exe"; }

    HelperPolicy Policy(bool portable = true) const
    {
        HelperPolicy policy = ParseStableRecoveryPolicy(PortablePolicyBytes(helperSha256, true), helperSha256);
        policy.portable = portable;
        return policy;
    }

    // Prepares as the test user for its own process; "ok <binding>|N writes" or the error.
    std::string Prepare(const std::u16string& helper, const HelperPolicy& policy, const platform::PlannedFault& fault = {})
    {
        return AsPortableTestUser([&] {
            const VerifiedFileIdentity verified = CaptureFixedFileIdentity(helper);
            platform::EmulatedFaultPlan plan;
            plan.setFault(fault);
            machine.platform().setFaultPlan(&plan);
            std::string outcome;
            const std::string error = ErrorOf([&] {
                const PortableRecoverySource source =
                    PreparePortableRecoverySource(policy, verified, platform::CurrentPlatform().currentProcess());
                outcome = "ok " + source.endpointBinding.substr(0, 8);
            });
            machine.platform().setFaultPlan(nullptr);
            std::size_t writes = 0;
            for (const platform::DurableCall& call : plan.trace())
                writes += call.kind == platform::DurableCallKind::Write;
            return (error.empty() ? outcome : error) + "|" + std::to_string(writes) + " writes" + Events();
        });
    }

    // The events this child reported, as " e1020 e1032 ...".
    std::string Events()
    {
        std::string out;
        for (const auto& event : machine.platform().recordedEvents())
            out += " e" + std::to_string(event.eventId);
        return out;
    }

    std::string Binding() const
    {
        return EndpointBindingSha256("zota.qx.policy", "zota.qx", helperSha256, rt::Sha256Hex(policyBytes), PortableTestUserSid());
    }
    std::string BindingHost() const
    {
        return machine.localAppDataHost() + "/palisor_portable_recovery_host_v1/" + Binding();
    }
    std::string EndpointHost() const { return BindingHost() + "/" + helperSha256; }
    std::u16string StableHelper() const
    {
        const std::string binding = Binding();
        return LocalRoot() + u"\\palisor_portable_recovery_host_v1\\" + std::u16string(binding.begin(), binding.end()) + u"\\" +
            std::u16string(helperSha256.begin(), helperSha256.end()) + u"\\quenlo.exe";
    }
    std::vector<std::string> BindingEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(BindingHost()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    testing::PortableTestMachine machine;
    rt::Ed25519Seed seed{};
    std::string helperBytes;
    std::string helperSha256;
    std::string policyBytes;
};

TEST_F(PortableEndpointLocation, FirstSecondAndARebuiltPreparation)
{
    const std::string ok = "ok " + Binding().substr(0, 8);
    EXPECT_EQ(Prepare(AppHelper(), Policy()), ok + "|2 writes");
    EXPECT_EQ(ReadLocationHost(EndpointHost() + "/quenlo.exe"), helperBytes);
    EXPECT_EQ(ReadLocationHost(EndpointHost() + "/palisor_helper_policy.json"), policyBytes);
    // The second preparation writes nothing.
    EXPECT_EQ(Prepare(AppHelper(), Policy()), ok + "|0 writes");

    // A policy copy of other bytes: moved aside, written anew, the old tree deleted.
    struct stat before {};
    ASSERT_EQ(stat(EndpointHost().c_str(), &before), 0);
    std::ofstream(EndpointHost() + "/palisor_helper_policy.json", std::ios::binary | std::ios::trunc) << policyBytes << " ";
    EXPECT_EQ(Prepare(AppHelper(), Policy()), ok + "|2 writes");
    EXPECT_EQ(ReadLocationHost(EndpointHost() + "/palisor_helper_policy.json"), policyBytes);
    struct stat after {};
    ASSERT_EQ(stat(EndpointHost().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(BindingEntries(), std::vector<std::string>{helperSha256});
}

TEST_F(PortableEndpointLocation, ACopyFailingInANewEndpointIsLeftForTheNextPreparation)
{
    // Where the helper copy's first write falls in a first preparation.
    std::uint64_t helperWrite = 0;
    const std::string counted = AsPortableTestUser([&] {
        platform::EmulatedFaultPlan counting;
        machine.platform().setFaultPlan(&counting);
        PreparePortableRecoverySource(Policy(), CaptureFixedFileIdentity(AppHelper()), platform::CurrentPlatform().currentProcess());
        for (const platform::DurableCall& call : counting.trace())
            if (call.kind == platform::DurableCallKind::Write && call.path.find("quenlo.exe") != std::string::npos)
                return std::to_string(call.index);
        return std::string();
    });
    ASSERT_FALSE(counted.empty());
    helperWrite = std::stoull(counted);
    std::filesystem::remove_all(machine.localAppDataHost() + "/palisor_portable_recovery_host_v1");

    const std::string report = Prepare(AppHelper(), Policy(), platform::PlannedFault{helperWrite, platform::FaultAction::Fail, 112, 0});
    EXPECT_EQ(report, "portable recovery helper copy failed|2 writes e1023");
    // The partial endpoint stays: the policy copy and an empty helper.
    EXPECT_EQ(ReadLocationHost(EndpointHost() + "/palisor_helper_policy.json"), policyBytes);
    EXPECT_EQ(ReadLocationHost(EndpointHost() + "/quenlo.exe"), "");
    // The next preparation finds it existing but wrong, and rebuilds it.
    EXPECT_EQ(Prepare(AppHelper(), Policy()), "ok " + Binding().substr(0, 8) + "|2 writes");
    EXPECT_EQ(ReadLocationHost(EndpointHost() + "/quenlo.exe"), helperBytes);
    EXPECT_EQ(BindingEntries(), std::vector<std::string>{helperSha256});
}

TEST_F(PortableEndpointLocation, CallersPoliciesAndPlacementsRefused)
{
    // Another user's process as the caller (root's: the parent of the child).
    const std::string otherUser = AsPortableTestUser([&] {
        OwnedHandle parent(platform::CurrentPlatform().openProcess(0x1000, static_cast<std::uint32_t>(getppid())));
        const std::string error = ErrorOf(
            [&] { PreparePortableRecoverySource(Policy(), CaptureFixedFileIdentity(AppHelper()), parent.PeekOwnedHandle()); });
        return error + Events();
    });
    // This machine keeps another user's token from the test user, so the refusal comes a step
    // before the SID comparison, in the same stage.
    EXPECT_EQ(otherUser, "portable recovery process token is unavailable e1020");

    EXPECT_EQ(Prepare(AppHelper(), Policy(false)), "portable recovery caller is another user|0 writes e1020");

    // The policy next to the helper: empty or not canonical, before any endpoint work.
    const std::string policyFile = machine.localAppDataHost() + "/Programs/App/palisor_helper_policy.json";
    std::ofstream(policyFile, std::ios::binary | std::ios::trunc) << "";
    EXPECT_EQ(Prepare(AppHelper(), Policy()), "portable recovery policy is empty|0 writes e1021");
    std::ofstream(policyFile, std::ios::binary | std::ios::trunc) << "{ }";
    EXPECT_EQ(Prepare(AppHelper(), Policy()), "portable recovery policy is not canonical JSON|0 writes e1021");
    std::ofstream(policyFile, std::ios::binary | std::ios::trunc) << policyBytes;
    EXPECT_FALSE(std::filesystem::exists(machine.localAppDataHost() + "/palisor_portable_recovery_host_v1"));

    // A helper whose folder holds the endpoint.
    PlaceHelper("");
    EXPECT_EQ(Prepare(LocalRoot() + u"\\quenlo.exe", Policy()),
        "portable recovery stable host overlaps the current application|0 writes e1022");
}

TEST_F(PortableEndpointLocation, LocatingTheStartedHost)
{
    const std::string ok = "ok " + Binding().substr(0, 8);
    ASSERT_EQ(Prepare(AppHelper(), Policy()), ok + "|2 writes");
    auto locate = [&](const std::u16string& module) {
        return AsPortableTestUser([&] {
            machine.platform().setModulePath(module);
            std::string text;
            const std::string error = ErrorOf([&] {
                const PortableHelperLocation location = LocateCurrentPortableHelper();
                text = IsSamePath(location.source.stableHelperPath, StableHelper()) && HelperPolicyEquals(location.policy, Policy()) &&
                        location.executable.sha256 == helperSha256
                    ? "located"
                    : "wrong location";
                CheckHostPolicyMatchesTransaction(Policy());
                HelperPolicy other = Policy();
                other.allowedTargetClasses.push_back("protectedApplication");
                text += "|" + ErrorOf([&] { CheckHostPolicyMatchesTransaction(other); });
            });
            return (error.empty() ? text : error) + Events();
        });
    };
    EXPECT_EQ(locate(StableHelper()),
        "located|portable recovery host policy differs from the transaction policy"
        " e1032 e1033 e1034 e1035 e1036 e1037 e1038 e1039 e1040 e1042 e1043 e1044 e1045"
        " e1032 e1033 e1034 e1035 e1036 e1037 e1038 e1039 e1040 e1042 e1043 e1044 e1045"
        " e1032 e1033 e1034 e1035 e1036 e1037 e1038 e1039 e1040 e1042 e1043 e1044 e1045");
    EXPECT_EQ(locate(AppHelper()), "portable recovery process is outside the stable endpoint e1032 e1033 e1034 e1035 e1036");

    // A helper started from its endpoint prepares nothing: the located source is the one built.
    const std::string fromEndpoint = AsPortableTestUser([&] {
        machine.platform().setModulePath(StableHelper());
        platform::EmulatedFaultPlan counting;
        machine.platform().setFaultPlan(&counting);
        const PortableRecoverySource source = PreparePortableRecoverySource(
            Policy(), CaptureFixedFileIdentity(StableHelper()), platform::CurrentPlatform().currentProcess());
        return IsSamePath(source.stableHelperPath, StableHelper()) ? std::to_string(counting.callCount()) + " calls" : "other source";
    });
    EXPECT_EQ(fromEndpoint, "0 calls");
}

}  // namespace
}  // namespace palisor::helper
