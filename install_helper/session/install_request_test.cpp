#include "install_helper/session/install_request.h"

#include "install_helper/json/canonical_json_writer.h"

#include "install_helper/json/testing/json_builders.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::runtime::internal {
namespace {

using testing::array;
using testing::num;
using testing::object;
using testing::str;

const std::string kDigest(64, 'a');
const std::string kNonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
const std::string kSignature = std::string(86, 'A') + "==";


JsonValue baseRequest()
{
    return object({
        {"schemaVersion", num(1)},
        {"protocolVersion", num(1)},
        {"transactionId", str("0f8fad5b-d9cb-469f-a165-70867728950e")},
        {"policyId", str("zota.qx.policy")},
        {"packageId", str("zota.qx")},
        {"strategy", str("directoryReplace")},
        {"provider", str("platformDirectory")},
        {"target", object({{"class", str("protectedApplication")}, {"pathHint", str("C:\\Program Files\\ZOTA")},
                       {"targetNameHint", str("ZOTA")}, {"executableRelativePath", str("bin/zota_qx.exe")},
                       {"identityProofSha256", str(kDigest)}})},
        {"currentIdentity", object({{"version", str("1.2.4")}, {"buildNumber", num(0)}, {"packageIdentitySha256", str(kDigest)}})},
        {"desiredIdentity", object({{"version", str("1.2.5")}, {"buildNumber", num(125)}, {"packageIdentitySha256", str(kDigest)}})},
        {"stage", object({{"pathHint", str("C:\\ProgramData\\ZOTA\\stage")}, {"ownershipNonce", str(kDigest)},
                      {"provenanceSha256", str(kDigest)}, {"artifactSha256", str(kDigest)}, {"artifactLength", num(4096)}})},
        {"signedDescriptor", object({{"canonicalSha256", str(kDigest)}, {"signatureAlgorithm", str("ed25519")},
                                 {"keyId", str("release-2024")}, {"signatureBase64", str(kSignature)}})},
        {"caller", object({{"processId", num(4242)}, {"processStartIdentity", str("boot:1234")},
                       {"executableSha256", str(kDigest)}, {"packageId", str("zota.qx")}, {"signerIdentity", str("ZOTA University")}})},
        {"requestNonce", str(kNonce)},
    });
}

using Mutation = std::function<void(JsonObject&)>;

// Sets (or with nullopt removes) a member by dotted path.
Mutation set(std::string path, std::optional<JsonValue> value)
{
    return [path, value](JsonObject& request) {
        JsonObject* object = &request;
        std::string rest = path;
        for (std::size_t dot; (dot = rest.find('.')) != std::string::npos; rest.erase(0, dot + 1))
            object = &(*object)[rest.substr(0, dot)].members;
        if (value)
            (*object)[rest] = *value;
        else
            object->erase(rest);
    };
}
Mutation all(std::vector<Mutation> mutations)
{
    return [mutations](JsonObject& request) {
        for (const Mutation& m : mutations)
            m(request);
    };
}

std::string requestText(const Mutation& mutation)
{
    JsonValue request = baseRequest();
    if (mutation)
        mutation(request.members);
    return SerializeCanonicalJson(request);
}

std::string codeOf(std::string_view text)
{
    try {
        ParseInstallRequest(text);
    } catch (const NativeInstallProtocolError& error) {
        EXPECT_EQ(error.code(), error.what());
        return error.code();
    }
    return "accepted";
}

struct RequestCase {
    const char* label;
    Mutation mutation;
    std::string code;
};

std::string repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(InstallRequestTest, Table)
{
    const std::string chinese128 = repeat("\xE7\x89\x88", 128);
    const RequestCase cases[] = {
        {"the base request", nullptr, "accepted"},
        {"empty object", [](JsonObject& r) { r.clear(); }, "missingField:schemaVersion"},
        // Member set
        {"missing and unknown", all({set("schemaVersion", {}), set("caller", {}), set("extra", num(1))}),
            "missingField:schemaVersion"},
        {"first unknown in key order", all({set("zeta", num(1)), set("alpha", num(1))}), "unknownField:alpha"},
        {"nested missing", set("target.pathHint", {}), "missingField:target.pathHint"},
        {"nested unknown", set("caller.extra", num(1)), "unknownField:caller.extra"},
        // Versions
        {"schema 2 with bad protocol", all({set("schemaVersion", num(2)), set("protocolVersion", num(3))}),
            "unsupportedSchemaVersion"},
        {"schema as string", set("schemaVersion", str("1")), "invalidInteger:schemaVersion"},
        {"protocol 2", set("protocolVersion", num(2)), "unsupportedProtocolVersion"},
        {"protocol as bool", set("protocolVersion", JsonValue::MakeBoolean(true)), "invalidInteger:protocolVersion"},
        // Identifiers and strategy
        {"transaction upper case", set("transactionId", str("0F8FAD5B-D9CB-469F-A165-70867728950E")), "invalidTransactionId"},
        {"transaction version 1", set("transactionId", str("0f8fad5b-d9cb-169f-a165-70867728950e")), "accepted"},
        {"transaction with line feed", set("transactionId", str("0f8fad5b-d9cb-469f-a165-70867728950e\n")), "invalidTransactionId"},
        {"transaction as number", set("transactionId", num(1)), "invalidType:transactionId"},
        {"policy id of two", set("policyId", str("zq")), "invalidPolicyId"},
        {"package id of two", set("packageId", str("zq")), "invalidPackageId"},
        {"package id with line feed", set("packageId", str("zota.qx\n")), "invalidPackageId"},
        {"unknown strategy", set("strategy", str("DirectoryReplace")), "unknownStrategy"},
        {"unknown provider first", all({set("strategy", str("directoryReplace")), set("provider", str("msi"))}), "unknownProvider"},
        {"provider mismatch", set("provider", str("platformFile")), "strategyProviderMismatch"},
        // Target
        {"unknown class first", all({set("strategy", str("singleFileReplace")), set("provider", str("platformFile")),
                                    set("target.class", str("folder"))}), "unknownTargetClass"},
        {"class mismatch", all({set("strategy", str("singleFileReplace")), set("provider", str("platformFile")),
                               set("target.class", str("applicationDirectory"))}), "strategyTargetMismatch"},
        {"target not object", set("target", str("x")), "invalidType:target"},
        {"class as number", set("target.class", num(1)), "invalidType:target.class"},
        {"blank path hint", set("target.pathHint", str(" \t")), "invalidString:target.pathHint"},
        {"path hint of 4096", set("target.pathHint", str(std::string(4096, 'p'))), "accepted"},
        {"path hint of 4097", set("target.pathHint", str(std::string(4097, 'p'))), "invalidString:target.pathHint"},
        {"name hint dot dot", set("target.targetNameHint", str("..")), "invalidTargetNameHint"},
        {"name hint colon", set("target.targetNameHint", str("a:b")), "invalidTargetNameHint"},
        {"name hint slash", set("target.targetNameHint", str("a/b")), "invalidTargetNameHint"},
        {"name hint empty", set("target.targetNameHint", str("")), "invalidTargetNameHint"},
        {"name hint 255", set("target.targetNameHint", str(repeat("\xC3\xA9", 255))), "accepted"},
        {"name hint 256", set("target.targetNameHint", str(repeat("\xC3\xA9", 256))), "invalidTargetNameHint"},
        {"bare file name", set("target.executableRelativePath", str("zota_qx.exe")), "accepted"},
        {"leading slash", set("target.executableRelativePath", str("/bin/a.exe")), "invalidExecutableRelativePath"},
        {"backslash", set("target.executableRelativePath", str("bin\\a.exe")), "invalidExecutableRelativePath"},
        {"drive letter", set("target.executableRelativePath", str("C:a.exe")), "invalidExecutableRelativePath"},
        {"doubled slash", set("target.executableRelativePath", str("bin//a.exe")), "invalidExecutableRelativePath"},
        {"dot piece", set("target.executableRelativePath", str("./a.exe")), "invalidExecutableRelativePath"},
        {"dot dot piece", set("target.executableRelativePath", str("bin/../a.exe")), "invalidExecutableRelativePath"},
        {"trailing slash", set("target.executableRelativePath", str("bin/")), "invalidExecutableRelativePath"},
        {"empty path", set("target.executableRelativePath", str("")), "invalidExecutableRelativePath"},
        {"path of 1025", set("target.executableRelativePath", str(std::string(1025, 'a'))), "invalidExecutableRelativePath"},
        {"proof upper case", set("target.identityProofSha256", str(std::string(64, 'A'))), "invalidSha256:target.identityProofSha256"},
        // Identities
        {"build 0", set("currentIdentity.buildNumber", num(0)), "accepted"},
        {"build -1", set("currentIdentity.buildNumber", num(-1)), "invalidInteger:currentIdentity.buildNumber"},
        {"version of 128 Chinese", set("desiredIdentity.version", str(chinese128)), "accepted"},
        {"version of 129 Chinese", set("desiredIdentity.version", str(chinese128 + "\xE7\x89\x88")),
            "invalidString:desiredIdentity.version"},
        {"blank version", set("currentIdentity.version", str(" \t ")), "invalidString:currentIdentity.version"},
        {"version with control byte", set("currentIdentity.version", str("\x01")), "accepted"},
        {"identity not object", set("desiredIdentity", num(1)), "invalidType:desiredIdentity"},
        // Stage
        {"artifact length 0", set("stage.artifactLength", num(0)), "invalidInteger:stage.artifactLength"},
        {"artifact length as string", set("stage.artifactLength", str("1")), "invalidInteger:stage.artifactLength"},
        {"nonce of 63", set("stage.ownershipNonce", str(std::string(63, 'a'))), "invalidStageOwnershipNonce"},
        {"provenance of 63", set("stage.provenanceSha256", str(std::string(63, 'a'))), "invalidSha256:stage.provenanceSha256"},
        {"digest with line feed", set("stage.artifactSha256", str(std::string(63, 'a') + "\n")), "invalidSha256:stage.artifactSha256"},
        // Descriptor
        {"capital algorithm", set("signedDescriptor.signatureAlgorithm", str("Ed25519")), "unsupportedDescriptorSignatureAlgorithm"},
        {"algorithm as number", set("signedDescriptor.signatureAlgorithm", num(1)), "invalidType:signedDescriptor.signatureAlgorithm"},
        {"signature base64url", set("signedDescriptor.signatureBase64", str("-" + kSignature.substr(1))), "invalidDescriptorSignature"},
        {"signature without padding", set("signedDescriptor.signatureBase64", str(std::string(88, 'A'))), "invalidDescriptorSignature"},
        {"key id of 128", set("signedDescriptor.keyId", str(std::string(128, 'K'))), "accepted"},
        {"key id of 129", set("signedDescriptor.keyId", str(std::string(129, 'K'))), "invalidDescriptorKeyId"},
        {"key id with line feed", set("signedDescriptor.keyId", str("key\n")), "invalidDescriptorKeyId"},
        // Caller
        {"process 0", set("caller.processId", num(0)), "invalidInteger:caller.processId"},
        {"process 2^32", set("caller.processId", num(4294967296)), "invalidInteger:caller.processId"},
        {"process 2^32-1", set("caller.processId", num(4294967295)), "accepted"},
        {"caller package differs", set("caller.packageId", str("other.app")), "callerPackageIdMismatch"},
        {"caller package of two", set("caller.packageId", str("zq")), "invalidCallerPackageId"},
        {"blank signer", set("caller.signerIdentity", str("\r\n")), "invalidString:caller.signerIdentity"},
        {"start identity of 257", set("caller.processStartIdentity", str(std::string(257, 's'))),
            "invalidString:caller.processStartIdentity"},
        // Nonce
        {"nonce of 44 with padding", set("requestNonce", str(kNonce + "=")), "invalidRequestNonce"},
        {"nonce with plus", set("requestNonce", str(kNonce.substr(1) + "+")), "invalidRequestNonce"},
        // Diagnostics destination
        {"platform log", set("diagnosticsDestination", object({{"kind", str("platformLog")}})), "accepted"},
        {"inherited stderr", set("diagnosticsDestination", object({{"kind", str("inheritedStream")}, {"stream", str("stderr")}})),
            "accepted"},
        {"platform log with stream", set("diagnosticsDestination", object({{"kind", str("platformLog")}, {"stream", str("stderr")}})),
            "invalidDiagnosticsDestination"},
        {"inherited without stream", set("diagnosticsDestination", object({{"kind", str("inheritedStream")}})),
            "invalidDiagnosticsDestination"},
        {"inherited stdout", set("diagnosticsDestination", object({{"kind", str("inheritedStream")}, {"stream", str("stdout")}})),
            "invalidDiagnosticsDestination"},
        {"numeric stream", set("diagnosticsDestination", object({{"kind", str("inheritedStream")}, {"stream", num(2)}})),
            "invalidType:diagnosticsDestination.stream"},
        {"unknown kind", set("diagnosticsDestination", object({{"kind", str("file")}})), "invalidDiagnosticsDestination"},
        {"kind missing", set("diagnosticsDestination", object({{"stream", str("stderr")}})), "missingField:diagnosticsDestination.kind"},
        {"destination not object", set("diagnosticsDestination", JsonValue::MakeNull()), "invalidType:diagnosticsDestination"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(codeOf(requestText(c.mutation)), c.code);
    }
}

TEST(InstallRequestTest, TextLevelPrecedence)
{
    const std::string canonical = requestText(nullptr);
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = canonical;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalidJson"},
        {"[]", "invalidType:request"},
        {"\"text\"", "invalidType:request"},
        {replaced("\"schemaVersion\":1", "\"schemaVersion\": 1"), "nonCanonicalJson"},
        {replaced("{\"caller\"", "{\"zz\":0,\"caller\""), "nonCanonicalJson"},
        {canonical + "\n", "nonCanonicalJson"},
        {replaced("\"artifactLength\":4096", "\"artifactLength\":4096.0"), "invalidJson"},
        // Strict UTF-8 is checked before any JSON, even inside strings.
        {replaced("ZOTA University", "ZOTA \xC0\x80"), "invalidJson"},
        {replaced("ZOTA University", "ZOTA \x80"), "invalidJson"},
        {replaced("ZOTA University", "ZOTA \xED\xA0\x80"), "invalidJson"},
        {"[\xC0]", "invalidJson"},
        // A repeated key wins over everything checked after the JSON step.
        {replaced("\"packageId\":\"zota.qx\",", "\"packageId\":\"zota.qx\",\"packageId\":\"zq\","), "duplicateKey:packageId"},
        {"{\"b\":1,\"b\":2}", "duplicateKey:b"},
        {"{\"key.\":1,\"key.\":2}", "duplicateKey:key"},
        {"{\"key..\":1,\"key..\":2}", "duplicateKey:key."},
        // ...but a fault inside the repeated member's value is reported first.
        {"{\"a\":1,\"a\":[1 2]}", "invalidJson"},
        {"{\"a\":1,\"a\":", "invalidJson"},
        {std::string(1 << 20, '['), "invalidJson"},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(codeOf(text), code);
    }
}

TEST(InstallRequestTest, ParsedRecord)
{
    const NativeInstallRequestV1 request = ParseInstallRequest(requestText(
        set("diagnosticsDestination", object({{"kind", str("inheritedStream")}, {"stream", str("stderr")}}))));
    EXPECT_EQ(request.schemaVersion, 1);
    EXPECT_EQ(request.transactionId, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(request.target.targetClass, "protectedApplication");
    EXPECT_EQ(request.target.executableRelativePath, "bin/zota_qx.exe");
    EXPECT_EQ(request.currentIdentity.version, "1.2.4");
    EXPECT_EQ(request.desiredIdentity.buildNumber, 125);
    EXPECT_EQ(request.stage.artifactLength, 4096);
    EXPECT_EQ(request.signedDescriptor.signatureBase64, kSignature);
    EXPECT_EQ(request.caller.processId, 4242);
    EXPECT_EQ(request.caller.signerIdentity, "ZOTA University");
    EXPECT_EQ(request.requestNonce, kNonce);
    EXPECT_TRUE(request.diagnosticsDestination.present);
    EXPECT_EQ(request.diagnosticsDestination.stream, "stderr");

    const NativeInstallRequestV1 plain = ParseInstallRequest(requestText(nullptr));
    EXPECT_FALSE(plain.diagnosticsDestination.present);
    EXPECT_TRUE(plain.diagnosticsDestination.kind.empty());
}

TEST(InstallRequestTest, JoinFieldPathAndCount)
{
    EXPECT_EQ(JoinFieldPath("", "processId"), "processId");
    EXPECT_EQ(JoinFieldPath("caller", "processId"), "caller.processId");
    EXPECT_EQ(CountUtf8CodePoints(""), 0u);
    EXPECT_EQ(CountUtf8CodePoints("a\xE7\x89\x88\xF0\x9F\x98\x80"), 3u);
    EXPECT_THROW(CountUtf8CodePoints("\xF5\x80\x80\x80"), NativeInstallProtocolError);
}

}  // namespace
}  // namespace palisor::runtime::internal
