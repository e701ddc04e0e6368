#include "install_helper/release/signed_descriptor_authorization.h"

#include "install_helper/common/sha256.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/release/testing/release_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::runtime::internal {
namespace {

using palisor::helper::HelperPolicy;
using palisor::helper::StageProvenance;
using testing::EncodeBase64;
using testing::SignDocument;
using testing::WindowsZipDocument;

constexpr const char* kNonce = "3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
const std::string kMarkerSha256 = Sha256Hex("the stage marker");

// One consistent set of inputs for a signed Windows ZIP release; rows break one thing each.
struct Inputs {
    NativeInstallRequestV1 request;
    HelperPolicy policy;
    std::string platform = "windows";
    std::string manifest;
    StageProvenance provenance;
    std::string expectedProvenanceSha256 = kMarkerSha256;
    AuthorizationSha256 sha256 = [](std::string_view bytes) { return Sha256Hex(bytes); };
    Ed25519Seed seed{};

    explicit Inputs(JsonValue document = WindowsZipDocument())
    {
        seed = GenerateEd25519Seed();
        policy.policyId = "zota.qx.policy";
        policy.applicationPackageId = "zota.qx";
        policy.allowedTargetClasses = {"protectedApplication"};
        policy.allowedStrategies = {{"directoryReplace", "platformDirectory"}};
        policy.minimumHelperProtocolVersion = 1;
        policy.releaseRootPublicKeys = {{testing::kReleaseKeyId, "ed25519", EncodeBase64(Ed25519PublicKeyOf(seed))}};
        manifest = SignDocument(std::move(document), seed);
        Bind();
    }

    // Request and marker naming the current manifest.
    void Bind()
    {
        const JsonValue document = ParseStrictJson(manifest);
        const std::string digest = Sha256Hex(manifest);
        request.protocolVersion = 1;
        request.policyId = "zota.qx.policy";
        request.packageId = "zota.qx";
        request.strategy = "directoryReplace";
        request.provider = "platformDirectory";
        request.target.targetClass = "protectedApplication";
        request.desiredIdentity.version = document.At("version").AsString();
        const JsonValue* build = document.Find("buildNumber");
        request.desiredIdentity.buildNumber = build ? build->AsInteger() : 0;
        request.desiredIdentity.packageIdentitySha256 = digest;
        request.stage.ownershipNonce = Sha256Hex(kNonce);
        request.stage.provenanceSha256 = kMarkerSha256;
        request.stage.artifactSha256 = document.At("artifact").At("sha256").AsString();
        request.stage.artifactLength = document.At("artifact").At("length").AsInteger();
        request.signedDescriptor.canonicalSha256 = digest;
        if (const JsonValue* signature = document.Find("signature")) {
            request.signedDescriptor.signatureAlgorithm = signature->At("algorithm").AsString();
            request.signedDescriptor.keyId = signature->At("publicKeyId").AsString();
            request.signedDescriptor.signatureBase64 = signature->At("value").AsString();
        }
        provenance.nonce = kNonce;
        provenance.packageId = "zota.qx";
        provenance.descriptorSha256 = digest;
        provenance.artifactSha256 = request.stage.artifactSha256;
        provenance.markerSha256 = kMarkerSha256;
    }

    // Appends a key entry no descriptor names and that cannot be decoded: a check that decodes keys
    // before the bindings would fail on it first.
    void AddMalformedKey() { policy.releaseRootPublicKeys.push_back({"unused", "ED25519", "not base64"}); }

