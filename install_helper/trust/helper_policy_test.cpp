#include "install_helper/trust/helper_policy.h"

#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/trust/helper_trust_errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;

const std::string kHelperDigest(64, 'a');
const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

rt::JsonValue Text(std::string t) { return rt::JsonValue::MakeString(std::move(t)); }
rt::JsonValue Signer(std::string kind, std::string value)
{
    return rt::JsonValue::MakeObject({{"kind", Text(std::move(kind))}, {"value", Text(std::move(value))}});
}
rt::JsonValue Strategy(std::string strategy, std::string provider)
{
    return rt::JsonValue::MakeObject({{"provider", Text(std::move(provider))}, {"strategy", Text(std::move(strategy))}});
}

rt::JsonObject Privileged()
{
    return {
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", Text("zota.qx.policy")},
        {"applicationPackageId", Text("zota.qx")},
        {"helperServiceId", Text("zota.qx.helper")},
        {"allowedApplicationSigner", Signer("authenticodePublisher", "ZOTA University")},
        {"allowedHelperSigner", Signer("authenticodePublisher", "ZOTA University")},
        {"allowedTargetClasses", rt::JsonValue::MakeArray({Text("protectedApplication")})},
        {"allowedInstallRoots", rt::JsonValue::MakeArray({Text("C:\\Program Files\\ZOTA")})},
        {"releaseRootPublicKeys", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", Text("ed25519")},
                                      {"keyId", Text("release-2024")}, {"publicKeyBase64", Text(kKey)}})})},
        {"allowedStrategies", rt::JsonValue::MakeArray({Strategy("directoryReplace", "platformDirectory")})},
        {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
    };
}

rt::JsonObject Portable()
{
    rt::JsonObject d = Privileged();
    d["allowedInstallRoots"] = rt::JsonValue::MakeArray({});
    d["allowedApplicationSigner"] = Signer("sha256", std::string(64, 'b'));
    d["allowedHelperSigner"] = Signer("sha256", kHelperDigest);
    d["allowedTargetClasses"] = rt::JsonValue::MakeArray({Text("sameUserWritable")});
    return d;
}

std::string Load(const rt::JsonObject& document)
{
    const std::string bytes = rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(document));
    try {
        const HelperPolicy policy = LoadSealedHelperPolicy(bytes, rt::Sha256Hex(bytes), "zota.qx", kHelperDigest);
        return policy.portable ? "portable" : "privileged";
    } catch (const WindowsHelperPolicyError& error) {
        return std::to_string(error.kind()) + " " + error.what();
    } catch (const rt::HelperPolicyError& error) {
        return std::string("document ") + error.what();
    }
}

TEST(SealedHelperPolicy, WindowsRulesTellPrivilegedFromPortable)
{
    using Edit = std::function<void(rt::JsonObject&)>;
    struct Case {
        const char* name;
        rt::JsonObject base;
        Edit edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"privileged", Privileged(), [](rt::JsonObject&) {}, "privileged"},
        {"portable", Portable(), [](rt::JsonObject&) {}, "portable"},
        {"portable signer one character off", Portable(),
            [](rt::JsonObject& d) { d["allowedHelperSigner"] = Signer("sha256", std::string(63, 'a') + "b"); },
            "2 portableElevationRejected"},
        {"portable with another class", Portable(),
            [](rt::JsonObject& d) {
                d["allowedTargetClasses"] = rt::JsonValue::MakeArray({Text("sameUserWritable"), Text("applicationDirectory")});
            },
            "document portablePolicyRequestsElevation"},
        {"privileged with sha256 signers", Privileged(),
            [](rt::JsonObject& d) { d["allowedHelperSigner"] = Signer("sha256", kHelperDigest); },
            "2 portableElevationRejected"},
        {"POSIX install root", Privileged(),
            [](rt::JsonObject& d) { d["allowedInstallRoots"] = rt::JsonValue::MakeArray({Text("/opt/zota")}); },
            "0 install roots must be fixed absolute Windows paths"},
    };
    for (const Case& c : cases) {
        rt::JsonObject document = c.base;
        c.edit(document);
        const std::string result = Load(document);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(SealedHelperPolicy, SealNeedsCanonicalBytesAndTheExpectedDigest)
{
    const std::string bytes = rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(Privileged()));
    const std::string spaced = bytes.substr(0, 1) + " " + bytes.substr(1);
    for (const auto& [text, digest] : {std::pair{spaced, rt::Sha256Hex(spaced)}, std::pair{bytes, std::string(64, 'c')}}) {
        try {
            LoadSealedHelperPolicy(text, digest, "zota.qx", kHelperDigest);
            ADD_FAILURE();
        } catch (const WindowsHelperPolicyError& error) {
            EXPECT_EQ(error.kind(), 1);
            EXPECT_STREQ(error.what(), "sealed policy digest does not match canonical policy");
        }
    }
    EXPECT_THROW(LoadSealedHelperPolicy(bytes, rt::Sha256Hex(bytes), "zota.qx", std::string(64, 'A')),
        WindowsHelperPolicyError);
}

TEST(SealedHelperPolicy, AllowsOnlyProtocolOneWithListedClassAndPair)
{
    const std::string bytes = rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(Portable()));
    const HelperPolicy policy = LoadSealedHelperPolicy(bytes, rt::Sha256Hex(bytes), "zota.qx", kHelperDigest);
    EXPECT_TRUE(policy.Allows(1, "sameUserWritable", "directoryReplace", "platformDirectory"));
    EXPECT_FALSE(policy.Allows(2, "sameUserWritable", "directoryReplace", "platformDirectory"));
    EXPECT_FALSE(policy.Allows(1, "protectedApplication", "directoryReplace", "platformDirectory"));
    EXPECT_FALSE(policy.Allows(1, "sameUserWritable", "directoryReplace", "platformFile"));
}

}  // namespace
}  // namespace palisor::helper
