#pragma once

// A scratch emulated machine with a signed helper and its privileged policy installed under
// "C:\Program Files\Palisor", the way an installer leaves them.

#include "install_helper/common/testing/error_of.h"
#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/trust/helper_endpoint_record.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

class InstalledHelper : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "Program Files/Palisor";
    static constexpr const char16_t* kHelperPath = u"C:\\Program Files\\Palisor\\quenlo.exe";

    void SetUp() override
    {
        m_seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("test-publisher", rt::Ed25519PublicKeyOf(m_seed));
        root.makeFolder(kFolder);
        installHelper("helper build 1");
        root.writeFile(std::string(kFolder) + "/palisor_helper_policy.json", PolicyText());
        root.platform().setModulePath(kHelperPath);
    }

    // A new file (new identity) with the given content, signed as the publisher.
    void installHelper(const std::string& content, const std::string& signer = "ZOTA University")
    {
        const std::string path = root.host(std::string(kFolder) + "/quenlo.exe");
        unlink(path.c_str());
        root.writeFile(std::string(kFolder) + "/quenlo.exe", content, 0755);
        root.platform().addSignature(content, signer, m_seed);
    }

    static std::string PolicyText()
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
            {"allowedApplicationSigner", signer("authenticodePublisher", "ZOTA University")},
            {"allowedHelperSigner", signer("authenticodePublisher", "ZOTA University")},
            {"allowedTargetClasses", rt::JsonValue::MakeArray({text("protectedApplication")})},
            {"allowedInstallRoots", rt::JsonValue::MakeArray({text("C:\\Program Files\\Palisor")})},
            {"releaseRootPublicKeys",
                rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", text("ed25519")},
                    {"keyId", text("release-2024")}, {"publicKeyBase64", text("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}})})},
            {"allowedStrategies", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
                                      {{"provider", text("platformDirectory")}, {"strategy", text("directoryReplace")}})})},
            {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
        };
        return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(document)));
    }

    static HelperEndpointRecord SampleRecord()
    {
        HelperEndpointRecord record;
        record.policyId = "zota.qx.policy";
        record.packageId = "zota.qx";
        record.helperServiceId = "zota.qx.helper";
        record.helperPath = u"\\\\?\\C:\\Program Files\\Palisor\\quenlo.exe";
        record.policyPath = u"\\\\?\\C:\\Program Files\\Palisor\\palisor_helper_policy.json";
        record.helperSha256 = std::string(64, 'a');
        record.policySha256 = std::string(64, 'b');
        return record;
    }

    platform::EmulatedTestRoot root;
    rt::Ed25519Seed m_seed{};
};

using palisor::helper::testing::ErrorOf;

}  // namespace palisor::helper