    std::string Run() const
    {
        try {
            const ReleaseDescriptor descriptor = VerifySignedReleaseDescriptor(
                request, policy, platform, manifest, provenance, expectedProvenanceSha256, sha256);
            EXPECT_EQ(SerializeCanonicalJson(descriptor.normalizedDocument), ReadCanonicalReleaseManifest(manifest));
            return "";
        } catch (const NativeInstallAuthorizationError& error) {
            return error.what();
        }
    }
};

using InputsEdit = std::function<void(Inputs&)>;

struct Row {
    const char* label;
    InputsEdit edit;
    std::string message;
};

const std::string kPolicyDenied = "sealed helper policy denied request";
const std::string kBinding = "stage, descriptor, and request binding mismatch";
const std::string kSignedFields = "signed descriptor request fields changed";
const std::string kNotCanonical = "release manifest is not canonical JSON";
const std::string kNormalization = "release descriptor normalization changed staged bytes";

// A manifest changed in place (its signature no longer matters at the step that fails).
InputsEdit Manifest(std::function<void(JsonObject&)> change, bool rebind = true)
{
    return [change, rebind](Inputs& inputs) {
        JsonValue document = ParseStrictJson(inputs.manifest);
        change(document.members);
        inputs.manifest = SerializeCanonicalJson(document);
        if (rebind)
            inputs.Bind();
    };
}

// A manifest re-signed after the change.
InputsEdit Resigned(std::function<void(JsonObject&)> change)
{
    return [change](Inputs& inputs) {
        JsonValue document = ParseStrictJson(inputs.manifest);
        change(document.members);
        inputs.manifest = SignDocument(std::move(document), inputs.seed);
        inputs.Bind();
    };
}

TEST(SignedDescriptorAuthorizationTest, BindingTableDecodesNoKeyFirst)
{
    const Row rows[] = {
        {"every binding holds", nullptr, "unsupported sealed release-root algorithm"},
        // Policy admission.
        {"protocol 2", [](Inputs& i) { i.request.protocolVersion = 2; }, kPolicyDenied},
        {"policy minimum above the request",
            [](Inputs& i) { i.policy.minimumHelperProtocolVersion = 2; }, kPolicyDenied},
        {"another policy id", [](Inputs& i) { i.request.policyId = "zota.qx.policy2"; }, kPolicyDenied},
        {"another package id", [](Inputs& i) { i.request.packageId = "zota.qy"; }, kPolicyDenied},
        {"target class not allowed", [](Inputs& i) { i.request.target.targetClass = "sameUserWritable"; }, kPolicyDenied},
        {"strategy not allowed", [](Inputs& i) { i.request.strategy = "singleFileReplace"; }, kPolicyDenied},
        {"provider not paired", [](Inputs& i) { i.request.provider = "platformFile"; }, kPolicyDenied},
        // Stage, descriptor and request.
        {"hasher answering in upper case",
            [](Inputs& i) {
                i.sha256 = [](std::string_view bytes) {
                    std::string digest = Sha256Hex(bytes);
                    for (char& c : digest)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    return digest;
                };
            },
            kBinding},
        {"expected marker digest in upper case", [](Inputs& i) { i.expectedProvenanceSha256 = std::string(64, 'A'); }, kBinding},
        {"a macOS descriptor", Resigned([](JsonObject& d) { d["platform"] = JsonValue::MakeString("macos"); }), kBinding},
        {"descriptor for another package",
            Resigned([](JsonObject& d) { d["packageId"] = JsonValue::MakeString("zota.other"); }), kBinding},
        {"marker for another package", [](Inputs& i) { i.provenance.packageId = "zota.other"; }, kBinding},
        {"marker naming another descriptor", [](Inputs& i) { i.provenance.descriptorSha256 = Sha256Hex("x"); }, kBinding},
        {"marker naming another artifact", [](Inputs& i) { i.provenance.artifactSha256 = Sha256Hex("x"); }, kBinding},
        {"ownership nonce of the upper-case nonce",
            [](Inputs& i) { i.request.stage.ownershipNonce = Sha256Hex("3F2B8C1E-7A4D-4E9B-9C3F-5D6E7F8A9B0C"); }, kBinding},
        {"ownership nonce that is the nonce itself", [](Inputs& i) { i.request.stage.ownershipNonce = kNonce; }, kBinding},
        {"request naming another marker", [](Inputs& i) { i.request.stage.provenanceSha256 = Sha256Hex("x"); }, kBinding},
        {"request naming another artifact", [](Inputs& i) { i.request.stage.artifactSha256 = Sha256Hex("x"); }, kBinding},
        {"request with another artifact length", [](Inputs& i) { i.request.stage.artifactLength += 1; }, kBinding},
        {"a Windows installer for a directory replacement",
            Resigned([](JsonObject& d) {
                d["artifact"].members["kind"] = JsonValue::MakeString("innoInstaller");
                d["install"] = ParseStrictJson(
                    "{\"inno\":{\"authenticode\":{\"required\":false},\"inheritInstallDirectory\":true,"
                    "\"logFileName\":\"palisor_inno_install.log\",\"relaunchAfterInstall\":true,"
                    "\"requiresElevation\":\"auto\",\"silentArgs\":[\"/SILENT\"]},\"strategy\":\"innoInstaller\"}");
            }),
            kBinding},
        // Signed fields of the request.
        {"unsigned descriptor", Manifest([](JsonObject& d) { d.erase("signature"); }), kSignedFields},
        {"request naming another descriptor digest",
            [](Inputs& i) { i.request.signedDescriptor.canonicalSha256 = Sha256Hex("x"); }, kSignedFields},
        {"request naming another algorithm", [](Inputs& i) { i.request.signedDescriptor.signatureAlgorithm = "ed448"; },
            kSignedFields},
        {"request naming another key id", [](Inputs& i) { i.request.signedDescriptor.keyId = "zota-release-2024"; },
            kSignedFields},
        {"request carrying another signature",
            [](Inputs& i) { i.request.signedDescriptor.signatureBase64 = std::string(86, 'A') + "=="; }, kSignedFields},
        {"request wanting another version", [](Inputs& i) { i.request.desiredIdentity.version = "1.4.1"; }, kSignedFields},
        {"request wanting another build", [](Inputs& i) { i.request.desiredIdentity.buildNumber = 141; }, kSignedFields},
        {"build 1 for a descriptor without build",
            [](Inputs& i) {
                Resigned([](JsonObject& d) { d.erase("buildNumber"); })(i);
                i.request.desiredIdentity.buildNumber = 1;
            },
            kSignedFields},
        {"build 0 for a descriptor without build", Resigned([](JsonObject& d) { d.erase("buildNumber"); }),
            "unsupported sealed release-root algorithm"},
        {"request naming another package identity",
            [](Inputs& i) { i.request.desiredIdentity.packageIdentitySha256 = Sha256Hex("x"); }, kSignedFields},
    };
    for (const Row& row : rows) {
        Inputs inputs;
        if (row.edit)
            row.edit(inputs);
        inputs.AddMalformedKey();
        EXPECT_EQ(inputs.Run(), row.message) << row.label;
    }
}

TEST(SignedDescriptorAuthorizationTest, ManifestFormAndSignatureTable)
{
    const Row rows[] = {
        {"the signed release", nullptr, ""},
        {"no SHA-256 function", [](Inputs& i) { i.sha256 = nullptr; }, "authorization SHA-256 function is required"},
        {"one final line feed", [](Inputs& i) { i.manifest += "\n"; }, ""},
        {"two final line feeds", [](Inputs& i) { i.manifest += "\n\n"; }, kNotCanonical},
        {"a final CR LF", [](Inputs& i) { i.manifest += "\r\n"; }, kNotCanonical},
        {"a leading space", [](Inputs& i) { i.manifest = " " + i.manifest; }, kNotCanonical},
        {"a space after a colon",
            [](Inputs& i) { i.manifest.replace(i.manifest.find("\"appName\":"), 10, "\"appName\": "); }, kNotCanonical},
        {"a byte-order mark", [](Inputs& i) { i.manifest = "\xEF\xBB\xBF" + i.manifest; },
            "native install authorization failed: Invalid JSON value."},
        {"not JSON", [](Inputs& i) { i.manifest = "{\"a\":1"; }, "native install authorization failed: Expected JSON token ,."},
        {"schema 2", Manifest([](JsonObject& d) { d["schemaVersion"] = JsonValue::MakeInteger(2); }),
            "native install authorization failed: Descriptor schema must be 3."},
        {"an instant without fraction",
            Manifest([](JsonObject& d) { d["generatedAt"] = JsonValue::MakeString("2025-01-02T03:04:05Z"); }), kNormalization},
        {"no channel", Manifest([](JsonObject& d) { d.erase("channel"); }), kNormalization},
        {"an empty minimum OS object", Manifest([](JsonObject& d) { d["minimumOS"] = JsonValue::MakeObject({}); }),
            kNormalization},
        {"an Inno object leaving a default out",
            Manifest([](JsonObject& d) { d["install"].members["inno"] = ParseStrictJson("{\"silentArgs\":[\"/SILENT\"]}"); }),
            kNormalization},
        {"an untrimmed version", Manifest([](JsonObject& d) { d["version"] = JsonValue::MakeString("1.4.0 "); }),
            kNormalization},
        {"an extra member", Manifest([](JsonObject& d) { d["comment"] = JsonValue::MakeString("x"); }), kNormalization},
        // The policy's keys.
        {"two keys with one id",
            [](Inputs& i) { i.policy.releaseRootPublicKeys.push_back(i.policy.releaseRootPublicKeys[0]); },
            "invalid sealed release-root key"},
        {"a key of 31 bytes",
            [](Inputs& i) { i.policy.releaseRootPublicKeys.push_back({"short", "ed25519", EncodeBase64(std::string(31, 'k'))}); },
            "invalid sealed release-root key"},
        {"a key with upper-case algorithm",
            [](Inputs& i) { i.policy.releaseRootPublicKeys[0].algorithm = "Ed25519"; }, "unsupported sealed release-root algorithm"},
        {"a key that is not Base64",
            [](Inputs& i) { i.policy.releaseRootPublicKeys.push_back({"bad", "ed25519", std::string(43, 'A') + "_"}); },
            "native install authorization failed: Invalid base64 byte."},
        // The signature.
        {"signed by a key the policy holds under another id",
            [](Inputs& i) {
                const Ed25519Seed other = GenerateEd25519Seed();
                i.policy.releaseRootPublicKeys.push_back({"zota-release-2024", "ed25519", EncodeBase64(Ed25519PublicKeyOf(other))});
                i.manifest = SignDocument(ParseStrictJson(i.manifest), other);
                i.Bind();
            },
            "release descriptor signature rejected"},
        {"signed over the text with the value removed",
            [](Inputs& i) {
                JsonValue document = ParseStrictJson(i.manifest);
                JsonValue removed = document;
                removed.members["signature"].members.erase("value");
                document.members["signature"].members["value"] =
                    JsonValue::MakeString(EncodeBase64(SignEd25519(i.seed, SerializeCanonicalJson(removed))));
                i.manifest = SerializeCanonicalJson(document);
                i.Bind();
            },
            "release descriptor signature rejected"},
        {"a signed member changed and bound again",
            Manifest([](JsonObject& d) { d["appName"] = JsonValue::MakeString("ZOTA.QY"); }), "release descriptor signature rejected"},
    };
    for (const Row& row : rows) {
        Inputs inputs;
        if (row.edit)
            row.edit(inputs);
        EXPECT_EQ(inputs.Run(), row.message) << row.label;
    }
}

TEST(SignedDescriptorAuthorizationTest, DescriptorComesBack)
{
    Inputs inputs;
    inputs.manifest += "\n";
    const ReleaseDescriptor descriptor = VerifySignedReleaseDescriptor(inputs.request, inputs.policy, "windows",
        inputs.manifest, inputs.provenance, inputs.expectedProvenanceSha256, inputs.sha256);
    EXPECT_EQ(descriptor.packageId, "zota.qx");
    EXPECT_EQ(descriptor.artifact.kind, "zip");
    EXPECT_EQ(descriptor.buildNumber, 140);
    // The digest is that of the text without the final line feed.
    EXPECT_EQ(inputs.request.signedDescriptor.canonicalSha256, Sha256Hex(inputs.manifest.substr(0, inputs.manifest.size() - 1)));
}

TEST(SignedDescriptorAuthorizationTest, ArtifactCompatibility)
{
    const auto artifact = [](std::string kind) {
        ReleaseArtifact a;
        a.kind = std::move(kind);
        return a;
    };
    EXPECT_TRUE(IsArtifactCompatible("windows", artifact("zip"), "directoryReplace", "platformDirectory"));
    EXPECT_TRUE(IsArtifactCompatible("windows", artifact("innoInstaller"), "verifiedInstallerHandoff", "windowsInno"));
    EXPECT_TRUE(IsArtifactCompatible("macos", artifact("dmg"), "directoryReplace", "platformDirectory"));
    EXPECT_TRUE(IsArtifactCompatible("macos", artifact("zip"), "directoryReplace", "platformDirectory"));
    EXPECT_TRUE(IsArtifactCompatible("macos", artifact("pkgInstaller"), "verifiedInstallerHandoff", "macosInstaller"));
    EXPECT_TRUE(IsArtifactCompatible("linux", artifact("zip"), "directoryReplace", "platformDirectory"));
    EXPECT_FALSE(IsArtifactCompatible("windows", artifact("dmg"), "directoryReplace", "platformDirectory"));
    EXPECT_FALSE(IsArtifactCompatible("windows", artifact("innoInstaller"), "directoryReplace", "platformDirectory"));
    EXPECT_FALSE(IsArtifactCompatible("windows", artifact("zip"), "verifiedInstallerHandoff", "windowsInno"));
    EXPECT_FALSE(IsArtifactCompatible("linux", artifact("zip"), "directoryReplace", "platformFile"));
    EXPECT_FALSE(IsArtifactCompatible("Windows", artifact("zip"), "directoryReplace", "platformDirectory"));
}

}  // namespace
}  // namespace palisor::runtime::internal
